/*
 * Turns the program's arguments and three environment variables into one HostOptions, which then
 * decides the host that draws. Arguments are first brought to their two-dash spelling, then a
 * callback handles the host's own options one by one, storing plain values at once and sending
 * drawing targets through SelectTarget. Only after the whole line is read are combinations judged
 * and XSCREENSAVER_WINDOW, WAYLAND_DISPLAY and DISPLAY consulted, because the answers depend on
 * which options were absent. DescribeRunSettings and ReportsQuietly read the finished result, so
 * they belong after a ParseHostOptions that returned 0.
 */
#include "programs/linux/hack_options_posix.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kProgram[] = "quorvain";

// The text is a printf format: six %d take the three setting ranges and four %s take the shared
// help blocks, in the order of the arguments at the end. A new placeholder needs its argument at
// the matching place, and a literal percent sign must be doubled. The ranges come from the same qv
// constants that ReadSetting is called with, so help and checks stay in step.
void PrintHelp() {
    std::printf(
        "Usage: quorvain [options]\n"
        "Quorvain Screensaver: rabbits hopping about on your desktop. As a screensaver: 'quorvain --root'.\n\n"
        "Where to draw:\n"
        "  --window          in a window of its own (the default when a display is available)\n"
        "  --fullscreen      a window of its own covering the whole screen\n"
        "  --root            on the window XSCREENSAVER_WINDOW names, or else on the root window\n"
        "  --window-id ID    on an existing X window (0x... or decimal); wins over --root\n"
        "  --display NAME    the X display to use (default: $DISPLAY)\n"
        "  --offscreen       into memory with no display (the default without one)\n"
        "  --wayland         cover every output of the Wayland compositor (WAYLAND_DISPLAY); what --root\n"
        "                    does in a Wayland session that no screensaver daemon gave a window\n"
        "  --idle SECONDS    Wayland: wait until the session has been idle SECONDS (1 to 86400), cover every\n"
        "                    output until the user comes back, and wait again\n"
        "  --lock            Wayland: lock the session (ext-session-lock-v1) with the scene on every output and a\n"
        "                    password prompt over it (PAM service 'quorvain'); where the compositor cannot lock,\n"
        "                    says so and ends with status 1. The floor is not the desktop unless --desktop-floor\n"
        "  --lock-after SECONDS\n"
        "                    Wayland: the saver (--root), and after SECONDS (1 to 86400) without the user's\n"
        "                    answer the same scenes lock the session, as --lock does\n"
        "  --detach          with --lock or --lock-after: return once the session is locked (or the saver\n"
        "                    shown), the run going on in the background, for an idle daemon that waits for\n"
        "                    its commands (swayidle -w)\n"
        "  --x11             --root covers the X root window even in a Wayland session\n"
        "  --desktop-floor, --no-desktop-floor\n"
        "                    Wayland: whether the desktop may be the floor (default: `grabDesktopImages:` in\n"
        "                    ~/.config/quorvain/wayland.conf, else yes); not: the wallpaper, then the folder\n"
        "  --size WxH        size of its own window or of the offscreen drawing (default 1024x768)\n"
        "How to draw:\n"
        "  --delay USEC      at most one frame every USEC microseconds (default 20000: 50 frames a second)\n"
        "  --fps             show the frame rate and the share of each frame spent drawing (--no-fps: not)\n"
        "  --frame-rate N    offscreen: each frame advances 1/N seconds (default 60)\n"
        "  --verbose         on a daemon's window, report as a direct run does (the timing line, X errors)\n"
        "  --install, --noinstall, --mono, --visual ID\n"
        "                    accepted for screensaver daemons and ignored\n"
        "Settings for this run only (the stored settings stay as they are):\n"
        "  --rabbits N       the most rabbits at a time, %d to %d\n"
        "  --rabbit-size P   rabbit size in percent, %d to %d\n"
        "  --footprints N    footprints kept at full strength, %d to %d\n"
        "  --background K    the floor: grab (the screen), wallpaper, or folder (a random picture)\n"
        "  --folder PATH     the folder random pictures come from\n"
        "  --no-stored-settings\n"
        "                    a setting not given here takes its default, not the stored value (as a\n"
        "                    screensaver's settings tool writes its command lines)\n"
        "Other:\n"
        "%s"
        "%s"
        "  --screen FILE     a picture (PNG, JPEG, GIF, BMP, WebP) that stands in for the screen\n"
        "%s"
        "  --preview clips --out FILE.png\n"
        "                    render the rabbit's clips into a contact sheet (runs quorvain_preview; see its --help)\n"
        "%s\n"
        "Every option may also be written with one dash (-root). Esc, q or closing its own window ends a run;\n"
        "so do SIGTERM, SIGINT and SIGHUP. At the end a timing line reports the frames drawn, the set-up time and\n"
        "the mean and 99th-percentile frame times; on a daemon's window only with --verbose.\n",
        qv::kMinNumRabbits, qv::kMaxNumRabbits, qv::kMinRabbitSize, qv::kMaxRabbitSize, qv::kMinNumFootprints,
        qv::kMaxNumFootprints, kModuleOptionHelp,
        kRunOptionHelp, kConfigOptionHelp, kHelpOptionHelp);
}

