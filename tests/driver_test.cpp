// The module's frame driver, driven through the built module's exports as the screensaver host drives it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gl_context.h"
#include "tests/gl_probe.h"
#include "tests/module_host.h"
#include "tests/report_capture.h"

#include <GL/glu.h>
#include "contract/host_functions.h"

namespace {
const char* g_standInScreen = nullptr;  // the picture a grab photographs; none: there is no screen
}  // namespace

// The host functions the module borrows on Linux.
extern "C" {
// C linkage and default visibility keep the plain name exported, so the loaded module can resolve
// it here. The clock always gives the same answer, so nothing that reads it differs between runs.
__attribute__((visibility("default"))) uint32_t timeGetTime() { return 12345u; }
// Reads the global at each call, so a test changes the screen simply by assigning g_standInScreen
// before set-up.
__attribute__((visibility("default"))) const char* QuorvainStandInScreen() { return g_standInScreen; }
}
QUORVAIN_CHECK_HOST_FUNCTION(timeGetTime);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainStandInScreen);

namespace qv {
namespace {

// Gives each test a GL context, a freshly loaded module and, once Configure is called, a settings
// hive of its own. The usual order is Configure, Engine, RunSetup, then UpdateStuff and DrawStuff
// for each frame, and EndStuff last.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context comes first, since the module's calls issue GL commands. Clearing the
        // reports keeps an earlier test's quit requests out of this one's count.
        ASSERT_TRUE(gl.Create(256, 192));
        ASSERT_TRUE(module.Load());
        testing_report::Clear();
    }
public:
    void Configure(const std::string& hiveLines) { ASSERT_TRUE(config.Create(hiveLines)); }
    // Public because the lambdas in the misuse test call it through an ExportsTest reference,
    // which a derived test class may not do with a protected member. Only the size varies here;
    // the slots the module ignores get zeros.
    void Engine(int w, int h) { module.SetEngineInfo(0, 0, 0, w, h, module.handle, 0, nullptr, 0); }

protected:
    // Members are destroyed in reverse order, so the context declared first outlives the module.
    GlContext gl;
    TempConfig config;
    ModuleExports module;
};

TEST_F(ExportsTest, IdentityAnswersAreTheModulesConstants) {
    char buffer[64];
    // The filler shows where writing stopped: an untouched 'x' right after the terminator proves
    // that nothing was written past it.
    std::memset(buffer, 'x', sizeof buffer);
    // The returned length counts the terminating zero: 20 characters + 1 = 21. The registry path
    // below gives 8 + 1 = 9 in the same way.
    EXPECT_EQ(module.GetModuleName(buffer), 21u);
    EXPECT_STREQ(buffer, "Quorvain Screensaver");
    EXPECT_EQ(buffer[20], '\0');
    EXPECT_EQ(buffer[21], 'x');
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(module.GetRegistryPath(buffer), 9u);
    EXPECT_STREQ(buffer, "Quorvain");
    EXPECT_EQ(buffer[9], 'x');
    EXPECT_EQ(module.GetModuleVersion(), 1.0);
    EXPECT_EQ(module.GetModuleType(), 0);
    EXPECT_EQ(module.GetModuleFlags(), 1);
    EXPECT_FALSE(module.HandleInteractiveStuff());
}

