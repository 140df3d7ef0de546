#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>

#include "resources/dialog_ids.h"
#include "resources/resource.h"
#include "settings/dialog.h"
#include "settings/settings.h"

namespace qv {
namespace {

constexpr char kReadmePath[] = "c:\\program files\\plinthwork\\quorvain\\readme.htm";

void EnableFolderButton(HWND dialog, bool enable) {
    EnableWindow(GetDlgItem(dialog, QV_IDC_FOLDER_BUTTON), enable ? TRUE : FALSE);
}

// A copy of `source` that fills width x height without distorting it: scaled by the larger of the two ratios and
// cut evenly at the two sides that overhang, with the smoothing stretch (each pixel the average of those it
// covers). A 24-bit DIB section, so no alpha bytes that the picture control could take for transparency. 0 on
// failure.
HBITMAP SmoothlyScaled(HBITMAP source, int width, int height) {
    BITMAP from = {};
    if (GetObjectA(source, sizeof from, &from) != sizeof from || from.bmWidth <= 0 || from.bmHeight <= 0) return nullptr;
    // The source rectangle with the target's proportions: the whole width or the whole height of the source.
    int sourceWidth = from.bmWidth, sourceHeight = from.bmHeight;
    if (static_cast<int64_t>(width) * from.bmHeight > static_cast<int64_t>(height) * from.bmWidth) {
        sourceHeight = static_cast<int>((static_cast<int64_t>(from.bmWidth) * height + width / 2) / width);
    } else {
        sourceWidth = static_cast<int>((static_cast<int64_t>(from.bmHeight) * width + height / 2) / height);
    }
    const int sourceX = (from.bmWidth - sourceWidth) / 2, sourceY = (from.bmHeight - sourceHeight) / 2;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP scaled = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HDC scaledDc = CreateCompatibleDC(nullptr);
    bool drawn = false;
    if (scaled != nullptr && sourceDc != nullptr && scaledDc != nullptr) {
        HGDIOBJ oldSource = SelectObject(sourceDc, source);
        HGDIOBJ oldScaled = SelectObject(scaledDc, scaled);
        // HALFTONE wants the brush origin set after the mode, or the colours come out shifted.
        SetStretchBltMode(scaledDc, HALFTONE);
        SetBrushOrgEx(scaledDc, 0, 0, nullptr);
        drawn = StretchBlt(scaledDc, 0, 0, width, height, sourceDc, sourceX, sourceY, sourceWidth, sourceHeight,
                           SRCCOPY) != 0;
        SelectObject(scaledDc, oldScaled);
        SelectObject(sourceDc, oldSource);
    }
    if (scaledDc != nullptr) DeleteDC(scaledDc);
    if (sourceDc != nullptr) DeleteDC(sourceDc);
    if (!drawn && scaled != nullptr) {
        DeleteObject(scaled);
        scaled = nullptr;
    }
    return scaled;
}

// The picture control loads bitmap 105 itself and then sizes itself to it, so its border eats into the picture and
// the control stretches the bitmap into a client area smaller than the bitmap by dropping pixels (stray dots); at
// other font metrics or DPI the template's frame and the bitmap differ more. Instead the control keeps the frame the
// template gives it and shows a copy of the picture scaled smoothly to fill exactly its client area, which it then
// draws pixel for pixel. Without the bitmap, or when scaling fails, the control stays as it is.
void FitProductPicture(HWND dialog) {
    HWND control = GetDlgItem(dialog, QV_IDC_PRODUCT_PICTURE);
    if (control == nullptr) return;
    HBITMAP original = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (original == nullptr) return;
    RECT frame = {QV_PRODUCT_PICTURE_X, QV_PRODUCT_PICTURE_Y, QV_PRODUCT_PICTURE_X + QV_PRODUCT_PICTURE_CX,
                  QV_PRODUCT_PICTURE_Y + QV_PRODUCT_PICTURE_CY};
    MapDialogRect(dialog, &frame);
    // The border and sunken edge take the same pixels whatever the control's size.
    RECT outside = {}, inside = {};
    GetWindowRect(control, &outside);
    GetClientRect(control, &inside);
    const int width = (frame.right - frame.left) - ((outside.right - outside.left) - inside.right);
    const int height = (frame.bottom - frame.top) - ((outside.bottom - outside.top) - inside.bottom);
    if (width <= 0 || height <= 0) return;
    HBITMAP fitted = SmoothlyScaled(original, width, height);
    if (fitted == nullptr) return;
    // SS_REALSIZECONTROL keeps the control from sizing itself to the bitmap it is given; it also marks the bitmap
    // as ours to free when the dialog closes.
    SetWindowLongA(control, GWL_STYLE, GetWindowLongA(control, GWL_STYLE) | SS_REALSIZECONTROL);
    SetWindowPos(control, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The control no longer holds the bitmap it loaded and never frees one it is given: both are ours to free.
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fitted));
    DeleteObject(original);
}

void ReleaseProductPicture(HWND dialog) {
    HWND control = GetDlgItem(dialog, QV_IDC_PRODUCT_PICTURE);
    if (control == nullptr || (GetWindowLongA(control, GWL_STYLE) & SS_REALSIZECONTROL) == 0) return;
    HBITMAP fitted = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (fitted != nullptr) DeleteObject(fitted);
}

void InitDialog(HWND dialog) {
    // Always from the stored values, with their defaults and the picture-folder check applied.
    LoadSettings();
    for (const ScrollBarControl& bar : kScrollBarControls) {
        HWND control = GetDlgItem(dialog, bar.id);
        SetScrollRange(control, SB_CTL, bar.minimum, bar.maximum, FALSE);
        SetScrollPos(control, SB_CTL, ScrollThumbFor(g_settings.*(bar.value), bar.minimum, bar.maximum), TRUE);
    }
    EnableFolderButton(dialog, FolderButtonEnabled());
    HWND list = GetDlgItem(dialog, QV_IDC_BACKGROUND_LIST);
    for (const char* choice : kBackgroundChoices) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
    // -1 clears the selection: a stored kind outside the list shows none.
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(InitialBackgroundSelection()), 0);
    SetDlgItemTextA(dialog, QV_IDC_FOLDER_BUTTON, g_settings.BGPath);
}

