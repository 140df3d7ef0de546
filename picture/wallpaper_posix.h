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

}  // namespace qv
