#pragma once

// The table the build generates from the resource list: on Linux the same files the Windows resource script
// names are linked into the module and found by the same (type, id) pairs.

namespace qv {

struct EmbeddedResource {
    const char* type;             // resource type name, e.g. "IPIC"; bitmaps use "BITMAP"
    int id;                       // numeric resource id
    const unsigned char* begin;   // first byte
    const unsigned char* end;     // one past the last byte
};

extern const EmbeddedResource kEmbeddedResources[];
extern const int kEmbeddedResourceCount;

}  // namespace qv
