// The frame loop every host program drives the module with: the contract's order of calls, the frame clock and
// EndStuff on every way out, against a module and a host that only write down what happens to them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "programs/loop/loop.h"

namespace {

struct Script {
    std::vector<std::string> calls;  // what the module and the GL saw, in order
    std::vector<double> steps;       // every UpdateStuff argument
    int setupCallsToFinish = 1;      // SetupStuff answers true on this call
    int setupCalls = 0;
    int keepRunningCalls = 0;
    int stopAtKeepRunning = -1;      // keepRunning answers false on this call (counted from 1); -1 never
    int resizeAtKeepRunning = -1;    // keepRunning reports a new size on this call
    std::vector<double> waits;       // every waitUntil deadline
    double stallAtFirstPresent = 0.0;  // seconds the host stalls in presenting the first frame
};

Script* g_script = nullptr;

void Note(const std::string& what) { g_script->calls.push_back(what); }

void SetEngineInfo(char, int32_t, int32_t, int32_t width, int32_t height, void*, uint32_t, void*, int32_t) {
    Note("SetEngineInfo " + std::to_string(width) + "x" + std::to_string(height));
}
void SetModuleFont(const uint32_t* font) { Note("SetModuleFont " + std::to_string(font[95])); }
bool SetupStuff() {
    Note("SetupStuff");
    return ++g_script->setupCalls >= g_script->setupCallsToFinish;
}
bool UpdateStuff(double seconds) {
    g_script->steps.push_back(seconds);
    Note("UpdateStuff");
    return true;
}
void DrawStuff() { Note("DrawStuff"); }
void EndStuff() { Note("EndStuff"); }

void ColorMaterial(GLenum face, GLenum mode) {
    EXPECT_EQ(face, static_cast<GLenum>(GL_FRONT_AND_BACK));
    EXPECT_EQ(mode, static_cast<GLenum>(GL_AMBIENT_AND_DIFFUSE));
    Note("glColorMaterial");
}
void Enable(GLenum capability) { Note(capability == GL_COLOR_MATERIAL ? "glEnable colour material" : "glEnable"); }
void Viewport(GLint, GLint, GLsizei width, GLsizei height) {
    Note("glViewport " + std::to_string(width) + "x" + std::to_string(height));
}
void ClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void Clear(GLbitfield mask) {
    EXPECT_EQ(mask, static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    Note("glClear");
}

bool KeepRunning(void*, int* width, int* height) {
    const int call = ++g_script->keepRunningCalls;
    if (call == g_script->resizeAtKeepRunning) {
        *width = 640;
        *height = 480;
    }
    return call != g_script->stopAtKeepRunning;
}
void Present(void*) {
    Note("present");
    if (g_script->stallAtFirstPresent > 0.0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(g_script->stallAtFirstPresent));
        g_script->stallAtFirstPresent = 0.0;
    }
}
void WaitUntil(void*, double deadline) { g_script->waits.push_back(deadline); }

// The calls the chores make: a frame read back is a plain grey; the overlay is noted once a frame, by its quads.
void PixelStorei(GLenum, GLint) {}
void ReadPixels(GLint, GLint, GLsizei width, GLsizei height, GLenum, GLenum, GLvoid* pixels) {
    Note("glReadPixels");
    std::fill_n(static_cast<unsigned char*>(pixels), static_cast<size_t>(width) * height * 4, 0x80);
}
void PushAttrib(GLbitfield) {}
void PopAttrib() {}
void Disable(GLenum) {}
void MatrixMode(GLenum) {}
void NoArguments() {}
void Ortho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void Color4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void Begin(GLenum) { Note("overlay"); }
void Vertex2i(GLint, GLint) {}

ModuleApi FakeModule() {
    ModuleApi api{};
    api.SetEngineInfo = SetEngineInfo;
    api.SetModuleFont = SetModuleFont;
    api.SetupStuff = SetupStuff;
    api.UpdateStuff = UpdateStuff;
    api.DrawStuff = DrawStuff;
    api.EndStuff = EndStuff;
    return api;
}

class RunModuleTest : public ::testing::Test {
protected:
    void SetUp() override { g_script = &script; }
    void TearDown() override { g_script = nullptr; }

    // A run of `frames` frames on a 320 x 200 surface with the fake host.
    ModuleRun MakeRun(long frames) {
        ModuleRun run;
        run.api = &api;
        run.width = 320;
        run.height = 200;
        run.gl = {ColorMaterial, Enable, Viewport, ClearColor, Clear, ReadPixels, PixelStorei};
        run.gl.overlay = {PushAttrib, PopAttrib, Disable, Viewport, MatrixMode, NoArguments, NoArguments,
                          NoArguments, Ortho, Color4f, Begin, NoArguments, Vertex2i};
        run.frames = frames;
        run.keepRunning = KeepRunning;
        run.present = Present;
        run.waitUntil = WaitUntil;
        return run;
    }

