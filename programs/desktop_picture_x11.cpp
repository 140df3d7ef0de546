/*
 * Both entry points fill a DesktopPicture with tightly packed RGBA rows, four bytes a pixel, with
 * every alpha byte set to 255. One reads a picture file into memory and decodes it with stb_image.
 * The other finds a pixmap through a window property, works out which part of it lies under the
 * window and converts those pixels through the visual's colour masks. The picture is written only
 * after everything that can return false has passed, so a false return leaves it as it was.
 */
#include "programs/desktop_picture_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <cstdio>

namespace {

// At this limit an RGBA picture takes 16384 * 16384 * 4 bytes, which is 1 GiB. The size message in
// LoadScreenPicture spells the number out, so change both together.
constexpr int kMostSide = 16384;
// 268435456 bytes, which keeps the size within the int that stb_image takes as a length.
constexpr long kMostFileBytes = 256L << 20;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        *why = "it is not a file";
    } else if (info.st_size > kMostFileBytes) {
        *why = "the file is too large";
        ok = false;
    } else {
        bytes->resize(static_cast<size_t>(info.st_size));
        // An empty file counts as read and is left for the decoder to refuse. A short read is a
        // failure, so a file that shrinks meanwhile is not half used.
        ok = bytes->empty() || std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
        if (!ok) *why = "it cannot be read";
    }
    std::fclose(file);
    return ok;
}

int MaskShift(unsigned long mask) {
    int shift = 0;
    // A zero mask has no set bit to stop at, so it is tested first and gives 0.
    while (mask && !(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a channel of any width to 0..255. With mask 0xf800 the shift is 11 and top is 31, so a
// field of 16 gives 16 * 255 / 31 = 131 and a field of 31 gives 255.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const unsigned long top = mask >> MaskShift(mask);
    return static_cast<uint8_t>(((pixel & mask) >> MaskShift(mask)) * 255ul / top);
}

// The window's place on the screen: its position summed up through its parents.
bool PlaceOnScreen(Display* display, Window window, int* x, int* y, int* width, int* height, Visual** visual) {
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(display, window, &wa)) return false;
    *width = wa.width;
    *height = wa.height;
    *visual = wa.visual;
    Window child = 0;
    // wa.x and wa.y are relative to the parent only, so the server is asked where the window's
    // corner lies on the root.
    return XTranslateCoordinates(display, window, wa.root, 0, 0, x, y, &child) != 0;
}

}  // namespace

bool LoadScreenPicture(const std::string& path, DesktopPicture* picture, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, why)) return false;
    int width = 0, height = 0, channels = 0;
    // Reads only the header, so the side limit is applied before memory for the pixels is
    // allocated.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) {
        *why = "not a PNG, JPEG, GIF or BMP picture";
        return false;
    }
    if (width < 1 || height < 1 || width > kMostSide || height > kMostSide) {
        *why = "the picture is larger than 16384 pixels a side";
        return false;
    }
    uint8_t* rgba = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!rgba) {
        *why = std::string("the picture cannot be decoded: ") + stbi_failure_reason();
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->rgba.assign(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    stbi_image_free(rgba);
    for (size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
    return true;
}

bool ReadSavedScreenshot(Display* display, Window window, DesktopPicture* picture) {
    // True means the atom is looked up but not created; if it does not exist, no window can carry
    // the property.
    const Atom property = XInternAtom(display, "_SCREENSAVER_SCREENSHOT", True);
    if (property == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap screenshot = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1) {
        // Xlib hands over format 32 items as unsigned longs, even where a long has 64 bits.
        screenshot = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    if (!screenshot) return false;

    int x = 0, y = 0, width = 0, height = 0;
    Visual* visual = nullptr;
    Window root = 0;
    int px = 0, py = 0;
    unsigned shotWidth = 0, shotHeight = 0, border = 0, depth = 0;
    // A pixmap has no visual, so the window's supplies the masks; only TrueColor and DirectColor
    // visuals have usable ones.
    if (!PlaceOnScreen(display, window, &x, &y, &width, &height, &visual) ||
        !XGetGeometry(display, screenshot, &root, &px, &py, &shotWidth, &shotHeight, &border, &depth) ||
        width < 1 || height < 1 || width > kMostSide || height > kMostSide || !visual ||
        (visual->c_class != TrueColor && visual->c_class != DirectColor)) {
        return false;
    }
    // The part of the screenshot under the window; the daemon runs one of us per monitor. A screenshot of the
    // whole screen is cut to the window's place on it; the daemon that keeps one per monitor saves each on that
    // monitor's window, which ours lies on from its top-left corner.
    Window shotRoot = 0;
    int rootX = 0, rootY = 0;
    unsigned rootWidth = 0, rootHeight = 0, rootBorder = 0, rootDepth = 0;
    const bool wholeScreen = XGetGeometry(display, root, &shotRoot, &rootX, &rootY, &rootWidth, &rootHeight,
                                          &rootBorder, &rootDepth) &&
                             shotWidth == rootWidth && shotHeight == rootHeight;
    // Take a window at x 1920, 1920 wide, on a 3840 wide root. A whole-screen shot has origin 0
    // and is read from column 1920; a monitor's own shot has origin 1920 and is read from column
    // 0.
    const int originX = wholeScreen ? 0 : x;
    const int originY = wholeScreen ? 0 : y;
    const int left = std::max(x, originX);
    const int top = std::max(y, originY);
    const int right = std::min(x + width, originX + static_cast<int>(shotWidth));
    const int bottom = std::min(y + height, originY + static_cast<int>(shotHeight));
    // Without an overlap the differences below would be zero or negative, and turn huge as
    // unsigned sizes.
    if (right <= left || bottom <= top) return false;
    XImage* image = XGetImage(display, screenshot, left - originX, top - originY, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image) return false;
    picture->width = width;
    picture->height = height;
    picture->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
    for (size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
    for (int row = 0; row < image->height; ++row) {
        // Skips the part of the window the screenshot misses. For a window at y -10 and a
        // whole-screen shot, top is 0, so copying starts at row 10 and the rows above stay black.
        uint8_t* out = picture->rgba.data() + (static_cast<size_t>(top - y + row) * width + (left - x)) * 4u;
        for (int col = 0; col < image->width; ++col, out += 4) {
            const unsigned long pixel = XGetPixel(image, col, row);
            out[0] = Channel(pixel, visual->red_mask);
            out[1] = Channel(pixel, visual->green_mask);
            out[2] = Channel(pixel, visual->blue_mask);
        }
    }
    // Frees only our copy of the pixels; the pixmap belongs to whoever saved it.
    XDestroyImage(image);
    return true;
}
