// A private X server (Xvfb) for one test program. The server picks a free display number itself and names it
// through a pipe once it accepts connections, so test programs running side by side never race for a number;
// -noreset keeps it from resetting whenever its last client leaves.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qv {

struct PrivateXServer {
    pid_t pid = 0;
    std::string name;  // ":3"

    // Starts a server with one screen of width x height x 24; `why` says what went wrong.
    bool Start(int width, int height, std::string* why) {
        int ready[2];
        if (pipe(ready) != 0) {
            *why = "no pipe";
            return false;
        }
        char screen[48];
        std::snprintf(screen, sizeof screen, "%dx%dx24", width, height);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ready[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            char fd[16];
            std::snprintf(fd, sizeof fd, "%d", ready[1]);
            // Where Debian puts it first: a test may have narrowed PATH for the code it tries.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                  static_cast<char*>(nullptr));
            execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            pid = 0;
            *why = "cannot fork";
            return false;
        }
        char number[32] = {};
        size_t got = 0;
        while (got + 1 < sizeof number && std::strchr(number, '\n') == nullptr) {
            const ssize_t n = read(ready[0], number + got, sizeof number - 1 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(ready[0]);
        if (std::strchr(number, '\n') == nullptr) {
            *why = "Xvfb did not start (is it installed?)";
            Stop();
            return false;
        }
        number[std::strcspn(number, "\n")] = '\0';
        name = std::string(":") + number;
        return true;
    }

    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }

    ~PrivateXServer() { Stop(); }
};

}  // namespace qv
