#include "settings/dialog.h"

#include <cstring>

#include "resources/dialog_ids.h"
#include "settings/folder.h"

namespace qv {

const ScrollBarControl kScrollBarControls[kScrollBarControlCount] = {
    {QV_IDC_RABBITS_BAR, &Settings::NumRabbits, kMinNumRabbits, kMaxNumRabbits},
    {QV_IDC_SIZE_BAR, &Settings::RabbitSize, kMinRabbitSize, kMaxRabbitSize},
    {QV_IDC_FOOTPRINTS_BAR, &Settings::NumFootprints, kMinNumFootprints, kMaxNumFootprints},
};

const char* const kBackgroundChoices[kBackgroundChoiceCount] = {
    "Grab Current Screen",
    "Use My Wallpaper",
    "Load Random Image",
};

const ScrollBarControl* FindScrollBarControl(int id) {
    for (const ScrollBarControl& bar : kScrollBarControls) {
        if (bar.id == id) return &bar;
    }
    return nullptr;
}

bool StepScrollValue(int32_t* value, int32_t minimum, int32_t maximum, int notification, int32_t thumbPosition) {
    // Any number may be stored, so a step is taken in 64 bits: a step past the end of the 32-bit range lands at
    // the bar's end instead of wrapping round to the other one.
    int64_t next = *value;
    switch (notification) {
        case ScrollLineLeft: next -= kScrollLineStep; break;
        case ScrollLineRight: next += kScrollLineStep; break;
        case ScrollPageLeft: next -= kScrollPageStep; break;
        case ScrollPageRight: next += kScrollPageStep; break;
        case ScrollThumbPosition: next = thumbPosition; break;
        case ScrollToLeft: next = minimum; break;
        case ScrollToRight: next = maximum; break;
        // While the thumb is dragged the setting waits for the release.
        case ScrollThumbTrack:
        case ScrollEnded: return false;
        default: break;
    }
    if (next > maximum) next = maximum;
    if (next < minimum) next = minimum;
    *value = static_cast<int32_t>(next);
    return true;
}

int32_t ScrollThumbFor(int32_t value, int32_t minimum, int32_t maximum) {
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

bool ScrollSettingsBar(int controlId, int notification, int32_t thumbPosition, int32_t* thumb) {
    const ScrollBarControl* bar = FindScrollBarControl(controlId);
    if (bar == nullptr) return false;
    int32_t& value = g_settings.*(bar->value);
    if (!StepScrollValue(&value, bar->minimum, bar->maximum, notification, thumbPosition)) return false;
    *thumb = value;
    return true;
}

int32_t InitialBackgroundSelection() {
    const int32_t type = g_settings.BGType;
    return (type >= 0 && type < kBackgroundChoiceCount) ? type : -1;
}

bool FolderButtonEnabled() { return g_settings.BGType == BGTypeRandomImage; }

bool SelectBackground(int32_t selection) {
    g_settings.BGType = selection;
    return FolderButtonEnabled();
}

bool ChooseFolder(const char* path) {
    if (path == nullptr) return false;
    const size_t length = std::strlen(path);
    const bool hasSeparator = length > 0 && path[length - 1] == kFolderSeparator;
    // The folder and its separator must fit with the terminator; a longer pick keeps the folder we had, which
    // beats a cut-off path naming some other folder.
    const size_t needed = length + (hasSeparator ? 0 : 1) + 1;
    if (needed > sizeof g_settings.BGPath) return false;
    char* end = g_settings.BGPath + length;
    std::memmove(g_settings.BGPath, path, length);
    if (!hasSeparator) *end++ = kFolderSeparator;
    *end = '\0';
    return true;
}

void ConfirmSettings(int32_t selection) {
    g_settings.BGType = selection;
    SaveSettings();
}

}  // namespace qv
