// The settings dialog on Windows, opened through the module's DisplayDialog. A thread timer of this program, which
// the dialog's own modal loop runs, finds the dialog and sends it what the user's clicks send - scroll bar
// notifications, list selections, button commands - and reads the controls back; then the registry is checked.
//
//   quorvain_dialog_wintests [MODULE [picture]]   MODULE defaults to quorvain.glim beside this program; one line
//                                                 per case, then 'N passed, N failed'; with 'picture' only the
//                                                 product picture's case, named with the screen's DPI

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resources/dialog_ids.h"
#include "tests/wine/check.h"

namespace {

// StoreSettings deletes this key before each case that opens the dialog, and main deletes it once
// more at the end, so a run discards whatever settings the current user had stored there.
const char kSettingsKey[] = "Software\\Plinthwork\\Quorvain";
// Serves two ends: the template's caption is compared with it, and RunScript finds the open dialog
// by it. The text must match exactly, or the timer goes on polling and nobody closes the modal
// dialog.
const char kCaption[] = "Dastrel Settings";
// Has no trailing backslash on purpose of the cases: the folder button is expected to show this
// path with one added.
const char kPictureFolder[] = "C:\\quorvain-dialog-tests\\pictures";

using DisplayDialogFn = int32_t (*)(void* parent, void* instance, uint32_t flags);

// Set once in main and kept loaded until the program ends. It is both the source of the resources
// the cases read and the instance handed to DisplayDialog.
HMODULE g_module = nullptr;
DisplayDialogFn g_displayDialog = nullptr;

// ---- registry ------------------------------------------------------------------------------------------------

struct Stored {
    const char* name;    // value name
    // Decides which of the two fields below is read; the other is ignored, so the cases fill it
    // with 0 or a null pointer.
    bool text;           // REG_SZ rather than REG_DWORD
    uint32_t number;     // the REG_DWORD
    const char* string;  // the REG_SZ
};

// Puts the registry into a known state before a dialog opens. The old key goes first, so a value
// not listed is truly absent and the dialog falls back to its default. An empty list leaves no key
// at all, which the cases that later ask KeyExists rely on. The result of the deletion is not
// looked at, since the key may not be there.
void StoreSettings(const std::vector<Stored>& values) {
    RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
    if (values.empty()) return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        QV_CHECK_MSG(false, "cannot create the settings key");
        return;
    }
    for (const Stored& v : values) {
        if (v.text) {
            // The size of a REG_SZ counts its terminating zero, hence strlen + 1: "abc" is stored
            // as 4 bytes.
            RegSetValueExA(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.string),
                           static_cast<DWORD>(std::strlen(v.string) + 1));
        } else {
            RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof v.number);
        }
    }
    RegCloseKey(key);
}

// Tells a missing key from a key without values, so a case can show that opening and cancelling
// the dialog did not even create it.
bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The stored number, or `missing` when there is none.
uint32_t StoredNumber(const char* name, uint32_t missing = 0xdeadbeef) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return missing;
    uint32_t value = missing;
    DWORD size = sizeof value;
    // The value's type is not asked for, but its size is bounded: a value longer than four bytes
    // makes the query fail and counts as missing. The default for `missing` is a marker that the
    // cases compare with to see that a value was never written.
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
        value = missing;
    }
    RegCloseKey(key);
    return value;
}

// Failures come back as two different marker texts, so a failed check that prints the result shows
// whether the whole key or just the value was absent.
std::string StoredText(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    // One byte larger than the size given to the query below. A string stored without its
    // terminating zero therefore still ends in the zero this array starts with.
    char text[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) {
        std::strcpy(text, "<none>");
    }
    RegCloseKey(key);
    return text;
}

// ---- driving the dialog --------------------------------------------------------------------------------------

struct Dialog {
    HWND window = nullptr;

    // A missing control is recorded as a failed check, but the null handle is still returned and
    // the case carries on with it.
    HWND Control(int id) const {
        HWND control = GetDlgItem(window, id);
        QV_CHECK_MSG(control != nullptr, "no control %d", id);
        return control;
    }
    // The message goes to the dialog, as a scroll bar control notifies its parent, with the bar's
    // handle in lParam to say which bar moved. The position travels in the upper 16 bits of wParam
    // beside the code. SendMessage returns after the dialog has handled it, so Thumb can be read
    // on the next line.
    void Scroll(int id, int code, int position = 0) const {
        SendMessageA(window, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Control(id)));
    }
    int Thumb(int id) const { return GetScrollPos(Control(id), SB_CTL); }
    // Returns only when the dialog has handled the command. For OK and Cancel the dialog should be
    // treated as closed afterwards, so controls must be read before; for the folder button the
    // call lasts as long as the browser is open.
    void Command(int id, int notification = BN_CLICKED) const {
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(Control(id)));
    }
    // What the list sends when the user picks an item.
    void Pick(int item) const {
        // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE
        // that a user's pick would cause has to be sent separately. Without it the dialog would
        // not learn of the change.
        SendMessageA(Control(QV_IDC_BACKGROUND_LIST), CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        Command(QV_IDC_BACKGROUND_LIST, CBN_SELCHANGE);
    }
    // The zero-based index of the chosen item, or CB_ERR (-1) when nothing is selected.
    int Selection() const {
        return static_cast<int>(SendMessageA(Control(QV_IDC_BACKGROUND_LIST), CB_GETCURSEL, 0, 0));
    }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    std::string Text(HWND control) const {
        char text[512] = {};
        GetWindowTextA(control, text, sizeof text);
        return text;
    }
    std::string Text(int id) const { return Text(Control(id)); }
};

// Lives on RunDialog's stack and is reached by the timer callback through g_script, so it is valid
// only while that RunDialog call lasts.
struct Script {
    std::function<void(Dialog&)> steps;  // runs once the dialog is up
    bool ran = false;
};

// A timer callback receives no pointer of its own, so the script to run and the timer's id are
// passed through these two globals. That allows one RunDialog at a time; calls must not be nested.
Script* g_script = nullptr;
UINT_PTR g_scriptTimer = 0;

// The first visible dialog of this thread other than `except`.
struct DialogSearch {
    const char* caption;  // null: any caption
    HWND except;
    HWND found;
};

