; The installer of Quorvain Screensaver, quorvain-setup.exe, made by the 32-bit build with NSIS:
;   makensis -DSCR64_FILE=... -DSCR32_FILE=... -DMODULE_FILE=... -DREADME_FILE=... -DICON_FILE=...
;            -DPAGE_BITMAP_FILE=... -DOUT_FILE=... setup_win32.nsi
;
; One installer for every Windows: it carries both builds of quorvain.scr and puts the one the machine runs natively
; where Windows looks for screensavers, the system folder. On x86-64 Windows that is the x86-64 build, in the real
; System32: this 32-bit installer would otherwise be redirected to SysWOW64, so redirection is off while it copies.
; Elsewhere (32-bit Windows) it is the i686 build. quorvain.glim (the 32-bit module of the screensaver host) and
; readme.htm go to Program Files\Plinthwork\Quorvain, the folder the settings dialog's Help opens the read-me from.
; It offers to make Quorvain the current screensaver and registers an uninstaller under Add or Remove Programs. /S
; installs and uninstalls silently; a silent install leaves the current screensaver as it was. Uninstalling leaves
; the user's settings (HKCU\Software\Plinthwork\Quorvain) in place.

; The x86-64 build makes a 64-bit installer of the same script with its own files (TARGET amd64-unicode, no
; SCR32_FILE), so that machines without 32-bit programs can test the installer too.
!ifdef TARGET
Target ${TARGET}
!endif
Unicode true
SetCompressor /SOLID lzma
# The files keep no build-time dates inside the installer (they take the time they are installed), so that two
# builds of the same sources make the same installer.
SetDateSave off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Quorvain Screensaver"
!define VERSION "1.0.0.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvain"
!define DESKTOP_KEY "Control Panel\Desktop"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
; Fixed: the settings dialog's Help opens C:\Program Files\Plinthwork\Quorvain\readme.htm.
InstallDir "$PROGRAMFILES64\Plinthwork\Quorvain"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Plinthwork"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) Plinthwork"

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PAGE_BITMAP_FILE}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT}: your desktop becomes a floor, and rabbits move in.$\r$\n$\r$\nThe screensaver goes where Windows looks for screensavers, so that it appears in the Screen Saver settings. Its settings are opened from there too."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Make ${PRODUCT} my screensaver"
!define MUI_FINISHPAGE_RUN_FUNCTION MakeCurrentSaver
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\readme.htm"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the read-me"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
    SetOverwrite on
    ${If} ${IsNativeAMD64}
        ; An earlier installer put the i686 build in SysWOW64; left there it would show up a second time.
        Delete "$SYSDIR\quorvain.scr"
        ${DisableX64FSRedirection}
        SetOutPath "$SYSDIR"
        File "/oname=quorvain.scr" "${SCR64_FILE}"
        ${EnableX64FSRedirection}
!ifdef SCR32_FILE
    ${Else}
        SetOutPath "$SYSDIR"
        File "/oname=quorvain.scr" "${SCR32_FILE}"
!endif
    ${EndIf}
    SetOutPath "$INSTDIR"
    File "/oname=quorvain.glim" "${MODULE_FILE}"
    File "/oname=readme.htm" "${README_FILE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "1.0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Plinthwork"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$SYSDIR\quorvain.scr,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The finish page's check box: Windows runs the screensaver named by SCRNSAVE.EXE once it is switched on.
Function MakeCurrentSaver
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\quorvain.scr"
    WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
FunctionEnd

Section "Uninstall"
    ; A screensaver setting that names the file about to go would leave Windows starting nothing.
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${If} $0 == "$SYSDIR\quorvain.scr"
        DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
    ; Whichever build the installer put there: in the real System32, and on 64-bit Windows also in SysWOW64, where
    ; the i686 build goes on 64-bit Windows that is not x86-64 and where earlier installers put it. 32-bit Windows
    ; has no redirection to turn off, and both lines name its System32.
    ${DisableX64FSRedirection}
    Delete "$SYSDIR\quorvain.scr"
    ${EnableX64FSRedirection}
    Delete "$SYSDIR\quorvain.scr"
    Delete "$INSTDIR\quorvain.glim"
    Delete "$INSTDIR\readme.htm"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
