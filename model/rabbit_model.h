#pragma once
#include <cstdint>

#include "model/rabbit.h"

namespace qv {

struct Ms3dFile;

// The model's size on the floor: model units per unit of rabbit scale. At a RabbitSize of 100 % the embedded
// model stands at a quarter of the size its file gives it.
constexpr double kModelScale = 0.25;

// One model made ready to play: the skeleton and timing all its rabbits share, and the template they are copied
// from.
struct RabbitModel {
    Rabbit* templateRabbit = nullptr;  // owned; never drawn or updated
    RabbitMesh* mesh = nullptr;        // owned

    void Release();  // frees both; safe to repeat
};

// Sizes a read model (rabbitScale x kModelScale), prepares its skeleton, then builds the shared mesh and the
// template rabbit, which wears skinTexture. The file stays the caller's. False when a step fails; Release frees
// whatever was built.
bool BuildRabbitModel(RabbitModel& model, Ms3dFile& file, float rabbitScale, uint32_t skinTexture);

}  // namespace qv
