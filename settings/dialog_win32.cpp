#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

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
            return TRUE;  // the system focuses the first tab stop, OK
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
