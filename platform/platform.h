#pragma once
#include <cstdint>

// What the module asks of the operating system for its host contract. Each platform file defines these.

namespace qv {

// Moves the host window out of the way (its top-left corner onto its own bottom-right corner) and gives the
// desktop a second to repaint; with back = true returns it to where it stood before it was moved away.
void MoveHostWindow(void* window, bool back);  // window: an HWND, or an X11 window id (0: none)

// A modal message box with no owner window.
void ShowMessageBox(const char* text, const char* caption);

// Asks the host's message loop to end the run.
void PostQuitRequest();

// Milliseconds from a free-running clock; seeds the random generator.
uint32_t MillisecondClock();

}  // namespace qv
