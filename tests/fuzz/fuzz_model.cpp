// A model file through everything set-up does with it - read, scale, skeleton, shared mesh, template rabbit, a
// rabbit copied from it - and then a few skinned frames of a clip. Any model the reader accepts must get through
// all of it with every skinned vertex and joint matrix a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/ms3d.h"
#include "model/rabbit.h"
#include "model/rabbit_model.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

bool Finite(const qv::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qv::fuzz::CpuTimeLimit limit;
    if (size > UINT32_MAX) return 0;
    qv::Ms3dFile file;
    const char* error = nullptr;
    if (!file.LoadFromMemory(data, static_cast<uint32_t>(size), &error)) {
        Check(error != nullptr && file.vertexCount == 0 && file.jointCount == 0);
        return 0;
    }
    Check(error == nullptr);
    qv::RabbitModel model;
    qv::Rabbit rabbit;
    // Built as the world builds a model at a RabbitSize of 100 %.
    if (qv::BuildRabbitModel(model, file, 1.0f, 0) && rabbit.InitFromTemplate(*model.templateRabbit)) {
        // The hop the rabbits play most, blended in, then a clip running to its end and past it.
        rabbit.StartClip(24, 40, 1000.0, true, true);
        for (int frame = 0; frame < 6; ++frame) {
            rabbit.UnskinVertices();
            rabbit.AdvanceAnimation(frame < 3 ? 0.1 : 0.35);
            rabbit.ComputeJointMatrices();
            rabbit.SkinVertices();
        }
        for (uint32_t i = 0; i < rabbit.vertexCount; ++i) {
            Check(Finite(rabbit.vertices[i].position) && Finite(rabbit.vertices[i].normal));
        }
        for (uint32_t k = 0; k < rabbit.jointCount; ++k) {
            for (double v : rabbit.poses[k].absolute.m) Check(std::isfinite(v));
        }
        Check(std::isfinite(rabbit.animTime) && std::isfinite(rabbit.clipEnd));
    }
    rabbit.Destroy();
    model.Release();
    file.Release();
    return 0;
}
