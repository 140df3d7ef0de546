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

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/registry.h"

namespace qv {
namespace {

constexpr char kHiveHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kOldHiveHeader[] = "REGEDIT4";  // the older export format, read the same way
constexpr char kUserHiveRoot[] = "HKEY_CURRENT_USER\\";
constexpr char kSettingsKeyFormat[] = "Software\\Plinthwork\\%s";
constexpr char kHiveFolderName[] = "quorvain";
constexpr char kHiveFileName[] = "registry.reg";
constexpr char kAsideSuffix[] = ".unreadable-";
constexpr int kMaxAsideNumber = 1000;         // registry.reg.unreadable-1 … -1000
constexpr size_t kMaxHiveBytes = 4u << 20;    // a larger file is not a settings file we should parse
constexpr size_t kKeyPathCapacity = 260;      // the settings key's path, formatted as the registry would
constexpr size_t kSettingStringOffer = 259;   // bytes a settings text may take, its terminator included
constexpr size_t kResultCapacity = 260;       // the caller's buffer for a settings text

enum class LineKind {
    Header,  // the format line that opens the file
    Key,     // [key path]
    Value,   // "name"=data or @=data
    Other,   // blank lines, comments and anything we do not understand; kept as they are
};

// One logical line of the hive: the physical lines it spans exactly as they were read (a hex value may go on
// over several lines that end in a backslash), and what it says.
struct HiveLine {
    std::string raw;        // the bytes of the line(s), line endings included
    LineKind kind = LineKind::Other;
    std::string key;        // Key: the path between the brackets
    std::string name;       // Value: the value name, unescaped ("" for the default value @)
    std::string data;       // Value: the text after '=', continuations joined, line ending removed
};

struct Hive {
    std::vector<HiveLine> lines;  // the whole file, in order
    std::string newline = "\n";   // the line ending new lines get: that of the file's first line
};

enum class HiveFileState {
    Missing,     // no file: an empty hive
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
    std::string keyPath;          // HKEY_CURRENT_USER\Software\Plinthwork\<name>
    Hive hive;                    // the file as read, with our changes
};

SettingsKeyState g_key;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Key and value names compare without regard to case, as the registry does.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool StartsWithFolded(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (FoldCase(text[i]) != FoldCase(prefix[i])) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// ---- where the hive lives ----------------------------------------------------------------------------------

bool ConfigFolder(std::string* folder) {
    // Relative values are to be ignored, as the base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        *folder = config;
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = (user != nullptr) ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return false;
    *folder = std::string(home) + "/.config";
    return true;
}

bool HiveFolder(std::string* folder) {
    if (!ConfigFolder(folder)) return false;
    *folder += '/';
    *folder += kHiveFolderName;
    return true;
}

bool HivePath(std::string* path) {
    if (!HiveFolder(path)) return false;
    *path += '/';
    *path += kHiveFileName;
    return true;
}

// mkdir -p, private to the user as the configuration folder should be.
bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- reading and understanding the file ---------------------------------------------------------------------

bool ReadBounded(const std::string& path, std::string* bytes, bool* missing) {
    *missing = false;
    // Non-blocking, so that a pipe put where the file should be cannot hang the host; it is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *missing = (errno == ENOENT);
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kMaxHiveBytes;
    // Read to the end rather than trusting the measured size: the file may change while it is read.
    char chunk[16384];
    while (ok) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = (got == 0);
            break;
        }
        if (bytes->size() + static_cast<size_t>(got) > kMaxHiveBytes) {
            ok = false;
            break;
        }
        bytes->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ok;
}

// Reads a quoted name or text starting at the quote at text[at], undoing the two escapes the export format uses
// (\\ and \"); any other backslash stands for itself. *end receives the position after the closing quote, or
// std::string::npos when the text runs to the end of the line without one.
std::string Unquote(const std::string& text, size_t at, size_t* end) {
    std::string result;
    size_t i = at + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            *end = i + 1;
            return result;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            result += text[i + 1];
            i += 2;
            continue;
        }
        result += c;
        ++i;
    }
    *end = std::string::npos;
    return result;
}

