#pragma once
// What every harness stands in for: the host's message box, which would otherwise print each refusal. And the
// time limit of one input.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "contract/host_functions.h"

extern "C" __attribute__((visibility("default"))) int MessageBoxA(void*, const char*, const char*, unsigned) {
    return 1;
}
QUORVAIN_CHECK_HOST_FUNCTION(MessageBoxA);

namespace qv {
namespace fuzz {

// An input's time limit counted in the processor time the harness spends (user and system, every thread): a busy
// machine or a low priority stretches the wall-clock time of a slow but bounded input, and not this; an endless
// loop reaches it however loaded the machine is. Past it the harness stops as on any other fault, and libFuzzer
// keeps the input. QUORVAIN_FUZZ_CPU_SECONDS sets it (10 unless given).
inline void OnCpuTimeLimit(int) {
    static const char kSay[] = "==fuzz== this input used more processor time than its limit (QUORVAIN_FUZZ_CPU_SECONDS)\n";
    (void)!write(2, kSay, sizeof kSay - 1);
    __builtin_trap();
}

struct CpuTimeLimit {
    CpuTimeLimit() {
        static const long seconds = [] {
            const char* given = std::getenv("QUORVAIN_FUZZ_CPU_SECONDS");
            const long s = given ? std::atol(given) : 0;
            struct sigaction action {};
            action.sa_handler = OnCpuTimeLimit;
            sigemptyset(&action.sa_mask);
            sigaction(SIGPROF, &action, nullptr);
            return s > 0 ? s : 10L;
        }();
        itimerval limit{};
        limit.it_value.tv_sec = seconds;
        setitimer(ITIMER_PROF, &limit, nullptr);
    }
    ~CpuTimeLimit() {
        itimerval off{};
        setitimer(ITIMER_PROF, &off, nullptr);
    }
    CpuTimeLimit(const CpuTimeLimit&) = delete;
    CpuTimeLimit& operator=(const CpuTimeLimit&) = delete;
};

}  // namespace fuzz
}  // namespace qv
