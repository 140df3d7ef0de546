#include "programs/linux/xfce_dialog_posix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "programs/linux/hack_options_posix.h"
#include "settings/settings.h"
#include "settings/xfconf_posix.h"

const XfceDialogControl kXfceDialogControls[] = {
    {"rabbits", "--rabbits"},     {"rabbitsize", "--rabbit-size"}, {"footprints", "--footprints"},
    {"delay", "--delay"},         {"background", "--background"},  {"file", "--folder"},
    {"showfps", "--fps"},
};
const int kXfceDialogControlCount = static_cast<int>(sizeof kXfceDialogControls / sizeof kXfceDialogControls[0]);

namespace {

// The record's value of one property of the screensaver `name`; false when it has none.
bool RecordValue(const std::vector<qv::XfconfProperty>& record, const char* name, const char* id,
                 qv::XfconfProperty* found) {
    const std::string path = std::string("/screensavers/") + name + "/" + id;
    for (const qv::XfconfProperty& p : record) {
        if (p.path == path) *found = p;  // the last one, as xfconf keeps the last it read
    }
    return found->path == path;
}

// A slider's value, stored as a double ("50", "120.000000"), as the whole number our switch takes when it lies
// within [low, high].
bool WholeWithin(const std::string& text, long low, long high, long* value) {
    if (text.empty() || text.size() > 32) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    const double rounded = std::floor(v + 0.5);
    if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high)) return false;
    *value = static_cast<long>(rounded);
    return true;
}

// Splits a command line's arguments as GLib's g_shell_parse_argv does: words between blanks; single quotes keep
// everything up to the next one; double quotes keep all but a backslash before $ ` " \ or a newline; a backslash
// elsewhere keeps the next character; a # that starts a word starts a comment to the end of the line. False for
// an unfinished quote.
bool SplitLikeTheShell(const std::string& text, std::vector<std::string>* words) {
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) return false;
            word.append(text, i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == '"') {
            inWord = true;
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == '"') break;
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("$`\"\\\n", text[i + 1])) ++i;
                word.push_back(text[i]);
            }
        } else if (c == '\\') {
            if (i + 1 < text.size()) word.push_back(text[++i]);
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words->push_back(word);
    return true;
}

}  // namespace

bool XfceDialogArguments(const std::string& channelXml, const char* name, std::vector<std::string>* words) {
    qv::XfconfProperty arguments;
    if (!RecordValue(qv::XfconfProperties(channelXml), name, "arguments", &arguments) ||
        arguments.type != "string") {
        return false;
    }
    std::vector<std::string> split;
    if (!SplitLikeTheShell(arguments.value, &split) || split.empty()) return false;
    *words = split;
    return true;
}

std::vector<std::string> XfceDialogWords(const std::string& channelXml, const char* name) {
    const std::vector<qv::XfconfProperty> record = qv::XfconfProperties(channelXml);
    std::vector<std::string> words = {"--no-stored-settings"};
    const struct {
        const char* id;
        const char* option;
        long low, high;
    } sliders[] = {
        {"rabbits", "--rabbits", qv::kMinNumRabbits, qv::kMaxNumRabbits},
        {"rabbitsize", "--rabbit-size", qv::kMinRabbitSize, qv::kMaxRabbitSize},
        {"footprints", "--footprints", qv::kMinNumFootprints, qv::kMaxNumFootprints},
        {"delay", "--delay", 0, kMaxDelayMicroseconds},
    };
    qv::XfconfProperty p;
    long value = 0;
    for (const auto& s : sliders) {
        if (RecordValue(record, name, s.id, &p) && WholeWithin(p.value, s.low, s.high, &value)) {
            words.insert(words.end(), {s.option, std::to_string(value)});
        }
    }
    p = qv::XfconfProperty();
    if (RecordValue(record, name, "background", &p) &&
        (p.value == "grab" || p.value == "wallpaper" || p.value == "folder")) {
        words.insert(words.end(), {"--background", p.value});
    }
    // An empty chooser is kept as "" (and written "None" into the arguments); the settings keep a folder on one
    // line of at most 258 characters, and a longer or broken path is left to the default.
    p = qv::XfconfProperty();
    if (RecordValue(record, name, "file", &p) && !p.value.empty() && p.value != "None" && p.value.size() <= 258 &&
        p.value.find_first_of("\r\n") == std::string::npos) {
        words.insert(words.end(), {"--folder", p.value});
    }
    p = qv::XfconfProperty();
    if (RecordValue(record, name, "showfps", &p) && p.value == "true") words.push_back("--fps");
    return words;
}

bool TakeXfceDialogRecord(const std::string& channelXml, const char* name, const std::vector<std::string>& args,
                          std::vector<std::string>* taken) {
    std::vector<std::string> written;
    if (!XfceDialogArguments(channelXml, name, &written) || written.size() > args.size()) return false;
    const size_t first = args.size() - written.size();
    for (size_t i = 0; i < written.size(); ++i) {
        if (args[first + i] != written[i]) return false;
    }
    std::vector<std::string> result(args.begin(), args.begin() + static_cast<long>(first));
    const std::vector<std::string> words = XfceDialogWords(channelXml, name);
    result.insert(result.end(), words.begin(), words.end());
    *taken = result;
    return true;
}

bool ReadXfceScreensaverChannel(std::string* text) {
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.config";
    }
    return qv::ReadXfconfChannel(folder, "xfce4-screensaver", text);
}
