// The PAM helper on the real PAM path: Linux-PAM reads service files the test writes into a folder of its own
// (pam_start_confdir), with the system's own modules behind them: pam_permit and pam_deny, pam_exec running a
// script that stands in for a module which answers, hangs or crashes, pam_faildelay, and the service file the
// package installs over the system's common-auth, with a real account whose password the test sets (as root only).
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "programs/lock/auth_pam.h"
#include "tests/lock_fixtures.h"

namespace {

using qv::Clock;
using qv::ServiceFolder;

// Sends `password` and waits for the answer, polling as a frame loop would; *seconds is how long it took and
// *pendingSeen how many polls found it still pending.
AuthAnswer Attempt(AuthHelper& helper, const std::string& password, double* seconds = nullptr,
                   int* pendingSeen = nullptr) {
    Secret secret;
    if (!SecretCreate(secret)) return AuthAnswer::kBroken;
    SecretAppend(secret, password.data(), password.size());
    const double start = Clock();
    const bool sent = AuthSubmit(helper, secret, start);
    const bool wiped = secret.length == 0 && secret.text[0] == 0;
    SecretRelease(secret);
    EXPECT_TRUE(wiped) << "the password stayed in the lock process after it was sent";
    if (!sent) return AuthAnswer::kBroken;
    AuthAnswer answer = AuthAnswer::kPending;
    int pending = 0;
    while ((answer = AuthPoll(helper, Clock())) == AuthAnswer::kPending && Clock() - start < 60.0) {
        ++pending;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (seconds) *seconds = Clock() - start;
    if (pendingSeen) *pendingSeen = pending;
    return answer;
}

const char* Name(AuthAnswer answer) {
    switch (answer) {
        case AuthAnswer::kIdle: return "idle";
        case AuthAnswer::kPending: return "pending";
        case AuthAnswer::kYes: return "yes";
        case AuthAnswer::kNo: return "no";
        case AuthAnswer::kBroken: return "broken";
    }
    return "?";
}

class LockAuth : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        config.configFolder = folder.path.c_str();
    }
    void TearDown() override { AuthStop(helper); }

    ServiceFolder folder;
    AuthConfig config;
    AuthHelper helper;
};

TEST_F(LockAuth, YesOnlyWhenPamSaysSuccess) {
    struct Case {
        const char* service;
        const char* password;
        AuthAnswer expected;
    } cases[] = {
        {"permit", "anything", AuthAnswer::kYes},
        {"deny", "anything", AuthAnswer::kNo},
        {"closed-account", "anything", AuthAnswer::kNo},  // authenticated, but the account is closed
        {"no-such-service", "anything", AuthAnswer::kNo},
        {"script", "Gr\xC3\xBC\xC3\x9F" "e", AuthAnswer::kYes},
        {"script", "Grusse", AuthAnswer::kNo},
        {"script", "", AuthAnswer::kNo},
    };
    for (const Case& c : cases) {
        config.service = c.service;
        ASSERT_TRUE(AuthStart(helper, config));
        const AuthAnswer answer = Attempt(helper, c.password);
        EXPECT_EQ(answer, c.expected) << c.service << " '" << c.password << "' answered " << Name(answer);
        AuthStop(helper);
    }
}

// A module that hangs costs one attempt, not the lock: its worker and everything the module started are killed,
// the attempt is a no, and the next attempt gets a fresh worker. So does a worker that dies.
TEST_F(LockAuth, AHangingOrDyingWorkerIsANoAndTheNextAttemptStillWorks) {
    config.service = "script";
    config.attemptSeconds = 1.0;
    ASSERT_TRUE(AuthStart(helper, config));
    double seconds = 0.0;
    EXPECT_EQ(Attempt(helper, "hang", &seconds), AuthAnswer::kNo);
    EXPECT_GE(seconds, 1.0);
    std::ifstream pidFile(folder.path + "/hung.pid");
    pid_t hung = 0;
    ASSERT_TRUE(pidFile >> hung);
    // Killed with its worker, though it had left the worker's session (perhaps not yet reaped by its new parent).
    const std::string stat = "/proc/" + std::to_string(hung) + "/stat";
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(stat);
        std::string pid, comm, state;
        if (!(in >> pid >> comm >> state) || state == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_LT(i, 199) << "the hung module's process outlived its attempt";
    }
    EXPECT_EQ(Attempt(helper, "crash"), AuthAnswer::kNo);
    EXPECT_EQ(Attempt(helper, "Gr\xC3\xBC\xC3\x9F" "e"), AuthAnswer::kYes);
}

