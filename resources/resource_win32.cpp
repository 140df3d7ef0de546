#include <windows.h>

#include <cstring>

#include "resources/resource.h"

namespace qv {
namespace {

// Bitmaps are compiled as the system's own bitmap type, which a resource script names BITMAP; every other type of
// ours is a name of its own. The system keeps a bitmap file's 14-byte file header out of the resource, so a
// bitmap's bytes here begin at its info header.
LPCSTR ResourceType(const char* type) { return std::strcmp(type, "BITMAP") == 0 ? RT_BITMAP : type; }

}  // namespace

const unsigned char* LockModuleResource(int id, const char* type, uint32_t* size) {
    if (size) *size = 0;
    if (!type) return nullptr;
    HMODULE module = static_cast<HMODULE>(ResourceModule());
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), ResourceType(type));
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return nullptr;
    const void* bytes = LockResource(loaded);
    if (!bytes) return nullptr;
    if (size) *size = SizeofResource(module, found);
    return static_cast<const unsigned char*>(bytes);
}

}  // namespace qv
