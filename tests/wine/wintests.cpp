// The Windows half of the module's platform layer, checked against the real system calls (under wine): the
// settings key in the registry, the wildcard folder search and the current folder, the host window's moves, the
// failure report and its quit request, the seeding clock, and the resources compiled into the module.
//
//   quorvain_wintests                 runs every case; one line per case, then 'N passed, N failed'
//   quorvain_wintests load            LoadSettings from the registry as it is, then prints the record
//   quorvain_wintests save N F S T P  SaveSettings of NumRabbits N, NumFootprints F, RabbitSize S, BGType T and
//                                     BGPath P; prints every registry write in the order it was made
//
// The last two let a test script put values in with the system's own registry tool and read the saved ones back
// with it.

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module/driver.h"
#include "module/module_state.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "resources/resource.h"
#include "settings/folder.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "tests/wine/boxes.h"
#include "tests/wine/check.h"
#include "contract/host_functions.h"

namespace {

const char kSettingsKey[] = "Software\\Plinthwork\\Quorvain";
const char kScratchFolder[] = "C:\\quorvain-tests\\";

// ---- what the module asks of its host ------------------------------------------------------------------------

bool g_fixedClock = false;
DWORD g_fixedClockValue = 0;

}  // namespace

// The module looks for this clock in its host's program file when it seeds its random generator.
extern "C" __declspec(dllexport) uint32_t QuorvainSeedClock() {
    return g_fixedClock ? g_fixedClockValue : timeGetTime();
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainSeedClock);

namespace {

// ---- registry helpers ----------------------------------------------------------------------------------------

void DeleteSettingsKey() { RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey); }

bool SettingsKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// One raw value as a test puts it in: any type, any bytes, any length.
struct RawValue {
    const char* name;     // value name
    DWORD type;           // REG_DWORD, REG_SZ, REG_BINARY, ...
    std::string bytes;    // the data exactly as stored
};

RawValue Dword(const char* name, uint32_t v) {
    return {name, REG_DWORD, std::string(reinterpret_cast<const char*>(&v), sizeof v)};
}
RawValue Text(const char* name, const std::string& text) {  // with its terminator, as the system stores texts
    return {name, REG_SZ, text + std::string(1, '\0')};
}

void WriteSettingsKey(const std::vector<RawValue>& values) {
    DeleteSettingsKey();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const RawValue& v : values) {
        RegSetValueExA(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                       static_cast<DWORD>(v.bytes.size()));
    }
    RegCloseKey(key);
}

std::string CurrentFolder() {
    char buffer[MAX_PATH * 2] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

// ---- scratch files -------------------------------------------------------------------------------------------

void MakeFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "x", 1, &written, nullptr);
        CloseHandle(file);
    }
}

// A folder under the scratch folder holding the named files (a name ending in '\' is made a folder).
std::string MakeFolder(const char* name, std::initializer_list<const char*> entries) {
    CreateDirectoryA(kScratchFolder, nullptr);
    const std::string folder = std::string(kScratchFolder) + name + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* entry : entries) {
        const std::string path = folder + entry;
        if (!path.empty() && path.back() == '\\') {
            CreateDirectoryA(path.c_str(), nullptr);
        } else {
            MakeFile(path);
        }
    }
    return folder;
}

// ---- settings: loading -----------------------------------------------------------------------------------------

struct LoadCase {
    const char* name;                 // what the case shows
    std::vector<RawValue> stored;     // the key's values; empty with noKey
    bool noKey;                       // no settings key at all
    int32_t numRabbits;               // expected record after LoadSettings
    int32_t numFootprints;
    int32_t rabbitSize;
    float rabbitScale;
    int32_t bgType;
    std::string bgPath;
};

