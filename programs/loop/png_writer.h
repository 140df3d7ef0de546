#pragma once
#include <string>

// Writes a bottom-up RGBA frame (as glReadPixels returns it) as an upright PNG. False on failure.
bool WritePng(const std::string& path, int width, int height, const unsigned char* bottomUpRgba);
