#include <windows.h>

#include <cstdio>
#include <cstring>

#include "settings/registry.h"

namespace qv {
namespace {

constexpr char kSettingsKeyFormat[] = "Software\\Plinthwork\\%s";
constexpr DWORD kKeyNameCapacity = 260;      // the settings key's name as formatted
constexpr DWORD kSettingStringCapacity = 260;  // a settings text read: 259 bytes offered, one for the terminator

// The one key handle of the settings module: open only inside one load or one save.
HKEY g_settingsKey = nullptr;

// A name too long for the key buffer would open some other, truncated key; it opens nothing instead.
bool FormatKeyName(const char* name, char* keyName) {
    if (name == nullptr) return false;
    const int length = std::snprintf(keyName, kKeyNameCapacity, kSettingsKeyFormat, name);
    return length > 0 && static_cast<DWORD>(length) < kKeyNameCapacity;
}

void CopyText(const char* text, char* result) {
    const size_t length = text != nullptr ? strnlen(text, kSettingStringCapacity - 1) : 0;
    if (length > 0) std::memcpy(result, text, length);
    result[length] = '\0';
}

}  // namespace

bool OpenSettingsKey(const char* name) {
    CloseSettingsKey();
    char keyName[kKeyNameCapacity];
    if (!FormatKeyName(name, keyName)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    g_settingsKey = key;
    return true;
}

bool CreateSettingsKey(const char* name) {
    CloseSettingsKey();
    char keyName[kKeyNameCapacity];
    if (!FormatKeyName(name, keyName)) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    g_settingsKey = key;
    return true;
}

uint32_t ReadSettingDword(const char* valueName, uint32_t defaultValue) {
    if (g_settingsKey == nullptr) return defaultValue;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExA(g_settingsKey, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return defaultValue;
    // Fewer than four bytes are not a number we stored; taking them would leave the rest of it undefined.
    if (size != sizeof(value)) return defaultValue;
    return value;
}

void ReadSettingString(const char* valueName, const char* defaultText, char* result) {
    if (result == nullptr) return;
    char text[kSettingStringCapacity];
    DWORD size = kSettingStringCapacity - 1;
    if (g_settingsKey != nullptr &&
        RegQueryValueExA(g_settingsKey, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
            ERROR_SUCCESS &&
        size < kSettingStringCapacity) {
        // A stored text need not carry its terminator; it ends where the bytes read end.
        text[size] = '\0';
        CopyText(text, result);
        return;
    }
    CopyText(defaultText, result);
}

void WriteSettingDword(const char* valueName, uint32_t value) {
    if (g_settingsKey == nullptr) return;
    const DWORD data = value;
    RegSetValueExA(g_settingsKey, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

void WriteSettingString(const char* valueName, const char* text) {
    if (g_settingsKey == nullptr || text == nullptr) return;
    const DWORD size = static_cast<DWORD>(std::strlen(text) + 1);
    RegSetValueExA(g_settingsKey, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
}

void CloseSettingsKey() {
    if (g_settingsKey != nullptr) RegCloseKey(g_settingsKey);
    g_settingsKey = nullptr;
}

bool ReadUserRegistryString(const char* keyPath, const char* valueName, char* buffer, uint32_t offered) {
    if (keyPath == nullptr || buffer == nullptr || offered == 0) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = offered;
    const LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || size > offered) return false;
    // The text ends where the bytes read end. A value stored without its terminator may fill every offered byte:
    // the buffer holds one byte more for that terminator, so such a text still reads whole.
    buffer[size] = '\0';
    return true;
}

}  // namespace qv