void CheckLoad(const LoadCase& c) {
    if (c.noKey) {
        DeleteSettingsKey();
    } else {
        WriteSettingsKey(c.stored);
    }
    const std::string folderBefore = CurrentFolder();
    qv::g_settings = qv::Settings();
    qv::LoadSettings();
    const qv::Settings& s = qv::g_settings;
    QV_CHECK_MSG(s.NumRabbits == c.numRabbits, "%s: NumRabbits %d, expected %d", c.name, s.NumRabbits, c.numRabbits);
    QV_CHECK_MSG(s.NumFootprints == c.numFootprints, "%s: NumFootprints %d, expected %d", c.name, s.NumFootprints,
                 c.numFootprints);
    QV_CHECK_MSG(s.RabbitSize == c.rabbitSize, "%s: RabbitSize %d, expected %d", c.name, s.RabbitSize, c.rabbitSize);
    QV_CHECK_MSG(s.RabbitScale == c.rabbitScale, "%s: RabbitScale %.9g, expected %.9g", c.name, s.RabbitScale,
                 c.rabbitScale);
    QV_CHECK_MSG(s.BGType == c.bgType, "%s: BGType %d, expected %d", c.name, s.BGType, c.bgType);
    QV_CHECK_MSG(c.bgPath == s.BGPath, "%s: BGPath \"%s\", expected \"%s\"", c.name, s.BGPath, c.bgPath.c_str());
    // Only a random-picture setting looks at its folder; these cases store none.
    QV_CHECK_MSG(CurrentFolder() == folderBefore, "%s: the current folder moved to %s", c.name,
                 CurrentFolder().c_str());
    if (c.noKey) QV_CHECK_MSG(!SettingsKeyExists(), "%s: loading created the settings key", c.name);
    SetCurrentDirectoryA(folderBefore.c_str());
}

void LoadDefaultsWithoutKey() {
    CheckLoad({"no key", {}, true, 30, 2000, 100, 1.0f, 0, "C:\\WINDOWS\\Web\\Wallpaper\\"});
}

void LoadStoredValues() {
    const std::string longText(300, 'a');
    const std::string unterminated = "D:\\Unterminated\\";
    const LoadCase cases[] = {
        {"all five", {Dword("NumRabbits", 12), Dword("NumFootprints", 345), Dword("RabbitSize", 150),
                      Dword("BGType", 1), Text("BGPath", "D:\\Pics\\")},
         false, 12, 345, 150, 1.5f, 1, "D:\\Pics\\"},
        {"no closing backslash", {Text("BGPath", "D:\\Pics")}, false, 30, 2000, 100, 1.0f, 0, "D:\\Pics\\"},
        {"empty path", {Text("BGPath", "")}, false, 30, 2000, 100, 1.0f, 0, "\\"},
        {"size 0", {Dword("RabbitSize", 0)}, false, 30, 2000, 0, 0.0f, 0, "C:\\WINDOWS\\Web\\Wallpaper\\"},
        {"size 37", {Dword("RabbitSize", 37)}, false, 30, 2000, 37, static_cast<float>(37 * 0.01), 0,
         "C:\\WINDOWS\\Web\\Wallpaper\\"},
        {"no clamping", {Dword("NumRabbits", 500), Dword("NumFootprints", 0xFFFFFFFFu), Dword("BGType", 7)},
         false, 500, -1, 100, 1.0f, 7, "C:\\WINDOWS\\Web\\Wallpaper\\"},
        {"path without terminator", {{"BGPath", REG_SZ, unterminated}}, false, 30, 2000, 100, 1.0f, 0, unterminated},
        {"path of 300 bytes", {Text("BGPath", longText)}, false, 30, 2000, 100, 1.0f, 0,
         "C:\\WINDOWS\\Web\\Wallpaper\\"},
        {"number of 8 bytes", {{"NumRabbits", REG_BINARY, std::string("\x05\0\0\0\0\0\0\0", 8)}}, false, 30, 2000,
         100, 1.0f, 0, "C:\\WINDOWS\\Web\\Wallpaper\\"},
        {"number of 2 bytes", {{"NumRabbits", REG_BINARY, std::string("\x05\0", 2)}}, false, 30, 2000, 100, 1.0f, 0,
         "C:\\WINDOWS\\Web\\Wallpaper\\"},
        {"number stored as binary", {{"NumRabbits", REG_BINARY, std::string("\x2a\0\0\0", 4)}}, false, 42, 2000, 100,
         1.0f, 0, "C:\\WINDOWS\\Web\\Wallpaper\\"},
    };
    for (const LoadCase& c : cases) CheckLoad(c);
}