std::string Quote(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

// The text of a physical line without its line ending.
std::string LineText(const std::string& raw) {
    size_t end = raw.size();
    if (end > 0 && raw[end - 1] == '\n') --end;
    if (end > 0 && raw[end - 1] == '\r') --end;
    return raw.substr(0, end);
}

// What a line says when it is a key or a value; everything else stays Other.
void ClassifyLine(HiveLine* line) {
    const std::string text = TrimBlanks(LineText(line->raw));
    if (text.empty()) return;
    if (text[0] == '[') {
        const size_t close = text.rfind(']');
        if (close == std::string::npos) return;
        line->kind = LineKind::Key;
        line->key = text.substr(1, close - 1);
        return;
    }
    size_t afterName = 0;
    if (text[0] == '@') {
        afterName = 1;
    } else if (text[0] == '"') {
        line->name = Unquote(text, 0, &afterName);
        if (afterName == std::string::npos) return;
    } else {
        return;
    }
    size_t equals = afterName;
    while (equals < text.size() && IsBlank(text[equals])) ++equals;
    if (equals >= text.size() || text[equals] != '=') return;
    line->kind = LineKind::Value;
    line->data = TrimBlanks(text.substr(equals + 1));
}

// Splits the file into logical lines. False when it is no hive: no header, or bytes a text file cannot hold.
bool ParseHive(const std::string& bytes, Hive* hive) {
    if (bytes.find('\0') != std::string::npos) return false;
    std::vector<std::string> physical;
    for (size_t start = 0; start < bytes.size();) {
        const size_t newline = bytes.find('\n', start);
        const size_t end = (newline == std::string::npos) ? bytes.size() : newline + 1;
        physical.push_back(bytes.substr(start, end - start));
        start = end;
    }
    if (physical.empty()) return false;

    std::string header = LineText(physical[0]);
    if (header.compare(0, 3, "\xEF\xBB\xBF") == 0) header.erase(0, 3);
    header = TrimBlanks(header);
    if (header != kHiveHeader && header != kOldHiveHeader) return false;
    const std::string& first = physical[0];
    hive->newline = (first.size() >= 2 && first.compare(first.size() - 2, 2, "\r\n") == 0) ? "\r\n" : "\n";

    hive->lines.clear();
    HiveLine headerLine;
    headerLine.raw = physical[0];
    headerLine.kind = LineKind::Header;
    hive->lines.push_back(headerLine);
    for (size_t i = 1; i < physical.size(); ++i) {
        HiveLine line;
        line.raw = physical[i];
        ClassifyLine(&line);
        // Binary data goes on over further lines while a line ends in a backslash.
        if (line.kind == LineKind::Value && StartsWithFolded(line.data, "hex")) {
            while (!line.data.empty() && line.data.back() == '\\' && i + 1 < physical.size()) {
                line.data.pop_back();
                line.raw += physical[++i];
                line.data += TrimBlanks(LineText(physical[i]));
            }
        }
        hive->lines.push_back(line);
    }
    return true;
}

HiveFileState LoadHive(const std::string& path, Hive* hive) {
    std::string bytes;
    bool missing = false;
    if (!ReadBounded(path, &bytes, &missing)) return missing ? HiveFileState::Missing : HiveFileState::Unreadable;
    return ParseHive(bytes, hive) ? HiveFileState::Parsed : HiveFileState::Unreadable;
}

// A key exists when it has a line of its own or when one of its subkeys has one.
bool KeyExists(const Hive& hive, const std::string& keyPath) {
    for (const HiveLine& line : hive.lines) {
        if (line.kind != LineKind::Key) continue;
        if (SameName(line.key, keyPath)) return true;
        if (line.key.size() > keyPath.size() && line.key[keyPath.size()] == '\\' &&
            SameName(line.key.substr(0, keyPath.size()), keyPath)) {
            return true;
        }
    }
    return false;
}

// The line of the value under keyPath; when a name appears more than once, the last one counts, as it would
// when the file is imported. -1 when there is none.
int FindValue(const Hive& hive, const std::string& keyPath, const std::string& valueName) {
    int found = -1;
    bool inKey = false;
    for (size_t i = 0; i < hive.lines.size(); ++i) {
        const HiveLine& line = hive.lines[i];
        if (line.kind == LineKind::Key) inKey = SameName(line.key, keyPath);
        if (inKey && line.kind == LineKind::Value && SameName(line.name, valueName)) found = static_cast<int>(i);
    }
    return found;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = FoldCase(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// hex:01,02,… or hex(n):01,02,… into bytes; false when it is not that form.
bool DecodeHexBytes(const std::string& data, std::string* bytes) {
    if (!StartsWithFolded(data, "hex")) return false;
    size_t i = 3;
    if (i < data.size() && data[i] == '(') {
        const size_t close = data.find(')', i);
        if (close == std::string::npos) return false;
        i = close + 1;
    }
    if (i >= data.size() || data[i] != ':') return false;
    ++i;
    bytes->clear();
    while (true) {
        while (i < data.size() && IsBlank(data[i])) ++i;
        if (i >= data.size()) return true;
        if (i + 1 >= data.size()) return false;
        const int high = HexDigit(data[i]);
        const int low = HexDigit(data[i + 1]);
        if (high < 0 || low < 0) return false;
        *bytes += static_cast<char>(high * 16 + low);
        i += 2;
        while (i < data.size() && IsBlank(data[i])) ++i;
        if (i < data.size() && data[i] != ',') return false;
        ++i;
    }
}

// A value read into a 4-byte buffer: a dword, or any binary data of exactly four bytes (the type is not asked,
// as a registry query does not ask it). Texts are never four plain bytes, so they do not read as numbers.
bool DecodeDword(const std::string& data, uint32_t* value) {
    if (StartsWithFolded(data, "dword:")) {
        const std::string digits = TrimBlanks(data.substr(6));
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t result = 0;
        for (const char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0) return false;
            result = result * 16 + static_cast<uint32_t>(digit);
        }
        *value = result;
        return true;
    }
    std::string bytes;
    if (!DecodeHexBytes(data, &bytes) || bytes.size() != 4) return false;
    *value = 0;
    for (int i = 3; i >= 0; --i) *value = (*value << 8) | static_cast<uint8_t>(bytes[i]);
    return true;
}

// A quoted text. One that lacks its closing quote is taken to the end of the line, as a stored text that lacks
// its terminating zero still reads as that text; anything but blanks after the closing quote is not a text.
// Other data kinds (numbers, and the export format's hex form of texts) do not read as texts.
bool DecodeText(const std::string& data, std::string* text) {
    if (data.empty() || data[0] != '"') return false;
    size_t end = 0;
    *text = Unquote(data, 0, &end);
    return end == std::string::npos || TrimBlanks(data.substr(end)).empty();
}

// Text stored under keyPath, if it and its terminator fit in `offered` bytes.
bool ReadText(const Hive& hive, const std::string& keyPath, const char* valueName, size_t offered, std::string* text) {
    const int at = FindValue(hive, keyPath, valueName);
    if (at < 0 || !DecodeText(hive.lines[at].data, text)) return false;
    return text->size() + 1 <= offered;
}

// ---- changing and writing the file ---------------------------------------------------------------------------

bool EndsLine(const std::string& raw) { return !raw.empty() && raw.back() == '\n'; }

void EnsureKeyLine(Hive* hive, const std::string& keyPath) {
    for (const HiveLine& line : hive->lines) {
        if (line.kind == LineKind::Key && SameName(line.key, keyPath)) return;
    }
    if (!hive->lines.empty() && !EndsLine(hive->lines.back().raw)) hive->lines.back().raw += hive->newline;
    if (hive->lines.empty() || TrimBlanks(LineText(hive->lines.back().raw)) != "") {
        HiveLine blank;
        blank.raw = hive->newline;
        hive->lines.push_back(blank);
    }
    HiveLine line;
    line.kind = LineKind::Key;
    line.key = keyPath;
    line.raw = "[" + keyPath + "]" + hive->newline;
    hive->lines.push_back(line);
}

// Replaces the value where it stands, or adds it at the end of the key's last section.
void SetValue(Hive* hive, const std::string& keyPath, const char* valueName, const std::string& data) {
    HiveLine value;
    value.kind = LineKind::Value;
    value.name = valueName;
    value.data = data;
    const std::string text = Quote(valueName) + "=" + data;

    const int at = FindValue(*hive, keyPath, valueName);
    if (at >= 0) {
        const std::string& old = hive->lines[at].raw;
        const std::string ending = EndsLine(old) ? old.substr(LineText(old).size()) : std::string();
        value.raw = text + ending;
        hive->lines[at] = value;
        return;
    }
    int insertAfter = -1;
    bool inKey = false;
    for (size_t i = 0; i < hive->lines.size(); ++i) {
        const HiveLine& line = hive->lines[i];
        if (line.kind == LineKind::Key) {
            inKey = SameName(line.key, keyPath);
            if (inKey) insertAfter = static_cast<int>(i);
        } else if (inKey && line.kind == LineKind::Value) {
            insertAfter = static_cast<int>(i);
        }
    }
    if (insertAfter < 0) return;
    HiveLine& before = hive->lines[insertAfter];
    if (!EndsLine(before.raw)) before.raw += hive->newline;
    value.raw = text + hive->newline;
    hive->lines.insert(hive->lines.begin() + insertAfter + 1, value);
}

void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves an unreadable hive to registry.reg.unreadable-N, never over an earlier one: the name is claimed with an
// exclusive create first, and the rename then replaces only that empty claim.
bool KeepUnreadableAside(const std::string& path) {
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        const std::string aside = path + kAsideSuffix + std::to_string(number);
        const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        close(fd);
        if (rename(path.c_str(), aside.c_str()) == 0) return true;
        const bool gone = (errno == ENOENT);
        unlink(aside.c_str());
        return gone;
    }
    return false;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Writes the hive beside the old file and renames it over it, so that at every moment the file is either the
// old one or the new one, complete.
bool CommitHive(const SettingsKeyState& key) {
    const std::string folder = key.hivePath.substr(0, key.hivePath.rfind('/'));
    if (key.keepAside && !KeepUnreadableAside(key.hivePath)) return false;

    std::string bytes;
    for (const HiveLine& line : key.hive.lines) bytes += line.raw;

    std::string temporary = key.hivePath + ".new-XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) return false;
    struct stat old;
    if (stat(key.hivePath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporary.c_str(), key.hivePath.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

Hive FreshHive() {
    Hive hive;
    HiveLine header;
    header.kind = LineKind::Header;
    header.raw = std::string(kHiveHeader) + hive.newline;
    hive.lines.push_back(header);
    return hive;
}

bool SettingsKeyPath(const char* name, std::string* keyPath) {
    if (name == nullptr) return false;
    char relative[kKeyPathCapacity];
    const int length = std::snprintf(relative, sizeof(relative), kSettingsKeyFormat, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(relative)) return false;
    *keyPath = std::string(kUserHiveRoot) + relative;
    return true;
}

}  // namespace

bool OpenSettingsKey(const char* name) {
    CloseSettingsKey();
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
    const HiveFileState state = LoadHive(key.hivePath, &key.hive);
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
    if (!g_key.open || valueName == nullptr) return defaultValue;
    const int at = FindValue(g_key.hive, g_key.keyPath, valueName);
    uint32_t value = 0;
    if (at < 0 || !DecodeDword(g_key.hive.lines[at].data, &value)) return defaultValue;
    return value;
}

void ReadSettingString(const char* valueName, const char* defaultText, char* result) {
    if (result == nullptr) return;
    std::string text;
    if (g_key.open && valueName != nullptr && ReadText(g_key.hive, g_key.keyPath, valueName, kSettingStringOffer, &text)) {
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
