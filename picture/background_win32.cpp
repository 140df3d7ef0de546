#include <windows.h>

#include <cstring>

#include "platform/gl.h"
#include "picture/background.h"
#include "picture/picture_texture.h"
#include "platform/platform.h"
#include "settings/registry.h"
#include "settings/settings.h"

namespace qv {
namespace {

// What the host window stood over before it moved aside for the grab, so that a window on any monitor, or over
// several, gets its own part of the desktop; without a move away, the main monitor as the desktop window gives it.
ScreenArea GrabArea() {
    ScreenArea area;
    if (HostWindowHomeArea(&area)) return area;
    RECT rect;
    std::memset(&rect, 0, sizeof rect);
    GetWindowRect(GetDesktopWindow(), &rect);
    area.width = rect.right;
    area.height = rect.bottom;
    return area;
}

}  // namespace

bool GrabScreen(uint32_t* slot) {
    const ScreenArea area = GrabArea();
    const int screenWidth = area.width;
    const int screenHeight = area.height;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int32_t width = GrabTextureSide(screenWidth, maxSize);
    const int32_t height = GrabTextureSide(screenHeight, maxSize);

    // The DC of the whole screen: every monitor, in the screen's own coordinates.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: the screen's bottom row becomes the texture's first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        if (memory) DeleteDC(memory);
        if (screen) ReleaseDC(nullptr, screen);
        return false;
    }
    HGDIOBJ previous = SelectObject(memory, dib);
    SetStretchBltMode(memory, COLORONCOLOR);
    StretchBlt(memory, 0, 0, width, height, screen, area.left, area.top, screenWidth, screenHeight, SRCCOPY);
    GdiFlush();
    uint8_t* pixels = static_cast<uint8_t*>(bits);
    BgraToOpaqueRgba(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
    if (*slot != 0) glDeleteTextures(1, slot);
    *slot = UploadGrabTexture(width, height, pixels);
    SelectObject(memory, previous);
    DeleteObject(dib);
    DeleteDC(memory);
    if (screen) ReleaseDC(nullptr, screen);
    return true;
}

bool ReadWallpaperPath(char* buffer) {
    return buffer && ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", buffer, kPathCapacity - 1);
}

}  // namespace qv