TEST_F(ExportsTest, FontTableIsReadExactlyNinetySixEntries) {
    // The table ends where a guard page begins: a read of a 97th entry would fault.
    const long page = sysconf(_SC_PAGESIZE);
    char* pages = static_cast<char*>(mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    // The 96 entries of 4 bytes fill the last 384 bytes of the readable page, so table[96] would
    // be the guard page's first byte. The test has no check after the call: it passes by not
    // faulting.
    uint32_t* table = reinterpret_cast<uint32_t*>(pages + page - 96 * 4);
    for (int i = 0; i < 96; ++i) table[i] = static_cast<uint32_t>(i);
    module.SetModuleFont(table);
    munmap(pages, page * 2);
}

TEST_F(ExportsTest, SetupAnswersFalseFourTimesThenTrueAndNeverRunsAgain) {
    Configure("\"BGType\"=dword:00000003\r\n\"NumRabbits\"=dword:0000000a\r\n");
    Engine(256, 192);
    // The 4 is the number of false answers before set-up reported that it was done.
    EXPECT_EQ(module.RunSetup(), 4);
    EXPECT_TRUE(module.SetupStuff());
    EXPECT_TRUE(module.SetupStuff());
    // Proves that the light was on, so that finding it off after EndStuff means something.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    module.EndStuff();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
    // One load serves one run: set-up reports complete at once and stage 0 does not switch the light on again.
    EXPECT_TRUE(module.SetupStuff());
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(testing_report::QuitRequests(), 0) << testing_report::FirstMessage();
}

TEST_F(ExportsTest, EndWithoutSetupOnlyResetsTheSwitches) {
    // Nothing has been set up, so the test turns the switches on itself; otherwise finding them
    // off would prove nothing.
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    module.EndStuff();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Lets GL build the expected matrix on a pushed stack entry, then pops it to uncover the one the
// module left, and compares the two entry by entry. The matrix mode is GL_MODELVIEW afterwards.
void ExpectProjection(double aspect) {
    GLdouble expected[16];
    GLdouble actual[16];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(45.0, aspect, 0.5, 150.0);
    glGetDoublev(GL_PROJECTION_MATRIX, expected);
    glPopMatrix();
    glGetDoublev(GL_PROJECTION_MATRIX, actual);
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(actual[i])) << i;
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
    }
}

TEST_F(ExportsTest, FrameSetsViewportAndProjectionFromTheEngineInfo) {
    Configure("\"BGType\"=dword:00000003\r\n\"NumRabbits\"=dword:0000000a\r\n");
    // The ignored slots carry rubbish on purpose.
    module.SetEngineInfo(static_cast<char>(0x7f), -5, 99999, 1024, 768, module.handle, 7, nullptr, 31337);
    module.RunSetup();
    module.UpdateStuff(1.0 / 60.0);
    module.DrawStuff();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1024);
    EXPECT_EQ(viewport[3], 768);
    // 1024 / 768 = 4/3, taken from the width and height slots alone.
    ExpectProjection(4.0 / 3.0);
    module.EndStuff();
}

TEST_F(ExportsTest, ZeroViewportHeightDrawsWithoutDividingByZero) {
    Configure("\"BGType\"=dword:00000003\r\n\"NumRabbits\"=dword:0000000a\r\n");
    Engine(640, 0);
    module.RunSetup();
    module.UpdateStuff(1.0 / 60.0);
    module.DrawStuff();
    // With a height of 0 the aspect has to be exactly 1; treating the height as 1 would give 640
    // and fail here.
    ExpectProjection(1.0);
    module.EndStuff();
}

TEST_F(ExportsTest, ScreenGrabSkipsTheFirstTwoFramesEntirely) {
    // Without DISPLAY no X server is named, so the grab cannot photograph the desktop of the
    // machine running the test.
    unsetenv("DISPLAY");
    g_standInScreen = QUORVAIN_SOURCE_DIR "/resources/desktop.jpg";
    Configure("\"BGType\"=dword:00000000\r\n\"NumRabbits\"=dword:0000000a\r\n");
    Engine(256, 192);
    module.RunSetup();
    // Withdrawn once set-up is over, so the frames below have to manage with what set-up already
    // took.
    g_standInScreen = nullptr;
    GLint viewport[4];
    for (int frame = 1; frame <= 4; ++frame) {
        // A marker that no drawn frame would set. A width still at 3 shows that DrawStuff left the
        // viewport alone, as in frames 1 and 2; 256 shows that the frame was drawn, as in 3 and 4.
        glViewport(1, 2, 3, 4);
        module.UpdateStuff(1.0 / 60.0);
        module.DrawStuff();
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], frame <= 2 ? 3 : 256) << "frame " << frame;
    }
    module.EndStuff();
}

