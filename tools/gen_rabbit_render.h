#pragma once
#include <vector>

#include "tools/raster.h"
#include "tools/gen_rabbit_model.h"

// Draws the rabbit in a pose with a skin, the way the scene skins it: every vertex moved rigidly by its joint.

namespace gen {

// Model-space joint origins of a pose.
std::vector<V3> JointOrigins(const Pose& pose);

// Bind-pose vertices moved into the pose (positions and normals), shifted by offset.
void PoseVertices(const RabbitMesh& mesh, const Pose& pose, const V3& offset, std::vector<ShadedVertex>* out);

void DrawRabbit(Canvas* canvas, const RabbitMesh& mesh, const Pose& pose, const Image& skin, const V3& offset);

}  // namespace gen