    Script script;
    ModuleApi api = FakeModule();
};

TEST_F(RunModuleTest, DrivesTheModuleInTheContractsOrder) {
    script.setupCallsToFinish = 3;
    ModuleRun run = MakeRun(2);
    RunModule(run);
    const std::vector<std::string> expected = {
        "SetEngineInfo 320x200", "SetModuleFont 95", "glColorMaterial", "glEnable colour material",
        "SetupStuff", "SetupStuff", "SetupStuff",
        "glViewport 320x200", "glClear", "UpdateStuff", "DrawStuff", "present",
        "glViewport 320x200", "glClear", "UpdateStuff", "DrawStuff", "present",
        "EndStuff"};
    EXPECT_EQ(script.calls, expected);
    EXPECT_EQ(run.framesDrawn, 2);
    EXPECT_EQ(run.frameTimes.count, 2u);
    // The host handled its events between the set-up calls and before each frame.
    EXPECT_EQ(script.keepRunningCalls, 2 + 2);
}

TEST_F(RunModuleTest, EndsTheModuleOnceHoweverTheRunEnds) {
    struct Case {
        const char* what;
        int setupCallsToFinish;
        int stopAtKeepRunning;
        long frames;
        long drawn;
    };
    const Case cases[] = {
        {"stopped during set-up", 5, 2, -1, 0},
        {"stopped before the first frame", 1, 1, -1, 0},
        {"stopped after frames", 1, 4, -1, 3},
        {"its frames drawn", 1, -1, 2, 2},
    };
    for (const Case& c : cases) {
        script = Script();
        script.setupCallsToFinish = c.setupCallsToFinish;
        script.stopAtKeepRunning = c.stopAtKeepRunning;
        ModuleRun run = MakeRun(c.frames);
        RunModule(run);
        EXPECT_EQ(run.framesDrawn, c.drawn) << c.what;
        int ends = 0;
        for (const std::string& call : script.calls) ends += call == "EndStuff";
        EXPECT_EQ(ends, 1) << c.what;
        EXPECT_EQ(script.calls.back(), "EndStuff") << c.what;
        // A host that ends the module itself as well (its window went) makes no second EndStuff.
        const size_t before = script.calls.size();
        EndModule(run);
        EXPECT_EQ(script.calls.size(), before) << c.what;
    }
}

TEST_F(RunModuleTest, AResizedSurfaceIsToldToTheModuleBeforeTheNextFrame) {
    script.resizeAtKeepRunning = 2;  // the second frame's events
    ModuleRun run = MakeRun(2);
    RunModule(run);
    const auto at = [&](const std::string& what) {
        for (size_t i = 0; i < script.calls.size(); ++i)
            if (script.calls[i] == what) return static_cast<long>(i);
        return -1L;
    };
    ASSERT_NE(at("SetEngineInfo 640x480"), -1);
    EXPECT_LT(at("SetEngineInfo 640x480"), at("glViewport 640x480"));
    EXPECT_EQ(run.width, 640);
    EXPECT_EQ(run.height, 480);
}

TEST_F(RunModuleTest, FramesAdvanceByTheFixedStepOrByAPeriodFirstAndTheCappedRealTimeAfter) {
    ModuleRun fixed = MakeRun(3);
    fixed.fixedStep = 1.0 / 60.0;
    RunModule(fixed);
    EXPECT_EQ(script.steps, std::vector<double>(3, 1.0 / 60.0));
    EXPECT_TRUE(script.waits.empty());  // no period: no waiting

    script = Script();
    ModuleRun paced = MakeRun(3);
    paced.period = 0.02;
    RunModule(paced);
    ASSERT_EQ(script.steps.size(), 3u);
    EXPECT_EQ(script.steps[0], 0.02);
    for (double step : script.steps) {
        EXPECT_GT(step, 0.0);
        EXPECT_LE(step, kLongestFrameSeconds);
    }
    ASSERT_EQ(script.waits.size(), 3u);
    // The waits keep a rhythm of one period (the fake host does not wait, so every frame is on time or late).
    for (size_t i = 1; i < script.waits.size(); ++i) EXPECT_GE(script.waits[i] - script.waits[i - 1], 0.02 - 1e-9);
}

// A frame that comes late (a busy machine, a laptop waking, a debugger) moves the world by the cap, not by its
// whole delay, whether frames keep a period or not.
TEST_F(RunModuleTest, ALateFrameMovesTheWorldByNoMoreThanTheCap) {
    for (const double period : {0.0, 0.02}) {
        SCOPED_TRACE(period);
        script = Script();
        script.stallAtFirstPresent = kLongestFrameSeconds + 0.1;
        ModuleRun run = MakeRun(3);
        run.period = period;
        RunModule(run);
        ASSERT_EQ(script.steps.size(), 3u);
        EXPECT_EQ(script.steps[1], kLongestFrameSeconds);
        EXPECT_GT(script.steps[2], 0.0);
        EXPECT_LE(script.steps[2], kLongestFrameSeconds);
    }
}

// --- The chores the loop does for a host --------------------------------------------------------------------

// A scratch folder of the test's own, removed with what the run wrote into it.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char name[] = "/tmp/loop_test.XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~ScratchFolder() {
        if (path.empty()) return;
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + path + "'").c_str());
    }
    bool Has(const char* file) const { return access((path + "/" + file).c_str(), F_OK) == 0; }
};

