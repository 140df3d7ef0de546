// The wallpaper as sway's configuration gives it: the `bg` of its `output` lines, read from the configuration
// files the way sway reads them (variables, blocks, quoting, includes), never by asking sway or running a shell.
// The files are the user's own but are read as untrusted text: each is bounded, and so are the includes, the
// variables and the work of substituting them.
#include <glob.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/wallpaper_posix.h"
#include "platform/bounded_file_posix.h"

namespace qv {
namespace {

constexpr size_t kMostFileBytes = 1u << 20;         // one configuration file; they take kilobytes
constexpr size_t kMostTotalBytes = 8u << 20;        // all the files read for one lookup
constexpr int kMostFiles = 64;                       // the main file and everything it includes
constexpr int kMostIncludeDepth = 8;                 // an include in an include in ...
constexpr size_t kMostWords = 256;                   // the files one include line may name
constexpr size_t kMostVariables = 256;
constexpr size_t kMostLineBytes = 16384;             // a line grown past this by its variables is dropped
constexpr size_t kMostSubstitutedBytes = 16u << 20;  // all lines' substitutions for one lookup

const char kWhitespace[] = " \f\n\r\t\v";

// One `bg` as the configuration states it.
struct Background {
    std::string output;  // the output's name (or identifier), or "*"
    std::string file;    // the picture; empty for a colour
};

struct Variable {
    std::string name;  // with its '$'
    std::string value;
};

struct Reader {
    std::vector<Variable> variables;  // longest name first, the order sway tries them in
    std::vector<std::string> read;    // the real path of every file read: none is read twice
    std::vector<Background> backgrounds;
    size_t bytes = 0;                 // read from files
    size_t substituted = 0;           // made by substituting variables
    bool tooMuch = false;             // a bound was passed: the configuration is not used
};

bool IsWhitespace(char c) { return c != '\0' && std::strchr(kWhitespace, c) != nullptr; }

void StripWhitespace(std::string* s) {
    size_t begin = 0, end = s->size();
    while (begin < end && IsWhitespace((*s)[begin])) ++begin;
    while (end > begin && IsWhitespace((*s)[end - 1])) --end;
    *s = s->substr(begin, end - begin);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Under(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// A command line cut into its arguments as sway cuts it: at whitespace outside quotes, [criteria] and escapes;
// the quotes stay in the arguments.
std::vector<std::string> SplitArgs(const std::string& line) {
    std::vector<std::string> args;
    bool inString = false, inChar = false, inBrackets = false, escaped = false;
    size_t start = 0;
    bool inToken = false;
    for (size_t end = 0; end <= line.size(); ++end) {
        if (!inToken) {
            while (end < line.size() && IsWhitespace(line[end])) ++end;
            start = end;
            inToken = true;
        }
        const char c = end < line.size() ? line[end] : '\0';
        if (c == '"' && !inChar && !escaped) {
            inString = !inString;
        } else if (c == '\'' && !inString && !escaped) {
            inChar = !inChar;
        } else if (c == '[' && !inString && !inChar && !inBrackets && !escaped) {
            inBrackets = true;
        } else if (c == ']' && !inString && !inChar && inBrackets && !escaped) {
            inBrackets = false;
        } else if (c == '\\') {
            escaped = !escaped;
        } else if (c == '\0' || (!inString && !inChar && !inBrackets && !escaped && IsWhitespace(c))) {
            if (end > start) args.push_back(line.substr(start, end - start));
            inToken = false;
            escaped = false;
            continue;
        }
        if (c != '\\') escaped = false;
    }
    return args;
}

std::string JoinArgs(const std::vector<std::string>& args, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) joined += (i > from ? " " : "") + args[i];
    return joined;
}

// The quotes of an argument taken out, those escaped with a backslash left.
void StripQuotes(std::string* s) {
    std::string out;
    bool inString = false, inChar = false, escaped = false;
    for (const char c : *s) {
        if (c == '\'' && !inString && !escaped) {
            inChar = !inChar;
            continue;
        }
        if (c == '"' && !inChar && !escaped) {
            inString = !inString;
            continue;
        }
        escaped = c == '\\' ? !escaped : false;
        out.push_back(c);
    }
    *s = out;
}

// The backslash escapes sway undoes in an argument; any other backslash stays as written.
void Unescape(std::string* s) {
    std::string out;
    for (size_t i = 0; i < s->size(); ++i) {
        const char c = (*s)[i];
        if (c != '\\' || i + 1 >= s->size()) {
            out.push_back(c);
            continue;
        }
        const char next = (*s)[++i];
        switch (next) {
            case '0': *s = out; return;  // the argument ends there
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'v': out.push_back('\v'); break;
            case '\\': out.push_back('\\'); break;
            case '\'': out.push_back('\''); break;
            case '"': out.push_back('"'); break;
            case '?': out.push_back('?'); break;
            case 'x': {
                // As sway reads it: up to two decimal digits, the first taken as the high nibble.
                int value = 0;
                if (i + 1 < s->size() && (*s)[i + 1] >= '0' && (*s)[i + 1] <= '9') {
                    value = (*s)[++i] - '0';
                    if (i + 1 < s->size() && (*s)[i + 1] >= '0' && (*s)[i + 1] <= '9') {
                        value = value * 16 + ((*s)[++i] - '0');
                    }
                }
                if (value != 0) out.push_back(static_cast<char>(value));  // a nothing is left out
                break;
            }
            default:
                out.push_back(c);
                out.push_back(next);
        }
    }
    *s = out;
}

// `$name` replaced by the variable's value wherever a variable's name starts (the longest that fits), `$$` by
// `$`, an escaped `\$` left; false when the line grows past its bound or the lookup's substitutions pass theirs.
bool ReplaceVariables(Reader& r, std::string* s) {
    size_t find = 0;
    while ((find = s->find('$', find)) != std::string::npos) {
        if (find > 0 && (*s)[find - 1] == '\\' && (find == 1 || (*s)[find - 2] != '\\')) {
            ++find;
            continue;
        }
        if (find + 1 < s->size() && (*s)[find + 1] == '$') {
            s->erase(find, 1);
            ++find;
            continue;
        }
        bool replaced = false;
        for (const Variable& v : r.variables) {
            if (s->compare(find, v.name.size(), v.name) != 0) continue;
            s->replace(find, v.name.size(), v.value);
            find += v.value.size();
            r.substituted += v.value.size();
            replaced = true;
            break;
        }
        if (!replaced) ++find;
        if (s->size() > kMostLineBytes) return false;
        if (r.substituted > kMostSubstitutedBytes) {
            r.tooMuch = true;
            return false;
        }
    }
    return true;
}

void SetVariable(Reader& r, const std::string& name, const std::string& value) {
    for (Variable& v : r.variables) {
        if (v.name == name) {
            v.value = value;
            return;
        }
    }
    if (r.variables.size() >= kMostVariables) return;
    r.variables.push_back(Variable{name, value});
    std::stable_sort(r.variables.begin(), r.variables.end(),
                     [](const Variable& a, const Variable& b) { return a.name.size() > b.name.size(); });
}

bool IsNameChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

enum class Expansion { kNone, kValue, kRefused };

// A shell's $NAME or ${NAME} at text[*i] (a '$'), from the environment, with *i left on its last character. kNone
// for a '$' that starts nothing (it stays as written); kRefused for $(...) (a command, or arithmetic) and for ${...}
// beyond a plain name.
Expansion ExpandVariable(const std::string& text, size_t* i, std::string* value) {
    const size_t at = *i;
    if (at + 1 >= text.size()) return Expansion::kNone;
    const char next = text[at + 1];
    if (next == '(') return Expansion::kRefused;
    const bool braced = next == '{';
    if (!braced && !IsNameChar(next, true)) return Expansion::kNone;
    const size_t nameStart = at + (braced ? 2 : 1);
    size_t k = nameStart;
    while (k < text.size() && IsNameChar(text[k], k == nameStart)) ++k;
    if (k == nameStart || (braced && (k >= text.size() || text[k] != '}'))) return Expansion::kRefused;
    const char* found = std::getenv(text.substr(nameStart, k - nameStart).c_str());
    *value = found ? found : "";
    *i = braced ? k : k - 1;
    return Expansion::kValue;
}

// One word as the shell makes it, before its pattern is matched: the text, and the pattern with every quoted
// character escaped.
struct Word {
    std::string text;
    std::string pattern;
    bool wild = false;     // an unquoted * ? or [
    bool started = false;  // quotes make a word even when empty
};

void AddQuoted(Word* w, const std::string& text) {
    for (const char c : text) {
        w->text.push_back(c);
        if (std::strchr("*?[\\", c)) w->pattern.push_back('\\');
        w->pattern.push_back(c);
    }
    w->started = true;
}

void AddUnquoted(Word* w, char c) {
    w->text.push_back(c);
    w->pattern.push_back(c);
    if (c == '*' || c == '?' || c == '[') w->wild = true;
    w->started = true;
}

// The words of `text` as the shell makes them (what sway asks of wordexp): ~ and ~user at a word's start, $NAME
// and ${NAME} from the environment, quotes and backslashes, unquoted whitespace between words, and a pattern in a
// word's last path component matched against the names in its folder (under `dir` for a relative word), in order;
// a pattern that matches nothing stays as written. False for what would run a command or what the shell refuses
// ($(...), `...`, ${...} beyond a plain name, an unquoted | & ; < > ( ) { } or newline, an unfinished quote or
// escape): nothing is taken from such a line. A pattern in a folder's part of the path is not matched (that word
// is left out), so that one line cannot make us walk the file system.
bool ExpandWords(const std::string& text, const std::string& dir, std::vector<std::string>* words) {
    std::vector<Word> made;
    Word w;
    auto finish = [&]() {
        if (w.started) made.push_back(w);
        w = Word();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string value;
        if (c == '~' && !w.started) {
            size_t end = i + 1;
            while (end < text.size() && text[end] != '/' && !IsWhitespace(text[end]) &&
                   std::strchr("'\"\\$`", text[end]) == nullptr)
                ++end;
            const std::string user = text.substr(i + 1, end - i - 1);
            std::string home;
            if (user.empty()) {
                home = HomeFolder();
            } else if (const passwd* entry = getpwnam(user.c_str())) {
                home = entry->pw_dir ? entry->pw_dir : "";
            }
            AddQuoted(&w, home.empty() ? text.substr(i, end - i) : home);  // no such home: as written
            i = end - 1;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            AddQuoted(&w, std::string(1, text[++i]));
        } else if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) return false;
            AddQuoted(&w, text.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            std::string quoted;
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '`') return false;
                if (text[j] == '\\' && j + 1 < text.size() && std::strchr("$`\"\\\n", text[j + 1])) {
                    quoted.push_back(text[++j]);
                    continue;
                }
                if (text[j] == '$') {
                    const Expansion e = ExpandVariable(text, &j, &value);
                    if (e == Expansion::kRefused) return false;
                    if (e == Expansion::kValue) {
                        quoted += value;
                        continue;
                    }
                }
                quoted.push_back(text[j]);
            }
            if (j >= text.size()) return false;
            AddQuoted(&w, quoted);
            i = j;
        } else if (const Expansion e = c == '$' ? ExpandVariable(text, &i, &value) : Expansion::kNone;
                   e != Expansion::kNone) {
            if (e == Expansion::kRefused) return false;
            // Unquoted, the value is split into words at whitespace, and its patterns are patterns.
            for (const char v : value) {
                if (v == ' ' || v == '\t' || v == '\n') {
                    finish();
                } else {
                    AddUnquoted(&w, v);
                }
            }
        } else if (c == '`' || c == '\n' || std::strchr("|&;<>(){}", c)) {
            return false;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else {
            AddUnquoted(&w, c);
        }
    }
    finish();