void LoadChecksThePictureFolder() {
    const std::string pngs = MakeFolder("pngs", {"one.png", "two.png"});
    const std::string texts = MakeFolder("texts", {"notes.txt", "one.tif"});
    const std::string gifs = MakeFolder("gifs", {"one.GIF", "notes.txt"});
    const std::string bmps = MakeFolder("bmps", {"one.bmp"});
    const std::string missing = std::string(kScratchFolder) + "no such folder\\";
    const std::string start = CurrentFolder();

    struct FolderCase {
        const char* name;
        std::string folder;     // BGPath stored with BGType 2
        int32_t bgType;         // expected BGType
        std::string bgPath;     // expected BGPath
        std::string current;    // expected current folder afterwards: where it was
    };
    const std::string startNoSlash = start.size() > 3 && start.back() == '\\' ? start.substr(0, start.size() - 1)
                                                                               : start;
    const FolderCase cases[] = {
        {"only png pictures", pngs, 2, pngs, startNoSlash},
        {"no picture of a kind shown", texts, 1, texts, startNoSlash},
        {"a gif picture", gifs, 2, gifs, startNoSlash},
        {"a bmp picture", bmps, 2, bmps, startNoSlash},
        {"folder not there", missing, 1, startNoSlash, startNoSlash},
    };
    for (const FolderCase& c : cases) {
        SetCurrentDirectoryA(start.c_str());
        WriteSettingsKey({Dword("BGType", 2), Text("BGPath", c.folder)});
        qv::g_settings = qv::Settings();
        qv::LoadSettings();
        QV_CHECK_MSG(qv::g_settings.BGType == c.bgType, "%s: BGType %d, expected %d", c.name, qv::g_settings.BGType,
                     c.bgType);
        QV_CHECK_MSG(c.bgPath == qv::g_settings.BGPath, "%s: BGPath \"%s\", expected \"%s\"", c.name,
                     qv::g_settings.BGPath, c.bgPath.c_str());
        QV_CHECK_MSG(_stricmp(CurrentFolder().c_str(), c.current.c_str()) == 0,
                     "%s: current folder \"%s\", expected \"%s\"", c.name, CurrentFolder().c_str(),
                     c.current.c_str());
    }
    SetCurrentDirectoryA(start.c_str());
}

// ---- settings: saving ----------------------------------------------------------------------------------------

// Every RegSetValueExA the program makes passes through its import table; the tests put a recorder in the entry.
struct RegistryWrite {
    std::string name;  // value name
    DWORD type;        // registry type
    std::string data;  // the bytes written
};
std::vector<RegistryWrite> g_writes;
using SetValueFn = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
SetValueFn g_realSetValue = nullptr;

LONG WINAPI RecordSetValue(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    g_writes.push_back({name ? name : "", type, std::string(reinterpret_cast<const char*>(data), size)});
    return g_realSetValue(key, name, reserved, type, data, size);
}

bool PatchImport(const char* dllName, const char* functionName, void* replacement, void** original) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dllName) != 0) continue;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return false;
            *original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