TEST_F(ExportsTest, FailedGrabDrawsFromTheFirstFrame) {
    unsetenv("DISPLAY");
    // Set explicitly because the global keeps its value from one test to the next.
    g_standInScreen = nullptr;
    Configure("\"BGType\"=dword:00000000\r\n\"NumRabbits\"=dword:0000000a\r\n");
    Engine(256, 192);
    module.RunSetup();
    glViewport(1, 2, 3, 4);
    module.UpdateStuff(1.0 / 60.0);
    module.DrawStuff();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // There is no two-frame wait here: the marker width of 3 is already gone after the first
    // frame.
    EXPECT_EQ(viewport[2], 256);
    module.EndStuff();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(ExportsTest, BrokenFrameTimesAreTakenAsNoTimeAtAll) {
    Configure("\"BGType\"=dword:00000003\r\n\"NumRabbits\"=dword:0000000a\r\n");
    Engine(256, 192);
    module.RunSetup();
    // The broken times stand between ordinary steps, so a NaN or infinity that got into the
    // animation would be carried on by the good frames. 200 rounds of 5 give 1000 frames for it to
    // spread.
    const double times[] = {1.0 / 60.0, std::nan(""), -0.5, INFINITY, 1.0 / 60.0};
    for (int round = 0; round < 200; ++round) {
        for (double t : times) {
            EXPECT_TRUE(module.UpdateStuff(t));
            module.DrawStuff();
        }
    }
    GLdouble view[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, view);
    for (double v : view) EXPECT_TRUE(std::isfinite(v));
    module.EndStuff();
}

// A frame time of less than nothing (a clock that stepped back) stands still, as one of nothing does: nothing in
// the picture runs backwards.
TEST_F(ExportsTest, AFrameTimeBelowZeroMovesNothing) {
    Configure("\"BGType\"=dword:00000003\r\n\"NumRabbits\"=dword:0000000a\r\n");
    Engine(256, 192);
    module.RunSetup();
    // Half a second of ordinary frames, so the scene has moved on from its starting state before
    // it is compared.
    for (int frame = 0; frame < 30; ++frame) {
        module.UpdateStuff(1.0 / 60.0);
        module.DrawStuff();
    }
    // Where every vertex of the frame lands on the screen.
    const auto view = [&](double seconds) {
        // Advances the scene by the given time and then draws it, so each call continues from
        // where the last one left off.
        module.UpdateStuff(seconds);
        std::vector<float> places;
        for (const FeedbackPolygon& p : CaptureFeedback([&] { module.DrawStuff(); })) {
            for (const FeedbackVertex& v : p.vertices) places.insert(places.end(), {v.x, v.y, v.z});
        }
        return places;
    };
    const std::vector<float> still = view(0.0);
    // An empty list would equal another empty list, and the comparisons below would pass without
    // showing anything.
    ASSERT_FALSE(still.empty());
    // Drawing twice with no time between must give identical floats; that is what lets the exact
    // comparisons below speak for the frame time alone.
    EXPECT_EQ(view(0.0), still);
    EXPECT_EQ(view(-0.5), still);
    EXPECT_EQ(view(-1e-9), still);
    // Comes last because it moves the scene away from the picture held in still.
    EXPECT_NE(view(0.5), still);  // while a real step moves the scene
    module.EndStuff();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

bool MatrixFinite(GLenum which) {
    GLdouble m[16];
    glGetDoublev(which, m);
    for (double v : m) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// One ordinary frame, caught in feedback mode: every vertex the module submits has finite window coordinates,
// colour and texture coordinates, and the matrices and the light it leaves are numbers.
void ExpectAFiniteFrame(ModuleExports& module, const char* when) {
    SCOPED_TRACE(when);
    module.UpdateStuff(1.0 / 60.0);
    const std::vector<FeedbackPolygon> polygons = CaptureFeedback([&] { module.DrawStuff(); });
    // A frame without polygons passes this loop, which suits the cases where nothing can be
    // visible; the matrices and the light are checked regardless.
    for (const FeedbackPolygon& p : polygons) {
        for (const FeedbackVertex& v : p.vertices) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            for (float c : v.rgba) ASSERT_TRUE(std::isfinite(c));
            for (float t : v.tex) ASSERT_TRUE(std::isfinite(t));
        }
    }
    EXPECT_TRUE(MatrixFinite(GL_MODELVIEW_MATRIX));
    EXPECT_TRUE(MatrixFinite(GL_PROJECTION_MATRIX));
    GLfloat light[4];
    // GL returns the position in eye coordinates, already transformed by the modelview matrix in
    // force when it was set, so a bad matrix at that moment shows up here too.
    glGetLightfv(GL_LIGHT0, GL_POSITION, light);
    for (float v : light) EXPECT_TRUE(std::isfinite(v));
}

// A host that breaks the contract - calls out of order, twice, with sizes no window has, frame times of nothing
// or of an hour - crashes nothing, and nothing the module draws or leaves behind turns into NaN.
TEST_F(ExportsTest, AHostThatMisusesTheContractBreaksNothing) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing and are handed the module
        // and the fixture as arguments.
        void (*run)(ModuleExports& m, ExportsTest& t);
    };
    const Case cases[] = {
        {"frames before set-up",
         [](ModuleExports& m, ExportsTest& t) {
             t.Engine(256, 192);
             for (int i = 0; i < 3; ++i) {
                 EXPECT_TRUE(m.UpdateStuff(1.0 / 60.0));
                 m.DrawStuff();
             }
             m.RunSetup();
         }},
        {"frames without any engine info or set-up",
         [](ModuleExports& m, ExportsTest&) {
             // Draws before there has been any update, size or set-up; the shared frames after the
             // case then run without a set-up as well.
             m.DrawStuff();
             m.UpdateStuff(1.0 / 60.0);
             m.DrawStuff();
         }},
        {"EndStuff twice, then frames",
         [](ModuleExports& m, ExportsTest& t) {
             t.Engine(256, 192);
             m.RunSetup();
             ExpectAFiniteFrame(m, "before the end");
             m.EndStuff();
             // The second call finds the run already ended and must cope with having nothing left
             // to release.
             m.EndStuff();
         }},
        {"SetupStuff after EndStuff",
         [](ModuleExports& m, ExportsTest& t) {
             t.Engine(256, 192);
             m.RunSetup();
             m.EndStuff();
             // One load serves one run, so this reports completion at once, and the frames that
             // follow run in the ended state.
             EXPECT_TRUE(m.SetupStuff());
         }},
        {"EndStuff before anything",
         [](ModuleExports& m, ExportsTest& t) {
             m.EndStuff();
             t.Engine(256, 192);
             m.RunSetup();
         }},
        {"a zero viewport", [](ModuleExports& m, ExportsTest& t) {
             // 0 / 0 would be NaN and would go straight into the projection.
             t.Engine(0, 0);
             m.RunSetup();
         }},
        {"a zero-width viewport", [](ModuleExports& m, ExportsTest& t) {
             // 0 / 192 gives an aspect of 0, by which a perspective matrix divides.
             t.Engine(0, 192);
             m.RunSetup();
         }},
        {"a negative viewport", [](ModuleExports& m, ExportsTest& t) {
             // -640 / -480 is a normal-looking 4/3, so a check on the ratio alone would not notice
             // this size; the next case but one differs in that its ratio is positive for good
             // reason.
             t.Engine(-640, -480);
             m.RunSetup();
         }},
        {"a negative-width viewport", [](ModuleExports& m, ExportsTest& t) {
             // Here the ratio itself is negative, -4/3.
             t.Engine(-640, 480);
             m.RunSetup();
         }},
        {"a 16384 x 16384 viewport", [](ModuleExports& m, ExportsTest& t) {
             // Far larger than the 256 x 192 context the test draws into.
             t.Engine(16384, 16384);
             m.RunSetup();
         }},
        {"frame times of 0, 1e-9 and 3600 s",
         [](ModuleExports& m, ExportsTest& t) {
             t.Engine(256, 192);
             m.RunSetup();
             for (int round = 0; round < 20; ++round) {
                 // Mixes steps too small to matter with huge ones, so each kind works on the state
                 // the other left.
                 for (double seconds : {0.0, 1e-9, 3600.0, 1.0 / 60.0}) {
                     EXPECT_TRUE(m.UpdateStuff(seconds));
                     m.DrawStuff();
                 }
             }
         }},
        {"only hour-long frames",
         [](ModuleExports& m, ExportsTest& t) {
             t.Engine(256, 192);
             m.RunSetup();
             // Fifty hours in a row, with no ordinary frame in between to settle the motion.
             for (int i = 0; i < 50; ++i) {
                 m.UpdateStuff(3600.0);
                 m.DrawStuff();
             }
         }},
    };
    Configure("\"BGType\"=dword:00000003\r\n\"NumRabbits\"=dword:0000000a\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh load, because set-up runs only once per load and state would
        // otherwise carry over. The hive written above serves all the cases.
        module.Unload();
        ASSERT_TRUE(module.Load());
        c.run(module, *this);
        // Whatever the case did, five ordinary frames have to come out finite, including after
        // EndStuff or without any set-up.
        for (int frame = 0; frame < 5; ++frame) ExpectAFiniteFrame(module, "afterwards");
        module.EndStuff();
        EXPECT_EQ(testing_report::QuitRequests(), 0) << testing_report::FirstMessage();
    }
}

}  // namespace
}  // namespace qv