    for (const Word& word : made) {
        if (words->size() >= kMostWords) break;
        if (!word.wild) {
            words->push_back(word.text);
            continue;
        }
        const size_t lastSlash = word.pattern.rfind('/');
        if (lastSlash != std::string::npos && word.pattern.find_first_of("*?[") < lastSlash) continue;
        // A relative pattern is matched under `dir`, whose prefix comes off the matches again.
        Word base;
        const bool relative = word.text.empty() || word.text[0] != '/';
        if (relative) AddQuoted(&base, Under(dir, ""));
        glob_t found{};
        const int status = glob((base.pattern + word.pattern).c_str(), 0, nullptr, &found);
        if (status == 0) {
            for (size_t i = 0; i < found.gl_pathc && words->size() < kMostWords; ++i) {
                const std::string match = found.gl_pathv[i];
                const bool under = relative && match.compare(0, base.text.size(), base.text) == 0;
                words->push_back(under ? match.substr(base.text.size()) : match);
            }
        } else if (status == GLOB_NOMATCH) {
            words->push_back(word.text);
        }
        globfree(&found);
    }
    return true;
}

bool IsColour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return false;
    char* end = nullptr;
    std::strtol(text.c_str() + 1, &end, 16);
    return *end == '\0';
}

bool IsBackgroundMode(const std::string& word) {
    for (const char* mode : {"stretch", "center", "fill", "fit", "tile"}) {
        if (strcasecmp(word.c_str(), mode) == 0) return true;
    }
    return false;
}

