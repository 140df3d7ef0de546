// Changing the hive in memory: every line we do not change stays byte for byte as it was read.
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

#include "settings/hive_posix.h"


namespace qv {
namespace hive {

// ---- changing and writing the file ---------------------------------------------------------------------------

// A line of our own making; its bytes go after the ones written before.
HiveLine WrittenLine(Hive* hive, LineKind kind, std::string_view raw) {
    HiveLine line;
    line.begin = static_cast<uint32_t>(hive->written.size());
    hive->written.append(raw);
    line.end = static_cast<uint32_t>(hive->written.size());
    line.kind = kind;
    line.written = true;
    return line;
}

// A binary value whose last line still ends in a backslash: only the end of the file stopped it, and any line
// put after it would be read as more of its data.
bool LeftOpen(const Hive& hive, const HiveLine& line) {
    if (line.kind != LineKind::Value) return false;
    const std::string_view raw = Raw(hive, line);  // ends in a line ending
    const size_t previousEnd = raw.size() >= 2 ? raw.rfind('\n', raw.size() - 2) : std::string_view::npos;
    if (previousEnd == std::string_view::npos) return ContinuesOnNextLine(raw, true);
    return ContinuesOnNextLine(raw.substr(previousEnd + 1), false);
}

// Makes the line before an insertion end, as the last line of a file may not: it gets a line ending, and a value
// left open gets a blank line that closes it, so that what is inserted reads as lines of its own. The old bytes
// stay as they were. Answers the line after which to insert.
size_t EndLineAt(Hive* hive, size_t at) {
    HiveLine& line = hive->lines[at];
    const std::string raw(Raw(*hive, line));
    if (!EndsLine(raw)) hive->lines[at] = WrittenLine(hive, line.kind, raw + hive->newline);
    if (!LeftOpen(*hive, hive->lines[at])) return at;
    hive->lines.insert(hive->lines.begin() + at + 1, WrittenLine(hive, LineKind::Other, hive->newline));
    return at + 1;
}

void EnsureKeyLine(Hive* hive, std::string_view keyPath) {
    for (const HiveLine& line : hive->lines) {
        if (line.kind == LineKind::Key && SameName(KeyOf(Raw(*hive, line)), keyPath)) return;
    }
    EndLineAt(hive, hive->lines.size() - 1);
    if (!TrimBlanks(LineText(Raw(*hive, hive->lines.back()))).empty()) {
        hive->lines.push_back(WrittenLine(hive, LineKind::Other, hive->newline));
    }
    hive->lines.push_back(WrittenLine(hive, LineKind::Key, "[" + std::string(keyPath) + "]" + hive->newline));
}

// Replaces the value where it stands, or adds it at the end of the key's last section.
void SetValue(Hive* hive, std::string_view keyPath, const char* valueName, const std::string& data) {
    const std::string text = Quote(valueName) + "=" + data;
    const int at = FindValue(*hive, keyPath, valueName);
    if (at >= 0) {
        const std::string_view old = Raw(*hive, hive->lines[at]);
        const std::string ending(EndsLine(old) ? old.substr(LineText(old).size()) : std::string_view());
        hive->lines[at] = WrittenLine(hive, LineKind::Value, text + ending);
        return;
    }
    int insertAfter = -1;
    bool inKey = false;
    for (size_t i = 0; i < hive->lines.size(); ++i) {
        const HiveLine& line = hive->lines[i];
        if (line.kind == LineKind::Key) {
            inKey = SameName(KeyOf(Raw(*hive, line)), keyPath);
            if (inKey) insertAfter = static_cast<int>(i);
        } else if (inKey && line.kind == LineKind::Value) {
            insertAfter = static_cast<int>(i);
        }
    }
    if (insertAfter < 0) return;
    const size_t after = EndLineAt(hive, static_cast<size_t>(insertAfter));
    const HiveLine value = WrittenLine(hive, LineKind::Value, text + hive->newline);
    hive->lines.insert(hive->lines.begin() + after + 1, value);
}

Hive FreshHive() {
    Hive hive;
    hive.lines.push_back(WrittenLine(&hive, LineKind::Header, std::string(kHiveHeader) + hive.newline));
    return hive;
}

}  // namespace hive
}  // namespace qv
