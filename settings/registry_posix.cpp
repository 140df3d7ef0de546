// The current user's registry hive on Linux: one text file in the user's configuration folder,
// $XDG_CONFIG_HOME/quorvain/registry.reg (~/.config when the variable is unset), written in the format of a
// registry editor export so a person can carry settings between the two systems:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Plinthwork\Quorvain]
//   "NumRabbits"=dword:0000001e
//   "BGPath"="/home/me/Pictures/"
//
// The file is everything the person has, so it is handled with care: every line we do not change is written
// back byte for byte, a save replaces the file in one rename, and a file we cannot make sense of is kept beside
// the new one rather than written over.

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/borrow_posix.h"
#include "settings/hive_posix.h"
#include "settings/registry.h"

namespace qv {

using namespace hive;

namespace {

SettingsKeyState g_key;
bool g_readingForRun = false;  // the last OpenSettingsKey, found or not, reads the settings of a run

// A host may give a run its own settings (contract/host_functions.h): they stand in for what a read of the
// settings key would find, and the stored file is left as it is.
enum class RunValue { kStored, kGiven, kDefault };

RunValue AskHostForRunValue(const char* valueName, char* text /* kResultCapacity bytes */) {
    const auto runSetting = BorrowFromHost<HostFunctionType::QuorvainRunSetting>("QuorvainRunSetting");
    if (!runSetting || valueName == nullptr) return RunValue::kStored;
    text[0] = '\0';
    const int answer = runSetting(valueName, text, static_cast<uint32_t>(kResultCapacity));
    text[kResultCapacity - 1] = '\0';
    if (answer == 1) return RunValue::kGiven;
    return answer == 2 ? RunValue::kDefault : RunValue::kStored;
}

// Decimal digits that fit in 32 bits; anything else gives nothing.
bool ParseDecimal(const char* text, uint32_t* value) {
    uint64_t v = 0;
    if (*text == '\0') return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool OpenSettingsKey(const char* name) {
    CloseSettingsKey();
    g_readingForRun = true;
    SettingsKeyState key;
    if (!SettingsKeyPath(name, &key.keyPath) || !HivePath(&key.hivePath)) return false;
    if (LoadHive(key.hivePath, &key.hive) != HiveFileState::Parsed) return false;
    if (!KeyExists(key.hive, key.keyPath)) return false;
    key.open = true;
    g_key = std::move(key);
    return true;
}

bool CreateSettingsKey(const char* name) {
    CloseSettingsKey();
    SettingsKeyState key;
    std::string folder;
    if (!SettingsKeyPath(name, &key.keyPath) || !HiveFolder(&folder) || !MakeFolders(folder)) return false;
    key.hivePath = folder + "/" + kHiveFileName;
    if (!FindSavePath(key.hivePath, &key.savePath)) return false;
    const HiveFileState state = LoadHive(key.savePath, &key.hive);
    if (state != HiveFileState::Parsed) {
        key.hive = FreshHive();
        key.keepAside = (state == HiveFileState::Unreadable);
        key.changed = true;
    }
    const size_t before = key.hive.lines.size();
    EnsureKeyLine(&key.hive, key.keyPath);
    if (key.hive.lines.size() != before) key.changed = true;
    key.open = true;
    key.writable = true;
    g_key = std::move(key);
    return true;
}

uint32_t ReadSettingDword(const char* valueName, uint32_t defaultValue) {
    if (g_readingForRun) {
        char given[kResultCapacity];
        uint32_t value = 0;
        switch (AskHostForRunValue(valueName, given)) {
            case RunValue::kGiven: return ParseDecimal(given, &value) ? value : defaultValue;
            case RunValue::kDefault: return defaultValue;
            case RunValue::kStored: break;
        }
    }
    if (!g_key.open || valueName == nullptr) return defaultValue;
    const int at = FindValue(g_key.hive, g_key.keyPath, valueName);
    uint32_t value = 0;
    if (at < 0 || !DecodeDword(ValueData(Raw(g_key.hive, g_key.hive.lines[at])), &value)) return defaultValue;
    return value;
}

void ReadSettingString(const char* valueName, const char* defaultText, char* result) {
    if (result == nullptr) return;
    const RunValue run = g_readingForRun ? AskHostForRunValue(valueName, result) : RunValue::kStored;
    if (run == RunValue::kGiven) return;
    std::string text;
    if (run == RunValue::kStored && g_key.open && valueName != nullptr &&
        ReadText(g_key.hive, g_key.keyPath, valueName, kSettingStringOffer, &text)) {
        std::memcpy(result, text.c_str(), text.size() + 1);
        return;
    }
    const size_t length = (defaultText != nullptr) ? strnlen(defaultText, kResultCapacity - 1) : 0;
    if (length > 0) std::memcpy(result, defaultText, length);
    result[length] = '\0';
}

void WriteSettingDword(const char* valueName, uint32_t value) {
    if (!g_key.open || !g_key.writable || valueName == nullptr) return;
    char data[16];
    std::snprintf(data, sizeof(data), "dword:%08x", static_cast<unsigned>(value));
    SetValue(&g_key.hive, g_key.keyPath, valueName, data);
    g_key.changed = true;
}

void WriteSettingString(const char* valueName, const char* text) {
    if (!g_key.open || !g_key.writable || valueName == nullptr || text == nullptr) return;
    // A line break cannot be written inside a quoted text without breaking the file for every later read, so
    // such a text is not stored and the value keeps what it held.
    if (std::strpbrk(text, "\r\n") != nullptr) return;
    SetValue(&g_key.hive, g_key.keyPath, valueName, Quote(text));
    g_key.changed = true;
}

void CloseSettingsKey() {
    if (g_key.open && g_key.writable && g_key.changed) CommitHive(g_key);
    g_key = SettingsKeyState();
    g_readingForRun = false;
}

bool ReadUserRegistryString(const char* keyPath, const char* valueName, char* buffer, uint32_t offered) {
    if (keyPath == nullptr || valueName == nullptr || buffer == nullptr || offered == 0) return false;
    std::string path;
    Hive hive;
    if (!HivePath(&path) || LoadHive(path, &hive) != HiveFileState::Parsed) return false;
    const std::string fullPath = std::string(kUserHiveRoot) + keyPath;
    std::string text;
    if (!KeyExists(hive, fullPath) || !ReadText(hive, fullPath, valueName, offered, &text)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace qv
