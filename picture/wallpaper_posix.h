#pragma once
#include <string>
#include <vector>

// The wallpaper of the Linux desktop we run on, read from that desktop's own settings: GNOME (its dark-style
// picture when the dark style is on), MATE and Cinnamon through their settings tool, Xfce and KDE Plasma from
// their settings files. XDG_CURRENT_DESKTOP says which desktop is asked first; the others follow, so a session
// that does not name its desktop still finds a wallpaper one of them keeps.

namespace qv {

enum class Desktop { kGnome, kMate, kCinnamon, kXfce, kPlasma };
constexpr int kDesktopCount = 5;

// The order the desktops are asked in: those XDG_CURRENT_DESKTOP names (a colon-separated list, any case; "KDE",
// "X-Cinnamon" and "ubuntu:GNOME" as sessions set it), then the rest in the order of the enumeration.
void DesktopOrder(const char* currentDesktop, Desktop order[kDesktopCount]);

// The monitor the picture is for: where a desktop keeps one picture per monitor (Xfce, Plasma), the one that
// monitor shows is taken.
struct MonitorPlace {
    std::vector<std::string> xfceNames;  // Xfce's names for it, most specific first: "monitorHDMI-1", "monitor0"
    int plasmaScreen = 0;                // Plasma's screen number: 0 for the primary monitor
    int workspace = 0;                   // the workspace shown now, 0-based
};

// The last-image of the monitor and workspace in Xfce's xfce4-desktop channel file (xfconf's XML); any
// workspace of the monitor, then of any monitor, when that one keeps none.
bool XfceWallpaper(const std::string& channelXml, const MonitorPlace& place, std::string* path);

// The Image of the desktop containment for the screen in Plasma's plasma-org.kde.plasma.desktop-appletsrc; the
// first containment with an image when none is for that screen. A wallpaper package (a folder) gives the picture
// of its contents/images folder nearest in size to width x height.
bool PlasmaWallpaper(const std::string& appletsrc, int screen, int width, int height, std::string* path);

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