// Called for one window after another: TRUE goes on to the next, FALSE ends the search at the
// first match. "#32770" is the class the system gives its dialog boxes, so the class alone cannot
// tell the settings dialog from the folder browser; the caption or `except` must do that.
BOOL CALLBACK FindDialog(HWND window, LPARAM data) {
    DialogSearch& search = *reinterpret_cast<DialogSearch*>(data);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (window == search.except || !IsWindowVisible(window) || std::strcmp(className, "#32770") != 0) return TRUE;
    if (search.caption != nullptr) {
        char caption[128] = {};
        GetWindowTextA(window, caption, sizeof caption);
        if (std::strcmp(caption, search.caption) != 0) return TRUE;
    }
    search.found = window;
    return FALSE;
}

// Looks only at windows of the calling thread, so a dialog of another program with the same
// caption is never picked up. Gives null when nothing matches yet, which the timer callbacks take
// as a sign to wait for the next tick.
HWND ThreadDialog(const char* caption, HWND except = nullptr) {
    DialogSearch search{caption, except, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void CALLBACK RunScript(HWND, UINT, UINT_PTR, DWORD) {
    Dialog dialog;
    dialog.window = ThreadDialog(kCaption);
    if (dialog.window == nullptr || g_script == nullptr || g_script->ran) return;  // not up yet
    // The timer is stopped and `ran` set before the steps begin, not after. The steps may open the
    // folder browser, whose own message loop dispatches timers too, and a tick arriving there
    // would otherwise start the same steps a second time.
    KillTimer(nullptr, g_scriptTimer);
    g_script->ran = true;
    g_script->steps(dialog);
}

// Opens the dialog through the module and runs the steps in it; the steps must close it.
int32_t RunDialog(const std::function<void(Dialog&)>& steps) {
    Script script{steps};
    g_script = &script;
    // The timer belongs to no window, so its ticks are delivered by whichever message loop this
    // thread runs, here the modal loop inside DisplayDialog. It has to be started before that
    // call, which does not return until the dialog is closed. With no window the system chooses
    // the id, and the returned one is needed to stop it.
    g_scriptTimer = SetTimer(nullptr, 0, 50, RunScript);
    const int32_t answer = g_displayDialog(nullptr, g_module, 0);
    // Does nothing new when RunScript has already stopped the timer, but is needed when
    // DisplayDialog returned without a dialog having been found: a later tick must not see a
    // script that no longer exists.
    KillTimer(nullptr, g_scriptTimer);
    g_script = nullptr;
    QV_CHECK_MSG(script.ran, "the dialog never came up");
    return answer;
}

// ---- the template ----------------------------------------------------------------------------------------------

struct TemplateControl {
    int id;               // 0xffff for the labels
    WORD kind;            // the predefined class's atom: 0x80 button, 0x82 static, 0x84 scroll bar, 0x85 combo box
    const char* text;     // the control's text
    int picture;          // for the picture: the bitmap's id, in place of a text
    short x, y, cx, cy;   // dialog units
    DWORD style;          // every style bit but WS_CHILD and WS_VISIBLE
};

constexpr WORD kButton = 0x80;
constexpr WORD kStatic = 0x82;
constexpr WORD kScrollBar = 0x84;
constexpr WORD kComboBox = 0x85;
// The 16-bit form of -1, shared by all labels. They cannot be told apart through GetDlgItem, so
// the check of live positions skips them and the label case walks the child windows instead.
constexpr int kLabel = 0xffff;

// Lets a template that names its classes by text be compared with the atoms in kTemplate. A new
// class in that table needs its own line here: the empty default would equal the empty name
// TextOrOrdinal returns for an atom, and the class check would then accept any atom.
const char* ClassName(WORD atom) {
    switch (atom) {
        case kButton: return "Button";
        case kStatic: return "Static";
        case kScrollBar: return "ScrollBar";
        case kComboBox: return "ComboBox";
        default: return "";
    }
}

// The order is part of what is tested: entry i is compared with the i-th control of the resource,
// and the entries with WS_TABSTOP, read downwards, give the tab order CheckLiveDialog expects. The
// 20 entries are 9 controls with identifiers of their own and 11 labels; LabelsShowAllTheirWords
// holds that 11 as a number, so adding or removing a label means changing both.
const TemplateControl kTemplate[] = {
    {QV_IDC_OK, kButton, "OK", 0, 206, 178, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {QV_IDC_CANCEL, kButton, "Cancel", 0, 259, 178, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {QV_IDC_HELP, kButton, "Help", 0, 312, 178, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {QV_IDC_PRODUCT_PICTURE, kStatic, nullptr, 105, QV_PRODUCT_PICTURE_X, QV_PRODUCT_PICTURE_Y, QV_PRODUCT_PICTURE_CX,
     QV_PRODUCT_PICTURE_CY, SS_BITMAP | SS_SUNKEN | WS_BORDER},
    {kLabel, kStatic, "Background Image:", 0, 206, 11, 63, 8, SS_LEFT | WS_GROUP},
    {QV_IDC_BACKGROUND_LIST, kComboBox, "", 0, 270, 9, 93, 116, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {kLabel, kStatic, "Path To Load Random Background Images From:", 0, 206, 24, 170, 8, SS_LEFT | WS_GROUP},
    {QV_IDC_FOLDER_BUTTON, kButton, "Button1", 0, 206, 33, 157, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {kLabel, kStatic, "Maximum Number Of Bunny Rabbits", 0, 206, 55, 156, 8, SS_CENTER | WS_GROUP},
    {QV_IDC_RABBITS_BAR, kScrollBar, "", 0, 206, 63, 156, 11, SBS_HORZ},
    {kLabel, kStatic, "Small Group", 0, 206, 74, 60, 8, SS_LEFT | WS_GROUP},
    {kLabel, kStatic, "Plague", 0, 302, 74, 60, 8, SS_RIGHT | WS_GROUP},
    {kLabel, kStatic, "Bunny Size", 0, 206, 84, 156, 8, SS_CENTER | WS_GROUP},
    {QV_IDC_SIZE_BAR, kScrollBar, "", 0, 206, 92, 156, 11, SBS_HORZ},
    {kLabel, kStatic, "Small", 0, 206, 103, 40, 8, SS_LEFT | WS_GROUP},
    {kLabel, kStatic, "Big", 0, 322, 103, 40, 8, SS_RIGHT | WS_GROUP},
    {kLabel, kStatic, "Amount of Footprints", 0, 206, 113, 156, 8, SS_CENTER | WS_GROUP},
    {QV_IDC_FOOTPRINTS_BAR, kScrollBar, "", 0, 206, 121, 156, 11, SBS_HORZ},
    {kLabel, kStatic, "None", 0, 206, 132, 40, 8, SS_LEFT | WS_GROUP},
    {kLabel, kStatic, "Muddy Paws", 0, 292, 132, 70, 8, SS_RIGHT | WS_GROUP},
};
constexpr int kTemplateCount = sizeof kTemplate / sizeof kTemplate[0];

// Reads the words of a DIALOG resource as the dialog manager does.
struct TemplateReader {
    // The cursor moves with each read, so a field nobody checks must still be read to reach the
    // one after it.
    const BYTE* at;
    const BYTE* end;
    bool ok = true;

    // A read past the end yields 0 and clears `ok` for good, leaving the cursor where it is. The
    // caller can therefore go on reading and look at `ok` once at the end instead of after every
    // field.
    WORD Word() {
        if (at + 2 > end) {
            ok = false;
            return 0;
        }
        WORD w;
        std::memcpy(&w, at, 2);
        at += 2;
        return w;
    }
    DWORD Dword() {
        // The low word is read in a statement of its own because the order in which two Word()
        // calls within one expression run is not fixed. The bytes 78 56 34 12 give low 0x5678 and
        // then 0x1234 above it: 0x12345678.
        const DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    // A text of UTF-16 units, or an ordinal (0xffff and a number) returned in *ordinal with an empty text.
    std::string TextOrOrdinal(int* ordinal = nullptr) {
        // -1 means a text was found, even an empty one, since a real ordinal lies between 0 and
        // 65535.
        if (ordinal != nullptr) *ordinal = -1;
        WORD w = Word();
        if (w == 0xffff) {
            const WORD number = Word();
            if (ordinal != nullptr) *ordinal = number;
            return "";
        }
        std::string text;
        // A text cut off by the end of the resource stops here as well, because Word() then clears
        // `ok` and returns 0. A first word of 0 is an empty text, the form a template uses for no
        // menu or the default class.
        while (ok && w != 0) {
            // Characters beyond ASCII become '?', enough for a comparison with the plain English
            // texts in kTemplate to fail visibly.
            text += static_cast<char>(w < 0x80 ? w : '?');
            w = Word();
        }
        return text;
    }
    // Counts from the start of the resource, not from the address: at offset 30 the cursor moves
    // to 32, at 32 it stays. The end is not checked here; the next Word() does that.
    void AlignToDword(const BYTE* base) {
        while (((at - base) & 3) != 0) ++at;
    }
};

// Reads the resource straight from the module without opening a dialog, so it depends on neither
// the registry nor the screen.
void TemplateResourceHasEveryControlInOrder() {
    HRSRC found = FindResourceA(g_module, MAKEINTRESOURCEA(2003), MAKEINTRESOURCEA(5));  // RT_DIALOG
    QV_CHECK(found != nullptr);
    if (found == nullptr) return;
    // The pointer leads into the loaded module itself; there is nothing to free, and it stays
    // valid as long as g_module is loaded.
    const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(g_module, found)));
    TemplateReader r{base, base + SizeofResource(g_module, found)};

    // The fields are read in the layout of a plain DLGTEMPLATE, which starts with its style. An
    // extended template starts with a version and a signature instead and would already fail the
    // style check below.
    const DWORD style = r.Dword();
    const DWORD wanted = DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    QV_CHECK_MSG(style == wanted, "dialog style %08lx, expected %08lx", static_cast<unsigned long>(style),
                 static_cast<unsigned long>(wanted));
    r.Dword();  // extended style
    const WORD count = r.Word();
    const short x = static_cast<short>(r.Word()), y = static_cast<short>(r.Word());
    const short cx = static_cast<short>(r.Word()), cy = static_cast<short>(r.Word());
    QV_CHECK_MSG(count == kTemplateCount, "%u controls", count);
    QV_CHECK_MSG(x == 0 && y == 0 && cx == 383 && cy == 201, "dialog %d,%d %dx%d", x, y, cx, cy);
    r.TextOrOrdinal();  // menu
    r.TextOrOrdinal();  // class
    const std::string caption = r.TextOrOrdinal();
    QV_CHECK_MSG(caption == kCaption, "caption '%s'", caption.c_str());
    // The point size and typeface follow the caption only when the style has DS_SETFONT, which is
    // among the bits wanted above.
    const WORD points = r.Word();
    const std::string face = r.TextOrOrdinal();
    QV_CHECK_MSG(points == 8 && face == "MS Sans Serif", "font %s %u", face.c_str(), points);

    // Stops at the shorter of the two lists. A differing count has been reported above, and the
    // controls both have are still compared.
    for (int i = 0; i < kTemplateCount && i < count && r.ok; ++i) {
        const TemplateControl& c = kTemplate[i];
        // Every control's entry begins on a 4-byte boundary, while the texts of the one before can
        // end on any 2-byte one. Without this step every field after an odd-length text would be
        // read from the wrong place.
        r.AlignToDword(base);
        // The two bits kTemplate leaves out are masked off, so their presence or absence in the
        // resource is not tested here.
        const DWORD itemStyle = r.Dword() & ~(WS_CHILD | WS_VISIBLE);
        r.Dword();  // extended style
        const short ix = static_cast<short>(r.Word()), iy = static_cast<short>(r.Word());
        const short icx = static_cast<short>(r.Word()), icy = static_cast<short>(r.Word());
        const WORD id = r.Word();
        int kind = -1, picture = -1;
        const std::string kindName = r.TextOrOrdinal(&kind);
        const std::string text = r.TextOrOrdinal(&picture);
        // The size in bytes of the control's creation data, which has to be stepped over to reach
        // the next control.
        const WORD extra = r.Word();
        r.at += extra;
        QV_CHECK_MSG(id == static_cast<WORD>(c.id), "control %d: id %u", i, id);
        // A class may be written as its atom or by name; the dialog manager takes both.
        QV_CHECK_MSG(kind == c.kind || _stricmp(kindName.c_str(), ClassName(c.kind)) == 0,
                     "control %d: class %d '%s', expected %d", c.id, kind, kindName.c_str(), c.kind);
        QV_CHECK_MSG(itemStyle == c.style, "control %d: style %08lx, expected %08lx", c.id,
                     static_cast<unsigned long>(itemStyle), static_cast<unsigned long>(c.style));
        QV_CHECK_MSG(ix == c.x && iy == c.y && icx == c.cx && icy == c.cy, "control %d at %d,%d %dx%d", c.id, ix, iy,
                     icx, icy);
        if (c.text != nullptr) QV_CHECK_MSG(text == c.text, "control %d reads '%s'", c.id, text.c_str());
        // A static control that shows a bitmap carries the bitmap's number as an ordinal where
        // others have their text.
        if (c.picture != 0) QV_CHECK_MSG(picture == c.picture, "control %d shows bitmap %d", c.id, picture);
    }
    QV_CHECK(r.ok);
}

// Runs as a step inside the open dialog and leaves closing it to its caller. Expected positions
// are converted by MapDialogRect with the dialog's own font, so no pixel sizes are fixed here and
// the checks hold at other DPI settings.
void CheckLiveDialog(Dialog& d) {
    QV_CHECK(d.Text(d.window) == kCaption);
    RECT size = {0, 0, 383, 201};
    MapDialogRect(d.window, &size);
    RECT client = {};
    GetClientRect(d.window, &client);
    QV_CHECK_MSG(client.right == size.right && client.bottom == size.bottom, "client %ldx%ld, template %ldx%ld",
                 client.right, client.bottom, size.right, size.bottom);

    // Centred on the screen.
    RECT frame = {};
    GetWindowRect(d.window, &frame);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Left plus right equals the screen's width when the dialog is exactly centred, which avoids
    // halving: a dialog from 212 to 812 on a 1024-pixel screen gives 1024. A difference of 2 in
    // the sum is a centre one pixel off, room for rounding.
    QV_CHECK_MSG(std::abs((frame.left + frame.right) - screenWidth) <= 2 &&
                     std::abs((frame.top + frame.bottom) - screenHeight) <= 2,
                 "dialog at %ld,%ld-%ld,%ld on a %dx%d screen", frame.left, frame.top, frame.right, frame.bottom,
                 screenWidth, screenHeight);

    // GetObject reports the typeface the font was asked for, not the one the system may have
    // substituted, so this passes on a machine without MS Sans Serif.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(d.window, WM_GETFONT, 0, 0));
    LOGFONTA face = {};
    QV_CHECK(font != nullptr && GetObjectA(font, sizeof face, &face) == sizeof face);
    QV_CHECK_MSG(std::strcmp(face.lfFaceName, "MS Sans Serif") == 0, "font %s", face.lfFaceName);

    // Every control where the template puts it.
    for (const TemplateControl& c : kTemplate) {
        if (c.id == kLabel) continue;
        RECT want = {c.x, c.y, c.x + c.cx, c.y + c.cy};
        MapDialogRect(d.window, &want);
        RECT got = {};
        GetWindowRect(d.Control(c.id), &got);
        // Screen coordinates (the null window) become the dialog's client coordinates, the ones
        // MapDialogRect works in. The RECT is passed as two points, its corners.
        MapWindowPoints(nullptr, d.window, reinterpret_cast<POINT*>(&got), 2);
        // Only the upper left corner is compared. A combo box's template height includes its
        // drop-down list, so the window on screen is shorter than the 116 units in kTemplate.
        QV_CHECK_MSG(got.left == want.left && got.top == want.top, "control %d at %ld,%ld, template %ld,%ld", c.id,
                     got.left, got.top, want.left, want.top);
    }

    // Tab order: OK, Cancel, Help, the list, the folder button, and round again.
    const int order[] = {QV_IDC_OK, QV_IDC_CANCEL, QV_IDC_HELP, QV_IDC_BACKGROUND_LIST, QV_IDC_FOLDER_BUTTON, QV_IDC_OK};
    HWND at = GetFocus();
    QV_CHECK_MSG(at == d.Control(QV_IDC_OK), "the focus starts on control %d", GetDlgCtrlID(at));
    // Starts at 1 because order[0] is the control that must already have the focus; the fifth step
    // has to lead back to OK. GetNextDlgTabItem passes over disabled controls, so the folder
    // button appears in the round only if the caller stored settings that enable it.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
        at = GetNextDlgTabItem(d.window, at, FALSE);
        QV_CHECK_MSG(GetDlgCtrlID(at) == order[i], "tab %u goes to %d, not %d", static_cast<unsigned>(i),
                     GetDlgCtrlID(at), order[i]);
    }
}

// ---- the product picture ---------------------------------------------------------------------------------------

// Rows from the top, R, G, B per pixel.
struct Rgb24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // Rows are not padded, unlike those of a Windows bitmap: in a picture 10 wide, At(2, 1) starts
    // at byte (1 * 10 + 2) * 3 = 36. Coordinates are not checked.
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Bitmap 105 as the module holds it: a BITMAPINFOHEADER and 24-bit rows from the bottom, each padded to 4 bytes.
bool ProductBitmap(Rgb24* out) {
    HRSRC found = FindResourceA(g_module, MAKEINTRESOURCEA(105), MAKEINTRESOURCEA(2));  // RT_BITMAP
    if (found == nullptr) return false;
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(g_module, found)));
    const DWORD size = SizeofResource(g_module, found);
    BITMAPINFOHEADER header;
    if (bytes == nullptr || size < sizeof header) return false;
    std::memcpy(&header, bytes, sizeof header);
    const int width = header.biWidth, height = header.biHeight;
    // Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) with its two
    // lowest bits cleared is 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    // Only an uncompressed 24-bit bitmap stored from the bottom passes; a negative height, which
    // marks one stored from the top, is refused. The last condition keeps the row pointers below
    // within the resource. The pixels are taken to follow the header directly, with no colour
    // table between.
    if (header.biBitCount != 24 || header.biCompression != BI_RGB || width <= 0 || height <= 0 ||
        header.biSize + stride * height > size) {
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // The last stored row is the top one, so y = 0 reads row height - 1. Within a pixel the
        // bytes are B, G, R and are turned round below.
        const BYTE* row = bytes + header.biSize + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &out->rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = row[x * 3 + 2];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3];
        }
    }
    return true;
}

// The smooth scaling the dialog's picture must match: the picture fills width x height without distortion, cut
// evenly where it overhangs, and every pixel is the area-weighted mean of the source pixels it covers.
Rgb24 SmoothlyFilled(const Rgb24& from, int width, int height) {
    Rgb24 to;
    to.width = width;
    to.height = height;
    to.rgb.resize(static_cast<size_t>(width) * height * 3);
    // Source pixels per target pixel. The smaller ratio fills both directions and lets the other
    // overhang: 300 x 200 into 100 x 100 gives min(3, 2) = 2, so 200 of the 300 columns are used
    // and `left` cuts 50 from either side, with `top` 0.
    const double scale = std::min(static_cast<double>(from.width) / width, static_cast<double>(from.height) / height);
    const double left = (from.width - width * scale) / 2, top = (from.height - height * scale) / 2;
    for (int y = 0; y < height; ++y) {
        const double y0 = top + y * scale, y1 = y0 + scale;
        for (int x = 0; x < width; ++x) {
            const double x0 = left + x * scale, x1 = x0 + scale;
            double sum[3] = {0, 0, 0}, weight = 0.0;
            // Walks the source pixels that the target pixel touches and weights each by the
            // overlap. With scale 1.5 and left 0, target column 1 covers 1.5 to 3.0: source column
            // 1 counts 0.5, column 2 counts 1, and column 3 is not reached.
            for (int j = static_cast<int>(y0); j < from.height && j < y1; ++j) {
                const double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
                for (int i = static_cast<int>(x0); i < from.width && i < x1; ++i) {
                    const double w = wy * (std::min<double>(i + 1, x1) - std::max<double>(i, x0));
                    for (int c = 0; c < 3; ++c) sum[c] += w * from.At(i, j)[c];
                    weight += w;
                }
            }
            // Divides by the weight actually gathered rather than by scale squared, so a pixel at
            // the border whose area rounding has pushed slightly outside the source is not
            // darkened.
            for (int c = 0; c < 3; ++c) {
                to.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(std::lround(weight > 0.0 ? sum[c] / weight : 0.0));
            }
        }
    }
    return to;
}

// What the control paints into its client area, through WM_PRINTCLIENT into a 24-bit DIB.
Rgb24 Painted(HWND control) {
    RECT client = {};
    GetClientRect(control, &client);
    Rgb24 shot;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    // A negative height makes the rows run from the top, so the copy below need not reverse them
    // as ProductBitmap does.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Any failure, an empty client area included, releases what was made and returns a picture of
    // size 0, which the caller reports as nothing painted.
    if (dc == nullptr || target == nullptr || client.right <= 0 || client.bottom <= 0) {
        if (target != nullptr) DeleteObject(target);
        if (dc != nullptr) DeleteDC(dc);
        return shot;
    }
    HGDIOBJ old = SelectObject(dc, target);
    // Asks the control to draw itself into this DC, so windows lying over the dialog cannot affect
    // the result.
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // GDI may hold drawing calls back in a batch. They have to be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    shot.width = client.right;
    shot.height = client.bottom;
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    const size_t stride = (static_cast<size_t>(shot.width) * 3 + 3) & ~static_cast<size_t>(3);
    for (int y = 0; y < shot.height; ++y) {
        const BYTE* row = static_cast<const BYTE*>(bits) + stride * y;
        for (int x = 0; x < shot.width; ++x) {
            uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
            p[0] = row[x * 3 + 2];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3];
        }
    }
    // The target must be taken out of the DC before it is deleted, since a bitmap still selected
    // into one cannot be.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return shot;
}

