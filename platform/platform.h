#pragma once
#include <cstdint>

// platform/: the operating system seam: the clock, the message box, the host's window, reading outside files.
//
// What the module asks of the operating system for its host contract. Each platform file defines these.

namespace qv {

// Moves the host window out of the way (its top-left corner onto its own bottom-right corner) and gives the
// desktop a second to repaint; with back = true returns it to where it stood before it was moved away.
void MoveHostWindow(void* window, bool back);  // window: an HWND, or an X11 window id (0: none)

// A rectangle of the screen in its pixels; left and top are negative on a monitor left of or above the main one.
struct ScreenArea {
    int32_t left = 0;    // pixels from the main monitor's left edge
    int32_t top = 0;     // pixels from the main monitor's top edge
    int32_t width = 0;   // pixels
    int32_t height = 0;  // pixels
};

// The part of the screen the host window showed itself on before MoveHostWindow moved it away: a top-level window's
// own rectangle, or for a window inside another program's window (a preview) the whole monitor it stood on. False
// when no move away is in effect.
bool HostWindowHomeArea(ScreenArea* area);

// A modal message box with no owner window.
void ShowMessageBox(const char* text, const char* caption);

// Asks the host's message loop to end the run.
void PostQuitRequest();

// Milliseconds from a free-running clock; seeds the random generator.
uint32_t MillisecondClock();

}  // namespace qv
