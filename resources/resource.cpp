#include "resources/resource.h"

namespace qv {
namespace {

void* g_resourceModule = nullptr;  // HMODULE on Windows

}  // namespace

void SetResourceModule(void* module) { g_resourceModule = module; }

void* ResourceModule() { return g_resourceModule; }

}  // namespace qv
