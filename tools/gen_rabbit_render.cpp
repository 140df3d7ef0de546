/*
 * Poses the rabbit mesh by moving each vertex with the matrix of its one joint, then rasterises
 * the result triangle by triangle.
 */
#include "tools/gen_rabbit_render.h"

namespace gen {

// Indexed by joint number and without any draw offset; Installer adds its own before casting
// shadows.
std::vector<V3> JointOrigins(const Pose& pose) {
    M4 absolute[kJointCount];
    ComputeAbsolute(pose, absolute);
    std::vector<V3> out;
    for (int j = 0; j < kJointCount; ++j) out.push_back(TransformPoint(absolute[j], V3{}));
    return out;
}

void PoseVertices(const RabbitMesh& mesh, const Pose& pose, const V3& offset, std::vector<ShadedVertex>* out) {
    M4 absolute[kJointCount];
    ComputeAbsolute(pose, absolute);
    // Output indices must equal mesh vertex indices, because DrawRabbit looks up triangle corners
    // by them.
    out->clear();
    for (const MeshVertex& v : mesh.vertices) {
        const M4& m = absolute[v.joint];
        // The matrix takes joint-relative points: a vertex at height 7 on a joint at height 5 goes
        // in as 2.
        V3 local = v.position - Joint(v.joint).position;
        ShadedVertex sv;
        sv.position = TransformPoint(m, local) + offset;
        sv.normal = Normalize(RotateVector(m, v.normal));
        sv.s = v.s;
        sv.t = v.t;
        out->push_back(sv);
    }
}

void DrawRabbit(Canvas* canvas, const RabbitMesh& mesh, const Pose& pose, const Image& skin, const V3& offset) {
    std::vector<ShadedVertex> vs;
    PoseVertices(mesh, pose, offset, &vs);
    for (const MeshTriangle& t : mesh.triangles) {
        canvas->DrawTriangle(vs[static_cast<size_t>(t.v[0])], vs[static_cast<size_t>(t.v[1])],
                             vs[static_cast<size_t>(t.v[2])], skin);
    }
}

}  // namespace gen
