#pragma once
#include <cstdint>
#include <type_traits>

// Every function the module may borrow from the program that hosts it, with its exact signature. The module never
// links to these: it looks each one up by name in the host's own program when it needs it, so a host that
// provides none of them still runs the module, and the rule for an absent one is given beside it. A host provides
// one with C linkage, exported from its program file (a Linux program built with exported symbols; a Windows
// program with __declspec(dllexport)), and checks its definition with QUORVAIN_CHECK_HOST_FUNCTION(name).
//
// QUORVAIN_HOST_FUNCTIONS(X) calls X(result type, name, parameter list) once per function:
// - MessageBoxA (Linux; on Windows the system's own): shows a failure report. Absent: the report goes only to
//   standard error.
// - PostQuitMessage (Linux; on Windows the system's own): asks the host's loop to end the run. Absent: nothing asks.
// - timeGetTime (Linux; on Windows the system's own): milliseconds that seed the random generator. Absent: the
//   system's monotonic clock.
// - QuorvainSeedClock (Windows): a fixed seed for repeatable runs, read instead of timeGetTime. Absent:
//   timeGetTime.
// - QuorvainStandInScreen (Linux): a picture file that stands in for the screen when it is grabbed. Absent, or
//   answering null: the screen itself.
// - QuorvainWindowIsForeign (Linux): nonzero when the window handed over in SetEngineInfo belongs to another program
//   (a screensaver daemon's window, a settings preview, the root window): nothing may move it, and a photograph of
//   the screen would show that window rather than the desktop. Absent: the window is the host's own.
// - QuorvainDesktopPicture (Linux): the desktop as it looked under the host's window before the window covered it,
//   RGBA bytes, top row first, width x height pixels, kept by the host until the run ends. Answering null, or
//   absent: the host has no such picture.
// - QuorvainRunSetting (Linux): this run's own value of one stored setting (NumRabbits, RabbitSize,
//   NumFootprints, BGType, BGPath), given on the host's command line, so that nothing is written for a run.
//   Answers 1 with the value in text (a number in decimal digits; at most capacity bytes, terminator included),
//   2 when the run gives no value and the setting takes its default (the command line is the run's whole
//   configuration), 0 when the stored value stands. Absent: the stored values.
// - QuorvainScreenSize (Linux): nonzero, with the size in pixels of the monitor the host's surface covers, from a
//   host that speaks for the screen (one whose display system the module cannot ask itself, such as a Wayland
//   compositor's). Such a host hands over its picture of the desktop through QuorvainDesktopPicture or none at
//   all: the module then opens no X connection of its own, to photograph the screen, find the monitor or move
//   the host's window. Answering 0, or absent: the module asks the X display it draws on, when there is one.
// - QuorvainOutputName (Linux): the display system's name for the output the host's surface covers ("HDMI-A-1"),
//   for a desktop that keeps one wallpaper per output; kept by the host until the run ends. Answering null, or
//   absent: not known.
// - QuorvainStopFd (Linux): a file descriptor that becomes readable once the host is asked to end (a stop signal);
//   a modal loop of the module (the settings dialog) watches it and closes as Cancel does. Answering -1, or absent:
//   nothing to watch.
#define QUORVAIN_HOST_FUNCTIONS(X)                                                           \
    X(int, MessageBoxA, (void* owner, const char* text, const char* caption, unsigned type)) \
    X(void, PostQuitMessage, (int exitCode))                                                 \
    X(uint32_t, timeGetTime, ())                                                             \
    X(uint32_t, QuorvainSeedClock, ())                                                       \
    X(const char*, QuorvainStandInScreen, ())                                                \
    X(int, QuorvainWindowIsForeign, ())                                                      \
    X(const uint8_t*, QuorvainDesktopPicture, (int32_t * width, int32_t* height))            \
    X(int, QuorvainRunSetting, (const char* valueName, char* text, uint32_t capacity))       \
    X(int, QuorvainStopFd, ())                                                               \
    X(int, QuorvainScreenSize, (int32_t * width, int32_t* height))                          \
    X(const char*, QuorvainOutputName, ())

namespace qv {

// HostFunctionType::MessageBoxA and so on: pointers of each function's exact type.
struct HostFunctionType {
#define QUORVAIN_HOST_FUNCTION_TYPE(result, name, parameters) using name = result(*) parameters;
    QUORVAIN_HOST_FUNCTIONS(QUORVAIN_HOST_FUNCTION_TYPE)
#undef QUORVAIN_HOST_FUNCTION_TYPE
};

}  // namespace qv

// In a host, after its definition of a borrowed function: fails the build when the signature differs.
#define QUORVAIN_CHECK_HOST_FUNCTION(name)                                                          \
    static_assert(std::is_same<decltype(&name), qv::HostFunctionType::name>::value,               \
                  #name " must have the signature contract/host_functions.h gives it")
