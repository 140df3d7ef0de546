#pragma once
// What the test programs read of the system's dialog boxes from a CBT hook, where each box is seen as it is
// activated, before it is on the screen: nobody is there to answer it in a test run.
#include <windows.h>

#include <cstring>

namespace qv {
namespace check {

// The dialog box (a message box, or a dialog of a template) that a CBT hook's code and argument say is being
// activated; null for any other window or event.
inline HWND ActivatedDialogBox(int code, WPARAM wParam) {
    if (code != HCBT_ACTIVATE) return nullptr;
    HWND box = reinterpret_cast<HWND>(wParam);
    char className[32] = {};
    GetClassNameA(box, className, sizeof className);
    return std::strcmp(className, "#32770") == 0 ? box : nullptr;
}

// The push buttons of the standard identifiers a box shows, by their own style; *first gets the lowest identifier
// of those shown, or 0.
inline int VisibleButtons(HWND box, int* first) {
    int buttons = 0;
    *first = 0;
    for (int id = IDOK; id <= IDCONTINUE; ++id) {
        HWND button = GetDlgItem(box, id);
        if (button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE)) {
            ++buttons;
            if (!*first) *first = id;
        }
    }
    return buttons;
}

}  // namespace check
}  // namespace qv
