#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/borrow_posix.h"
#include "platform/gl.h"
#include "platform/host_functions.h"
#include "platform/x_errors_posix.h"
#include "picture/background.h"
#include "picture/decode_posix.h"
#include "picture/picture_texture.h"
#include "picture/wallpaper_posix.h"
#include "settings/registry.h"
#include "settings/settings.h"

namespace qv {
namespace {

constexpr size_t kUriCapacity = 2048;  // a setting longer than this is not a path we could use

// --- The screen ---------------------------------------------------------------------------------------------

int MaskBits(unsigned long mask, int* shift) {
    *shift = 0;
    if (mask == 0) return 0;
    while (((mask >> *shift) & 1ul) == 0) ++*shift;
    int bits = 0;
    while (bits < 32 && ((mask >> (*shift + bits)) & 1ul) != 0) ++bits;
    return bits;
}

uint8_t ScaleChannel(unsigned long pixel, unsigned long mask, int shift, int bits) {
    if (bits == 0) return 0;
    const uint64_t value = (pixel & mask) >> shift;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * 255u + top / 2) / top);
}

// Copies a true-colour image of the screen into image (top row first).
bool ImageToRgba(XImage* x, RgbaImage* image) {
    if (!AllocateRgbaImage(image, x->width, x->height)) return false;
    int rs = 0, gs = 0, bs = 0;
    const int rb = MaskBits(x->red_mask, &rs);
    const int gb = MaskBits(x->green_mask, &gs);
    const int bb = MaskBits(x->blue_mask, &bs);
    if (rb == 0 || gb == 0 || bb == 0) {
        FreeRgbaImage(image);
        return false;
    }
    const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst && rb == 8 && gb == 8 && bb == 8;
    uint8_t* out = image->rgba;
    for (int y = 0; y < x->height; ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(x->data) + static_cast<size_t>(y) * x->bytes_per_line;
        for (int col = 0; col < x->width; ++col, out += 4) {
            unsigned long pixel;
            if (direct) {
                const uint8_t* p = row + static_cast<size_t>(col) * 4;
                pixel = static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
                        (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
            } else {
                pixel = XGetPixel(x, col, y);
            }
            out[0] = ScaleChannel(pixel, x->red_mask, rs, rb);
            out[1] = ScaleChannel(pixel, x->green_mask, gs, gb);
            out[2] = ScaleChannel(pixel, x->blue_mask, bs, bb);
            out[3] = 255;
        }
    }
    return true;
}

// What the root window of the display we run on shows right now.
bool PhotographRootWindow(RgbaImage* image) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool taken = false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, root, &attributes) && attributes.visual &&
        (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor) &&
        PictureSizeAllowed(attributes.width, attributes.height)) {
        // A request the server refuses only fails the grab.
        const XErrorTrap trap = BeginXErrorTrap(display);
        XImage* x = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        const bool accepted = EndXErrorTrap(trap);
        if (x) {
            taken = accepted && x->width == attributes.width && x->height == attributes.height &&
                    ImageToRgba(x, image);
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return taken;
}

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
