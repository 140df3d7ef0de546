// Reading the hive: where it lives, and what its lines say.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_file_posix.h"
#include "settings/hive_posix.h"


namespace qv {
namespace hive {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Key and value names compare without regard to case, as the registry does.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A physical line without its line ending.
std::string_view LineText(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

bool EndsLine(std::string_view raw) { return !raw.empty() && raw.back() == '\n'; }

std::string_view Raw(const Hive& hive, const HiveLine& line) {
    const std::string& source = line.written ? hive.written : hive.text;
    return std::string_view(source).substr(line.begin, line.end - line.begin);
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

// Where the quoted name or text that opens at text[at] closes (the position after the quote), or npos when it
// runs to the end without a closing quote. The export format escapes only \\ and \"; any other backslash stands
// for itself.
size_t QuotedEnd(std::string_view text, size_t at) {
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"') return i + 1;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) ++i;
    }
    return std::string_view::npos;
}

std::string Unquote(std::string_view text, size_t at) {
    std::string result;
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"') break;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) ++i;
        result += text[i];
    }
    return result;
}

std::string Quote(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

// Where the data of a value line begins (after its '='), or npos when the line is no value.
size_t ValueDataStart(std::string_view text) {
    size_t at = 0;
    if (text.empty()) return std::string_view::npos;
    if (text[0] == '@') {
        at = 1;
    } else if (text[0] == '"') {
        at = QuotedEnd(text, 0);
        if (at == std::string_view::npos) return at;
    } else {
        return std::string_view::npos;
    }
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return std::string_view::npos;
    return at + 1;
}

// The key path between the brackets of a key line.
std::string_view KeyOf(std::string_view raw) {
    const std::string_view text = TrimBlanks(LineText(raw));
    return text.substr(1, text.rfind(']') - 1);
}

// The name of a value line, unescaped; "" for the default value @.
std::string ValueName(std::string_view raw) {
    const std::string_view text = TrimBlanks(LineText(raw));
    return text[0] == '@' ? std::string() : Unquote(text, 0);
}

// The data of a value line: the text after '=', with the lines a hex value goes on over joined.
std::string ValueData(std::string_view raw) {
    std::string data;
    for (size_t start = 0; start < raw.size();) {
        const size_t newline = raw.find('\n', start);
        const size_t stop = (newline == std::string_view::npos) ? raw.size() : newline + 1;
        std::string_view piece = TrimBlanks(LineText(raw.substr(start, stop - start)));
        if (start == 0) piece = TrimBlanks(piece.substr(ValueDataStart(piece)));
        if (stop < raw.size() && !piece.empty() && piece.back() == '\\') piece.remove_suffix(1);
        data.append(piece);
        start = stop;
    }
    return data;
}

LineKind ClassifyLine(std::string_view raw) {
    const std::string_view text = TrimBlanks(LineText(raw));
    if (text.empty()) return LineKind::Other;
    if (text[0] == '[') return text.rfind(']') != std::string_view::npos ? LineKind::Key : LineKind::Other;
    return ValueDataStart(text) != std::string_view::npos ? LineKind::Value : LineKind::Other;
}

// Binary data goes on over further lines while a line of it ends in a backslash.
bool ContinuesOnNextLine(std::string_view physical, bool firstOfValue) {
    std::string_view text = TrimBlanks(LineText(physical));
    if (firstOfValue) {
        text = TrimBlanks(text.substr(ValueDataStart(text)));
        if (!StartsWithFolded(text, "hex")) return false;
    }
    return !text.empty() && text.back() == '\\';
}

// Splits the file into logical lines. False when it is no hive: no header, or bytes a text file cannot hold.
bool ParseHive(std::string bytes, Hive* hive) {
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return false;
    hive->text = std::move(bytes);
    const std::string_view text(hive->text);
    const size_t firstEnd = std::min(text.find('\n'), text.size() - 1) + 1;
    const std::string_view first = text.substr(0, firstEnd);

    std::string_view header = LineText(first);
    if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
    header = TrimBlanks(header);
    if (header != kHiveHeader && header != kOldHiveHeader) return false;
    hive->newline = (first.size() >= 2 && first.substr(first.size() - 2) == "\r\n") ? "\r\n" : "\n";

    hive->lines.clear();
    hive->lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    hive->lines.push_back({0, static_cast<uint32_t>(firstEnd), LineKind::Header, false});
    auto physicalEnd = [&](size_t start) {
        const size_t newline = text.find('\n', start);
        return (newline == std::string_view::npos) ? text.size() : newline + 1;
    };
    for (size_t start = firstEnd; start < text.size();) {
        size_t end = physicalEnd(start);
        const LineKind kind = ClassifyLine(text.substr(start, end - start));
        if (kind == LineKind::Value && ContinuesOnNextLine(text.substr(start, end - start), true)) {
            size_t last = end;  // start of the physical line just taken in
            end = (last < text.size()) ? physicalEnd(last) : last;
            while (end < text.size() && ContinuesOnNextLine(text.substr(last, end - last), false)) {
                last = end;
                end = physicalEnd(last);
            }
        }
        hive->lines.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end), kind, false});
        start = end;
    }
    return true;
}

