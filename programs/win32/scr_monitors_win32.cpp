#include "programs/win32/scr_monitors_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A monitor's program that will not start (wine, on a loaded machine, has answered error 1359 now and then) is
// tried again a few times, a little later each time: a bounded wait of under a second and a half in all.
constexpr int kStartAttempts = 3;
constexpr DWORD kRetryWaitMs = 250;
// The started programs end on the end event within a frame; one that does not within this time is ended.
constexpr DWORD kEndWaitMs = 15000;

// For the tests: QUORVAIN_SCR_FAILED_STARTS=N makes the first N starts of a monitor's program fail as that one
// did, since no other way makes the system refuse them on demand.
int FailedStartsWanted() {
    static int left = -1;
    if (left < 0) {
        const char* wanted = std::getenv("QUORVAIN_SCR_FAILED_STARTS");
        left = wanted ? std::atoi(wanted) : 0;
        if (left < 0) left = 0;
    }
    if (left == 0) return 0;
    return left--;
}

// Starts one monitor's program; on failure the last error in *error and the attempts made in *attempts.
bool StartMonitorProgram(wchar_t* program, wchar_t* line, HANDLE* process, DWORD* error, int* attempts) {
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        *attempts = attempt;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (FailedStartsWanted() > 0) {
            SetLastError(ERROR_INTERNAL_ERROR);
        } else if (CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            *process = started.hProcess;
            return true;
        }
        *error = GetLastError();
        if (attempt < kStartAttempts) Sleep(kRetryWaitMs * static_cast<DWORD>(attempt));
    }
    return false;
}

// Said once per run: to a debugger (the usual place for a screensaver, which has no console), and on standard
// error when whoever started the program gave it one.
void Report(const char* text) {
    OutputDebugStringA(text);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    }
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

int RunOnEveryMonitor(const MonitorList& monitors, bool* coverItself) {
    *coverItself = false;
    HANDLE self = nullptr;
    if (!g_endEvent || !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                                        SYNCHRONIZE, TRUE, 0)) {
        // Without the shared event the monitors' programs could not end together: one window for all of them.
        *coverItself = true;
        return 1;
    }
    // The programs are ours: the one on the main monitor may take the foreground, to have the keyboard.
    AllowSetForegroundWindow(ASFW_ANY);
    HANDLE processes[MonitorList::kMost] = {};
    int started = 0;
    std::vector<wchar_t> line;
    std::vector<wchar_t> program;
    DWORD error = 0;
    int attempts = 0;
    int failed = -1;  // the first monitor left without its program
    for (int i = 0; i < monitors.count && failed < 0; ++i) {
        if (!MonitorCommandLine(monitors.areas[i], self, &line, &program)) {
            error = GetLastError();
            attempts = 0;
            failed = i;
        } else if (!StartMonitorProgram(program.data(), line.data(), &processes[started], &error, &attempts)) {
            failed = i;
        } else {
            ++started;
        }
    }
    if (failed >= 0) {
        // A monitor without its program would stay uncovered. The programs already started end, and this one
        // covers the whole screen with one window of its own, as on a single monitor.
        char text[256];
        std::snprintf(text, sizeof text,
                      "quorvain.scr: the program for the monitor at %ld,%ld could not be started (error %lu, %d "
                      "attempts); one window covers every monitor instead\n",
                      monitors.areas[failed].left, monitors.areas[failed].top, error, attempts);
        Report(text);
        SetEvent(g_endEvent);
        if (started > 0 &&
            WaitForMultipleObjects(static_cast<DWORD>(started), processes, TRUE, kEndWaitMs) == WAIT_TIMEOUT) {
            for (int i = 0; i < started; ++i) TerminateProcess(processes[i], 1);
            WaitForMultipleObjects(static_cast<DWORD>(started), processes, TRUE, kEndWaitMs);
        }
        for (int i = 0; i < started; ++i) CloseHandle(processes[i]);
        CloseHandle(self);
        ResetEvent(g_endEvent);
        *coverItself = true;
        return 1;
    }
    int status = 0;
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
