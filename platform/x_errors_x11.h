#pragma once
#include <X11/Xlib.h>

// Xlib reports a refused request through a process-wide handler whose default ends the process. While the module
// talks to the X server itself, a refused request only fails what it was doing: the requests go between
// BeginXErrorTrap and EndXErrorTrap, which note the failure instead and put the host's handler back.

namespace qv {

struct XErrorTrap {
    Display* display = nullptr;     // the connection the requests go over
    XErrorHandler previous = nullptr;  // the handler to put back
};

XErrorTrap BeginXErrorTrap(Display* display);  // earlier requests are settled before the trap is set
bool EndXErrorTrap(const XErrorTrap& trap);    // waits for the requests; true when the server refused none

}  // namespace qv
