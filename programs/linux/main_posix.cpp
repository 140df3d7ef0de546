// Our Linux host for the screensaver module, and the screensaver hack that XScreenSaver, the desktops that run its
// hacks and the idle daemons of Wayland sessions start: it reads the command line, makes ready what every host
// needs, and hands over to the one host that draws - offscreen, an X11 window, the Wayland saver, its idle watch -
// or to the model preview. Each host loads quorvain.glim and drives it through its exports the way the screensaver
// host does, one frame per period, until a signal, the user or the module ends the run.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "programs/linux/hack_options_posix.h"
#include "programs/linux/hosts_posix.h"
#include "programs/linux/screen_picture_posix.h"
#include "programs/linux/xfce_dialog_posix.h"
#include "programs/lock/lock_input_pam.h"
#include "programs/loop/host_functions_posix.h"
#include "programs/loop/loop.h"

namespace {

const char kProgram[] = "quorvain";

HostOptions g_options;

// The model preview links the module's code rather than loading the module, so it is a program of its own beside
// this one; --preview hands the whole command line over to it.
int RunPreview(char** argv) {
    std::string path = DefaultModulePath();
    path.replace(path.size() - std::strlen("quorvain.glim"), std::string::npos, "quorvain_preview");
    argv[0] = const_cast<char*>(path.c_str());
    execv(path.c_str(), argv);
    std::fprintf(stderr, "quorvain: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Everything that must happen before a host starts: one line and a non-zero status for what cannot be used.
int PrepareRun(HostOptions& o) {
    RunOptions& run = o.run;
    if (!o.wayland && o.target != Target::kOffscreen && o.display.empty() && !IsSet("DISPLAY")) {
        // --root alone could have covered either display system; the other targets are X11's.
        const bool either = o.target == Target::kRoot && o.displaySystem == HostOptions::DisplaySystem::kAuto;
        std::fprintf(stderr, either ? "quorvain: no display to cover: neither WAYLAND_DISPLAY (Wayland) nor DISPLAY "
                                      "(X11) is set\n"
                                    : "quorvain: no X display: DISPLAY is not set and --display is not given\n");
        return 1;
    }
    if (!o.display.empty()) setenv("DISPLAY", o.display.c_str(), 1);  // the module's own connections go there too
    if (run.modulePath.empty()) run.modulePath = DefaultModulePath();
    if (!o.screen.empty()) {
        std::string why;
        if (!LoadScreenPicture(o.screen, &HostFunctions().desktop, &why)) {
            std::fprintf(stderr, "quorvain: --screen %s: %s\n", o.screen.c_str(), why.c_str());
            return 1;
        }
    }
    if (!run.outDir.empty() && !PrepareOutFolder(&run.outDir, kProgram)) return 1;
    if (!CatchStopSignals()) {
        std::fprintf(stderr, "quorvain: cannot catch the stop signals\n");
        return 1;
    }
    return 0;
}

// The host for this run, as the options chose it: the display system, or none.
HostRun ChooseHost(const HostOptions& o) {
    if (o.wayland) return o.idleSeconds > 0 ? RunIdleSaver : RunWaylandSaver;
    if (o.target == Target::kOffscreen) return RunOffscreenHost;
    return RunX11Host;
}

// A failure report in a window of our own is shown in a box as well: nobody sees a box behind a screensaver's
// window, and a daemon keeps standard error in its log.
void ShowMessageInOwnWindow(const char* text, const char* caption) {
    if (g_options.target != Target::kOwnWindow || !std::getenv("DISPLAY")) return;
    // The box lives on its own: an intermediate child starts it and ends at once, so nothing is left to reap.
    const pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            execlp("xmessage", "xmessage", "-center", "-title", caption, text, static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

void SayReady(HostHandOver& handOver) {
    if (handOver.readyFd < 0) return;
    const char byte = 1;
    if (write(handOver.readyFd, &byte, 1) < 0) {
        // The command that waited is gone: nothing to tell.
    }
    close(handOver.readyFd);
    handOver.readyFd = -1;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) return RunPreview(argv);
    }
    // A run xfce4-screensaver started from the arguments its dialog wrote takes the dialog's whole record.
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<std::string> fromDialog;
    std::string channel;
    const bool dialogRecord = ReadXfceScreensaverChannel(&channel) &&
                              TakeXfceDialogRecord(channel, "quorvain", words, &fromDialog);
    std::vector<char*> args = {argv[0]};
    if (dialogRecord) {
        for (std::string& w : fromDialog) args.push_back(&w[0]);
        args.push_back(nullptr);
        argc = static_cast<int>(args.size()) - 1;
        argv = args.data();
    }
    HostOptions& o = g_options;
    o.run.fps = 60.0;  // offscreen frames advance by a fixed step; a window's by the real time
    const int parsed = ParseHostOptions(argc, argv, o);
    if (parsed != 0) return parsed == 1 ? 0 : 1;
    if (o.verbose) {
        std::printf("quorvain: settings: %s%s\n", DescribeRunSettings(o.settings).c_str(),
                    dialogRecord ? " (xfce4-screensaver's dialog)" : "");
        std::fflush(stdout);
    }
    // A detached run goes on in a process of its own, in a session of its own; the command waits only until it
    // says it is under way (or has ended, whose status it then ends with).
    int readyFd = -1;
    if (o.detach) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "quorvain: --detach: %s\n", std::strerror(errno));
            return 1;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child < 0) {
            std::fprintf(stderr, "quorvain: --detach: %s\n", std::strerror(errno));
            return 1;
        }
        if (child > 0) {
            close(ready[1]);
            char byte = 0;
            ssize_t got;
            while ((got = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            if (got == 1) return 0;
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
        close(ready[0]);
        setsid();
        readyFd = ready[1];
    }
    // The lock's password check starts before anything else: it forks its helper while this process has one
    // thread, no OpenGL and no display connection, and keeps the process out of core dumps from here on.
    static LockInput lockInput;
    const bool locks = o.lock || o.lockAfterSeconds > 0;
    if (locks && !LockInputStart(lockInput, AuthConfig{})) {
        std::fprintf(stderr, "quorvain: the password check cannot start; nothing was locked\n");
        return 1;
    }
    HostFunctionState& lent = HostFunctions();
    lent.settings = o.settings;
    lent.settingsDialog = o.run.config;
    lent.haveSeed = o.run.haveSeed;
    lent.seed = o.run.seed;
    lent.showMessage = ShowMessageInOwnWindow;
    if (const int failed = PrepareRun(o)) {
        if (locks) LockInputEnd(lockInput);
        return failed;
    }
    HostHandOver handOver{&o, &lent, StopSignalFd(), locks ? &lockInput : nullptr, readyFd};
    const int status = ChooseHost(o)(handOver);
    if (locks) LockInputEnd(lockInput);
    return status;
}
