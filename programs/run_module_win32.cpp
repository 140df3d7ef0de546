/*
 * Supplies the host with seconds from the performance counter, the module's path in the program's
 * own folder, and a pump that empties the thread's message queue without waiting.
 */
#include <windows.h>

#include <string>

#include "programs/run_module.h"
#include "programs/run_module_win32.h"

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
    // A result that fills the buffer is a path cut short, so it is dropped for the bare name.
    if (n == 0 || n >= sizeof self) return "quorvain.glim";
    std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "quorvain.glim";
}

bool PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return false;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}