struct Difference {
    double psnr = 0.0;    // dB over every channel of every pixel
    int strayPixels = 0;  // pixels with a channel outside what the wanted picture has around that place
};

// Smoothing filters differ at sharp edges, so a pixel counts as stray only where a channel lies more than 24 outside
// the range that channel spans in the wanted picture's 3 x 3 pixels around it: a colour no filter makes there, such
// as the bitwise AND of dropped pixels that a plain shrink leaves as dots.
Difference Compare(const Rgb24& got, const Rgb24& want) {
    // Both pictures must have the same size and must not be empty: `want` is read at the
    // coordinates of `got`, and the mean is divided by the number of bytes. The caller ensures
    // this by scaling to the painted size and leaving early when nothing was painted.
    Difference d;
    double squares = 0.0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            bool stray = false;
            for (int c = 0; c < 3; ++c) {
                const int value = got.At(x, y)[c];
                const int e = value - want.At(x, y)[c];
                squares += static_cast<double>(e) * e;
                // The range is gathered over the neighbours that exist, so at x = 0 only columns 0
                // and 1 count. If a channel spans 100 to 140 there, values from 76 to 164 are
                // accepted and 165 makes the pixel stray.
                int low = 255, high = 0;
                for (int j = std::max(0, y - 1); j <= std::min(want.height - 1, y + 1); ++j) {
                    for (int i = std::max(0, x - 1); i <= std::min(want.width - 1, x + 1); ++i) {
                        low = std::min<int>(low, want.At(i, j)[c]);
                        high = std::max<int>(high, want.At(i, j)[c]);
                    }
                }
                if (value < low - 24 || value > high + 24) stray = true;
            }
            if (stray) ++d.strayPixels;
        }
    }
    const double mean = squares / static_cast<double>(got.rgb.size());
    // Identical pictures have a mean error of 0, for which the logarithm has no finite value; 99
    // stands in for it and passes any threshold used here.
    d.psnr = mean > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mean) : 99.0;
    return d;
}