// The `bg` subcommand whose arguments start at args[*at]: `bg FILE... MODE [#COLOUR]` or `bg #COLOUR
// solid_color`, *at moved past them. False when sway would refuse it, and with it the whole `output` line: too few
// arguments, no mode, a path it cannot expand, or a file that is not there with no fallback colour.
bool ReadBackground(const std::vector<std::string>& args, size_t* at, const std::string& dir, Background* bg) {
    const size_t first = *at;
    if (args.size() < first + 2) return false;
    if (strcasecmp(args[first + 1].c_str(), "solid_color") == 0) {
        if (!IsColour(args[first])) return false;
        bg->file.clear();
        *at = first + 2;
        return true;
    }
    size_t mode = first;
    while (mode < args.size() && !IsBackgroundMode(args[mode])) ++mode;
    if (mode == args.size() || mode == first) return false;
    std::vector<std::string> words;
    if (!ExpandWords(JoinArgs(args, first, mode), dir, &words) || words.empty()) return false;
    std::string file = JoinArgs(words, 0, words.size());
    if (file[0] != '/') file = Under(dir, file);
    *at = mode + 1;
    bool fallback = false;
    if (*at < args.size() && args[*at][0] == '#') {
        fallback = IsColour(args[*at]);
        ++*at;
    }
    if (access(file.c_str(), F_OK) != 0) {
        if (!fallback) return false;
        file.clear();  // sway shows the fallback colour
    }
    bg->file = file;
    return true;
}

