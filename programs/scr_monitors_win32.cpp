#include "programs/scr_monitors_win32.h"

#include <cwchar>
#include <vector>

namespace {

// Named for the session, so that a second /s while one runs finds it.
const char kRunEventName[] = "Local\\QuorvainScreensaverRun";

HANDLE g_endEvent = nullptr;         // set: every monitor's run ends
HANDLE g_endHandles[2] = {};         // in a monitor's program: the end event and the /s run's process
DWORD g_endHandleCount = 0;

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
    auto* list = reinterpret_cast<MonitorList*>(context);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (list->count < MonitorList::kMost && GetMonitorInfoA(monitor, &info)) list->areas[list->count++] = info.rcMonitor;
    return TRUE;
}

// The command line of one monitor's program: the program's own path, then the form of programs/scr_args.h.
bool MonitorCommandLine(const RECT& area, HANDLE process, std::vector<wchar_t>* line, std::vector<wchar_t>* program) {
    program->assign(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program->data(), static_cast<DWORD>(program->size()));
    if (length == 0 || length >= program->size()) return false;
    line->assign(length + 128, L'\0');
    const int written = std::swprintf(
        line->data(), line->size(), L"\"%ls\" /s %ld %ld %ld %ld %llu %llu", program->data(), area.left, area.top,
        area.right - area.left, area.bottom - area.top,
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_endEvent)),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(process)));
    return written > 0;
}

}  // namespace

bool ClaimFullScreenRun() {
    // Inheritable, so that each monitor's program holds the same event.
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    g_endEvent = CreateEventA(&inherit, TRUE, FALSE, kRunEventName);
    if (g_endEvent && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(g_endEvent);
        g_endEvent = nullptr;
        return false;
    }
    // Without the event (no named objects to be had) the run goes on unguarded: better a saver than none.
    return true;
}

MonitorList ListMonitors() {
    MonitorList list;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

int RunOnEveryMonitor(const MonitorList& monitors) {
    HANDLE self = nullptr;
    if (!g_endEvent || !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                                        SYNCHRONIZE, TRUE, 0)) {
        return 1;
    }
    // The programs are ours: the one on the main monitor may take the foreground, to have the keyboard.
    AllowSetForegroundWindow(ASFW_ANY);
    HANDLE processes[MonitorList::kMost] = {};
    int started = 0;
    std::vector<wchar_t> line;
    std::vector<wchar_t> program;
    for (int i = 0; i < monitors.count; ++i) {
        if (!MonitorCommandLine(monitors.areas[i], self, &line, &program)) break;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.data(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process)) {
            break;
        }
        CloseHandle(process.hThread);
        processes[started++] = process.hProcess;
    }
    int status = started == monitors.count ? 0 : 1;
    // A monitor that could not get its program leaves the screen half covered: the others end too.
    if (status != 0) SetEvent(g_endEvent);
    if (started > 0) {
        WaitForMultipleObjects(static_cast<DWORD>(started), processes, FALSE, INFINITE);
        SetEvent(g_endEvent);
        WaitForMultipleObjects(static_cast<DWORD>(started), processes, TRUE, INFINITE);
    }
    for (int i = 0; i < started; ++i) {
        DWORD code = 0;
        if (status == 0 && GetExitCodeProcess(processes[i], &code) && code != 0) status = static_cast<int>(code);
        CloseHandle(processes[i]);
    }
    CloseHandle(self);
    return status;
}

void WatchMonitorRun(const SaverCommand& command) {
    g_endEvent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(command.endEvent));
    g_endHandles[0] = g_endEvent;
    g_endHandles[1] = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(command.coordinator));
    g_endHandleCount = 2;
}

DWORD MonitorRunEndHandles(const HANDLE** handles) {
    *handles = g_endHandles;
    return g_endHandleCount;
}

bool MonitorRunEnded() {
    // A handle that is not one (a command line typed by hand) fails the wait: that run ends at once too.
    return g_endHandleCount > 0 && WaitForMultipleObjects(g_endHandleCount, g_endHandles, FALSE, 0) != WAIT_TIMEOUT;
}

void EndEveryMonitorRun() {
    if (g_endHandleCount > 0) SetEvent(g_endEvent);
}
