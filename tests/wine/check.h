#pragma once
// A small test harness for the Windows test programs, which run under wine where GoogleTest is not available:
// named cases, checks that record what failed and go on, and one line per case.
#include <cstdio>

namespace qv {
namespace check {

struct Run {
    const char* current = "";  // the case being run
    int caseFailures = 0;      // failed checks in the current case
    int passed = 0;            // cases without a failed check
    int failed = 0;            // cases with one
};

inline Run& State() {
    static Run run;
    return run;
}

inline void Fail(const char* file, int line, const char* what) {
    std::printf("  %s:%d: %s\n", file, line, what);
    ++State().caseFailures;
}

using CaseFn = void (*)();

inline void RunCase(const char* name, CaseFn fn) {
    Run& run = State();
    run.current = name;
    run.caseFailures = 0;
    fn();
    if (run.caseFailures == 0) {
        ++run.passed;
        std::printf("ok %s\n", name);
    } else {
        ++run.failed;
        std::printf("FAIL %s\n", name);
    }
    std::fflush(stdout);
}

}  // namespace check
}  // namespace qv

// Records a failure and carries on with the case.
#define QV_CHECK(condition)                                                        \
    do {                                                                           \
        if (!(condition)) ::qv::check::Fail(__FILE__, __LINE__, "CHECK " #condition); \
    } while (0)

// Like QV_CHECK, with a printf-style account of the values involved.
#define QV_CHECK_MSG(condition, ...)                                   \
    do {                                                               \
        if (!(condition)) {                                            \
            char qv_check_text[512];                                   \
            std::snprintf(qv_check_text, sizeof qv_check_text, __VA_ARGS__); \
            ::qv::check::Fail(__FILE__, __LINE__, qv_check_text);      \
        }                                                              \
    } while (0)
