// The cost of one frame of the rabbits' animation: for each of 50 rabbits of our model, unskin, advance the clip,
// build the joint matrices and skin. Counts the allocations made inside the measured frames as well: there must
// be none.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "bench/rabbit_population.h"

namespace {

bool g_counting = false;
int64_t g_allocations = 0;

void Count() {
    if (g_counting) ++g_allocations;
}

}  // namespace

// The link wraps the allocator's entry points (see CMakeLists.txt), so every allocation of the module's code and
// of this program passes through here.
extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __real__Znwm(size_t);
void* __real__Znam(size_t);
void* __real__ZnwmRKSt9nothrow_t(size_t, const void*);
void* __real__ZnamRKSt9nothrow_t(size_t, const void*);
void* __wrap_malloc(size_t n) { Count(); return __real_malloc(n); }
void* __wrap_calloc(size_t n, size_t s) { Count(); return __real_calloc(n, s); }
void* __wrap_realloc(void* p, size_t n) { Count(); return __real_realloc(p, n); }
void* __wrap__Znwm(size_t n) { Count(); return __real__Znwm(n); }
void* __wrap__Znam(size_t n) { Count(); return __real__Znam(n); }
void* __wrap__ZnwmRKSt9nothrow_t(size_t n, const void* t) { Count(); return __real__ZnwmRKSt9nothrow_t(n, t); }
void* __wrap__ZnamRKSt9nothrow_t(size_t n, const void* t) { Count(); return __real__ZnamRKSt9nothrow_t(n, t); }
}

namespace {

using qv::Population;
using qv::Rabbit;

constexpr double kFrame = 1.0 / 60.0;

enum class Part { kWholeFrame, kUnskin, kAdvance, kJointMatrices, kSkin };

void RunPart(Rabbit& r, Part part) {
    switch (part) {
        case Part::kWholeFrame: Population::Frame(r, kFrame); break;
        case Part::kUnskin: r.UnskinVertices(); break;
        case Part::kAdvance: r.AdvanceAnimation(kFrame); break;
        case Part::kJointMatrices: r.ComputeJointMatrices(); break;
        case Part::kSkin: r.SkinVertices(); break;
    }
}

void RabbitsFrame(benchmark::State& state, Part part) {
    Population population;
    if (!population.Build(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the rabbit model could not be built");
        return;
    }
    population.StartPlaying();
    g_allocations = 0;
    for (auto _ : state) {
        g_counting = true;
        for (int i = 0; i < population.count; ++i) RunPart(population.rabbits[i], part);
        g_counting = false;
        benchmark::DoNotOptimize(population.rabbits[0].vertices[0].position.x);
        benchmark::ClobberMemory();
    }
    state.counters["rabbits"] = static_cast<double>(population.count);
    state.counters["vertices_per_rabbit"] = population.Template().vertexCount;
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(g_allocations), benchmark::Counter::kAvgIterations);
    // Seconds of processor time per rabbit and frame.
    state.counters["per_rabbit"] = benchmark::Counter(
        static_cast<double>(population.count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(RabbitsFrame, whole_frame, Part::kWholeFrame)->Arg(50)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RabbitsFrame, unskin, Part::kUnskin)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RabbitsFrame, advance, Part::kAdvance)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RabbitsFrame, joint_matrices, Part::kJointMatrices)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RabbitsFrame, skin, Part::kSkin)->Arg(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