int32_t CurrentBackgroundSelection(HWND dialog) {
    return static_cast<int32_t>(SendDlgItemMessageA(dialog, QV_IDC_BACKGROUND_LIST, CB_GETCURSEL, 0, 0));
}

// The browser has no owner, so the settings dialog stays usable while it is open.
void BrowseForFolder(HWND dialog) {
    IMalloc* shellMalloc = nullptr;
    if (FAILED(SHGetMalloc(&shellMalloc)) || shellMalloc == nullptr) return;
    BROWSEINFOA browse = {};
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE picked = SHBrowseForFolderA(&browse);
    if (picked != nullptr) {
        char path[MAX_PATH] = {};
        if (SHGetPathFromIDListA(picked, path) && ChooseFolder(path)) {
            SetDlgItemTextA(dialog, QV_IDC_FOLDER_BUTTON, g_settings.BGPath);
        }
        shellMalloc->Free(picked);
    }
    shellMalloc->Release();
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            FitProductPicture(dialog);
            return TRUE;  // the system focuses the first tab stop, OK
        case WM_DESTROY:
            ReleaseProductPicture(dialog);
            return FALSE;
        case WM_HSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lParam);
            int32_t thumb = 0;
            if (ScrollSettingsBar(GetDlgCtrlID(bar), LOWORD(wParam), HIWORD(wParam), &thumb)) {
                SetScrollPos(bar, SB_CTL, thumb, TRUE);
            }
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case QV_IDC_BACKGROUND_LIST:
                    EnableFolderButton(dialog, SelectBackground(CurrentBackgroundSelection(dialog)));
                    return TRUE;
                case QV_IDC_FOLDER_BUTTON:
                    BrowseForFolder(dialog);
                    return TRUE;
                case QV_IDC_OK:
                    ConfirmSettings(CurrentBackgroundSelection(dialog));
                    EndDialog(dialog, 1);
                    return TRUE;
                case QV_IDC_CANCEL:
                    EndDialog(dialog, 1);
                    return TRUE;
                case QV_IDC_HELP:
                    ShellExecuteA(nullptr, "open", kReadmePath, nullptr, nullptr, SW_HIDE);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

void RunSettingsDialog(void* parentWindow, void* instance) {
    DialogBoxParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(kDialogTemplateId),
                    static_cast<HWND>(parentWindow), SettingsDialogProc, 0);
}

}  // namespace qv