// `output NAME SUBCOMMAND...`: its backgrounds, the last of a line winning, as sway applies them in order.
void ReadOutput(Reader& r, const std::vector<std::string>& args, const std::string& configPath) {
    if (args.size() < 2 || args[1] == "-" || args[1] == "--") return;  // the current output: not while reading
    Background bg{args[1], ""};
    bool any = false;
    size_t at = 2;
    while (at < args.size()) {
        if (strcasecmp(args[at].c_str(), "bg") != 0 && strcasecmp(args[at].c_str(), "background") != 0) {
            ++at;
            continue;
        }
        ++at;
        if (!ReadBackground(args, &at, DirectoryOf(configPath), &bg)) return;
        any = true;
    }
    if (any) r.backgrounds.push_back(bg);
}

bool ReadConfigFile(Reader& r, const std::string& path, const std::string& asPath, int depth);

// `include PATHS`: each file it names, relative ones beside the including file, read in turn.
void Include(Reader& r, const std::string& paths, const std::string& configPath, int depth) {
    if (depth >= kMostIncludeDepth) return;
    std::vector<std::string> words;
    const std::string dir = DirectoryOf(configPath);
    if (!ExpandWords(paths, dir, &words)) return;
    for (const std::string& word : words) {
        if (r.tooMuch) return;
        const std::string path = !word.empty() && word[0] == '/' ? word : Under(dir, word);
        char* real = realpath(path.c_str(), nullptr);
        if (!real) continue;
        const std::string resolved = real;
        std::free(real);
        ReadConfigFile(r, resolved, resolved, depth + 1);
    }
}

