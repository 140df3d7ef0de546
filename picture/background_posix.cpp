#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/borrow_posix.h"
#include "platform/gl.h"
#include "contract/host_functions.h"
#include "picture/background.h"
#include "picture/decode_posix.h"
#include "picture/display_x11.h"
#include "picture/picture_texture.h"
#include "picture/wallpaper_posix.h"
#include "settings/registry.h"
#include "settings/settings.h"

namespace qv {
namespace {

constexpr size_t kUriCapacity = 2048;  // a setting longer than this is not a path we could use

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
    return PhotographRootWindow(image);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The tool prints a quoted text such as 'file:///home/me/Pictures/Lake%20view.jpg'. Only a local file URI that
// decodes to a path of at most 259 characters is taken.
bool ParseDesktopPictureUri(const char* output, char* path) {
    if (!output || !path) return false;
    size_t length = std::strlen(output);
    while (length > 0 && (output[length - 1] == '\n' || output[length - 1] == '\r' || output[length - 1] == ' '))
        --length;
    if (length < 2 || output[0] != '\'' || output[length - 1] != '\'') return false;
    // The text between the quotes, with the tool's backslash escapes undone.
    char uri[kUriCapacity];
    size_t u = 0;
    for (size_t i = 1; i + 1 < length; ++i) {
        char c = output[i];
        if (c == '\\') {
            if (i + 2 >= length) return false;
            c = output[++i];
        } else if (c == '\'') {
            return false;
        }
        if (u + 1 >= sizeof uri) return false;
        uri[u++] = c;
    }
    uri[u] = '\0';
    // A path as it is (MATE keeps its picture so).
    if (uri[0] == '/') {
        if (u >= static_cast<size_t>(kPathCapacity)) return false;
        std::memcpy(path, uri, u + 1);
        return true;
    }
    const char kScheme[] = "file://";
    if (std::strncmp(uri, kScheme, sizeof kScheme - 1) != 0) return false;
    const char* from = uri + sizeof kScheme - 1;
    if (*from != '/') return false;  // a file on another host
    size_t p = 0;
    while (*from != '\0') {
        char c = *from++;
        if (c == '%') {
            const int high = HexValue(from[0]);
            const int low = high < 0 ? -1 : HexValue(from[1]);
            if (low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            from += 2;
            if (c == '\0') return false;
        }
        if (p + 1 >= static_cast<size_t>(kPathCapacity)) return false;
        path[p++] = c;
    }
    path[p] = '\0';
    return true;
}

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
