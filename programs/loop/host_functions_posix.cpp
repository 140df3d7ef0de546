// The functions the module borrows from a Linux host, by the names they have on Windows and by our own, and the
// stop signals whose descriptor one of them hands over. Every Linux host program links this file and exports
// what it defines; the host's own code only fills the state.
#include "programs/loop/host_functions_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "contract/host_functions.h"
#include "programs/loop/loop.h"

namespace {

HostFunctionState g_own;
HostFunctionState* g_current = &g_own;

// A signal asks the run to end; the handler only notes it and wakes whoever waits on the pipe.
volatile sig_atomic_t g_stopSignal = 0;
int g_wakePipe[2] = {-1, -1};

void OnStopSignal(int signal) {
    g_stopSignal = signal;
    const int saved = errno;
    const char byte = 1;
    if (write(g_wakePipe[1], &byte, 1) < 0) {
        // The pipe is full: the loop is already awake.
    }
    errno = saved;
}

}  // namespace

HostFunctionState& HostFunctions() { return *g_current; }

void UseHostFunctions(HostFunctionState* state) { g_current = state ? state : &g_own; }

bool CatchStopSignals() {
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(s, &action, nullptr) != 0) return false;
    }
    return true;
}

bool StopRequested() { return g_stopSignal != 0; }

int StopSignalFd() { return g_wakePipe[0]; }

// The display's events are not watched: they wait for the next frame, at most one period.
void WaitUntilOrStopped(void*, double deadline) {
    while (!g_stopSignal) {
        const double left = deadline - Now();
        if (left <= 0.0) return;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left);
        wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
        pollfd wake{g_wakePipe[0], POLLIN, 0};
        ppoll(&wake, 1, &wait, nullptr);
    }
}

extern "C" {
__attribute__((visibility("default"))) int MessageBoxA(void*, const char* text, const char* caption, unsigned) {
    if (g_current->showMessage) g_current->showMessage(text, caption);
    return 1;
}
__attribute__((visibility("default"))) void PostQuitMessage(int) { g_current->quitRequested = true; }
__attribute__((visibility("default"))) uint32_t timeGetTime() {
    if (g_current->haveSeed) return g_current->seed;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}
__attribute__((visibility("default"))) int QuorvainStopFd() { return g_wakePipe[0]; }
// The settings switches reach the module from memory: nothing is written for a run. The settings dialog edits
// the stored settings and is given none.
__attribute__((visibility("default"))) int QuorvainRunSetting(const char* valueName, char* text, uint32_t capacity) {
    const RunSettings& s = g_current->settings;
    if (g_current->settingsDialog || !valueName || !text || capacity == 0) return 0;
    const SettingSwitch* number = nullptr;
    if (std::strcmp(valueName, "NumRabbits") == 0) number = &s.rabbits;
    else if (std::strcmp(valueName, "RabbitSize") == 0) number = &s.rabbitSize;
    else if (std::strcmp(valueName, "NumFootprints") == 0) number = &s.footprints;
    else if (std::strcmp(valueName, "BGType") == 0) number = &s.background;
    else if (std::strcmp(valueName, "BGPath") != 0) return 0;
    const bool given = number ? number->given : s.folderGiven;
    if (!given) return s.noStoredSettings ? 2 : 0;
    const int wrote = number ? std::snprintf(text, capacity, "%d", static_cast<int>(number->value))
                             : std::snprintf(text, capacity, "%s", s.folder.c_str());
    return wrote >= 0 && static_cast<uint32_t>(wrote) < capacity ? 1 : 0;
}
__attribute__((visibility("default"))) int QuorvainWindowIsForeign() { return g_current->windowIsForeign ? 1 : 0; }
__attribute__((visibility("default"))) const uint8_t* QuorvainDesktopPicture(int32_t* width, int32_t* height) {
    if (g_current->desktop.rgba.empty()) return nullptr;
    *width = g_current->desktop.width;
    *height = g_current->desktop.height;
    return g_current->desktop.rgba.data();
}
__attribute__((visibility("default"))) int QuorvainScreenSize(int32_t* width, int32_t* height) {
    if (g_current->screenWidth <= 0 || g_current->screenHeight <= 0 || !width || !height) return 0;
    *width = g_current->screenWidth;
    *height = g_current->screenHeight;
    return 1;
}
__attribute__((visibility("default"))) const char* QuorvainOutputName() {
    return g_current->outputName.empty() ? nullptr : g_current->outputName.c_str();
}
}
QUORVAIN_CHECK_HOST_FUNCTION(MessageBoxA);
QUORVAIN_CHECK_HOST_FUNCTION(PostQuitMessage);
QUORVAIN_CHECK_HOST_FUNCTION(timeGetTime);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainRunSetting);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainWindowIsForeign);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainDesktopPicture);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainStopFd);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainScreenSize);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainOutputName);
