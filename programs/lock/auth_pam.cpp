#include "programs/lock/auth_pam.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// The three kinds of message. Requests go from the lock process to a worker; a worker tells the helper that it
// has taken one, then its answer; the helper passes the answer on. Each is one packet of a SOCK_SEQPACKET pair, so
// a message arrives whole or not at all and its length is known.
constexpr uint32_t kRequestMagic = 0x7172716C;  // each kind has its own first word
constexpr uint32_t kTakenMagic = 0x7174616B;
constexpr uint32_t kAnswerMagic = 0x7161736E;

struct Request {
    uint32_t magic;
    uint32_t sequence;  // the attempt's number; the password's bytes follow in the same packet
};
struct Taken {
    uint32_t magic;
    uint32_t sequence;
};
struct Answer {
    uint32_t magic;
    uint32_t sequence;
    int32_t status;  // PAM's result (PAM_SUCCESS is the only yes), or one of ours below
};

// Our own results, beside PAM's, which are never negative.
constexpr int32_t kWorkerDied = -1;
constexpr int32_t kWorkerTimedOut = -2;
constexpr int32_t kRequestMalformed = -3;

double Monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool SendWhole(int socket, const void* message, size_t bytes) {
    ssize_t put;
    do {
        put = send(socket, message, bytes, MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    return put == static_cast<ssize_t>(bytes);
}

void FreeReplies(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            WipeBytes(replies[i].resp, strlen(replies[i].resp));
            free(replies[i].resp);
        }
    }
    free(replies);
}

// PAM's questions. A prompt that hides what is typed gets the password (every such prompt: a second module that
// asks again is answered the same). A prompt that shows what is typed is refused: the lock has one hidden field,
// and the password must never become an answer that a module may show or log as plain text. Messages are read
// and dropped.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    *responses = nullptr;
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const Secret* secret = static_cast<const Secret*>(data);
    auto* replies = static_cast<pam_response*>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_ON) {
            FreeReplies(replies, count);
            return PAM_CONV_ERR;
        }
        if (style != PAM_PROMPT_ECHO_OFF) continue;
        // PAM wipes and frees each answer once it has read it.
        replies[i].resp = strndup(secret->text, secret->length);
        if (!replies[i].resp) {
            FreeReplies(replies, count);
            return PAM_BUF_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// One attempt through the whole PAM conversation, as the real user of the process.
int32_t Authenticate(const Secret& secret, const AuthConfig& config) {
    char login[256];
    const passwd* account = getpwuid(getuid());
    if (!account || !account->pw_name || strlen(account->pw_name) >= sizeof login) return PAM_USER_UNKNOWN;
    strcpy(login, account->pw_name);
    const pam_conv conversation = {Converse, const_cast<Secret*>(&secret)};
    pam_handle_t* handle = nullptr;
    int status = pam_start_confdir(config.service, login, &conversation, config.configFolder, &handle);
    if (status != PAM_SUCCESS) {
        if (handle) pam_end(handle, status);
        return status;
    }
    status = pam_authenticate(handle, 0);
    if (status == PAM_SUCCESS) {
        // An account the administrator closed stays locked out. An expired password does not: the user proved who
        // they are, and changing a password is for a login, which a lock screen is not.
        const int accountStatus = pam_acct_mgmt(handle, 0);
        if (accountStatus != PAM_SUCCESS && accountStatus != PAM_NEW_AUTHTOK_REQD) status = accountStatus;
    }
    // Refreshes tickets a module keeps (Kerberos and the like); whether it can has no say in unlocking.
    if (status == PAM_SUCCESS) pam_setcred(handle, PAM_REFRESH_CRED);
    pam_end(handle, status);
    return status;
}

// A worker: waits for one request, tells the helper it has it, asks PAM, answers and exits.
[[noreturn]] void RunWorker(int requests, int helper, const AuthConfig& config, pid_t helperPid) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != helperPid) _exit(1);
    Secret secret;
    if (!SecretCreate(secret)) _exit(1);
    Request header{};
    iovec parts[2] = {{&header, sizeof header}, {secret.text, kSecretCapacity}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t got;
    do {
        got = recvmsg(requests, &message, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        SecretRelease(secret);
        _exit(got == 0 ? 0 : 1);  // the lock process is gone
    }
    const Taken taken = {kTakenMagic, header.sequence};
    if (!SendWhole(helper, &taken, sizeof taken)) {
        SecretRelease(secret);
        _exit(1);
    }
    Answer answer = {kAnswerMagic, header.sequence, kRequestMalformed};
    if (static_cast<size_t>(got) >= sizeof header && header.magic == kRequestMagic &&
        !(message.msg_flags & MSG_TRUNC)) {
        secret.length = static_cast<size_t>(got) - sizeof header;
        if (!memchr(secret.text, 0, secret.length)) answer.status = Authenticate(secret, config);
    }
    SecretRelease(secret);
    SendWhole(helper, &answer, sizeof answer);
    _exit(0);
}

// Waits up to `milliseconds`, or less when the lock process goes away; true when it has.
bool LockProcessGone(int requests, int milliseconds) {
    pollfd watch = {requests, 0, 0};
    const int ready = poll(&watch, 1, milliseconds);
    return ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// One process as /proc says: its parent and whether it is only waiting to be reaped.
struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    bool zombie;
};

bool ReadProcessEntry(pid_t pid, ProcessEntry* entry) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = fopen(path, "re");
    if (!file) return false;
    char line[512];
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    // "PID (COMMAND) STATE PPID ...", where the command may hold anything, parentheses included.
    const char* end = read ? strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = -1;
    if (!end || sscanf(end + 1, " %c %d", &state, &parent) != 2) return false;
    *entry = {pid, static_cast<pid_t>(parent), state == 'Z'};
    return true;
}