// Goes to standard error because it follows a complaint about the options, while the full help was
// asked for and goes to standard output.
void PrintUsage() {
    std::fprintf(stderr, "Usage: quorvain [--root | --window | --window-id ID] [--delay USEC] [--fps] [options]\n"
                         "       quorvain --help lists every option\n");
}

// A whole decimal number in [low, high]; anything else (no digits, trailing text, out of range) is refused.
bool ParseWhole(const char* text, long low, long high, long* value) {
    if (!text || !*text) return false;
    // strtol reports overflow only through errno and leaves it alone on success, so an old error
    // must be cleared first. A number too long for a long comes back as the nearest limit with
    // ERANGE set and is refused.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The end pointer must stand on the terminator: for "20x" it stops at the x, and for "abc" it
    // never leaves the start, so both fail. The caller's value is written only after these tests,
    // so a refused text leaves it unchanged.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// Shared by the numeric settings: fetches the option's value, checks it against the range and
// records it with its given flag. A refused value leaves the setting as it was, and a repeated
// option overwrites the earlier one.
OptionResult ReadSetting(const CommandLine& line, int& i, const char* name, int32_t low, int32_t high,
                         const char* what, SettingSwitch* setting) {
    const char* v = OptionValue(line, i, name);
    if (!v) return OptionResult::kBad;
    long value = 0;
    if (!ParseWhole(v, low, high, &value)) {
        std::fprintf(stderr, "quorvain: %s %s: %s must be a whole number from %d to %d\n", name, v, what, low, high);
        return OptionResult::kBad;
    }
    setting->given = true;
    // The range ends are int32_t, so a value that passed the check fits and the cast loses
    // nothing.
    setting->value = static_cast<int32_t>(value);
    return OptionResult::kTaken;
}

// Hacks are traditionally given -root, -delay 20000 and so on; every long option is taken with one dash too.
std::string TwoDashForm(const char* arg) {
    // "-root" becomes "--root". A lone "-", a dash with a single character such as "-x", and words
    // that already have two dashes pass unchanged. The tests run left to right, so no character
    // past the terminator is read.
    if (arg[0] == '-' && arg[1] != '-' && arg[1] != '\0' && arg[2] != '\0') return std::string("-") + arg;
    return arg;
}

void SelectTarget(HostOptions& o, Target t) {
    // --window-id wins over --root whatever their order, as a settings preview passes both.
    if (o.target == Target::kWindowId && o.targetChosen && t == Target::kRoot) return;
    // Apart from that exception the last target named wins: "--offscreen --window" draws in a
    // window, and "--window-id 5 --window" does too.
    o.target = t;
    o.targetChosen = true;
}

}  // namespace

// Checks each character itself before converting, since strtoull alone would also accept blanks, a
// sign or trailing text. The id is written only on success, so callers keep their old value after
// a refusal.
bool ParseWindowId(const char* text, unsigned long* id) {
    if (!text) return false;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // Ten digits suffice for 4294967295, the largest 32-bit value, and ten hex digits still fit an
    // unsigned long long, so the conversion below cannot overflow and errno needs no look. Leading
    // zeros count towards the ten. "0x" with nothing after it stops here.
    if (*digits == '\0' || std::strlen(digits) > 10) return false;
    for (const char* c = digits; *c; ++c) {
        const bool ok = hex ? std::strchr("0123456789abcdefABCDEF", *c) != nullptr : (*c >= '0' && *c <= '9');
        if (!ok) return false;
    }
    // The base is fixed by the prefix, not left to strtoull, so "010" means ten and not an octal
    // eight.
    const unsigned long long value = std::strtoull(digits, nullptr, hex ? 16 : 10);
    if (value == 0 || value > 0xFFFFFFFFull) return false;
    *id = static_cast<unsigned long>(value);
    return true;
}

