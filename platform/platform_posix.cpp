#include "platform/platform.h"

#include <time.h>

#include <cstdint>
#include <cstdio>

#include "platform/borrow_posix.h"

// On Linux the host program stands in for the parts of Win32 the module's contract leans on: MessageBoxA,
// PostQuitMessage and timeGetTime, borrowed as contract/host_functions.h describes. Nothing here needs a display.

namespace qv {

void ShowMessageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s %s\n", caption, text);
    std::fflush(stderr);
    if (auto box = BorrowFromHost<HostFunctionType::MessageBoxA>("MessageBoxA")) box(nullptr, text, caption, 0);
}

void PostQuitRequest() {
    if (auto quit = BorrowFromHost<HostFunctionType::PostQuitMessage>("PostQuitMessage")) quit(0);
}

uint32_t MillisecondClock() {
    if (auto clock = BorrowFromHost<HostFunctionType::timeGetTime>("timeGetTime")) return clock();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace qv
