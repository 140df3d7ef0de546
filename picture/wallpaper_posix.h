#pragma once
#include <string>
#include <vector>

// The wallpaper of the Linux desktop we run on, read from that desktop's own settings: GNOME (its dark-style
// picture when the dark style is on), MATE and Cinnamon through their settings tool, Xfce and KDE Plasma from
// their settings files, sway and weston from their configuration files. XDG_CURRENT_DESKTOP says which desktop is
// asked first; the others follow, so a session that does not name its desktop still finds a wallpaper one of them
// keeps.

namespace qv {

enum class Desktop { kGnome, kMate, kCinnamon, kXfce, kPlasma, kSway, kWeston };
constexpr int kDesktopCount = 7;

// The order the desktops are asked in: those `names` names (a colon-separated list, any case, as
// XDG_CURRENT_DESKTOP gives it: "KDE", "X-Cinnamon", "ubuntu:GNOME", "sway", "weston"), then the other desktops
// that keep their settings per user, in the order of the enumeration. sway and weston are asked only when named:
// a configuration of their own exists system-wide wherever they are installed, and it would stand for the
// wallpaper of any other session. Returns how many desktops are in `order`.
int DesktopOrder(const char* names, Desktop order[kDesktopCount]);

// The monitor the picture is for: where a desktop keeps one picture per monitor (Xfce, Plasma), the one that
// monitor shows is taken.
struct MonitorPlace {
    std::vector<std::string> xfceNames;  // Xfce's names for it, most specific first: "monitorHDMI-1", "monitor0"
    int plasmaScreen = 0;                // Plasma's screen number: 0 for the primary monitor
    int workspace = 0;                   // the workspace shown now, 0-based
    std::string outputName;              // the display system's name for it ("HDMI-A-1"); empty: not known
};

// The last-image of the monitor and workspace in Xfce's xfce4-desktop channel file (xfconf's XML); any
// workspace of the monitor, then of any monitor, when that one keeps none.
bool XfceWallpaper(const std::string& channelXml, const MonitorPlace& place, std::string* path);

// The Image of the desktop containment for the screen in Plasma's plasma-org.kde.plasma.desktop-appletsrc; the
// first containment with an image when none is for that screen. A wallpaper package (a folder) gives the picture
// of its contents/images folder nearest in size to width x height.
bool PlasmaWallpaper(const std::string& appletsrc, int screen, int width, int height, std::string* path);

// sway's configuration file, found as sway finds it: the first of ~/.sway/config, $XDG_CONFIG_HOME/sway/config
// (~/.config/sway/config when unset), ~/.i3/config, $XDG_CONFIG_HOME/i3/config, /etc/sway/config and
// /etc/i3/config that can be read; empty when none can.
std::string SwayConfigPath();

// The picture sway's configuration at configPath shows on the output named `outputName`, from its `output
// NAME|* bg FILE MODE [#COLOUR]` lines, read as sway reads them: `set $variable` substitution, quoting, line
// continuations, `{ ... }` blocks, and `include` lines (their ~, $VARIABLES and patterns expanded as a shell
// would, no command ever run) followed to a bounded depth and count, no file twice. The last `bg` of the
// output's own lines and of `output *` wins, as in sway; an output the configuration does not name, or one
// whose name is not known (empty), takes that of `output *`, else the first output's picture. False when that
// is a colour (`bg #RRGGBB solid_color`, or a missing file with a fallback colour): the output shows no picture,
// and another source is better than a wrong one.
bool SwayWallpaper(const std::string& configPath, const std::string& outputName, std::string* path);

// weston's configuration file, found as weston's shell finds it: $WESTON_CONFIG_FILE (weston names the file it
// read there for the programs it starts) when absolute, else weston.ini (or that name) in $XDG_CONFIG_HOME, in
// ~/.config, then weston/weston.ini in each of $XDG_CONFIG_DIRS (/etc/xdg when unset); empty when none exists.
std::string WestonConfigPath();

// The background-image of the first [shell] section of a weston.ini, read as weston reads it (keys exactly as
// written, values trimmed, a malformed file refused whole); false when there is none or it is not an absolute
// path.
bool WestonWallpaper(const std::string& ini, std::string* path);

// The wallpaper picture file of the current desktop (a regular file with a picture's name), or false.
bool FindDesktopWallpaper(std::string* path);

// --- What each desktop's reader offers FindDesktopWallpaper ---------------------------------------------------

// The settings tool (wallpaper_tool_posix.cpp). Its answers for one lookup share one deadline, milliseconds on the
// monotonic clock, from SettingsToolDeadline().
long long SettingsToolDeadline();
// The picture path a `gsettings get SCHEMA KEY` prints; false when the tool cannot run, fails, runs past the
// deadline or names no local picture.
bool SettingsToolPath(const char* schema, const char* key, long long deadline, std::string* path);
// GNOME's picture: the dark style's when the dark style is on.
bool GnomeWallpaper(long long deadline, std::string* path);
// The path in a desktop's wallpaper setting as `gsettings get` prints it ('file:///a%20b.jpg' gives /a b.jpg,
// '/a b.jpg' is taken as it is): true when it is a local file URI or an absolute path that fits in 259 characters.
bool ParseDesktopPictureUri(const char* output, char* path /* 260 bytes */);

// Settings files (wallpaper_files_posix.cpp). The folder desktops keep them in: $XDG_CONFIG_HOME when absolute,
// else ~/.config; empty when there is no home.
std::string ConfigFolder();
// A desktop's settings file, read whole (a regular file of at most a few MiB), or false.
bool ReadSettingsFile(const std::string& path, std::string* text);
// Whether the name ends as one of the picture kinds a picture folder is searched for (settings/folder.h).
bool HasPictureName(const std::string& path);

}  // namespace qv
