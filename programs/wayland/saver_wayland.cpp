// The Wayland saver's first process: it watches the compositor's outputs and keeps one process per output, each
// with the module's one scene, its own proportions and its own floor. Outputs that come while it runs get a
// process; those that go lose theirs. The first process to end by the user's hand ends them all.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "programs/linux/hosts_posix.h"
#include "programs/wayland/connection_wayland.h"
#include "programs/wayland/output_saver_wayland.h"
#include "programs/wayland/shells_wayland.h"

namespace {

// A child's end wakes the watcher through this pipe.
int g_childPipe[2] = {-1, -1};

void OnChildEnded(int) {
    const int saved = errno;
    const char byte = 1;
    if (write(g_childPipe[1], &byte, 1) < 0) {
        // Full: the watcher is awake already.
    }
    errno = saved;
}

struct Watcher {
    HostHandOver* handOver = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    bool hasLayerShell = false;
    bool hasXdgShell = false;
    bool hasCompositor = false;
    std::map<uint32_t, pid_t> outputs;  // wl_output global name -> the process covering it (0: none yet)
    bool started = false;               // processes are started once the globals are known
    bool running = false;               // the outputs known at the start have their processes
};

void StartOutput(Watcher& w, uint32_t name);

void RegistryGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    Watcher& w = *static_cast<Watcher*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        w.outputs[name] = 0;
        if (w.started) StartOutput(w, name);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        w.hasLayerShell = true;
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        w.hasXdgShell = true;
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        w.hasCompositor = true;
    }
}

void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    Watcher& w = *static_cast<Watcher*>(data);
    const auto found = w.outputs.find(name);
    if (found == w.outputs.end()) return;
    // Its process sees the output go as well; this only makes sure it ends.
    if (found->second > 0) kill(found->second, SIGTERM);
    w.outputs.erase(found);
}

const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

void StartOutput(Watcher& w, uint32_t name) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The watcher's connection is its own; the child makes one of its own and ends with the watcher.
        close(wl_display_get_fd(w.display));
        close(g_childPipe[0]);
        close(g_childPipe[1]);
        signal(SIGCHLD, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        const int status = RunOutputSaver(*w.handOver, name, w.started && w.running);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    if (child < 0) {
        std::fprintf(stderr, "quorvain: cannot start the saver for an output: %s\n", std::strerror(errno));
        return;
    }
    w.outputs[name] = child;
}

// `signal`: SIGTERM lets each process end its run as the module expects; once the user has ended the saver, the
// others are ended at once with SIGKILL, so that every output shows the desktop again without waiting for a frame
// to finish. They hold nothing that outlives them: the compositor drops a client's surfaces with its connection.
void StopAll(Watcher& w, int signal) {
    for (auto& [name, pid] : w.outputs) {
        if (pid > 0) kill(pid, signal);
    }
    for (auto& [name, pid] : w.outputs) {
        if (pid > 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid = 0;
        }
    }
}

// Reaps the children that ended. True when one ended by the user's hand (status 0): the saver is over.
bool ReapChildren(Watcher& w, bool* failed) {
    bool over = false;
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) break;
        for (auto& [name, child] : w.outputs) {
            if (child == pid) child = -1;  // ended: the output keeps no process until it comes again
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) over = true;
        else if (!(WIFEXITED(status) && WEXITSTATUS(status) == kOutputSaverGone)) *failed = true;
    }
    return over;
}

bool AnyRunning(const Watcher& w) {
    for (const auto& [name, pid] : w.outputs) {
        if (pid > 0) return true;
    }
    return false;
}

}  // namespace

int RunWaylandSaver(HostHandOver& handOver) {
    Watcher w;
    w.handOver = &handOver;
    w.display = ConnectToCompositor();
    if (!w.display) return 1;
    if (pipe2(g_childPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "quorvain: cannot watch the output processes\n");
        wl_display_disconnect(w.display);
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnChildEnded;
    action.sa_flags = SA_NOCLDSTOP | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);

    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &kRegistryListener, &w);
    int status = 0;
    bool userEnded = false;
    if (wl_display_roundtrip(w.display) < 0) {
        std::fprintf(stderr, "quorvain: the Wayland compositor closed the connection\n");
        status = 1;
    } else if (!w.hasCompositor || (!w.hasLayerShell && !w.hasXdgShell)) {
        std::fprintf(stderr, "quorvain: the Wayland compositor offers neither layer-shell nor xdg-shell\n");
        status = 1;
    } else {
        w.started = true;
        for (auto& [name, pid] : w.outputs) StartOutput(w, name);
        w.running = true;
        bool failed = false;
        for (;;) {
            if (ReapChildren(w, &failed)) {
                userEnded = true;
                break;
            }
            if (StopRequested()) break;
            // Every output's process failed: nothing covers the screen, and waiting would only hide that.
            if (failed && !AnyRunning(w)) {
                // They fail together when the compositor goes away; that is the one thing to say then.
                std::fprintf(stderr, wl_display_roundtrip(w.display) < 0
                                         ? "quorvain: the connection to the Wayland compositor was lost\n"
                                         : "quorvain: no output could be covered\n");
                status = 1;
                break;
            }
            const int wake[] = {handOver.wakeFd, g_childPipe[0]};
            if (!PumpCompositor(w.display, wake, 2, -1)) {
                std::fprintf(stderr, "quorvain: the connection to the Wayland compositor was lost\n");
                status = 1;
                break;
            }
            char drain[64];
            while (read(g_childPipe[0], drain, sizeof drain) > 0) {
            }
        }
    }
    StopAll(w, userEnded ? SIGKILL : SIGTERM);
    wl_registry_destroy(w.registry);
    wl_display_disconnect(w.display);
    signal(SIGCHLD, SIG_DFL);
    close(g_childPipe[0]);
    close(g_childPipe[1]);
    return status;
}
