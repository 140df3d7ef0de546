#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/borrow_posix.h"
#include "platform/gl.h"
#include "contract/host_functions.h"
#include "picture/background.h"
#include "picture/decode_posix.h"
#include "picture/display_posix.h"
#include "picture/picture_texture.h"
#include "picture/wallpaper_posix.h"
#include "settings/registry.h"
#include "settings/settings.h"

namespace qv {
namespace {

// The desktop as the host saw it before its window covered the screen (a screensaver daemon's saved screenshot).
bool HostDesktopPicture(RgbaImage* image) {
    const auto picture = BorrowFromHost<HostFunctionType::QuorvainDesktopPicture>("QuorvainDesktopPicture");
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = picture ? picture(&width, &height) : nullptr;
    if (!pixels || !PictureSizeAllowed(width, height) || !AllocateRgbaImage(image, width, height)) return false;
    std::memcpy(image->rgba, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    return true;
}

// A host that draws offscreen (and the tests) may name a picture that stands in for the screen.
bool PhotographScreen(RgbaImage* image) {
    const auto standIn = BorrowFromHost<HostFunctionType::QuorvainStandInScreen>("QuorvainStandInScreen");
    if (standIn) {
        if (const char* path = standIn()) return DecodePictureFile(path, image);
    }
    if (HostDesktopPicture(image)) return true;
    // Someone else's window covers the desktop and may not be moved aside: a photograph would show that window.
    if (HostWindowIsForeign()) return false;
    // A host that speaks for the screen has handed over all it has: the X display, if any, is not its screen.
    int32_t width = 0, height = 0;
    if (HostScreenSize(&width, &height)) return false;
    return PhotographRootWindow(image);
}

}  // namespace

bool GrabScreen(uint32_t* slot) {
    RgbaImage screen;
    if (!PhotographScreen(&screen)) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int32_t width = GrabTextureSide(screen.width, maxSize);
    const int32_t height = GrabTextureSide(screen.height, maxSize);
    uint8_t* pixels = (width > 0 && height > 0)
                          ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u))
                          : nullptr;
    const bool stretched = pixels && StretchToBottomUpRgba(screen, width, height, pixels);
    FreeRgbaImage(&screen);
    if (!stretched) {
        std::free(pixels);
        return false;
    }
    if (*slot != 0) glDeleteTextures(1, slot);
    *slot = UploadGrabTexture(width, height, pixels);
    std::free(pixels);
    return true;
}

bool ReadWallpaperPath(char* buffer) {
    if (!buffer) return false;
    if (ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", buffer, kPathCapacity - 1)) return true;
    // No value in our hive: the picture the desktop shows.
    std::string path;
    if (!FindDesktopWallpaper(&path) || path.size() >= static_cast<size_t>(kPathCapacity)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace qv
