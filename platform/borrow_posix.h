#pragma once
#include <dlfcn.h>

#include "contract/host_functions.h"

// How the Linux module borrows from the program that loads it: each function of contract/host_functions.h is
// looked up by name among the program's exported symbols when it is needed, and may be missing.

namespace qv {

template <typename Fn>
Fn BorrowFromHost(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

inline bool HostWindowIsForeign() {
    const auto foreign = BorrowFromHost<HostFunctionType::QuorvainWindowIsForeign>("QuorvainWindowIsForeign");
    return foreign != nullptr && foreign() != 0;
}

}  // namespace qv