// Every K-th frame from the first is read back after the module drew it, with the overlay over it, and before it
// is presented; the others are neither read nor written.
TEST_F(RunModuleTest, EveryKthFrameIsWrittenWithTheOverlayOverItBeforeItIsPresented) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ModuleRun run = MakeRun(5);
    run.chores.outDir = folder.path;
    run.chores.every = 2;
    run.chores.fpsOverlay = true;
    RunModule(run);
    EXPECT_EQ(run.chores.written, 3);
    EXPECT_EQ(run.chores.unwritten, 0);
    for (const char* file : {"frame00000.png", "frame00002.png", "frame00004.png"}) {
        EXPECT_TRUE(folder.Has(file)) << file;
    }
    for (const char* file : {"frame00001.png", "frame00003.png"}) EXPECT_FALSE(folder.Has(file)) << file;

    std::vector<std::string> frame;  // what the first frame saw from DrawStuff to present
    for (auto c = std::find(script.calls.begin(), script.calls.end(), "DrawStuff"); *c != "present"; ++c) {
        frame.push_back(*c);
    }
    EXPECT_EQ(frame, (std::vector<std::string>{"DrawStuff", "glViewport 320x200", "overlay", "glReadPixels"}));
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "overlay"), 5);
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "glReadPixels"), 3);

    testing::internal::CaptureStdout();
    PrintFramesWritten(run.chores);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvain: 3 frames written to " + folder.path + "\n");
}

// A folder that takes no frame does not end the run: every frame is still drawn, the first failure is said once,
// and the closing line counts what could not be written.
TEST_F(RunModuleTest, FramesThatCannotBeWrittenAreCountedAndTheFirstIsSaid) {
    ScratchFolder folder;
    ModuleRun run = MakeRun(3);
    run.chores.outDir = folder.path + "/missing";
    run.chores.program = "quorvain_host";
    testing::internal::CaptureStderr();
    RunModule(run);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.framesDrawn, 3);
    EXPECT_EQ(run.chores.written, 0);
    EXPECT_EQ(run.chores.unwritten, 3);
    EXPECT_EQ(said, "quorvain_host: cannot write " + folder.path + "/missing/frame00000.png\n");
    testing::internal::CaptureStdout();
    PrintFramesWritten(run.chores);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quorvain_host: 0 frames written to " + folder.path + "/missing; 3 could not be written\n");
}

// Without chores asked for, nothing is read back or drawn over the frame.
TEST_F(RunModuleTest, NoChoreIsDoneUnlessAsked) {
    ModuleRun run = MakeRun(2);
    run.gl.ReadPixels = nullptr;
    run.gl.overlay = OverlayGlCalls();
    RunModule(run);
    EXPECT_EQ(run.framesDrawn, 2);
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "overlay"), 0);
    testing::internal::CaptureStdout();
    PrintFramesWritten(run.chores);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A host with no events to wait on gets its period kept by the loop's own sleep: three frames 30 ms apart take
// at least three periods (the loop waits after each frame).
TEST_F(RunModuleTest, AHostWithoutAWaitIsPacedByTheLoopsSleep) {
    ModuleRun run = MakeRun(3);
    run.waitUntil = nullptr;
    run.period = 0.03;
    const double start = Now();
    RunModule(run);
    EXPECT_GE(Now() - start, 3 * 0.03 - 0.002);
}

// The default pacing: a watched run advances by the real time at its period; an offscreen one by a fixed step as
// fast as it can, unless the user chose a period for it.
TEST_F(RunModuleTest, TheDefaultPacingFollowsWhetherTheRunIsWatched) {
    struct Case {
        bool watched;
        bool periodChosen;
        double fixedStep;
        double period;
    };
    const Case cases[] = {
        {true, false, 0.0, 0.02},
        {true, true, 0.0, 0.02},
        {false, false, 1.0 / 50.0, 0.0},
        {false, true, 1.0 / 50.0, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "watched " << c.watched << ", period chosen " << c.periodChosen);
        ModuleRun run;
        PaceByDefault(run, c.watched, 50.0, 0.02, c.periodChosen);
        EXPECT_EQ(run.fixedStep, c.fixedStep);
        EXPECT_EQ(run.period, c.period);
    }
}

}  // namespace