HiveFileState LoadHive(const std::string& path, Hive* hive) {
    std::string bytes;
    const FileRead read = ReadBoundedFile(path, kMaxHiveBytes, &bytes);
    if (read == FileRead::kMissing) return HiveFileState::Missing;
    if (read != FileRead::kRead) return HiveFileState::Unreadable;
    // An empty file holds nothing worth keeping aside.
    if (bytes.empty()) return HiveFileState::Missing;
    return ParseHive(std::move(bytes), hive) ? HiveFileState::Parsed : HiveFileState::Unreadable;
}

// A key exists when it has a line of its own or when one of its subkeys has one.
bool KeyExists(const Hive& hive, std::string_view keyPath) {
    for (const HiveLine& line : hive.lines) {
        if (line.kind != LineKind::Key) continue;
        const std::string_view key = KeyOf(Raw(hive, line));
        if (SameName(key, keyPath)) return true;
        if (key.size() > keyPath.size() && key[keyPath.size()] == '\\' && SameName(key.substr(0, keyPath.size()), keyPath)) {
            return true;
        }
    }
    return false;
}

// The line of the value under keyPath; when a name appears more than once, the last one counts, as it would
// when the file is imported. -1 when there is none.
int FindValue(const Hive& hive, std::string_view keyPath, std::string_view valueName) {
    int found = -1;
    bool inKey = false;
    for (size_t i = 0; i < hive.lines.size(); ++i) {
        const HiveLine& line = hive.lines[i];
        if (line.kind == LineKind::Key) inKey = SameName(KeyOf(Raw(hive, line)), keyPath);
        if (inKey && line.kind == LineKind::Value && SameName(ValueName(Raw(hive, line)), valueName)) {
            found = static_cast<int>(i);
        }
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
bool DecodeHexBytes(std::string_view data, std::string* bytes) {
    if (!StartsWithFolded(data, "hex")) return false;
    size_t i = 3;
    if (i < data.size() && data[i] == '(') {
        const size_t close = data.find(')', i);
        if (close == std::string_view::npos) return false;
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
bool DecodeDword(std::string_view data, uint32_t* value) {
    if (StartsWithFolded(data, "dword:")) {
        const std::string_view digits = TrimBlanks(data.substr(6));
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
bool DecodeText(std::string_view data, std::string* text) {
    if (data.empty() || data[0] != '"') return false;
    const size_t end = QuotedEnd(data, 0);
    if (end != std::string_view::npos && !TrimBlanks(data.substr(end)).empty()) return false;
    *text = Unquote(data, 0);
    return true;
}

// Text stored under keyPath, if it and its terminator fit in `offered` bytes.
bool ReadText(const Hive& hive, std::string_view keyPath, const char* valueName, size_t offered, std::string* text) {
    const int at = FindValue(hive, keyPath, valueName);
    if (at < 0 || !DecodeText(ValueData(Raw(hive, hive.lines[at])), text)) return false;
    return text->size() + 1 <= offered;
}

bool SettingsKeyPath(const char* name, std::string* keyPath) {
    if (name == nullptr) return false;
    char relative[kKeyPathCapacity];
    const int length = std::snprintf(relative, sizeof(relative), kSettingsKeyFormat, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(relative)) return false;
    *keyPath = std::string(kUserHiveRoot) + relative;
    return true;
}

}  // namespace hive
}  // namespace qv
