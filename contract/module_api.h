#pragma once
#include <cstdint>
#include <cstdio>

#include "contract/export_list.h"

// The thirteen exports a host drives the module through, found by name after the module is loaded.
struct ModuleApi {
#define QUORVAIN_EXPORT_POINTER(result, name, parameters) result(*name) parameters = nullptr;
    QUORVAIN_EXPORTS(QUORVAIN_EXPORT_POINTER)
#undef QUORVAIN_EXPORT_POINTER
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
#define QUORVAIN_RESOLVE_EXPORT(result, name, parameters) ok &= ResolveExport(lookup, program, #name, api.name);
    QUORVAIN_EXPORTS(QUORVAIN_RESOLVE_EXPORT)
#undef QUORVAIN_RESOLVE_EXPORT
    return ok;
}