// With only "--rabbits 5" given, the result reads "rabbits 5, rabbit size stored, footprints
// stored, background stored, folder stored"; adding --no-stored-settings turns each "stored" into
// "default".
std::string DescribeRunSettings(const RunSettings& settings) {
    const char* notGiven = settings.noStoredSettings ? "default" : "stored";
    auto number = [&](const char* label, const SettingSwitch& s) {
        return std::string(label) + " " + (s.given ? std::to_string(s.value) : notGiven);
    };
    // Indexed by the number the --background branch of ParseHostOptions stores, so both lists must
    // keep the same order: 0 grab, 1 wallpaper, 2 folder.
    static const char* const kKinds[] = {"grab", "wallpaper", "folder"};
    const SettingSwitch& b = settings.background;
    return number("rabbits", settings.rabbits) + ", " + number("rabbit size", settings.rabbitSize) + ", " +
           number("footprints", settings.footprints) + ", background " +
           (b.given && b.value >= 0 && b.value < 3 ? kKinds[b.value] : notGiven) + ", folder " +
           (settings.folderGiven ? settings.folder : notGiven);
}

// Looks at the settled target: a run started without --root also counts as a daemon's once
// XSCREENSAVER_WINDOW has turned its target into kWindowId.
bool ReportsQuietly(const HostOptions& o) {
    return (o.target == Target::kRoot || o.target == Target::kWindowId) && !o.verbose;
}

