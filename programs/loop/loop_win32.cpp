/*
 * Implements the loop's platform side on Windows: the performance-counter clock and the sleep on
 * it, paths, the loading of the module, the table of GL calls and the message pump. OpenModule
 * hands out an HMODULE as a plain pointer, which CloseModule casts back.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "programs/loop/loop.h"
#include "programs/loop/loop_win32.h"

const char kFolderSeparator = '\\';

double Now() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string DefaultModulePath() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // A return equal to the buffer size means the path was cut off, so the bare file name is used
    // instead.
    if (n == 0 || n >= sizeof self) return "quorvain.glim";
    std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    // slash + 1 keeps the separator: C:\q\host.exe gives C:\q\quorvain.glim.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "quorvain.glim";
}

void SleepUntil(double deadline) {
    const double left = deadline - Now();
    // Rounds to the nearest millisecond: 0.0167 s left becomes 17.2 and sleeps 17 ms.
    if (left > 0.0) Sleep(static_cast<DWORD>(left * 1000.0 + 0.5));
}

// The folder named absolutely, against the folder the run started in, and made where it is missing (its parent
// must be there).
bool PrepareOutFolder(std::string* folder, const char* program) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(folder->c_str(), sizeof full, full, nullptr);
    // When the buffer is too small, the call returns the length it needs, so n >= sizeof full
    // means `full` holds no usable path.
    if (n == 0 || n >= sizeof full) {
        std::fprintf(stderr, "%s: cannot resolve the folder %s\n", program, folder->c_str());
        return false;
    }
    *folder = full;
    CreateDirectoryA(folder->c_str(), nullptr);
    return true;
}

HostGlCalls WglCalls() {
    HostGlCalls gl;
    gl.ColorMaterial = glColorMaterial;
    gl.Enable = glEnable;
    gl.Viewport = glViewport;
    gl.ClearColor = glClearColor;
    gl.Clear = glClear;
    gl.ReadPixels = glReadPixels;
    gl.PixelStorei = glPixelStorei;
    gl.ReadBuffer = glReadBuffer;
    // Filled by position: this order must match the order of the members of OverlayGlCalls.
    gl.overlay = {glPushAttrib, glPopAttrib, glDisable, glViewport, glMatrixMode, glPushMatrix, glPopMatrix,
                  glLoadIdentity, glOrtho, glColor4f, glBegin, glEnd, glVertex2i};
    return gl;
}

void* OpenModule(const std::string& path, const char* program, ModuleApi& api) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        std::fprintf(stderr, "%s: cannot load %s (error %lu)\n", program, path.c_str(), GetLastError());
        return nullptr;
    }
    auto lookup = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    if (!ResolveModule(lookup, program, api)) {
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool PumpMessages() {
    MSG message;
    // A null window takes messages for every window of this thread and those posted to the thread
    // itself.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return false;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}
