#pragma once
#include <cstdint>

#include "settings/settings.h"

// The modal settings dialog. What a control does to the settings is decided here, once for every platform; the
// platform files only turn their widgets' events into these calls and show the answers.

namespace qv {

// Runs the dialog modally; returns when it closes. instance is the handle whose resources hold the template.
void RunSettingsDialog(void* parentWindow, void* instance);

// The notifications a horizontal scroll bar sends, numbered as the Windows scroll bar numbers them, so the
// Windows dialog passes them on as they come.
enum ScrollNotification : int {
    ScrollLineLeft = 0,       // the left arrow: one step down
    ScrollLineRight = 1,      // the right arrow: one step up
    ScrollPageLeft = 2,       // the trough left of the thumb: a page down
    ScrollPageRight = 3,      // the trough right of the thumb: a page up
    ScrollThumbPosition = 4,  // the thumb was let go at a position
    ScrollThumbTrack = 5,     // the thumb is being dragged
    ScrollToLeft = 6,         // to the minimum
    ScrollToRight = 7,        // to the maximum
    ScrollEnded = 8,          // the end of a scrolling action
};

constexpr int32_t kScrollLineStep = 1;   // arrow step on every bar
constexpr int32_t kScrollPageStep = 10;  // trough step on every bar, the footprint bar included

// One of the dialog's three bars: the setting it edits and the range it offers.
struct ScrollBarControl {
    int id;                     // control id (resources/dialog_ids.h)
    int32_t Settings::*value;   // the field of g_settings the bar edits
    int32_t minimum;            // left end
    int32_t maximum;            // right end
};

constexpr int kScrollBarControlCount = 3;
extern const ScrollBarControl kScrollBarControls[kScrollBarControlCount];

// The bar with that id, or null for any other control.
const ScrollBarControl* FindScrollBarControl(int id);

// Applies one scroll notification to *value. thumbPosition is the thumb's position for ScrollThumbPosition.
// Dragging and the end of a scroll change nothing and answer false; every other notification, unknown ones too,
// stores the clamped result in *value and answers true: the caller then moves the thumb to *value.
bool StepScrollValue(int32_t* value, int32_t minimum, int32_t maximum, int notification, int32_t thumbPosition);

// Where the thumb shows a value: the value itself, or the nearer end when it lies outside the range. The setting
// keeps its value until the bar is moved.
int32_t ScrollThumbFor(int32_t value, int32_t minimum, int32_t maximum);

// A scroll notification from control controlId. True when a bar's setting was stepped: *thumb is where its thumb
// goes. False for other controls and for notifications that change nothing.
bool ScrollSettingsBar(int controlId, int notification, int32_t thumbPosition, int32_t* thumb);

// The background list's items, index = BGType.
constexpr int kBackgroundChoiceCount = 3;
extern const char* const kBackgroundChoices[kBackgroundChoiceCount];

// The item to select when the dialog opens: BGType, or -1 (no selection) for a value that names no item.
int32_t InitialBackgroundSelection();

// The folder button works only for random pictures.
bool FolderButtonEnabled();

// The background list changed: BGType becomes the selection (-1 for none). Answers whether the folder button is
// now enabled.
bool SelectBackground(int32_t selection);

// The user picked a folder: BGPath becomes path with the folder separator appended unless it ends in one.
// A path that would not fit in BGPath changes nothing and answers false.
bool ChooseFolder(const char* path);

// OK: BGType becomes the list's selection (-1 for none) and the settings are saved.
void ConfirmSettings(int32_t selection);

}  // namespace qv
