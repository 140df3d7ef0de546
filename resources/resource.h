#pragma once
#include <cstdint>

// The module's embedded resources, looked up by (type name, numeric id) under the module instance.

namespace qv {

constexpr int kModelResourceId = 106;      // "MS3DMODEL"
constexpr int kFirstSkinResourceId = 111;  // "IPIC", 111..125
constexpr int kSkinCount = 15;
constexpr int kProductBitmapId = 105;
constexpr int kPawBitmapId = 136;
constexpr int kGlowBitmapId = 138;
constexpr int kDialogTemplateId = 2003;

// The module whose resources are looked up: given once, by SetEngineInfo, before set-up. Windows finds the
// resources in this module's image; elsewhere they are linked into the module and the handle is only kept.
void SetResourceModule(void* module);
void* ResourceModule();

// Bytes of the resource and their count, or null when it cannot be found, loaded or locked. The memory belongs to
// the module image and is never freed.
const unsigned char* LockModuleResource(int id, const char* type, uint32_t* size);

}  // namespace qv
