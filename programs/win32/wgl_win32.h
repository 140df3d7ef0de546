#pragma once
#include <windows.h>

// The OpenGL set-up our Windows programs share for a window they made: the pixel format the module draws through
// and a WGL context on it. Two steps, so that a caller can tell which one failed.

// Gives the window's device context a double-buffered RGBA format with alpha and a 24-bit depth buffer.
inline bool SetGlPixelFormat(HDC dc) {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc, &format);
    return chosen != 0 && SetPixelFormat(dc, chosen, &format);
}

// Makes a new context on the device context current. `context` holds it whenever it was made, also when making it
// current failed: the caller deletes it with its window.
inline bool MakeGlContextCurrent(HDC dc, HGLRC& context) {
    context = wglCreateContext(dc);
    return context && wglMakeCurrent(dc, context);
}