// One command of the configuration, after the block it is in was put before it. `blocks` is the stack of open
// blocks, innermost last, each already prefixed by those around it.
void RunCommand(Reader& r, const std::string& line, const std::string& configPath, int depth,
                std::vector<std::string>* blocks) {
    std::vector<std::string> args = SplitArgs(line);
    if (args.empty()) return;
    if (args.size() > 1 && args.back() == "{") {
        blocks->push_back(JoinArgs(args, 0, args.size() - 1));
        return;
    }
    if (args.back() == "}") {
        if (!blocks->empty()) blocks->pop_back();
        return;
    }
    // The command itself may come from a variable.
    if (args[0][0] == '$') {
        std::string replaced = args[0];
        if (!ReplaceVariables(r, &replaced)) return;
        args[0] = replaced;
        args = SplitArgs(JoinArgs(args, 0, args.size()));
        if (args.empty()) return;
    }
    const bool isSet = strcasecmp(args[0].c_str(), "set") == 0;
    const bool isInclude = strcasecmp(args[0].c_str(), "include") == 0;
    const bool isOutput = strcasecmp(args[0].c_str(), "output") == 0;
    if (!isSet && !isInclude && !isOutput) return;
    // A variable being set keeps its own name: its '$' is doubled, and the substitution undoes that.
    if (isSet && args.size() > 1 && args[1][0] == '$') args[1] = "$" + args[1];
    std::string command = JoinArgs(args, 0, args.size());
    if (!ReplaceVariables(r, &command)) return;
    args = SplitArgs(command);
    for (size_t i = isSet ? 2 : 1; i < args.size(); ++i) {
        if (!isSet && (args[i][0] == '"' || args[i][0] == '\'')) StripQuotes(&args[i]);
        Unescape(&args[i]);
    }
    if (isSet) {
        if (args.size() >= 3 && args[1][0] == '$') SetVariable(r, args[1], JoinArgs(args, 2, args.size()));
    } else if (isInclude) {
        if (args.size() >= 2) Include(r, JoinArgs(args, 1, args.size()), configPath, depth);
    } else {
        ReadOutput(r, args, configPath);
    }
}

// The next line of the text from *at, with its newline taken off; a line ending in a backslash, unless it is a
// comment, goes on in the next.
std::string NextLine(const std::string& text, size_t* at) {
    std::string line;
    for (;;) {
        size_t end = text.find('\n', *at);
        const bool newline = end != std::string::npos;
        if (!newline) end = text.size();
        line += text.substr(*at, end - *at);
        *at = newline ? end + 1 : end;
        const bool goesOn = newline && !line.empty() && line.back() == '\\' && line[0] != '#';
        if (!goesOn || *at >= text.size()) return line;
        line.pop_back();
    }
}

// Whether the next line that is not blank is a lone "{" (the block opens there); *at is moved past it then.
bool BraceFollows(const std::string& text, size_t* at) {
    size_t probe = *at;
    while (probe < text.size()) {
        size_t end = text.find('\n', probe);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(probe, end - probe);
        probe = end + 1;
        StripWhitespace(&line);
        if (line.empty()) continue;
        if (line != "{") return false;
        *at = std::min(probe, text.size());
        return true;
    }
    return false;
}

