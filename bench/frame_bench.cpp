// Whole frames of the built module, driven through its exports the way the screensaver host drives it, rendered
// by Mesa's offscreen renderer: UpdateStuff and DrawStuff, finished on the GPU side, at the settings dialog's
// defaults (30 rabbits, 2000 footprints) and at its largest values (50 rabbits, 10000 footprints).
//
// Before timing, each case runs a stretch of simulated time, so the rabbits are in play, the footprint ring has
// filled and the camera has left its first plan view; the timed frames then go on from there, through whatever
// camera modes and births come.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/gl_context.h"
#include "tests/module_host.h"
#include "contract/host_functions.h"

// The host functions the module borrows on Linux.
extern "C" {
__attribute__((visibility("default"))) int MessageBoxA(void*, const char* text, const char*, unsigned) {
    std::fprintf(stderr, "module message: %s\n", text);
    return 1;
}
__attribute__((visibility("default"))) void PostQuitMessage(int) {}
__attribute__((visibility("default"))) uint32_t timeGetTime() { return 20240601u; }
}
QUORVAIN_CHECK_HOST_FUNCTION(MessageBoxA);
QUORVAIN_CHECK_HOST_FUNCTION(PostQuitMessage);
QUORVAIN_CHECK_HOST_FUNCTION(timeGetTime);

namespace qv {
namespace {

constexpr int kWidth = 1280;   // pixels: a common laptop screen
constexpr int kHeight = 720;
constexpr double kFrame = 1.0 / 60.0;  // seconds

// A 512 x 512 picture in a folder of its own, for the floor: the random-picture background then needs neither a
// screen nor a desktop setting.
std::string MakePictureFolder() {
    char pattern[] = "/tmp/quorvain-bench-XXXXXX";
    if (!mkdtemp(pattern)) return std::string();
    const std::string folder = pattern;
    const int side = 512;
    const uint32_t rowBytes = side * 3;
    const uint32_t dataBytes = rowBytes * side;
    std::vector<uint8_t> file(54 + dataBytes, 0);
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    file[26] = 1;
    file[28] = 24;
    put32(34, dataBytes);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &file[54 + y * rowBytes + x * 3];
            p[0] = static_cast<uint8_t>(x / 2);
            p[1] = static_cast<uint8_t>(y / 2);
            p[2] = static_cast<uint8_t>(((x / 32 + y / 32) % 2) * 96 + 64);
        }
    }
    FILE* out = std::fopen((folder + "/desk.bmp").c_str(), "wb");
    if (!out) return std::string();
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    std::fclose(out);
    return written ? folder : std::string();
}

std::string Dword(const char* name, uint32_t value) {
    char line[80];
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\r\n", name, value);
    return line;
}

// warmSeconds of simulated time are run at warmFrame seconds a frame before the timing starts.
void WholeFrame(benchmark::State& state, uint32_t rabbits, uint32_t footprints, double warmSeconds) {
    // Mesa's software renderer allocates and frees megabytes of working memory in every frame. In this program that
    // memory ends up at the top of the heap, which the C library hands back to the system after each frame, so the
    // next frame faults every page in again; on a virtual machine that costs more than the rest of the frame. Our
    // hosts' heaps do not behave so (the offscreen host takes the same time with or without this setting), so the
    // benchmark keeps its heap, to time the module rather than its own memory layout.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    GlContext gl;
    if (!gl.Create(kWidth, kHeight)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const std::string pictures = MakePictureFolder();
    TempConfig config;
    if (pictures.empty() ||
        !config.Create(Dword("NumRabbits", rabbits) + Dword("NumFootprints", footprints) +
                       Dword("RabbitSize", 100) + Dword("BGType", 2) + "\"BGPath\"=\"" + pictures + "\"\r\n")) {
        state.SkipWithError("no settings");
        return;
    }
    // The random-picture background makes the picture folder the current directory; it is put back at the end.
    char startDirectory[4096];
    if (!getcwd(startDirectory, sizeof startDirectory)) startDirectory[0] = '\0';
    ModuleExports module;
    if (!module.Load()) {
        state.SkipWithError("the module did not load");
        return;
    }
    module.SetEngineInfo(0, 0, 0, kWidth, kHeight, module.handle, 0, nullptr, 0);
    module.RunSetup();
    // Every frame starts from a cleared picture, as our hosts start it: the module draws over what it is given.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    // Warm-up in frames of a twentieth of a second: the same simulation and the same draw pass (prints fade and
    // sparkles move as they are drawn), finished frame by frame as a host finishes a frame it shows, but only one
    // pixel is filled: nobody looks at these pictures.
    const double warmFrame = 1.0 / 20.0;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    for (double t = 0.0; t < warmSeconds; t += warmFrame) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        module.UpdateStuff(warmFrame);
        module.DrawStuff();
        glFinish();
    }
    glDisable(GL_SCISSOR_TEST);

    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        module.UpdateStuff(kFrame);
        module.DrawStuff();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    module.EndStuff();
    module.Unload();
    if (startDirectory[0] && chdir(startDirectory) != 0) state.SkipWithError("lost the working directory");
    std::remove((pictures + "/desk.bmp").c_str());
    rmdir(pictures.c_str());
}

void BM_FrameDefault(benchmark::State& state) { WholeFrame(state, 30, 2000, 60.0); }
void BM_FrameLargest(benchmark::State& state) { WholeFrame(state, 50, 10000, 60.0); }
// The largest settings after ten simulated minutes: births have filled the slots and the ring is full.
void BM_FrameLargestLivedIn(benchmark::State& state) { WholeFrame(state, 50, 10000, 600.0); }

// A fixed number of frames, so that the warm-up runs once per case rather than once per trial run.
BENCHMARK(BM_FrameDefault)->Unit(benchmark::kMillisecond)->Iterations(1200)->UseRealTime();
BENCHMARK(BM_FrameLargest)->Unit(benchmark::kMillisecond)->Iterations(1200)->UseRealTime();
BENCHMARK(BM_FrameLargestLivedIn)->Unit(benchmark::kMillisecond)->Iterations(1200)->UseRealTime();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