bool RecordRegistryWrites() {
    if (g_realSetValue) return true;
    void* original = nullptr;
    if (!PatchImport("advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(&RecordSetValue), &original))
        return false;
    g_realSetValue = reinterpret_cast<SetValueFn>(original);
    return true;
}

std::string DwordBytes(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

void SaveWritesFiveValuesInOrder() {
    QV_CHECK(RecordRegistryWrites());
    DeleteSettingsKey();
    qv::g_settings = qv::Settings();
    qv::g_settings.NumFootprints = 4321;
    qv::g_settings.NumRabbits = 44;
    qv::g_settings.RabbitSize = 55;
    qv::g_settings.RabbitScale = 9.0f;  // not stored, and not what RabbitSize says
    qv::g_settings.BGType = 2;
    std::strcpy(qv::g_settings.BGPath, "E:\\Some Pictures\\");
    g_writes.clear();
    qv::SaveSettings();

    const RegistryWrite expected[] = {
        {"RabbitSize", REG_DWORD, DwordBytes(55)},
        {"NumRabbits", REG_DWORD, DwordBytes(44)},
        {"NumFootprints", REG_DWORD, DwordBytes(4321)},
        {"BGType", REG_DWORD, DwordBytes(2)},
        {"BGPath", REG_SZ, std::string("E:\\Some Pictures\\") + std::string(1, '\0')},
    };
    QV_CHECK_MSG(g_writes.size() == 5, "%u registry writes, expected 5", static_cast<unsigned>(g_writes.size()));
    for (size_t i = 0; i < g_writes.size() && i < 5; ++i) {
        QV_CHECK_MSG(g_writes[i].name == expected[i].name, "write %u is %s, expected %s", static_cast<unsigned>(i),
                     g_writes[i].name.c_str(), expected[i].name.c_str());
        QV_CHECK_MSG(g_writes[i].type == expected[i].type, "write %u (%s) has type %lu", static_cast<unsigned>(i),
                     g_writes[i].name.c_str(), g_writes[i].type);
        QV_CHECK_MSG(g_writes[i].data == expected[i].data, "write %u (%s) has %u bytes of other data",
                     static_cast<unsigned>(i), g_writes[i].name.c_str(), static_cast<unsigned>(g_writes[i].data.size()));
    }
    QV_CHECK(SettingsKeyExists());

    // What was saved loads back, with the scale following the size again.
    qv::g_settings = qv::Settings();
    SetCurrentDirectoryA("C:\\");
    qv::LoadSettings();
    QV_CHECK(qv::g_settings.NumRabbits == 44 && qv::g_settings.NumFootprints == 4321 &&
             qv::g_settings.RabbitSize == 55 && qv::g_settings.RabbitScale == 0.55f);
    // BGType 2 with a folder that is not there falls back to the wallpaper and the current folder.
    QV_CHECK_MSG(qv::g_settings.BGType == 1 && std::strcmp(qv::g_settings.BGPath, "C:\\") == 0,
                 "BGType %d BGPath \"%s\"", qv::g_settings.BGType, qv::g_settings.BGPath);
}

void KeyHandleIsClosedAfterLoadAndSave() {
    // A write between loads must not land anywhere: the module-wide handle is closed after each.
    WriteSettingsKey({Dword("NumRabbits", 11)});
    qv::LoadSettings();
    qv::WriteSettingDword("NumRabbits", 99);
    QV_CHECK(qv::ReadSettingDword("NumRabbits", 1234) == 1234);
    qv::g_settings.NumRabbits = 12;
    qv::SaveSettings();
    qv::WriteSettingDword("NumRabbits", 99);
    qv::LoadSettings();
    QV_CHECK_MSG(qv::g_settings.NumRabbits == 12, "NumRabbits %d", qv::g_settings.NumRabbits);
}

// ---- other values of the user's hive ---------------------------------------------------------------------------

void ReadsOtherUserValues() {
    const char key[] = "Software\\Plinthwork\\QuorvainTestDesktop";
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    HKEY handle = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    const char wallpaper[] = "C:\\pictures\\beach.bmp";
    RegSetValueExA(handle, "Wallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(wallpaper), sizeof wallpaper);
    RegSetValueExA(handle, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 6);
    // wine's registry gives every REG_SZ a terminator; bytes without one are stored under a type it leaves alone,
    // which the read does not look at.
    RegSetValueExA(handle, "Raw", 0, REG_BINARY, reinterpret_cast<const BYTE*>("abcdef"), 6);
    RegCloseKey(handle);

    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    QV_CHECK(qv::ReadUserRegistryString(key, "Wallpaper", buffer, 31));
    QV_CHECK(std::strcmp(buffer, wallpaper) == 0);
    // A text without its terminator ends after the bytes read.
    std::memset(buffer, '#', sizeof buffer);
    QV_CHECK(qv::ReadUserRegistryString(key, "Bare", buffer, 31) && std::strcmp(buffer, "abcdef") == 0);
    // A text without its terminator may fill every offered byte: the terminator goes into the one byte the buffer
    // holds beyond them, and nothing is written further.
    std::memset(buffer, '#', sizeof buffer);
    QV_CHECK(qv::ReadUserRegistryString(key, "Raw", buffer, 6) && std::strcmp(buffer, "abcdef") == 0);
    QV_CHECK(buffer[7] == '#');
    std::memset(buffer, '#', sizeof buffer);
    QV_CHECK(!qv::ReadUserRegistryString(key, "Raw", buffer, 5));
    QV_CHECK(!qv::ReadUserRegistryString(key, "Wallpaper", buffer, 10));
    QV_CHECK(!qv::ReadUserRegistryString(key, "Missing", buffer, 31));
    QV_CHECK(!qv::ReadUserRegistryString("Software\\Plinthwork\\NoSuchKey", "Wallpaper", buffer, 31));
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

// ---- folders ---------------------------------------------------------------------------------------------------

void FolderSearchCountsWhatTheSystemFinds() {
    const std::string folder =
        MakeFolder("mixed", {"a.jpg", "b.JPG", "c.jpeg", "d.gif", "e.bmp", "f.jpg.txt", "album.jpg\\"});
    struct CountCase {
        const char* pattern;
        int32_t count;
    };
    // Files and folders alike, letters compared without case.
    const CountCase cases[] = {{"*.jpg", 3}, {"*.gif", 1}, {"*.bmp", 1}, {"*.png", 0}, {"?.jpg", 2}};
    for (const CountCase& c : cases) {
        const int32_t n = qv::CountFolderMatches(folder.c_str(), c.pattern);
        QV_CHECK_MSG(n == c.count, "%s: %d entries, expected %d", c.pattern, n, c.count);
    }
    QV_CHECK(qv::CountFolderMatches((std::string(kScratchFolder) + "absent\\").c_str(), "*.jpg") == 0);

    // The joined search path may take 259 characters; one more and nothing is searched. The folder is named at
    // length by steps that lead back to it.
    for (const size_t total : {size_t(259), size_t(260)}) {
        std::string padded = folder;
        size_t pad = total - folder.size() - std::strlen("*.jpg");
        if (pad % 2 == 1) {
            padded += "..\\mixed\\";
            pad -= 9;
        }
        for (; pad > 0; pad -= 2) padded += ".\\";
        const int32_t n = qv::CountFolderMatches(padded.c_str(), "*.jpg");
        QV_CHECK_MSG(n == (total == 259 ? 3 : 0), "search path of %u characters: %d entries",
                     static_cast<unsigned>(padded.size() + 5), n);
    }

    // Every entry can be reached by its number, each once; past the end there is nothing.
    std::vector<std::string> names;
    char name[qv::kPathCapacity];
    for (int32_t n = 0; n < 3; ++n) {
        QV_CHECK_MSG(qv::FindNthMatch(folder.c_str(), "*.jpg", n, name), "entry %d not found", n);
        names.push_back(name);
    }
    QV_CHECK(names.size() == 3 && names[0] != names[1] && names[1] != names[2] && names[0] != names[2]);
    QV_CHECK(!qv::FindNthMatch(folder.c_str(), "*.jpg", 3, name));
    QV_CHECK(!qv::FindNthMatch(folder.c_str(), "*.jpg", -1, name));

    // An empty folder names the current one.
    const std::string start = CurrentFolder();
    SetCurrentDirectoryA(folder.c_str());
    QV_CHECK(qv::CountFolderMatches("", "*.gif") == 1);
    SetCurrentDirectoryA(start.c_str());
}

void CurrentFolderHasNoClosingBackslash() {
    const std::string start = CurrentFolder();
    const std::string folder = MakeFolder("current", {});
    char buffer[qv::kPathCapacity];
    QV_CHECK(qv::CanEnterFolder(folder.c_str()) && qv::CanEnterFolder("C:\\"));
    QV_CHECK(!qv::CanEnterFolder("C:\\quorvain-tests\\no such folder\\") && !qv::CanEnterFolder(""));
    QV_CHECK_MSG(CurrentFolder() == start, "asking entered \"%s\"", CurrentFolder().c_str());
    SetCurrentDirectoryA(folder.c_str());
    QV_CHECK(qv::GetCurrentFolder(buffer));
    QV_CHECK_MSG(_stricmp(buffer, (folder.substr(0, folder.size() - 1)).c_str()) == 0, "current folder \"%s\"", buffer);
    SetCurrentDirectoryA("C:\\");
    QV_CHECK(qv::GetCurrentFolder(buffer) && std::strcmp(buffer, "C:\\") == 0);
    QV_CHECK(qv::kFolderSeparator == '\\');
    QV_CHECK(std::strcmp(qv::kDefaultBGPath, "C:\\WINDOWS\\Web\\Wallpaper\\") == 0);
    SetCurrentDirectoryA(start.c_str());
}

// ---- the host contract -----------------------------------------------------------------------------------------

struct SeenBox {
    std::string caption;  // title bar text
    std::string text;     // the message
    int buttons = 0;      // visible push buttons
    bool owned = false;   // the box has an owner window
};
std::vector<SeenBox> g_boxes;
HHOOK g_hook = nullptr;

// Reads every message box this thread opens and presses its OK, so no case waits for a person.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (HWND box = qv::check::ActivatedDialogBox(code, wParam)) {
        SeenBox seen;
        char text[512] = {};
        GetWindowTextA(box, text, sizeof text);
        seen.caption = text;
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        seen.text = text;
        int firstButton = 0;
        seen.buttons = qv::check::VisibleButtons(box, &firstButton);
        seen.owned = GetWindow(box, GW_OWNER) != nullptr;
        g_boxes.push_back(seen);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

void ReportErrorShowsABoxThenAsksToQuit() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_boxes.clear();
    g_hook = SetWindowsHookExA(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
    QV_CHECK(g_hook != nullptr);
    qv::ReportError("Unable to allocate memory!");
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    QV_CHECK_MSG(g_boxes.size() == 1, "%u boxes", static_cast<unsigned>(g_boxes.size()));
    if (!g_boxes.empty()) {
        QV_CHECK_MSG(g_boxes[0].caption == "Error!", "caption \"%s\"", g_boxes[0].caption.c_str());
        QV_CHECK_MSG(g_boxes[0].text == "Unable to allocate memory!", "text \"%s\"", g_boxes[0].text.c_str());
        QV_CHECK_MSG(g_boxes[0].buttons == 1, "%d buttons", g_boxes[0].buttons);
        QV_CHECK(!g_boxes[0].owned);
    }
    // The quit request waits in this thread's queue for the host's loop.
    QV_CHECK(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.message == WM_QUIT &&
             message.wParam == 0);
}

HWND MakeHostWindow(int x, int y, int width, int height) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QuorvainTestHost";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "QuorvainTestHost", "host", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

void HostWindowMovesAwayAndBackToWhereItWas() {
    struct MoveCase {
        int x, y, width, height;  // where the window starts
    };
    // The screensaver host's window at the origin; one elsewhere; one over a virtual screen that starts left of the
    // main monitor, which must come back to its negative corner rather than to the origin.
    const MoveCase cases[] = {{0, 0, 200, 150}, {30, 40, 120, 90}, {-300, 0, 500, 120}};
    for (const MoveCase& c : cases) {
        HWND window = MakeHostWindow(c.x, c.y, c.width, c.height);
        QV_CHECK(window != nullptr);
        qv::g_engineInfo.hostWindow = window;
        qv::MoveHostWindow(qv::g_engineInfo.hostWindow, false);
        RECT r = WindowRect(window);
        QV_CHECK_MSG(r.left == c.x + c.width && r.top == c.y + c.height, "away: at %ld,%ld from %d,%d", r.left, r.top,
                     c.x, c.y);
        QV_CHECK(r.right - r.left == c.width && r.bottom - r.top == c.height);
        qv::MoveHostWindow(qv::g_engineInfo.hostWindow, true);
        r = WindowRect(window);
        QV_CHECK_MSG(r.left == c.x && r.top == c.y, "back: at %ld,%ld, expected %d,%d", r.left, r.top, c.x, c.y);
        QV_CHECK(r.right - r.left == c.width && r.bottom - r.top == c.height);
        DestroyWindow(window);
    }

    // A child window (a preview inside another program's window) moves in its parent's client coordinates and
    // comes back to its place there.
    HWND parent = MakeHostWindow(50, 60, 200, 150);
    HWND child = CreateWindowExA(0, "QuorvainTestHost", "preview", WS_CHILD | WS_VISIBLE, 10, 20, 80, 60, parent,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    QV_CHECK(child != nullptr);
    qv::g_engineInfo.hostWindow = child;
    qv::MoveHostWindow(qv::g_engineInfo.hostWindow, false);
    RECT r = WindowRect(child);
    QV_CHECK_MSG(r.left == 50 + 90 && r.top == 60 + 80, "child away: at %ld,%ld on the screen", r.left, r.top);
    qv::MoveHostWindow(qv::g_engineInfo.hostWindow, true);
    r = WindowRect(child);
    QV_CHECK_MSG(r.left == 50 + 10 && r.top == 60 + 20, "child back: at %ld,%ld on the screen", r.left, r.top);
    DestroyWindow(parent);

    // Without a window there is nothing to move, and nothing goes wrong.
    qv::g_engineInfo.hostWindow = nullptr;
    qv::MoveHostWindow(qv::g_engineInfo.hostWindow, true);
}

void ClockComesFromTheHostWhenItHasOne() {
    g_fixedClock = true;
    for (const DWORD value : {DWORD(12345), DWORD(0), DWORD(0xFFFFFFFFu)}) {
        g_fixedClockValue = value;
        QV_CHECK_MSG(qv::MillisecondClock() == value, "clock %u, the host's %lu", qv::MillisecondClock(), value);
    }
    g_fixedClock = false;
}

// ---- resources -------------------------------------------------------------------------------------------------

std::string ReadWholeFile(const std::string& path, bool* found) {
    std::string bytes;
    *found = false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    std::fclose(file);
    *found = true;
    return bytes;
}

// A Linux path as this program sees it: the root of the Linux file system is drive Z: under wine.
std::string WinePath(const char* linuxPath) {
    std::string path = std::string("Z:") + linuxPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string ModulePath() { return WinePath(QUORVAIN_MODULE_PATH); }

std::string SourceFolder() { return WinePath(QUORVAIN_SOURCE_DIR) + "\\"; }

void ModuleResourcesAreTheRepositoryFiles() {
    HMODULE module = LoadLibraryA(ModulePath().c_str());
    QV_CHECK_MSG(module != nullptr, "cannot load %s", ModulePath().c_str());
    if (!module) return;
    qv::SetResourceModule(module);
    struct ResourceCase {
        const char* type;
        int id;
        std::string file;   // under resources/
        size_t skip;        // bytes of the file the system keeps out of the resource (a bitmap's file header)
    };
    std::vector<ResourceCase> cases = {{"MS3DMODEL", 106, "rabbit.ms3d", 0},
                                       {"BITMAP", 105, "product.bmp", 14},
                                       {"BITMAP", 136, "pawprint.bmp", 14},
                                       {"BITMAP", 138, "glow.bmp", 14}};
    for (int i = 1; i <= 15; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "skins\\fur%02d.jpg", i);
        cases.push_back({"IPIC", 110 + i, file, 0});
    }
    for (const ResourceCase& c : cases) {
        bool onDisk = false;
        const std::string bytes = ReadWholeFile(SourceFolder() + "resources\\" + c.file, &onDisk);
        uint32_t size = 12345;
        const unsigned char* data = qv::LockModuleResource(c.id, c.type, &size);
        QV_CHECK_MSG(onDisk, "resources\\%s cannot be read", c.file.c_str());
        QV_CHECK_MSG(data != nullptr, "%s %d (%s) not found", c.type, c.id, c.file.c_str());
        if (!data) continue;
        QV_CHECK_MSG(size + c.skip == bytes.size() && std::memcmp(data, bytes.data() + c.skip, size) == 0,
                     "%s %d: %u bytes, the file has %u", c.type, c.id, size, static_cast<unsigned>(bytes.size()));
    }

    uint32_t size = 12345;
    QV_CHECK(qv::LockModuleResource(999, "IPIC", &size) == nullptr && size == 0);
    QV_CHECK(qv::LockModuleResource(106, "IPIC", &size) == nullptr && size == 0);
    QV_CHECK(qv::LockModuleResource(106, nullptr, &size) == nullptr && size == 0);
    qv::SetResourceModule(nullptr);
    FreeLibrary(module);
}

// ---- the command-line modes ------------------------------------------------------------------------------------

void PrintSettings() {
    const qv::Settings& s = qv::g_settings;
    std::printf("NumFootprints=%d\nNumRabbits=%d\nRabbitSize=%d\nRabbitScale=%.9g\nBGType=%d\nBGPath=%s\n",
                s.NumFootprints, s.NumRabbits, s.RabbitSize, static_cast<double>(s.RabbitScale), s.BGType, s.BGPath);
    std::printf("CurrentFolder=%s\n", CurrentFolder().c_str());
}

int SaveMode(int argc, char** argv) {
    if (argc != 7) return 2;
    if (!RecordRegistryWrites()) return 1;
    qv::g_settings.NumRabbits = static_cast<int32_t>(std::strtol(argv[2], nullptr, 0));
    qv::g_settings.NumFootprints = static_cast<int32_t>(std::strtol(argv[3], nullptr, 0));
    qv::g_settings.RabbitSize = static_cast<int32_t>(std::strtol(argv[4], nullptr, 0));
    qv::g_settings.BGType = static_cast<int32_t>(std::strtol(argv[5], nullptr, 0));
    std::snprintf(qv::g_settings.BGPath, sizeof qv::g_settings.BGPath, "%s", argv[6]);
    qv::SaveSettings();
    for (const RegistryWrite& w : g_writes) {
        std::printf("write %s type=%lu bytes=%u\n", w.name.c_str(), w.type, static_cast<unsigned>(w.data.size()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load") {
        qv::LoadSettings();
        PrintSettings();
        return 0;
    }
    if (mode == "save") return SaveMode(argc, argv);
    if (!mode.empty()) {
        std::fprintf(stderr, "usage: quorvain_wintests [load | save N F S T PATH]\n");
        return 2;
    }

    using qv::check::RunCase;
    RunCase("settings load without a key gives the defaults and creates nothing", LoadDefaultsWithoutKey);
    RunCase("settings load takes stored values as they are", LoadStoredValues);
    RunCase("settings load checks a random-picture folder", LoadChecksThePictureFolder);
    RunCase("settings save writes five values, RabbitSize first and BGPath last", SaveWritesFiveValuesInOrder);
    RunCase("settings key is open only inside one load or save", KeyHandleIsClosedAfterLoadAndSave);
    RunCase("registry reads other values of the user's hive", ReadsOtherUserValues);
    RunCase("folder search counts what the system's search finds", FolderSearchCountsWhatTheSystemFinds);
    RunCase("current folder is named without a closing backslash", CurrentFolderHasNoClosingBackslash);
    RunCase("error report shows an Error! box, then asks the host to quit", ReportErrorShowsABoxThenAsksToQuit);
    RunCase("host window moves off the screen and back to where it was", HostWindowMovesAwayAndBackToWhereItWas);
    RunCase("seeding clock comes from the host when it exports one", ClockComesFromTheHostWhenItHasOne);
    RunCase("module resources are the repository's files", ModuleResourcesAreTheRepositoryFiles);
    DeleteSettingsKey();
    const qv::check::Run& run = qv::check::State();
    std::printf("wintests: %d passed, %d failed\n", run.passed, run.failed);
    return run.failed == 0 ? 0 : 1;
}
