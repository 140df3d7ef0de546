#pragma once
#include <cstdint>

#include "math/vec.h"

// The model file as read from the module's resources. It lives only during set-up: the skeleton is prepared in
// it, the shared mesh and the template rabbit are built from it, then it is released.

namespace qv {

struct JointSetup;

struct Ms3dVertex {
    uint8_t flags = 0;
    uint8_t referenceCount = 0;
    int8_t boneId = -1;  // joint that moves the vertex, -1 for none
    Vec3 position;       // model units; joint space after skeleton preparation
};

struct Ms3dTriangle {
    uint16_t flags = 0;
    uint16_t vertexIndices[3] = {};
    Vec3 vertexNormals[3];  // one per corner
    float s[3] = {};        // texture coordinates per corner
    float t[3] = {};
    uint8_t smoothingGroup = 0;
    uint8_t groupIndex = 0;
};

struct Ms3dGroup {
    uint8_t flags = 0;
    char name[32] = {};
    uint16_t triangleCount = 0;
    uint16_t* triangleIndices = nullptr;  // owned, triangleCount entries
    int8_t materialIndex = -1;            // -1 for none
};

struct Ms3dMaterial {
    char name[32] = {};
    float ambient[4] = {};
    float diffuse[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    float shininess = 0.0f;
    float transparency = 0.0f;
    uint8_t mode = 0;  // bit 0x80: generate texture coordinates
    char texture[128] = {};
    char alphamap[128] = {};
};

struct Ms3dKeyframe {
    float time = 0.0f;  // seconds
    float value[3] = {};  // radians for rotation keys, model units for position keys
};

struct Ms3dJoint {
    uint8_t flags = 0;
    char name[32] = {};
    char parentName[32] = {};  // empty for a root
    Vec3 rotation;             // radians as read; degrees after skeleton preparation
    Vec3 position;             // relative to the parent, model units
    uint16_t rotationKeyCount = 0;
    uint16_t positionKeyCount = 0;
    Ms3dKeyframe* rotationKeys = nullptr;  // owned
    Ms3dKeyframe* positionKeys = nullptr;  // owned
};

struct Ms3dFile {
    uint16_t vertexCount = 0;
    Ms3dVertex* vertices = nullptr;  // owned
    uint16_t triangleCount = 0;
    Ms3dTriangle* triangles = nullptr;  // owned
    uint16_t groupCount = 0;
    Ms3dGroup* groups = nullptr;  // owned
    uint16_t materialCount = 0;
    Ms3dMaterial* materials = nullptr;  // owned
    uint16_t jointCount = 0;
    Ms3dJoint* joints = nullptr;  // owned
    JointSetup* jointSetup = nullptr;  // owned; built by PrepareSkeleton
    int32_t totalFrames = 0;
    float fps = 0.0f;  // frames per second

    bool LoadFromResource(int id);  // reports its own failures through ReportError
    // Reads from bytes already in memory; bounded by size. On failure *error names the reason and the record is
    // left empty. On success every triangle corner and group entry names an existing record, every vertex joint
    // and group material is an existing one or -1, every number is finite and within a million of zero, fps is
    // positive, and no joint is its own ancestor.
    bool LoadFromMemory(const unsigned char* data, uint32_t size, const char** error);
    void Scale(float factor);
    bool PrepareSkeleton();  // false when an array it needs cannot be made
    void Release();  // frees every array; the record can be reused or deleted afterwards
};

}  // namespace qv