void ReadConfigText(Reader& r, const std::string& text, const std::string& configPath, int depth) {
    std::vector<std::string> blocks;  // blocks do not reach across files
    size_t at = 0;
    while (at < text.size() && !r.tooMuch) {
        std::string line = NextLine(text, &at);
        StripWhitespace(&line);
        if (line.empty() || line[0] == '#') continue;
        const bool brace = line.back() != '{' && line.back() != '}' && BraceFollows(text, &at);
        const std::string expanded = (blocks.empty() ? "" : blocks.back() + " ") + line + (brace ? " {" : "");
        RunCommand(r, expanded, configPath, depth, &blocks);
    }
}

// Files under /proc, /sys and /dev are the system's state and its devices, not configuration: never read.
bool IsSystemState(const std::string& realPath) {
    for (const char* root : {"/proc", "/sys", "/dev"}) {
        const size_t n = std::strlen(root);
        if (realPath.compare(0, n, root) == 0 && (realPath.size() == n || realPath[n] == '/')) return true;
    }
    return false;
}

// Reads the file at path (its real path `realPath`), taking relative paths in it as relative to `asPath`'s folder.
bool ReadConfigFile(Reader& r, const std::string& realPath, const std::string& asPath, int depth) {
    if (IsSystemState(realPath) || std::find(r.read.begin(), r.read.end(), realPath) != r.read.end()) return false;
    if (static_cast<int>(r.read.size()) >= kMostFiles) return false;
    r.read.push_back(realPath);
    std::string text;
    if (ReadBoundedFile(realPath, kMostFileBytes, &text) != FileRead::kRead) return false;
    r.bytes += text.size();
    if (r.bytes > kMostTotalBytes) {
        r.tooMuch = true;
        return false;
    }
    ReadConfigText(r, text, asPath, depth);
    return true;
}

}  // namespace

std::string SwayConfigPath() {
    const char* homeVariable = std::getenv("HOME");
    const std::string home = homeVariable ? homeVariable : "";
    const char* configVariable = std::getenv("XDG_CONFIG_HOME");
    std::string configHome = configVariable ? configVariable : "";
    if (configHome.empty() && !home.empty()) configHome = home + "/.config";
    const std::pair<const std::string&, const char*> places[] = {
        {home, ".sway"}, {configHome, "sway"}, {home, ".i3"}, {configHome, "i3"},
    };
    for (const auto& [prefix, folder] : places) {
        if (prefix.empty()) continue;
        const std::string path = prefix + "/" + folder + "/config";
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    for (const char* path : {"/etc/sway/config", "/etc/i3/config"}) {
        if (access(path, R_OK) == 0) return path;
    }
    return "";
}

bool SwayWallpaper(const std::string& configPath, const std::string& outputName, std::string* path) {
    Reader r;
    char* real = realpath(configPath.c_str(), nullptr);
    if (!real) return false;
    const std::string resolved = real;
    std::free(real);
    // Relative paths in the main file are taken beside the name it was found by, as sway does.
    if (!ReadConfigFile(r, resolved, configPath, 0) || r.tooMuch) return false;
    const Background* chosen = nullptr;
    for (const std::string& name : {outputName, std::string("*")}) {
        for (const Background& bg : r.backgrounds) {
            if (!name.empty() && (bg.output == name || bg.output == "*")) chosen = &bg;
        }
        if (chosen) break;
    }
    if (!chosen) {
        // The first output (in the order the configuration names them) whose last word is a picture.
        std::vector<std::string> seen;
        for (const Background& bg : r.backgrounds) {
            if (std::find(seen.begin(), seen.end(), bg.output) != seen.end()) continue;
            seen.push_back(bg.output);
            const Background* last = &bg;
            for (const Background& later : r.backgrounds) {
                if (later.output == bg.output) last = &later;
            }
            if (!last->file.empty()) {
                chosen = last;
                break;
            }
        }
    }
    if (!chosen || chosen->file.empty()) return false;
    *path = chosen->file;
    return true;
}

}  // namespace qv
