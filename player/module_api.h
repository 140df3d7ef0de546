#pragma once
#include <cstdint>
#include <cstdio>

// The thirteen exports a host drives the module through, found by name after the module is loaded.
struct ModuleApi {
    void (*SetEngineInfo)(char, int32_t, int32_t, int32_t, int32_t, void*, uint32_t, void*, int32_t);
    void (*SetModuleFont)(const uint32_t*);
    bool (*SetupStuff)();
    bool (*UpdateStuff)(double);
    void (*DrawStuff)();
    void (*EndStuff)();
    bool (*HandleInteractiveStuff)();
    int32_t (*DisplayDialog)(void*, void*, uint32_t);
    uint32_t (*GetModuleName)(char*);
    double (*GetModuleVersion)();
    int32_t (*GetModuleType)();
    int32_t (*GetModuleFlags)();
    uint32_t (*GetRegistryPath)(char*);
};

template <typename Lookup, typename Fn>
bool ResolveExport(Lookup& lookup, const char* program, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(lookup(name));
    if (!fn) std::fprintf(stderr, "%s: the module lacks %s\n", program, name);
    return fn != nullptr;
}

// Fills every export of `api` through `lookup`, which maps an export's name to its address (or null): dlsym or
// GetProcAddress behind it. Every missing export is named on standard error after `program`, not only the first,
// so that one look tells all the module lacks. True when all thirteen were found.
template <typename Lookup>
bool ResolveModule(Lookup lookup, const char* program, ModuleApi& api) {
    bool ok = true;
    ok &= ResolveExport(lookup, program, "SetEngineInfo", api.SetEngineInfo);
    ok &= ResolveExport(lookup, program, "SetModuleFont", api.SetModuleFont);
    ok &= ResolveExport(lookup, program, "SetupStuff", api.SetupStuff);
    ok &= ResolveExport(lookup, program, "UpdateStuff", api.UpdateStuff);
    ok &= ResolveExport(lookup, program, "DrawStuff", api.DrawStuff);
    ok &= ResolveExport(lookup, program, "EndStuff", api.EndStuff);
    ok &= ResolveExport(lookup, program, "HandleInteractiveStuff", api.HandleInteractiveStuff);
    ok &= ResolveExport(lookup, program, "DisplayDialog", api.DisplayDialog);
    ok &= ResolveExport(lookup, program, "GetModuleName", api.GetModuleName);
    ok &= ResolveExport(lookup, program, "GetModuleVersion", api.GetModuleVersion);
    ok &= ResolveExport(lookup, program, "GetModuleType", api.GetModuleType);
    ok &= ResolveExport(lookup, program, "GetModuleFlags", api.GetModuleFlags);
    ok &= ResolveExport(lookup, program, "GetRegistryPath", api.GetRegistryPath);
    return ok;
}
