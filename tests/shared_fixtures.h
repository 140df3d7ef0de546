#pragma once
// Cases that read the shared fixtures (sample models, pictures) beside the repository, in ../shared. Without them a
// case skips with a message; under CI (CI=true) it fails instead, so that a CI run cannot pass with cases unrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qv {

inline bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace qv

// Ends the current test for want of the shared fixtures: a skip, or under CI a failure.
#define QUORVAIN_SKIP_WITHOUT_SHARED(message)                                                   \
    do {                                                                                        \
        if (::qv::RunningUnderCi()) {                                                           \
            FAIL() << message << " (CI=true: the shared fixtures are required)";               \
        } else {                                                                                \
            GTEST_SKIP() << message;                                                            \
        }                                                                                       \
    } while (0)
