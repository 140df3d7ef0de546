/*
 * Implements the loop's platform side on Linux: a monotonic clock and a sleep on it, the output
 * folder, and the loading of the OpenGL library and of the module. Loading a module goes from
 * dlopen to ResolveModule, which fills the caller's ModuleApi; when a step fails, what was opened
 * so far is released before returning. A module is loaded either straight from its file or from an
 * in-memory copy, and each way has its own closing function. Handles belong to the caller once
 * returned.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/loop/loop.h"
#include "programs/loop/loop_posix.h"

// The extern declaration in loop.h gives this constant external linkage; a namespace-scope const
// would otherwise be private to this source.
const char kFolderSeparator = '/';

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void SleepUntil(double deadline) {
    const double left = deadline - Now();
    // Written as a negation so that a NaN deadline returns too, instead of reaching the integer
    // casts below.
    if (!(left > 0.0)) return;
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(left);
    // The fraction becomes nanoseconds: 1.25 s left gives tv_sec 1 and tv_nsec 250000000.
    wait.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
    // When a signal interrupts it, nanosleep writes the time still left into the same struct, so
    // the retry sleeps only the remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// mkdir -p, then the folder's absolute name.
bool PrepareOutFolder(std::string* folder, const char* program) {
    std::string path = *folder;
    // Makes one prefix per pass: "a/b/c" gives "a", "a/b", then the whole path when find returns
    // npos. The search starts at 1 so that an absolute path's leading slash yields no empty
    // prefix.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) break;
        if (slash == std::string::npos) break;
    }
    char resolved[4096];
    struct stat info {};
    // A prefix that already exists passes the loop even if it is a plain file, so the result is
    // checked here as a writable directory. *folder changes only after that.
    if (!realpath(path.c_str(), resolved) || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode) ||
        access(resolved, W_OK) != 0) {
        std::fprintf(stderr, "%s: --out %s: cannot make or write that folder: %s\n", program, folder->c_str(),
                     std::strerror(errno ? errno : ENOTDIR));
        return false;
    }
    *folder = resolved;
    return true;
}

namespace {

template <typename Fn>
bool BindOne(void* library, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

}  // namespace

void* LoadGlLibrary(const char* const* names) {
    // The list must hold at least one name before its null, since the failure message prints
    // names[0].
    for (const char* const* n = names; *n; ++n) {
        if (void* library = dlopen(*n, RTLD_NOW | RTLD_GLOBAL)) return library;
    }
    std::fprintf(stderr, "quorvain: cannot load %s: %s\n", names[0], dlerror());
    return nullptr;
}

bool BindHostGlCalls(void* library, HostGlCalls& gl) {
    // &= does not short-circuit, so the remaining pointers are still looked up after one is
    // missing. ReadBuffer, which is optional, is not looked up and keeps its value.
    bool ok = true;
    ok &= BindOne(library, gl.ColorMaterial, "glColorMaterial");
    ok &= BindOne(library, gl.Enable, "glEnable");
    ok &= BindOne(library, gl.Viewport, "glViewport");
    ok &= BindOne(library, gl.ClearColor, "glClearColor");
    ok &= BindOne(library, gl.Clear, "glClear");
    ok &= BindOne(library, gl.ReadPixels, "glReadPixels");
    ok &= BindOne(library, gl.PixelStorei, "glPixelStorei");
    OverlayGlCalls& o = gl.overlay;
    ok &= BindOne(library, o.PushAttrib, "glPushAttrib");
    ok &= BindOne(library, o.PopAttrib, "glPopAttrib");
    ok &= BindOne(library, o.Disable, "glDisable");
    ok &= BindOne(library, o.Viewport, "glViewport");
    ok &= BindOne(library, o.MatrixMode, "glMatrixMode");
    ok &= BindOne(library, o.PushMatrix, "glPushMatrix");
    ok &= BindOne(library, o.PopMatrix, "glPopMatrix");
    ok &= BindOne(library, o.LoadIdentity, "glLoadIdentity");
    ok &= BindOne(library, o.Ortho, "glOrtho");
    ok &= BindOne(library, o.Color4f, "glColor4f");
    ok &= BindOne(library, o.Begin, "glBegin");
    ok &= BindOne(library, o.End, "glEnd");
    ok &= BindOne(library, o.Vertex2i, "glVertex2i");
    return ok;
}

// The module beside this program (a build folder), or where an installation keeps it, found from this program's
// own folder.
std::string DefaultModulePath() {
    char self[4096];
    // readlink adds no terminating zero; one byte is held back for the one written below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "quorvain.glim";
    self[n] = 0;
    std::string path(self);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string beside = folder + "quorvain.glim";
#ifdef QUORVAIN_INSTALLED_MODULE
    // The module beside the program wins. The installed path is taken relative to the program's
    // folder and used only if it resolves; otherwise the path beside is returned.
    struct stat info {};
    if (stat(beside.c_str(), &info) != 0) {
        char installed[4096];
        if (realpath((folder + QUORVAIN_INSTALLED_MODULE).c_str(), installed)) return installed;
    }
#endif
    return beside;
}

void* OpenModule(const std::string& path, const char* program, ModuleApi& api) {
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "quorvain: cannot load %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    if (!ResolveModule([module](const char* name) { return dlsym(module, name); }, program, api)) {
        dlclose(module);
        return nullptr;
    }
    return module;
}

void CloseModule(void* module) { dlclose(module); }

bool OpenModuleCopy(const std::string& path, const char* program, ModuleApi& api, ModuleCopy* copy) {
    *copy = ModuleCopy{};
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "quorvain: cannot load %s: %s\n", path.c_str(), std::strerror(errno));
        if (file >= 0) close(file);
        return false;
    }
    const int memory = memfd_create("quorvain.glim", MFD_CLOEXEC);
    off_t from = 0;
    bool copied = memory >= 0;
    // sendfile advances `from` itself, so a short copy resumes where it stopped. A return of 0
    // before the full size means the file shrank, and counts as failure.
    while (copied && from < info.st_size) {
        const ssize_t sent = sendfile(memory, file, &from, static_cast<size_t>(info.st_size - from));
        if (sent < 0 && errno == EINTR) continue;
        copied = sent > 0;
    }
    // Saved because close may overwrite errno before the message is printed.
    const int why = errno;
    close(file);
    if (!copied) {
        std::fprintf(stderr, "quorvain: cannot copy %s into memory: %s\n", path.c_str(), std::strerror(why));
        if (memory >= 0) close(memory);
        return false;
    }
    // The name is unique while the descriptor stays open: the loader takes a name it has loaded for that object.
    const std::string name = "/proc/self/fd/" + std::to_string(memory);
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "quorvain: cannot load a copy of %s: %s\n", path.c_str(), dlerror());
        close(memory);
        return false;
    }
    if (!ResolveModule([handle](const char* symbol) { return dlsym(handle, symbol); }, program, api)) {
        dlclose(handle);
        close(memory);
        return false;
    }
    // From here the descriptor belongs to *copy, which must keep it open as long as the module is
    // loaded.
    copy->handle = handle;
    copy->fd = memory;
    return true;
}

void CloseModuleCopy(ModuleCopy* copy) {
    // Closing resets *copy, so a second call, or one after a failed open, does nothing.
    if (!copy->handle) return;
    const std::string name = "/proc/self/fd/" + std::to_string(copy->fd);
    dlclose(copy->handle);
    // A copy the loader keeps (one that cannot be unloaded) keeps its name, so its descriptor stays open: a later
    // copy given the same number would otherwise be taken for it.
    if (void* still = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        // The RTLD_NOLOAD probe took a reference of its own when it succeeded; this gives it back.
        dlclose(still);
    } else {
        close(copy->fd);
    }
    *copy = ModuleCopy{};
}