// The picture fills the frame the template gives it, at the pixel size this dialog font makes of that, and what the
// control paints is product.bmp smoothly scaled to fill its client area, undistorted: no pixels dropped, no stray
// dots.
void PictureFillsItsFrameSmoothly() {
    Rgb24 product;
    if (!ProductBitmap(&product)) {
        // Without the bitmap the case ends with no failed check and so counts as passed; the
        // printed line is the only sign that nothing was compared.
        std::printf("  (the module holds no 24-bit bitmap 105: the picture is not checked)\n");
        return;
    }
    StoreSettings({});
    // Declared outside the steps because the checks run after the dialog has closed, when its
    // windows can no longer be asked. The steps fill these in by reference and then send Cancel.
    RECT frame = {}, placed = {}, client = {};
    BITMAP shown = {};
    Rgb24 painted;
    RunDialog([&](Dialog& d) {
        HWND control = d.Control(QV_IDC_PRODUCT_PICTURE);
        // MapDialogRect converts coordinates, not sizes, so the right and lower edges are formed
        // in dialog units first.
        frame = {QV_PRODUCT_PICTURE_X, QV_PRODUCT_PICTURE_Y, QV_PRODUCT_PICTURE_X + QV_PRODUCT_PICTURE_CX,
                 QV_PRODUCT_PICTURE_Y + QV_PRODUCT_PICTURE_CY};
        MapDialogRect(d.window, &frame);
        GetWindowRect(control, &placed);
        MapWindowPoints(nullptr, d.window, reinterpret_cast<POINT*>(&placed), 2);
        GetClientRect(control, &client);
        // The handle is only looked at for its dimensions and is not deleted here, as the control
        // goes on using it.
        HBITMAP image = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (image != nullptr) GetObjectA(image, sizeof shown, &shown);
        painted = Painted(control);
        d.Command(QV_IDC_CANCEL);
    });
    std::printf("  (the picture's frame is %ldx%ld pixels, its client area %ldx%ld; product.bmp is %dx%d)\n",
                frame.right - frame.left, frame.bottom - frame.top, client.right, client.bottom, product.width,
                product.height);
    QV_CHECK_MSG(EqualRect(&frame, &placed), "the control is at %ld,%ld-%ld,%ld, its frame %ld,%ld-%ld,%ld",
                 placed.left, placed.top, placed.right, placed.bottom, frame.left, frame.top, frame.right,
                 frame.bottom);
    QV_CHECK_MSG(shown.bmWidth == client.right && shown.bmHeight == client.bottom,
                 "the control shows a %ldx%ld bitmap in a %ldx%ld client area", shown.bmWidth, shown.bmHeight,
                 client.right, client.bottom);
    // Has to come before Compare, which needs a picture that is not empty.
    if (painted.width != client.right || painted.height != client.bottom || painted.width <= 0) {
        QV_CHECK_MSG(false, "nothing painted (%dx%d)", painted.width, painted.height);
        return;
    }
    const Difference d = Compare(painted, SmoothlyFilled(product, painted.width, painted.height));
    std::printf("  (painted against product.bmp smoothly scaled to fill it: %.1f dB, %d stray pixels)\n", d.psnr,
                d.strayPixels);
    // 32 dB corresponds to a mean squared error of about 41 (65025 / 10^3.2), or roughly 6 levels
    // of 255 per channel. The average alone would hide a few wrong dots, so the stray count must
    // also be 0.
    QV_CHECK_MSG(d.psnr >= 32.0 && d.strayPixels == 0,
                 "the painted picture is not product.bmp smoothly scaled: %.1f dB, %d stray pixels", d.psnr,
                 d.strayPixels);
}

