#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <string>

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

// The size of the monitor the host's surface covers, from a host that speaks for the screen; false when the host
// does not (then the X display is asked, if there is one).
inline bool HostScreenSize(int32_t* width, int32_t* height) {
    const auto size = BorrowFromHost<HostFunctionType::QuorvainScreenSize>("QuorvainScreenSize");
    int32_t w = 0;
    int32_t h = 0;
    if (!size || size(&w, &h) == 0 || w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

// The host's name for the output its surface covers; empty when it names none.
inline std::string HostOutputName() {
    const auto name = BorrowFromHost<HostFunctionType::QuorvainOutputName>("QuorvainOutputName");
    const char* text = name ? name() : nullptr;
    return text ? text : "";
}

}  // namespace qv