// Every process under `root` in one reading of /proc.
std::vector<ProcessEntry> ProcessesUnder(pid_t root) {
    std::vector<ProcessEntry> all;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
            ProcessEntry found{};
            if (pid > 0 && ReadProcessEntry(pid, &found)) all.push_back(found);
        }
        closedir(proc);
    }
    std::vector<ProcessEntry> under;
    std::vector<pid_t> parents = {root};
    for (size_t next = 0; next < parents.size(); ++next) {
        for (const ProcessEntry& e : all) {
            if (e.parent == parents[next]) {
                under.push_back(e);
                parents.push_back(e.pid);
            }
        }
    }
    return under;
}

// Kills every process under the helper: the worker and whatever a PAM module started, which may have left its
// process group or session (pam_exec's programs do) or lost its parent. The helper is their subreaper, so none can
// slip out from under it, and each reading of /proc finds what the last one's kills left, children forked meanwhile
// included; a killed process forks no more. Nothing is stopped on the way: a process stopped by a helper that dies
// before it sends the kill (the lock process ending it) would stay stopped for good, holding whatever it had open.
void KillEverythingUnder(pid_t self) {
    const double giveUp = Monotonic() + 5.0;  // a process stuck in the kernel dies when it comes out
    for (;;) {
        bool living = false;
        for (const ProcessEntry& e : ProcessesUnder(self)) {
            if (e.zombie) continue;
            kill(e.pid, SIGKILL);
            living = true;
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!living || Monotonic() > giveUp) return;
        const timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

void EndWorker(pid_t self, pid_t* worker, int* fromWorker, bool kill_) {
    if (*worker > 0) {
        if (kill_) KillEverythingUnder(self);
        while (waitpid(*worker, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // Orphans a module left behind that have ended since, reparented here.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (*fromWorker >= 0) close(*fromWorker);
    *worker = -1;
    *fromWorker = -1;
}

void CloseAllBut(int keep) {
    for (int fd = 3; fd < keep; ++fd) close(fd);
    if (close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) != 0) {
        const long most = sysconf(_SC_OPEN_MAX);
        for (long fd = keep + 1; fd < (most > 0 ? most : 1024); ++fd) close(static_cast<int>(fd));
    }
}

// The helper: keeps one worker ready, times the attempt it takes, passes its answer on, and answers no itself for
// a worker that dies or hangs. It ends with the lock process.
[[noreturn]] void RunHelper(int requests, const AuthConfig& config, pid_t lockProcess) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != lockProcess) _exit(0);
    CloseAllBut(requests);
    // Its life follows the lock process alone: a terminal's signals do not end it, a worker's end is reaped here.
    for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) signal(number, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    KeepProcessOutOfDumps();
    // What the workers start stays under the helper, however it leaves its parent, so that it can be ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const pid_t self = getpid();
    pid_t worker = -1;
    int fromWorker = -1;
    bool taken = false;       // the worker has taken a request
    uint32_t sequence = 0;    // and its number
    double deadline = 0.0;    // when it must have answered
    double forkedAt = 0.0;
    for (;;) {
        if (worker < 0) {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
                if (LockProcessGone(requests, 1000)) _exit(0);
                continue;
            }
            worker = fork();
            if (worker == 0) {
                close(pair[0]);
                RunWorker(requests, pair[1], config, self);
            }
            close(pair[1]);
            if (worker < 0) {
                close(pair[0]);
                if (LockProcessGone(requests, 1000)) _exit(0);
                continue;
            }
            fromWorker = pair[0];
            taken = false;
            forkedAt = Monotonic();
        }
        pollfd watch[2] = {{requests, 0, 0}, {fromWorker, POLLIN, 0}};
        int timeout = -1;
        if (taken) {
            const double left = deadline - Monotonic();
            timeout = left <= 0.0 ? 0 : static_cast<int>(left * 1000.0) + 1;
        }
        const int ready = poll(watch, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (watch[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            EndWorker(self, &worker, &fromWorker, true);
            _exit(0);
        }
        if (ready == 0) {
            EndWorker(self, &worker, &fromWorker, true);
            const Answer answer = {kAnswerMagic, sequence, kWorkerTimedOut};
            SendWhole(requests, &answer, sizeof answer);
            continue;
        }
        if (!watch[1].revents) continue;
        union {
            Taken taken;
            Answer answer;
            char bytes[64];
        } message{};
        const ssize_t got = recv(fromWorker, &message, sizeof message, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (!taken && got == sizeof(Taken) && message.taken.magic == kTakenMagic) {
            taken = true;
            sequence = message.taken.sequence;
            deadline = Monotonic() + config.attemptSeconds;
            continue;
        }
        if (taken && got == sizeof(Answer) && message.answer.magic == kAnswerMagic &&
            message.answer.sequence == sequence) {
            SendWhole(requests, &message.answer, sizeof message.answer);
            EndWorker(self, &worker, &fromWorker, false);
            continue;
        }
        // The worker died, or said something it should not have.
        const bool idle = !taken;
        EndWorker(self, &worker, &fromWorker, true);
        if (!idle) {
            const Answer answer = {kAnswerMagic, sequence, kWorkerDied};
            SendWhole(requests, &answer, sizeof answer);
        } else if (Monotonic() - forkedAt < 1.0 && LockProcessGone(requests, 1000)) {
            _exit(0);  // workers that die at once are not made again faster than once a second
        }
    }
}

}  // namespace

bool AuthStart(AuthHelper& helper, const AuthConfig& config) {
    AuthStop(helper);
    if (getuid() != geteuid() || getgid() != getegid()) {
        fprintf(stderr, "quorvain: the lock runs as its user alone, never set-user-ID or set-group-ID\n");
        return false;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        fprintf(stderr, "quorvain: no socket for the password check: %s\n", strerror(errno));
        return false;
    }
    const pid_t lockProcess = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "quorvain: cannot start the password check: %s\n", strerror(errno));
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        RunHelper(pair[1], config, lockProcess);
    }
    close(pair[1]);
    helper.socket = pair[0];
    helper.pid = pid;
    helper.sequence = 0;
    helper.waiting = false;
    helper.patience = config.attemptSeconds + kAuthHelperGraceSeconds;
    return true;
}

bool AuthSubmit(AuthHelper& helper, Secret& secret, double now) {
    bool sent = false;
    if (helper.socket >= 0 && !helper.waiting && secret.text) {
        Request header = {kRequestMagic, helper.sequence + 1};
        iovec parts[2] = {{&header, sizeof header}, {secret.text, secret.length}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        ssize_t put;
        do {
            put = sendmsg(helper.socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (put < 0 && errno == EINTR);
        sent = put == static_cast<ssize_t>(sizeof header + secret.length);
        if (sent) {
            helper.sequence = header.sequence;
            helper.waiting = true;
            helper.sentAt = now;
        } else {
            AuthStop(helper);  // a helper that cannot take a request is of no more use
        }
    }
    SecretClear(secret);
    return sent;
}

AuthAnswer AuthPoll(AuthHelper& helper, double now) {
    if (helper.socket < 0) return AuthAnswer::kBroken;
    Answer answer{};
    ssize_t got;
    do {
        // MSG_TRUNC makes a longer packet report its whole length, so that it is told apart from the answer.
        got = recv(helper.socket, &answer, sizeof answer, MSG_DONTWAIT | MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!helper.waiting) return AuthAnswer::kIdle;
        if (now - helper.sentAt <= helper.patience) return AuthAnswer::kPending;
    } else if (got == sizeof answer && helper.waiting && answer.magic == kAnswerMagic &&
               answer.sequence == helper.sequence) {
        helper.waiting = false;
        return answer.status == PAM_SUCCESS ? AuthAnswer::kYes : AuthAnswer::kNo;
    }
    // The helper is gone (end of file, an error), said what was not asked, or took too long.
    AuthStop(helper);
    return AuthAnswer::kBroken;
}

void AuthStop(AuthHelper& helper) {
    if (helper.socket >= 0) close(helper.socket);
    if (helper.pid > 0) {
        // The closed socket tells the helper to end its worker and whatever a module started, and then itself;
        // it is killed only when it does not within a moment.
        const double giveUp = Monotonic() + 2.0;
        pid_t ended;
        while ((ended = waitpid(helper.pid, nullptr, WNOHANG)) == 0 && Monotonic() < giveUp) {
            const timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        if (ended == 0) {
            kill(helper.pid, SIGKILL);
            while (waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    helper = AuthHelper{};
}

bool RealUser(std::string* login, std::string* shownName) {
    const passwd* account = getpwuid(getuid());
    if (!account || !account->pw_name || !account->pw_name[0]) return false;
    *login = account->pw_name;
    std::string gecos = account->pw_gecos ? account->pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    *shownName = gecos.empty() ? *login : gecos;
    return true;
}