// The children of this process, as /proc says: the helpers' processes that outlived their helper come here, as
// the test makes itself their subreaper.
std::vector<std::string> ChildrenOf(pid_t parent) {
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = proc ? readdir(proc) : nullptr) {
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            found.push_back(std::string(entry->d_name) + " state " + state);
        }
    }
    if (proc) closedir(proc);
    return found;
}

// Stopping the helper right after an answer, while it has just forked the next worker, leaves nothing behind:
// not a worker stopped half-way (which would hold the test's output open for good) nor any other. On one core the
// fresh worker has usually not run yet when the helper is told to end.
TEST_F(LockAuth, StoppingLeavesNoProcessBehind) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    config.service = "permit";
    Secret secret;
    ASSERT_TRUE(SecretCreate(secret));
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(AuthStart(helper, config));
        ASSERT_TRUE(AuthSubmit(helper, secret, Clock()));
        // Polled without a pause, so that the helper is told to end the moment its answer is read.
        AuthAnswer answer;
        while ((answer = AuthPoll(helper, Clock())) == AuthAnswer::kPending) {
        }
        ASSERT_EQ(answer, AuthAnswer::kYes);
        AuthStop(helper);
    }
    SecretRelease(secret);
    sched_setaffinity(0, sizeof all, &all);
    std::vector<std::string> left;
    for (int i = 0; i < 100 && !(left = ChildrenOf(getpid())).empty(); ++i) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string named;
    for (const std::string& process : left) {
        named += " " + process;
        kill(std::stoi(process), SIGKILL);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    EXPECT_TRUE(left.empty()) << "left behind:" << named;
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// PAM's failure delay is waited out in the worker: the lock process gets "pending" meanwhile and keeps drawing.
TEST_F(LockAuth, FailureDelayIsPamsAndNeverBlocksTheLockProcess) {
    config.service = "delay";
    ASSERT_TRUE(AuthStart(helper, config));
    double seconds = 0.0;
    int pending = 0;
    EXPECT_EQ(Attempt(helper, "wrong", &seconds, &pending), AuthAnswer::kNo);
    // Linux-PAM waits the delay a module asked for, give or take a quarter.
    EXPECT_GE(seconds, 0.7);
    EXPECT_GT(pending, 10);
}

TEST_F(LockAuth, AHelperThatDiesLeavesTheSessionLocked) {
    config.service = "delay";
    ASSERT_TRUE(AuthStart(helper, config));
    Secret secret;
    ASSERT_TRUE(SecretCreate(secret));
    SecretAppend(secret, "wrong", 5);
    ASSERT_TRUE(AuthSubmit(helper, secret, Clock()));
    EXPECT_EQ(AuthPoll(helper, Clock()), AuthAnswer::kPending);
    ASSERT_EQ(kill(helper.pid, SIGKILL), 0);
    AuthAnswer answer;
    while ((answer = AuthPoll(helper, Clock())) == AuthAnswer::kPending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer, AuthAnswer::kBroken);
    SecretAppend(secret, "Gr\xC3\xBC\xC3\x9F" "e", 6);
    EXPECT_FALSE(AuthSubmit(helper, secret, Clock()));
    EXPECT_EQ(secret.length, 0u);
    EXPECT_EQ(AuthPoll(helper, Clock()), AuthAnswer::kBroken);
    SecretRelease(secret);
}

// Whatever comes back that is not exactly the answer awaited counts as no, and so does silence.
TEST(LockAuthAnswers, AnythingButTheExpectedAnswerIsNo) {
    struct Answer {
        uint32_t magic, sequence;
        int32_t status;
    };
    // The right answer's first word, read from what the helper sends for a wrong password.
    uint32_t magic = 0;
    {
        ServiceFolder folder;
        AuthConfig config;
        config.configFolder = folder.path.c_str();
        config.service = "deny";
        AuthHelper real;
        ASSERT_TRUE(AuthStart(real, config));
        Secret secret;
        ASSERT_TRUE(SecretCreate(secret));
        ASSERT_TRUE(AuthSubmit(real, secret, 0.0));
        Answer seen{};
        ASSERT_EQ(recv(real.socket, &seen, sizeof seen, 0), static_cast<ssize_t>(sizeof seen));
        magic = seen.magic;
        SecretRelease(secret);
        AuthStop(real);
    }
    struct Case {
        const char* what;
        std::string bytes;  // what the other end sends; empty: it closes
        double at;          // when the lock process looks, seconds after sending
        AuthAnswer expected;
    };
    auto message = [](Answer a, size_t extra = 0) {
        std::string bytes(reinterpret_cast<const char*>(&a), sizeof a);
        return bytes + std::string(extra, '\0');
    };
    const Case cases[] = {
        {"the answer", message({magic, 1, 0}), 0.0, AuthAnswer::kYes},
        {"a refusal", message({magic, 1, 7}), 0.0, AuthAnswer::kNo},
        {"a short packet", "\x01\x02\x03", 0.0, AuthAnswer::kBroken},
        {"a long packet", message({magic, 1, 0}, 4), 0.0, AuthAnswer::kBroken},
        {"another magic", message({magic ^ 1u, 1, 0}), 0.0, AuthAnswer::kBroken},
        {"another attempt's answer", message({magic, 2, 0}), 0.0, AuthAnswer::kBroken},
        {"the end of the socket", "", 0.0, AuthAnswer::kBroken},
        {"silence too long", "-", 1000.0, AuthAnswer::kBroken},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
        AuthHelper helper;
        helper.socket = pair[0];
        helper.patience = 70.0;
        Secret secret;
        ASSERT_TRUE(SecretCreate(secret));
        ASSERT_TRUE(AuthSubmit(helper, secret, 0.0)) << c.what;
        SecretRelease(secret);
        if (c.bytes.empty()) {
            close(pair[1]);
            pair[1] = -1;
        } else if (c.bytes != "-") {
            ASSERT_EQ(send(pair[1], c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
        }
        EXPECT_EQ(AuthPoll(helper, c.at), c.expected) << c.what;
        AuthStop(helper);
        if (pair[1] >= 0) close(pair[1]);
    }
}

// The service file the package installs, over this system's own common-auth and common-account: pam_unix
// against the shadow file, through its setgid helper as a real user's lock goes. The right password unlocks, a
// wrong one does not. The account is a system account without a shell, made here when missing; its password is
// new on every run and locked again at the end.
TEST(LockAuthUnix, TheShippedServiceTakesTheAccountsOwnPassword) {
    if (getuid() != 0) GTEST_SKIP() << "needs root, to set a test account's password";
    ServiceFolder folder;
    for (const char* name : {"common-auth", "common-account"}) {
        std::ifstream system(std::string("/etc/pam.d/") + name);
        if (!system) GTEST_SKIP() << "this system has no /etc/pam.d/" << name;
        folder.Write(name, std::string(std::istreambuf_iterator<char>(system), {}));
    }
    std::ifstream shipped(QUORVAIN_SOURCE_DIR "/programs/lock/quorvain.pam");
    ASSERT_TRUE(shipped);
    folder.Write("quorvain", std::string(std::istreambuf_iterator<char>(shipped), {}));
    const char* user = "quorvain-lock-test";
    if (!getpwnam(user)) {
        const std::string add = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + user;
        if (std::system(add.c_str()) != 0) GTEST_SKIP() << "cannot make the account " << user;
    }
    const passwd* account = getpwnam(user);
    ASSERT_NE(account, nullptr);
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    char password[64];
    std::snprintf(password, sizeof password, "r\xC3\xA4" "bbit-%08lx", static_cast<unsigned long>(random() ^ getpid()));
    FILE* chpasswd = popen("chpasswd", "w");
    ASSERT_NE(chpasswd, nullptr);
    std::fprintf(chpasswd, "%s:%s\n", user, password);
    ASSERT_EQ(pclose(chpasswd), 0);

    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(10);
        AuthConfig config;
        config.configFolder = folder.path.c_str();
        AuthHelper helper;
        if (!AuthStart(helper, config)) _exit(11);
        int failures = 0;
        if (Attempt(helper, "wrong") != AuthAnswer::kNo) failures |= 1;
        if (Attempt(helper, password) != AuthAnswer::kYes) failures |= 2;
        AuthStop(helper);
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(std::system((std::string("usermod --lock ") + user + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a wrong password was not refused; 2: the right one was not taken";
}

}  // namespace
