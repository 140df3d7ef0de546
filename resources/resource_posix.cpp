/*
 * Finds a resource by a linear search of the linked-in table; the first entry matching both id and
 * type wins, and its bytes are returned in place.
 */
#include "resources/resource.h"
#include "resources/embedded_posix.h"

#include <cstring>

namespace qv {

const unsigned char* LockModuleResource(int id, const char* type, uint32_t* size) {
    // Cleared first, so a failed lookup reports 0 bytes.
    if (size) *size = 0;
    if (!type) return nullptr;
    for (int i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.id == id && std::strcmp(r.type, type) == 0) {
            if (size) *size = static_cast<uint32_t>(r.end - r.begin);
            return r.begin;
        }
    }
    return nullptr;
}

}  // namespace qv
