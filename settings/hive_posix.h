#pragma once
// The Linux hive behind settings/registry.h, in three steps: reading and understanding the file, changing it, and
// committing it back. Only the hive's own files include this.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
namespace hive {

inline constexpr char kHiveHeader[] = "Windows Registry Editor Version 5.00";
inline constexpr char kOldHiveHeader[] = "REGEDIT4";  // the older export format, read the same way
inline constexpr char kUserHiveRoot[] = "HKEY_CURRENT_USER\\";
inline constexpr char kSettingsKeyFormat[] = "Software\\Plinthwork\\%s";
inline constexpr char kHiveFolderName[] = "quorvain";
inline constexpr char kHiveFileName[] = "registry.reg";
inline constexpr char kAsideSuffix[] = ".unreadable-";
inline constexpr int kMaxAsideNumber = 1000;         // registry.reg.unreadable-1 … -1000
inline constexpr size_t kMaxHiveBytes = 4u << 20;    // a larger file is not a settings file we should parse
inline constexpr size_t kKeyPathCapacity = 260;      // the settings key's path, formatted as the registry would
inline constexpr size_t kSettingStringOffer = 259;   // bytes a settings text may take, its terminator included
inline constexpr size_t kResultCapacity = 260;       // the caller's buffer for a settings text

enum class LineKind : uint8_t {
    Header,  // the format line that opens the file
    Key,     // [key path]
    Value,   // "name"=data or @=data
    Other,   // blank lines, comments and anything we do not understand; kept as they are
};

// One logical line of the hive: the physical lines it spans (a hex value may go on over several lines that end
// in a backslash), as a span of bytes kept exactly as read, line endings included. A file may hold a great many
// lines, so a line is only a span; what a key or value line says is read from it when it is needed.
struct HiveLine {
    uint32_t begin = 0;               // offset of the first byte, in Hive::text or Hive::written
    uint32_t end = 0;                 // offset one past the last byte
    LineKind kind = LineKind::Other;  // what the line is
    bool written = false;             // the bytes are a line we wrote, in Hive::written
};

struct Hive {
    std::string text;              // the file as read
    std::string written;           // the lines we wrote, back to back
    std::vector<HiveLine> lines;   // the whole file, in order
    std::string newline = "\n";    // the line ending new lines get: that of the file's first line
};

enum class HiveFileState {
    Missing,     // no file, or an empty one: an empty hive
    Parsed,      // read and understood
    Unreadable,  // there, but not readable as a hive; reads find nothing and a save keeps it aside
};

// The one key handle of the settings module: open only inside one load or one save.
struct SettingsKeyState {
    bool open = false;            // a key is open
    bool writable = false;        // opened by CreateSettingsKey
    bool changed = false;         // the hive differs from the file and is written at close
    bool keepAside = false;       // the file was unreadable and is kept under another name before the save
    std::string hivePath;         // the hive file
    std::string savePath;         // the regular file a save replaces: the hive, or the file a link to it names
    std::string keyPath;          // HKEY_CURRENT_USER\Software\Plinthwork\<name>
    Hive hive;                    // the file as read, with our changes
};

// Reading and understanding the file (hive_read_posix.cpp).
char FoldCase(char c);
bool SameName(std::string_view a, std::string_view b);  // without regard to case, as the registry compares names
bool StartsWithFolded(std::string_view text, std::string_view prefix);
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);
std::string_view LineText(std::string_view raw);
bool EndsLine(std::string_view raw);
std::string_view Raw(const Hive& hive, const HiveLine& line);
bool ConfigFolder(std::string* folder);
bool HiveFolder(std::string* folder);
bool HivePath(std::string* path);
bool MakeFolders(const std::string& folder);
size_t QuotedEnd(std::string_view text, size_t at);
std::string Unquote(std::string_view text, size_t at);
std::string Quote(std::string_view text);
size_t ValueDataStart(std::string_view text);
std::string_view KeyOf(std::string_view raw);
std::string ValueName(std::string_view raw);
std::string ValueData(std::string_view raw);
LineKind ClassifyLine(std::string_view raw);
bool ContinuesOnNextLine(std::string_view physical, bool firstOfValue);
bool ParseHive(std::string bytes, Hive* hive);
HiveFileState LoadHive(const std::string& path, Hive* hive);
bool KeyExists(const Hive& hive, std::string_view keyPath);
int FindValue(const Hive& hive, std::string_view keyPath, std::string_view valueName);
int HexDigit(char c);
bool DecodeHexBytes(std::string_view data, std::string* bytes);
bool DecodeDword(std::string_view data, uint32_t* value);
bool DecodeText(std::string_view data, std::string* text);
bool ReadText(const Hive& hive, std::string_view keyPath, const char* valueName, size_t offered, std::string* text);
bool SettingsKeyPath(const char* name, std::string* keyPath);

// Changing it (hive_edit_posix.cpp).
HiveLine WrittenLine(Hive* hive, LineKind kind, std::string_view raw);
bool LeftOpen(const Hive& hive, const HiveLine& line);
size_t EndLineAt(Hive* hive, size_t at);
void EnsureKeyLine(Hive* hive, std::string_view keyPath);
void SetValue(Hive* hive, std::string_view keyPath, const char* valueName, const std::string& data);
Hive FreshHive();

// Committing it (hive_commit_posix.cpp).
void SyncFolder(const std::string& folder);
bool KeepUnreadableAside(const std::string& path);
bool WriteAll(int fd, const std::string& bytes);
bool IsRegularFile(const std::string& path);
bool FindSavePath(const std::string& hivePath, std::string* savePath);
bool CommitHive(const SettingsKeyState& key);

}  // namespace hive
}  // namespace qv
