/*
 * Fetches the screenshot pixmap named by a property on the window and turns the part lying under
 * that window into an RGBA picture of the window's size. The window and the screenshot are both
 * placed in root coordinates, their overlap is read from the server and converted, and its rows
 * are copied into an opaque black picture. The caller's picture is written only once all of that
 * has succeeded.
 */
#include "programs/x11/desktop_picture_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

#include "picture/rgba_image.h"
#include "picture/x_image_x11.h"

namespace {

// The window's place on the screen: its position summed up through its parents.
bool PlaceOnScreen(Display* display, Window window, int* x, int* y, int* width, int* height, Visual** visual) {
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(display, window, &wa)) return false;
    *width = wa.width;
    *height = wa.height;
    *visual = wa.visual;
    Window child = 0;
    // Maps the window's own corner (0, 0) to the root; wa.x and wa.y would be relative to the
    // parent only.
    return XTranslateCoordinates(display, window, wa.root, 0, 0, x, y, &child) != 0;
}

}  // namespace

bool ReadSavedScreenshot(Display* display, Window window, DesktopPicture* picture) {
    // With True the atom is not created: if no client ever interned the name, no window can carry
    // the property.
    const Atom property = XInternAtom(display, "_SCREENSAVER_SCREENSHOT", True);
    if (property == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap screenshot = 0;
    // Success is also returned for a missing property, hence the checks on type and count. Xlib
    // hands format 32 data over as longs, even where a long has 64 bits, so it is read as one.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1) {
        screenshot = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    if (!screenshot) return false;

    int x = 0, y = 0, width = 0, height = 0;
    Visual* visual = nullptr;
    Window root = 0;
    int px = 0, py = 0;
    unsigned shotWidth = 0, shotHeight = 0, border = 0, depth = 0;
    if (!PlaceOnScreen(display, window, &x, &y, &width, &height, &visual) ||
        !XGetGeometry(display, screenshot, &root, &px, &py, &shotWidth, &shotHeight, &border, &depth) ||
        !qv::PictureSizeAllowed(width, height) || !visual ||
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
    // For a window at x 1920, 1920 wide, a 3840 wide whole-screen shot has origin 0 and is read
    // from column 1920; a 1920 wide shot of that monitor has origin 1920 and is read from column
    // 0.
    const int originX = wholeScreen ? 0 : x;
    const int originY = wholeScreen ? 0 : y;
    const int left = std::max(x, originX);
    const int top = std::max(y, originY);
    const int right = std::min(x + width, originX + static_cast<int>(shotWidth));
    const int bottom = std::min(y + height, originY + static_cast<int>(shotHeight));
    if (right <= left || bottom <= top) return false;
    // XGetImage fails if the rectangle leaves the pixmap, which the clamping above prevents; its
    // coordinates count from the pixmap's corner, hence the subtraction.
    XImage* image = XGetImage(display, screenshot, left - originX, top - originY, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image) return false;
    qv::RgbaImage part;
    // An image read from a pixmap has no colour masks of its own, so the window's visual supplies
    // them.
    const bool converted =
        qv::XImageToRgba(image, visual->red_mask, visual->green_mask, visual->blue_mask, &part);
    XDestroyImage(image);
    if (!converted) return false;
    picture->width = width;
    picture->height = height;
    picture->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
    // Sets every alpha byte, so parts of the window outside the screenshot stay opaque black.
    for (size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
    const size_t rowBytes = static_cast<size_t>(part.width) * 4u;
    for (int row = 0; row < part.height; ++row) {
        // With x at -10 and a whole-screen shot, left is 0, so each row starts 10 pixels, or 40
        // bytes, into the picture's row.
        std::memcpy(picture->rgba.data() + (static_cast<size_t>(top - y + row) * width + (left - x)) * 4u,
                    part.rgba + static_cast<size_t>(row) * rowBytes, rowBytes);
    }
    qv::FreeRgbaImage(&part);
    return true;
}
