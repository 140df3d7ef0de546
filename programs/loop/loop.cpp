// The frame loop: the module's exports called in the contract's order, the frames' clock and pacing, and the
// chores a host asks for.
#include "programs/loop/loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "programs/loop/png_writer.h"

namespace {

// The table SetModuleFont is given: entry i is character 32 + i's glyph. The module only keeps a copy.
void SendFont(const ModuleApi& api) {
    uint32_t font[96];
    for (uint32_t i = 0; i < 96; ++i) font[i] = i;
    api.SetModuleFont(font);
}

void SendEngineInfo(const ModuleRun& run) {
    run.api->SetEngineInfo(0, 0, 0, run.width, run.height, run.instance, 0, run.window, 0);
}

bool KeepRunning(ModuleRun& run) {
    int width = run.width;
    int height = run.height;
    const bool going = run.keepRunning(run.host, &width, &height);
    if (width != run.width || height != run.height) {
        run.width = width;
        run.height = height;
        SendEngineInfo(run);
    }
    return going;
}

// The seconds a frame that starts at `start` advances the scene by.
double FrameStep(const ModuleRun& run, double start, double previousStart, bool first) {
    if (run.fixedStep > 0.0) return run.fixedStep;
    // The first frame has no frame before it: it is as long as a period, when frames keep one.
    double step = first && run.period > 0.0 ? run.period : std::min(kLongestFrameSeconds, start - previousStart);
    if (!(step > 0.0) && run.period > 0.0) step = run.period;  // a clock too coarse to see the frame pass
    return step;
}

// The frame as the host will present it, with the overlay over it, written as a picture when its turn comes.
void DoChores(FrameChores& c, const HostGlCalls& gl, long frame, int width, int height) {
    if (c.fpsOverlay) c.fps.Draw(gl.overlay, width, height);
    if (c.outDir.empty() || frame % c.every != 0) return;
    c.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    if (gl.ReadBuffer) gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, c.pixels.data());
    char name[64];
    std::snprintf(name, sizeof name, "%cframe%05ld.png", kFolderSeparator, frame);
    if (WritePng(c.outDir + name, width, height, c.pixels.data())) {
        ++c.written;
    } else {
        if (c.unwritten == 0) std::fprintf(stderr, "%s: cannot write %s%s\n", c.program, c.outDir.c_str(), name);
        ++c.unwritten;
    }
}

}  // namespace

void BeginModule(ModuleRun& run) {
    SendEngineInfo(run);
    SendFont(*run.api);
    run.gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    run.gl.Enable(GL_COLOR_MATERIAL);
}

bool StepModule(ModuleRun& run) {
    if (run.over) return false;
    const ModuleApi& api = *run.api;
    if (!run.setupDone) {
        if (!run.setupCalled) run.setupStart = Now();
        run.setupCalled = true;
        ++run.setupCalls;
        const bool done = api.SetupStuff();
        if (run.setupAnswered) run.setupAnswered(run.host, run.setupCalls, done);
        if (done) {
            run.setupDone = true;
            run.setupSeconds = Now() - run.setupStart;
            run.previousStart = Now();
            run.nextFrameAt = run.previousStart;
            return true;
        }
        if (!KeepRunning(run)) {
            run.setupSeconds = Now() - run.setupStart;
            run.over = true;
        }
        return !run.over;
    }
    if (!(run.frames < 0 || run.framesDrawn < run.frames) || !KeepRunning(run)) {
        run.over = true;
        return false;
    }
    const long frame = run.framesDrawn;
    const double start = Now();
    const double step = FrameStep(run, start, run.previousStart, frame == 0);
    run.previousStart = start;
    run.gl.Viewport(0, 0, run.width, run.height);
    run.gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    run.gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (run.beforeUpdate) run.beforeUpdate(run.host, frame);
    api.UpdateStuff(step);
    api.DrawStuff();
    // The host reads the frame before it is presented: after a swap the back buffer holds nothing defined.
    if (run.afterDraw) run.afterDraw(run.host, frame, run.width, run.height);
    DoChores(run.chores, run.gl, frame, run.width, run.height);
    run.present(run.host);
    const double busy = Now() - start;
    run.frameTimes.Add(busy);
    run.chores.fps.Count(start, busy);
    if (run.frameTimed) run.frameTimed(run.host, start, busy);
    run.framesDrawn = frame + 1;
    // Frames keep their rhythm; one that ran late starts the rhythm again instead of rushing to catch up.
    if (run.period > 0.0) run.nextFrameAt = std::max(run.nextFrameAt + run.period, Now());
    return true;
}

void RunModule(ModuleRun& run) {
    BeginModule(run);
    while (StepModule(run)) {
        if (!run.setupDone || run.framesDrawn == 0 || run.period <= 0.0) continue;
        if (run.waitUntil) {
            run.waitUntil(run.host, run.nextFrameAt);
        } else {
            SleepUntil(run.nextFrameAt);
        }
    }
    EndModule(run);
}

void EndModule(ModuleRun& run) {
    if (!run.setupCalled || run.ended) return;
    run.ended = true;
    run.api->EndStuff();
}

void PaceByDefault(ModuleRun& run, bool watched, double frameRate, double period, bool periodChosen) {
    run.fixedStep = watched ? 0.0 : 1.0 / frameRate;
    run.period = watched || periodChosen ? period : 0.0;
}

void PrintFramesWritten(const FrameChores& chores) {
    if (chores.outDir.empty()) return;
    std::printf("%s: %ld frames written to %s", chores.program, chores.written, chores.outDir.c_str());
    if (chores.unwritten) std::printf("; %ld could not be written", chores.unwritten);
    std::printf("\n");
}

void PrintFrameTimeLine(const char* program, const ModuleRun& run, bool moduleQuit) {
    std::printf("%s: %ld frames, set-up %.1f ms, frame mean %.2f ms, p99 %.2f ms%s\n", program, run.framesDrawn,
                run.setupSeconds * 1000.0, run.frameTimes.MeanSeconds() * 1000.0,
                run.frameTimes.PercentileSeconds(0.99) * 1000.0, moduleQuit ? " (the module asked to quit)" : "");
}
