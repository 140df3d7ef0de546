#pragma once
// Loads the built module the way a host does - by file, resolving its exports by name - with a fresh copy of its
// state for every load, and stands in for the host functions the module borrows on Linux.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "contract/export_list.h"

namespace qv {

struct ModuleExports {
    void* handle = nullptr;
    std::string copyPath;  // each load reads its own copy, so module-wide state starts at zero
#define QUORVAIN_EXPORT_POINTER(result, name, parameters) result(*name) parameters = nullptr;
    QUORVAIN_EXPORTS(QUORVAIN_EXPORT_POINTER)
#undef QUORVAIN_EXPORT_POINTER

    template <typename Fn>
    bool Bind(const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(dlsym(handle, name));
        return fn != nullptr;
    }

    bool Load() {
        static int counter = 0;
        copyPath = std::string("/tmp/quorvain-test-") + std::to_string(getpid()) + "-" + std::to_string(++counter) +
                   ".glim";
        {
            std::ifstream in(QUORVAIN_MODULE_PATH, std::ios::binary);
            std::ofstream out(copyPath, std::ios::binary);
            if (!in || !out) return false;
            out << in.rdbuf();
        }
        handle = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return false;
        }
        bool bound = true;
#define QUORVAIN_BIND_EXPORT(result, name, parameters) bound = Bind(#name, name) && bound;
        QUORVAIN_EXPORTS(QUORVAIN_BIND_EXPORT)
#undef QUORVAIN_BIND_EXPORT
        return bound;
    }

    void Unload() {
        if (handle) dlclose(handle);
        handle = nullptr;
        if (!copyPath.empty()) std::remove(copyPath.c_str());
        copyPath.clear();
    }

    // SetupStuff until it answers true; the number of false answers.
    int RunSetup(int limit = 20) {
        int falses = 0;
        while (!SetupStuff() && falses < limit) ++falses;
        return falses;
    }

    ~ModuleExports() { Unload(); }
};

// A private configuration folder holding a hive with the given body (the lines under the settings key).
struct TempConfig {
    std::string dir;

    bool Create(const std::string& settingsLines) {
        char pattern[] = "/tmp/quorvain-config-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir = pattern;
        const std::string folder = dir + "/quorvain";
        if (mkdir(folder.c_str(), 0700) != 0) return false;
        std::ofstream hive(folder + "/registry.reg");
        hive << "Windows Registry Editor Version 5.00\r\n\r\n"
             << "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\r\n"
             << settingsLines << "\r\n";
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        return static_cast<bool>(hive);
    }

    ~TempConfig() {
        if (dir.empty()) return;
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + dir + "'").c_str());
    }
};

}  // namespace qv
