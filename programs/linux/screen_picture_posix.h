#pragma once
#include <string>

#include "programs/loop/host_functions_posix.h"

// --screen FILE: a picture that stands in for the screen, handed to the module as the desktop whatever the host.

// Decodes a picture file as the module decodes its pictures (picture/decode_posix.h: PNG, JPEG, GIF, BMP,
// WebP). False, with the reason in `why`, for a missing, unreadable or undecodable file.
bool LoadScreenPicture(const std::string& path, DesktopPicture* picture, std::string* why);