// Works in stages: normalise the words, read them, adopt a daemon's window, refuse combinations
// that clash, then settle Wayland, X11 or memory. Later stages rely on earlier ones, so their
// order matters. A status of 2 becomes exit status 1 in main, and 1 (help shown) becomes 0.
int ParseHostOptions(int argc, char** argv, HostOptions& o) {
    // Owns the rewritten words for as long as the parsing lasts. Pointers into them are taken only
    // once the vector is complete, because growing it could move the strings and leave those
    // pointers dangling. The display, screen and folder texts are copied into std::string members,
    // so they outlive it.
    std::vector<std::string> forms;
    forms.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) forms.push_back(i == 0 ? std::string(argv[0]) : TwoDashForm(argv[i]));
    std::vector<char*> args;
    for (std::string& f : forms) args.push_back(&f[0]);
    args.push_back(nullptr);
    const CommandLine line{argc, args.data(), kProgram};

    // The callback answers kTaken for an option it handled, kBad after printing what is wrong with
    // one, and kNotMine for a word it does not know. The index is passed by reference so that
    // OptionValue can work on it when an option has a value.
    const int parsed = ParseCommandLine(line, o.run, PrintHelp, [&](int& i) {
        const std::string a = line.argv[i];
        const char* v = nullptr;
        if (a == "--window") {
            SelectTarget(o, Target::kOwnWindow);
        } else if (a == "--fullscreen") {
            SelectTarget(o, Target::kOwnWindow);
            o.fullscreen = true;
        } else if (a == "--root") {
            SelectTarget(o, Target::kRoot);
        } else if (a == "--window-id") {
            if (!(v = OptionValue(line, i, "--window-id"))) return OptionResult::kBad;
            if (!ParseWindowId(v, &o.windowId)) {
                std::fprintf(stderr, "quorvain: --window-id %s: not a window id (0x... or decimal)\n", v);
                return OptionResult::kBad;
            }
            // Chosen only after the id was accepted, so the target never becomes kWindowId with an
            // unread id.
            SelectTarget(o, Target::kWindowId);
        } else if (a == "--wayland") {
            o.displaySystem = HostOptions::DisplaySystem::kWayland;
        } else if (a == "--idle") {
            if (!(v = OptionValue(line, i, "--idle"))) return OptionResult::kBad;
            if (!ParseWhole(v, 1, 86400, &o.idleSeconds)) {
                std::fprintf(stderr, "quorvain: --idle %s: seconds from 1 to 86400\n", v);
                return OptionResult::kBad;
            }
            // Idle watching exists only as a Wayland host: ChooseHost looks at idleSeconds only
            // when the run is a Wayland one.
            o.displaySystem = HostOptions::DisplaySystem::kWayland;
        } else if (a == "--lock") {
            o.lock = true;
            o.displaySystem = HostOptions::DisplaySystem::kWayland;
        } else if (a == "--lock-after") {
            if (!(v = OptionValue(line, i, "--lock-after"))) return OptionResult::kBad;
            if (!ParseWhole(v, 1, 86400, &o.lockAfterSeconds)) {
                std::fprintf(stderr, "quorvain: --lock-after %s: seconds from 1 to 86400\n", v);
                return OptionResult::kBad;
            }
            o.displaySystem = HostOptions::DisplaySystem::kWayland;
        } else if (a == "--detach") {
            o.detach = true;
        } else if (a == "--x11") {
            o.displaySystem = HostOptions::DisplaySystem::kX11;
        } else if (a == "--desktop-floor" || a == "--no-desktop-floor") {
            // Both spellings mark the switch as given, with 1 or 0 as its value, so an explicit no
            // differs from no word at all.
            o.desktopFloor = SettingSwitch{true, a == "--desktop-floor"};
        } else if (a == "--offscreen") {
            SelectTarget(o, Target::kOffscreen);
        } else if (a == "--display") {
            if (!(v = OptionValue(line, i, "--display"))) return OptionResult::kBad;
            o.display = v;
        } else if (a == "--screen") {
            if (!(v = OptionValue(line, i, "--screen"))) return OptionResult::kBad;
            o.screen = v;
        } else if (a == "--delay") {
            if (!(v = OptionValue(line, i, "--delay"))) return OptionResult::kBad;
            if (!ParseWhole(v, 0, kMaxDelayMicroseconds, &o.delayMicroseconds)) {
                std::fprintf(stderr, "quorvain: --delay %s: microseconds from 0 to %ld\n", v, kMaxDelayMicroseconds);
                return OptionResult::kBad;
            }
            // Tells an explicit delay from the default even where the two numbers are equal.
            o.delayGiven = true;
        } else if (a == "--fps") {
            o.fpsOverlay = true;
        } else if (a == "--no-fps") {
            o.fpsOverlay = false;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--install" || a == "--noinstall" || a == "--mono") {
            // Colormap and colour-depth requests from the days of 8-bit displays: nothing to do on a GL visual.
        } else if (a == "--visual") {
            // The value is fetched though nobody uses it, so that the ID is not taken for an
            // option of its own.
            if (!OptionValue(line, i, "--visual")) return OptionResult::kBad;
        } else if (a == "--rabbits") {
            return ReadSetting(line, i, "--rabbits", qv::kMinNumRabbits, qv::kMaxNumRabbits, "the most rabbits",
                               &o.settings.rabbits);
        } else if (a == "--rabbit-size") {
            return ReadSetting(line, i, "--rabbit-size", qv::kMinRabbitSize, qv::kMaxRabbitSize, "the size in percent",
                               &o.settings.rabbitSize);
        } else if (a == "--footprints") {
            return ReadSetting(line, i, "--footprints", qv::kMinNumFootprints, qv::kMaxNumFootprints, "the footprints",
                               &o.settings.footprints);
        } else if (a == "--background") {
            if (!(v = OptionValue(line, i, "--background"))) return OptionResult::kBad;
            const char* kinds[] = {"grab", "wallpaper", "folder"};
            // Cleared first so that the flag afterwards tells whether this word matched. Otherwise
            // "--background grab --background xyz" would keep the flag from the first and let the
            // second pass.
            o.settings.background.given = false;
            for (int32_t k = 0; k < 3; ++k) {
                if (std::strcmp(v, kinds[k]) == 0) o.settings.background = SettingSwitch{true, k};
            }
            if (!o.settings.background.given) {
                std::fprintf(stderr, "quorvain: --background %s: one of grab, wallpaper or folder\n", v);
                return OptionResult::kBad;
            }
        } else if (a == "--no-stored-settings") {
            o.settings.noStoredSettings = true;
        } else if (a == "--folder") {
            if (!(v = OptionValue(line, i, "--folder"))) return OptionResult::kBad;
            // xfce4-screensaver's dialog writes "--folder None" where no picture was chosen: no folder is meant.
            if (std::strcmp(v, "None") == 0) {
                // Also takes back a folder given earlier on the line, so the setting counts as not
                // given.
                o.settings.folderGiven = false;
                o.settings.folder.clear();
                return OptionResult::kTaken;
            }
            // The settings keep a folder in 259 characters, on one line.
            if (*v == '\0' || std::strlen(v) > 258 || std::strpbrk(v, "\r\n")) {
                std::fprintf(stderr, "quorvain: --folder: a folder path of 1 to 258 characters on one line\n");
                return OptionResult::kBad;
            }
            o.settings.folderGiven = true;
            o.settings.folder = v;
            // A file chooser hands over a picture; the folder it is in is meant.
            struct stat info {};
            const size_t slash = o.settings.folder.rfind('/');
            // "/home/me/a.png" becomes "/home/me", while "/a.png" keeps its one slash, since
            // cutting at position 0 would leave an empty path. A directory, a path that stat
            // cannot read, or a name without a slash stays as typed.
            if (stat(v, &info) == 0 && S_ISREG(info.st_mode) && slash != std::string::npos) {
                o.settings.folder.erase(slash == 0 ? 1 : slash);
            }
        } else {
            return OptionResult::kNotMine;
        }
        return OptionResult::kTaken;
    });
    if (parsed == 2) PrintUsage();
    if (parsed != 0) return parsed;

    // A target chosen as --window, --offscreen or --window-id is not replaced by the daemon's
    // window, and neither is an explicit Wayland run.
    if ((o.target == Target::kRoot || !o.targetChosen) &&
        o.displaySystem != HostOptions::DisplaySystem::kWayland) {
        // A daemon names its window in the environment. Read strictly: anything but a window id means the root.
        unsigned long fromDaemon = 0;
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        if (env && ParseWindowId(env, &fromDaemon)) {
            o.windowId = fromDaemon;
            // Replacing kRoot here also keeps the run on X11 when the display system is left open,
            // because the automatic switch to Wayland below requires kRoot. targetChosen stays as
            // it was, so later tests must look at the target too.
            o.target = Target::kWindowId;
        }
    }
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    // Detaching waits for a lock or saver to show, so "--detach --idle 60" is refused here.
    if (o.detach && !o.lock && o.lockAfterSeconds == 0) {
        std::fprintf(stderr, "quorvain: --detach goes with --lock or --lock-after\n");
        return 2;
    }
    if (o.lock || o.lockAfterSeconds > 0) {
        const char* which = o.lock ? "--lock" : "--lock-after";
        if (o.lock && o.lockAfterSeconds > 0) {
            std::fprintf(stderr, "quorvain: --lock locks at once; --lock-after locks after the saver: one of them\n");
            return 2;
        }
        // When both clash, the message names --config.
        if (o.idleSeconds > 0 || o.run.config) {
            std::fprintf(stderr, "quorvain: %s does not go with %s\n", which, o.run.config ? "--config" : "--idle");
            return 2;
        }
        // An empty variable counts as unset. Refusing here, before main forks or starts the
        // password check, tells the user plainly that the session is still open.
        if (!waylandDisplay || !*waylandDisplay) {
            std::fprintf(stderr, "quorvain: %s locks a Wayland session, and WAYLAND_DISPLAY is not set; nothing was "
                                 "locked\n", which);
            return 2;
        }
    }
    // --wayland, --idle, --lock or --lock-after asked for this by name, so another target is a
    // contradiction; --root or no target at all fits.
    if (o.displaySystem == HostOptions::DisplaySystem::kWayland) {
        if (o.targetChosen && o.target != Target::kRoot) {
            std::fprintf(stderr, "quorvain: --wayland covers every output; --window, --window-id, --fullscreen and "
                                 "--offscreen are X11's\n");
            PrintUsage();
            return 2;
        }
        // Without such an option only --root moves to Wayland, and only when WAYLAND_DISPLAY is
        // set and no daemon's window was adopted. A plain run keeps its own X window even in a
        // Wayland session.
        o.wayland = true;
    } else if (o.displaySystem == HostOptions::DisplaySystem::kAuto && o.target == Target::kRoot &&
               waylandDisplay && *waylandDisplay) {
        o.wayland = true;
    }
    if (o.wayland) return 0;
    // Falls back to memory only when neither a target nor a display was named. An explicit
    // --window without DISPLAY keeps its target, and PrepareRun then ends the run with a message
    // instead of drawing where nobody looks.
    if (!o.targetChosen && o.target == Target::kOwnWindow && o.display.empty() && !std::getenv("DISPLAY")) {
        o.target = Target::kOffscreen;
    }
    return 0;
}
