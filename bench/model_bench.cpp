// Set-up's model preparation at the sizes the format allows: a model of 65535 joints whose parent names match
// nothing (every lookup has to rule out every name) and a model of 65535 distinct corners (every weld has to rule
// out every vertex so far). Both must be prepared in well under a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/ms3d.h"
#include "model/rabbit.h"
#include "model/rabbit_model.h"
#include "tests/ms3d_builder.h"

namespace qv {
namespace {

using testing_ms3d::BTriangle;
using testing_ms3d::Ms3dBuilder;

std::vector<uint8_t> ManyJoints() {
    Ms3dBuilder b = testing_ms3d::SmallModel();
    for (auto& v : b.vertices) v.bone = -1;
    b.joints.assign(0xFFFF, testing_ms3d::BJoint());
    for (uint32_t j = 0; j < b.joints.size(); ++j) {
        b.joints[j].name = "j" + std::to_string(j);
        b.joints[j].parent = "nomatch";
    }
    return b.Bytes();
}

// n vertices and n triangles in one group, every corner different: 3n corners to weld, refused once 65535 are
// welded when 3n is more than that.
std::vector<uint8_t> ManyCorners(uint32_t n) {
    Ms3dBuilder b;
    b.vertices.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        b.vertices[i].x = static_cast<float>(i);
        b.vertices[i].y = static_cast<float>(i % 7);
    }
    b.triangles.resize(n);
    b.groups.resize(1);
    for (uint32_t i = 0; i < n; ++i) {
        BTriangle& t = b.triangles[i];
        for (int k = 0; k < 3; ++k) {
            t.v[k] = static_cast<uint16_t>((i + k) % n);
            t.normals[k][0] = static_cast<float>(i);
        }
        b.groups[0].triangles.push_back(static_cast<uint16_t>(i));
    }
    return b.Bytes();
}

// Read, scale, skeleton, shared mesh and template rabbit: what set-up does with the model.
void Prepare(benchmark::State& state, const std::vector<uint8_t>& bytes, bool builds) {
    for (auto _ : state) {
        Ms3dFile file;
        RabbitModel model;
        const char* error = nullptr;
        const bool built = file.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error) &&
                           BuildRabbitModel(model, file, 1.0f, 0);
        if (built != builds) state.SkipWithError(built ? "built" : error ? error : "not built");
        benchmark::DoNotOptimize(model.templateRabbit);
        model.Release();
        file.Release();
    }
}

void BM_Prepare65535JointsNoParentFound(benchmark::State& state) { Prepare(state, ManyJoints(), true); }
void BM_Prepare65535DistinctCorners(benchmark::State& state) { Prepare(state, ManyCorners(0xFFFF / 3), true); }
void BM_RefuseMoreThan65535DistinctCorners(benchmark::State& state) { Prepare(state, ManyCorners(0xFFFF), false); }

BENCHMARK(BM_Prepare65535JointsNoParentFound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prepare65535DistinctCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseMoreThan65535DistinctCorners)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
