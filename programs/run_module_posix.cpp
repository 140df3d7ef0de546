/*
 * Gives a host program a monotonic clock in seconds, and finds, loads and unloads the module
 * through the dynamic loader. The handle from OpenModule belongs to the caller, who passes it to
 * CloseModule only after the last call through the filled api.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/run_module.h"

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The module beside this program (a build folder), or where an installation keeps it, found from this program's
// own folder.
std::string DefaultModulePath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminating zero, hence the byte held back above. The bare name has no
    // slash, so dlopen looks for it along its library search path.
    if (n <= 0) return "quorvain.glim";
    self[n] = 0;
    std::string path(self);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string beside = folder + "quorvain.glim";
#ifdef QUORVAIN_INSTALLED_MODULE
    struct stat info {};
    if (stat(beside.c_str(), &info) != 0) {
        char installed[4096];
        if (realpath((folder + QUORVAIN_INSTALLED_MODULE).c_str(), installed)) return installed;
    }
#endif
    return beside;
}

void* OpenModule(const std::string& path, const char* program, ModuleApi& api) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "quorvain: cannot load %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    if (!ResolveModule([module](const char* name) { return dlsym(module, name); }, program, api)) {
        // The caller gets null and so has no handle to close.
        dlclose(module);
        return nullptr;
    }
    return module;
}

void CloseModule(void* module) { dlclose(module); }