// The parent is created first because CreateDirectory makes one level at a time; if either exists
// from an earlier run the call fails without consequence. The picture is an empty file that merely
// has a .jpg name. Nothing here removes the folder afterwards.
void MakePictureFolder() {
    CreateDirectoryA("C:\\quorvain-dialog-tests", nullptr);
    CreateDirectoryA(kPictureFolder, nullptr);
    HANDLE file = CreateFileA("C:\\quorvain-dialog-tests\\pictures\\one.jpg", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// ---- cases ---------------------------------------------------------------------------------------------------

void LiveDialogAsTheTemplateSays() {
    MakePictureFolder();
    // A random-picture folder with a picture, so the folder button is enabled and takes its tab stop.
    StoreSettings({{"BGType", false, 2, nullptr}, {"BGPath", true, 0, kPictureFolder}});
    // Cancel comes last in the steps because RunDialog returns only after the dialog has closed.
    RunDialog([](Dialog& d) {
        CheckLiveDialog(d);
        d.Command(QV_IDC_CANCEL);
    });
}

// Every label shows all its words: a left-aligned static wraps a line that is too wide, and the wrapped words fall
// below its one line, so each label's text, in the font the dialog gives it, must fit its control's width.
BOOL CALLBACK MeasureLabel(HWND control, LPARAM data) {
    std::vector<std::string>& cut = *reinterpret_cast<std::vector<std::string>*>(data);
    char className[32] = {};
    GetClassNameA(control, className, sizeof className);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    // The type bits hold one value, not flags, so they are masked out and compared whole. This
    // leaves out the picture, which is also a Static.
    const LONG kind = style & SS_TYPEMASK;
    if (std::strcmp(className, "Static") != 0 || (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT))
        return TRUE;
    char text[256] = {};
    GetWindowTextA(control, text, sizeof text);
    HDC dc = GetDC(control);
    // A DC fresh from GetDC has the system font selected, not the control's. Measuring without
    // this line would give the width of the text in another font.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT client = {};
    GetClientRect(control, &client);
    // The text is measured as one line and the height is compared too, since a large font can be
    // cut at the bottom. A text 210 pixels wide in a control of 200 is recorded, one of exactly
    // 200 is not.
    if (extent.cx > client.right || extent.cy > client.bottom) {
        char line[400];
        std::snprintf(line, sizeof line, "'%s' needs %ld x %ld, has %ld x %ld", text, extent.cx, extent.cy,
                      client.right, client.bottom);
        cut.push_back(line);
    }
    return TRUE;
}

void LabelsShowAllTheirWords() {
    StoreSettings({});
    std::vector<std::string> cut;
    // Counted apart from the measuring, because an empty `cut` alone would also result if no
    // labels had been found.
    int labels = 0;
    RunDialog([&](Dialog& d) {
        EnumChildWindows(d.window, MeasureLabel, reinterpret_cast<LPARAM>(&cut));
        for (HWND c = GetWindow(d.window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            char className[32] = {};
            GetClassNameA(c, className, sizeof className);
            if (std::strcmp(className, "Static") == 0 && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP)
                ++labels;
        }
        d.Command(QV_IDC_CANCEL);
    });
    QV_CHECK_MSG(labels == 11, "%d labels measured", labels);
    // Reported once the dialog is closed, with a failed check for every label that did not fit.
    for (const std::string& line : cut) QV_CHECK_MSG(false, "%s", line.c_str());
}

void OpensWithTheDefaults() {
    StoreSettings({});
    // These starting values differ from the expected ones, so a step that never ran cannot pass:
    // -2 is neither an item's index nor CB_ERR, and the folder button is assumed enabled.
    int rabbits = 0, size = 0, footprints = 0, selection = -2;
    bool folderEnabled = true;
    std::string folder;
    const int32_t answer = RunDialog([&](Dialog& d) {
        rabbits = d.Thumb(QV_IDC_RABBITS_BAR);
        size = d.Thumb(QV_IDC_SIZE_BAR);
        footprints = d.Thumb(QV_IDC_FOOTPRINTS_BAR);
        selection = d.Selection();
        folderEnabled = d.Enabled(QV_IDC_FOLDER_BUTTON);
        folder = d.Text(QV_IDC_FOLDER_BUTTON);
        d.Command(QV_IDC_CANCEL);
    });
    // The dialog was closed with Cancel, so 1 is not the sign of OK having been pressed.
    QV_CHECK(answer == 1);
    QV_CHECK_MSG(rabbits == 30 && size == 100 && footprints == 2000, "thumbs %d %d %d", rabbits, size, footprints);
    QV_CHECK(selection == 0);
    QV_CHECK(!folderEnabled);
    QV_CHECK_MSG(folder == "C:\\WINDOWS\\Web\\Wallpaper\\", "folder button '%s'", folder.c_str());
    QV_CHECK_MSG(!KeyExists(), "opening and cancelling created the key");
}

struct ScrollCase {
    const char* what;
    // Stored under `name` below, which in the last row is not the setting of the bar that is
    // moved.
    uint32_t stored;    // the bar's setting before, stored
    int id;
    int code;           // the notification
    int position;       // for SB_THUMBPOSITION / SB_THUMBTRACK
    int thumb;          // where the thumb must be
    const char* name;   // the setting
    uint32_t saved;     // what OK stores
};

void ScrollBarsStepAndOkStores() {
    // The rows cover both ends of a bar, a released and a dragged thumb, and an untouched value.
    // In the last, RabbitSize is absent, so the size bar starts at its default 100 and one line
    // left gives 99. Meanwhile NumRabbits, stored as 500, is shown at 50, the rabbits bar's end,
    // yet OK must write 500 back because that bar was not moved.
    const ScrollCase cases[] = {
        {"line left at 10 stays 10", 10, QV_IDC_RABBITS_BAR, SB_LINELEFT, 0, 10, "NumRabbits", 10},
        {"page right at 45 gives 50", 45, QV_IDC_RABBITS_BAR, SB_PAGERIGHT, 0, 50, "NumRabbits", 50},
        {"page right at 9995 gives 10000", 9995, QV_IDC_FOOTPRINTS_BAR, SB_PAGERIGHT, 0, 10000, "NumFootprints",
         10000},
        {"thumb released at 137", 100, QV_IDC_SIZE_BAR, SB_THUMBPOSITION, 137, 137, "RabbitSize", 137},
        {"dragging changes nothing", 100, QV_IDC_SIZE_BAR, SB_THUMBTRACK, 120, 100, "RabbitSize", 100},
        {"SB_RIGHT goes to the maximum", 100, QV_IDC_SIZE_BAR, SB_RIGHT, 0, 150, "RabbitSize", 150},
        {"a stored 500 is kept when the bar is not moved", 500, QV_IDC_SIZE_BAR, SB_LINELEFT, 0, 99, "NumRabbits",
         500},
    };
    for (const ScrollCase& c : cases) {
        // True only for the last row, where the stored setting belongs to the rabbits bar but
        // another bar is scrolled; only there is the rabbits thumb checked as well.
        const bool sameSetting = std::strcmp(c.name, "NumRabbits") == 0 && c.id != QV_IDC_RABBITS_BAR;
        StoreSettings({{c.name, false, c.stored, nullptr}});
        int thumb = -1, rabbitsThumb = -1;
        RunDialog([&](Dialog& d) {
            d.Scroll(c.id, c.code, c.position);
            // Both thumbs are read before OK, which closes the dialog.
            thumb = d.Thumb(c.id);
            rabbitsThumb = d.Thumb(QV_IDC_RABBITS_BAR);
            d.Command(QV_IDC_OK);
        });
        QV_CHECK_MSG(thumb == c.thumb, "%s: thumb %d", c.what, thumb);
        if (sameSetting) QV_CHECK_MSG(rabbitsThumb == 50, "%s: rabbits thumb %d", c.what, rabbitsThumb);
        QV_CHECK_MSG(StoredNumber(c.name) == c.saved, "%s: stored %u", c.what, StoredNumber(c.name));
    }
}

void CancelWritesNothing() {
    // Two settings are stored and the other two left out, so the checks catch both an overwritten
    // value and a newly created one.
    StoreSettings({{"NumRabbits", false, 20, nullptr}, {"BGType", false, 1, nullptr}});
    RunDialog([](Dialog& d) {
        d.Scroll(QV_IDC_RABBITS_BAR, SB_PAGERIGHT);
        d.Scroll(QV_IDC_SIZE_BAR, SB_THUMBPOSITION, 66);
        d.Scroll(QV_IDC_FOOTPRINTS_BAR, SB_RIGHT);
        d.Pick(2);
        d.Command(QV_IDC_CANCEL);
    });
    QV_CHECK(StoredNumber("NumRabbits") == 20);
    QV_CHECK(StoredNumber("BGType") == 1);
    // The marker StoredNumber returns for a missing value: the moved size and footprints must not
    // have been created.
    QV_CHECK(StoredNumber("RabbitSize") == 0xdeadbeef);
    QV_CHECK(StoredNumber("NumFootprints") == 0xdeadbeef);
}

void KindOutsideTheListSelectsNothingAndOkStoresMinusOne() {
    StoreSettings({{"BGType", false, 7, nullptr}});
    int selection = 0;
    RunDialog([&](Dialog& d) {
        selection = d.Selection();
        d.Command(QV_IDC_OK);
    });
    QV_CHECK_MSG(selection == CB_ERR, "selection %d", selection);
    // The empty selection, -1, is stored as it is and reads back from the unsigned REG_DWORD as
    // 0xffffffff; the earlier 7 is not kept.
    QV_CHECK_MSG(StoredNumber("BGType") == 0xffffffffu, "stored %u", StoredNumber("BGType"));
}

void ListEnablesTheFolderButtonForRandomPictures() {
    StoreSettings({});
    // Each starts as the opposite of what is expected, so the checks fail if the steps do not run.
    bool random = false, wallpaper = true;
    RunDialog([&](Dialog& d) {
        d.Pick(2);
        random = d.Enabled(QV_IDC_FOLDER_BUTTON);
        // Picking another item in the same dialog shows that the button is also disabled again. It
        // is the last pick before OK, hence the 1 expected in the registry.
        d.Pick(1);
        wallpaper = d.Enabled(QV_IDC_FOLDER_BUTTON);
        d.Command(QV_IDC_OK);
    });
    QV_CHECK(random);
    QV_CHECK(!wallpaper);
    QV_CHECK(StoredNumber("BGType") == 1);
}

// The folder browser runs its own loop inside the button's command; a second timer answers it from there.
int g_browserAnswer = IDOK;
// The settings dialog stays visible behind the browser and has the same window class, so
// AnswerBrowser needs its handle to leave it out of the search.
HWND g_settingsWindow = nullptr;
// Without this the round that cancels would also pass if the button opened nothing, as the folder
// stays the same either way.
bool g_browserSeen = false;

void CALLBACK AnswerBrowser(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND browser = ThreadDialog(nullptr, g_settingsWindow);
    if (browser == nullptr) return;
    // Stopped as soon as the browser is found, so that it is answered once.
    KillTimer(nullptr, timer);
    g_browserSeen = true;
    // Posted rather than sent: the browser handles the command from its own loop after this
    // callback has returned, instead of being closed from inside it.
    PostMessageA(browser, WM_COMMAND, MAKEWPARAM(g_browserAnswer, BN_CLICKED), 0);
}

void FolderBrowserSetsTheFolderWithItsBackslash() {
    MakePictureFolder();
    // Each round stores its settings afresh, because both end with OK, which writes them.
    for (int answer : {IDCANCEL, IDOK}) {
        StoreSettings({{"BGType", false, 2, nullptr}, {"BGPath", true, 0, kPictureFolder}});
        g_browserAnswer = answer;
        g_browserSeen = false;
        std::string before, after;
        RunDialog([&](Dialog& d) {
            g_settingsWindow = d.window;
            before = d.Text(QV_IDC_FOLDER_BUTTON);
            // Has to be started before the command, which does not return until the browser has
            // been closed. The KillTimer after it covers the case that no browser appeared.
            const UINT_PTR timer = SetTimer(nullptr, 0, 100, AnswerBrowser);
            d.Command(QV_IDC_FOLDER_BUTTON);
            KillTimer(nullptr, timer);
            after = d.Text(QV_IDC_FOLDER_BUTTON);
            d.Command(QV_IDC_OK);
        });
        QV_CHECK(g_browserSeen);
        // The path was stored without its trailing backslash, so this shows that the dialog adds
        // it when reading, before any folder is picked.
        QV_CHECK_MSG(before == std::string(kPictureFolder) + "\\", "before: '%s'", before.c_str());
        if (answer == IDCANCEL) {
            QV_CHECK_MSG(after == before, "cancelled browser changed the folder to '%s'", after.c_str());
        } else {
            // The browser starts at the desktop, which is a folder of the file system.
            QV_CHECK_MSG(!after.empty() && after != before && after.back() == '\\', "picked '%s'", after.c_str());
        }
        // Holds in both rounds: after a cancelled browser, OK still stores the folder as shown,
        // now with the backslash that the stored text lacked.
        QV_CHECK_MSG(StoredText("BGPath") == after, "stored '%s', shown '%s'", StoredText("BGPath").c_str(),
                     after.c_str());
        QV_CHECK(StoredNumber("BGType") == 2);
    }
}

void HelpWithoutAReadmeChangesNothing() {
    StoreSettings({});
    bool stillOpen = false;
    RunDialog([&](Dialog& d) {
        d.Command(QV_IDC_HELP);
        // Asked straight after the Help command and before Cancel, so it shows that Help itself
        // did not close or hide the dialog.
        stillOpen = IsWindow(d.window) && IsWindowVisible(d.window);
        d.Command(QV_IDC_CANCEL);
    });
    QV_CHECK(stillOpen);
    QV_CHECK(!KeyExists());
}

}  // namespace

int main(int argc, char** argv) {
    std::string module = argc > 1 ? argv[1] : "";
    if (module.empty()) {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        module = self;
        // Keeps the folder with its last separator and appends the module's name. If the path had
        // no separator, npos + 1 wraps to 0 and the bare file name is left for the loader to
        // search.
        module = module.substr(0, module.find_last_of("\\/") + 1) + "quorvain.glim";
    }
    g_module = LoadLibraryA(module.c_str());
    if (g_module != nullptr) {
        g_displayDialog = reinterpret_cast<DisplayDialogFn>(reinterpret_cast<void*>(GetProcAddress(g_module, "DisplayDialog")));
    }
    // Covers both a module that did not load and one without the export. The tally is printed here
    // as well, so the output ends with a count even though no case ran.
    if (g_displayDialog == nullptr) {
        std::printf("cannot load DisplayDialog from %s\n0 passed, 1 failed\n", module.c_str());
        return 1;
    }

    using qv::check::RunCase;
    // The word is looked for as the second argument, so the module must be given before it; an
    // empty string there still selects the default.
    if (argc > 2 && std::strcmp(argv[2], "picture") == 0) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // RunCase keeps a pointer to the name rather than a copy, so this buffer has to outlive
        // both cases; it is refilled only once the first has finished.
        char name[160];
        std::snprintf(name, sizeof name, "dialog picture at %d dpi: product.bmp smoothly scaled to its frame", dpi);
        RunCase(name, PictureFillsItsFrameSmoothly);
        std::snprintf(name, sizeof name, "dialog labels at %d dpi show all their words", dpi);
        RunCase(name, LabelsShowAllTheirWords);
        RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
        return qv::check::State().failed == 0 ? 0 : 1;
    }
    // The cases can run in any order: this one reads only the resource, and each of the others
    // sets up the registry itself before it opens the dialog.
    RunCase("dialog template 2003: styles, size, caption, font, every control in order",
            TemplateResourceHasEveryControlInOrder);
    RunCase("dialog as shown: centred, its font, controls in place, focus on OK, tab order", LiveDialogAsTheTemplateSays);
    RunCase("dialog picture fills its frame: product.bmp smoothly scaled to the size it gets, undistorted",
            PictureFillsItsFrameSmoothly);
    RunCase("dialog labels show all their words in the font they are given", LabelsShowAllTheirWords);
    RunCase("dialog opens with the defaults when nothing is stored, and answers 1", OpensWithTheDefaults);
    RunCase("dialog scroll bars step, clamp and ignore dragging; OK stores", ScrollBarsStepAndOkStores);
    RunCase("dialog Cancel after moving everything writes nothing", CancelWritesNothing);
    RunCase("dialog kind outside the list selects nothing; OK stores -1",
            KindOutsideTheListSelectsNothingAndOkStoresMinusOne);
    RunCase("dialog list enables the folder button only for random pictures",
            ListEnablesTheFolderButtonForRandomPictures);
    RunCase("dialog folder browser sets the folder with its backslash", FolderBrowserSetsTheFolderWithItsBackslash);
    RunCase("dialog Help without a read-me changes nothing", HelpWithoutAReadmeChangesNothing);
    // Removes what the last case may have left, so the run ends without a settings key of its own.
    RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
    const qv::check::Run& run = qv::check::State();
    std::printf("dialog wintests: %d passed, %d failed\n", run.passed, run.failed);
    return run.failed == 0 ? 0 : 1;
}
