#pragma once
#include <cstdint>

// The current user's registry hive: the module's own settings key (one key handle, open only inside one load or
// save) and read-only access to other values of the hive.

namespace qv {

// Open and Create make the key the one open key (closing any before); Close forgets it, and what a Create
// opened is stored by then. Reads with no key open answer their defaults; writes with none opened by Create do
// nothing.
bool OpenSettingsKey(const char* name);    // Software\Plinthwork\<name>, for reading
bool CreateSettingsKey(const char* name);  // the same key, created if missing, for writing
// The value when its data is exactly 4 bytes (little-endian, whatever the stored type); the default otherwise.
uint32_t ReadSettingDword(const char* valueName, uint32_t defaultValue);
// Copies the value (at most 259 bytes of data, its terminator counted when stored with one) or, on any
// failure, the default into result (260 bytes); result is always terminated.
void ReadSettingString(const char* valueName, const char* defaultText, char* result);
void WriteSettingDword(const char* valueName, uint32_t value);
void WriteSettingString(const char* valueName, const char* text);
void CloseSettingsKey();

// Reads a string value of any key under the current user's hive into buffer (offered + 1 bytes), offering
// `offered` bytes; the text is terminated after the bytes read, so a text stored without its terminator may use
// all of them. False when the key or value cannot be read or does not fit.
bool ReadUserRegistryString(const char* keyPath, const char* valueName, char* buffer, uint32_t offered);

}  // namespace qv
