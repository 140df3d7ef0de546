#pragma once
#include "programs/linux/hack_options_posix.h"

// Whether the Wayland saver may make the desktop its floor: --desktop-floor / --no-desktop-floor, else
// `grabDesktopImages:` in $XDG_CONFIG_HOME/quorvain/wayland.conf (~/.config), else allowed, since the session is
// unlocked while the saver shows. A file that is there but cannot be read forbids: the user's choice is unknown.
bool WaylandDesktopFloorAllowed(const HostOptions& o);
