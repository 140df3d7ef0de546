#pragma once
#include <dlfcn.h>

#include <cstdint>

// What the Linux module borrows from the program that loads it about the window it draws in. Both functions are
// looked up by name when they are needed, and either may be missing; what their absence means is said with each.

extern "C" {
// Nonzero when the window handed over in SetEngineInfo belongs to another program (a screensaver daemon's
// window, a settings preview, the root window): nothing may move it, and a photograph of the screen would show
// that window rather than the desktop. Missing: the window is the host's own.
using QuorvainWindowIsForeignFn = int (*)();

// The desktop as it looked under the host's window before the window covered it: RGBA bytes, top row first,
// width x height pixels, kept by the host until the run ends. Null when the host has no such picture; missing:
// the same.
using QuorvainDesktopPictureFn = const uint8_t* (*)(int32_t* width, int32_t* height);
}

namespace qv {

template <typename Fn>
Fn BorrowFromHost(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

inline bool HostWindowIsForeign() {
    const auto foreign = BorrowFromHost<QuorvainWindowIsForeignFn>("QuorvainWindowIsForeign");
    return foreign != nullptr && foreign() != 0;
}

}  // namespace qv
