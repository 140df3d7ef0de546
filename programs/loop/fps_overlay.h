#pragma once
#include "platform/gl.h"

// The --fps overlay, as screensaver hacks show it: the frame rate and the share of the time spent drawing,
// averaged over the last second, in small white figures at the bottom-left corner. Plain OpenGL 1.1, drawn on
// whatever context the host made current.

// The GL calls the overlay makes, through the host's own binding, as the frame loop's are (HostGlCalls).
struct OverlayGlCalls {
    void(APIENTRY* PushAttrib)(GLbitfield mask) = nullptr;
    void(APIENTRY* PopAttrib)() = nullptr;
    void(APIENTRY* Disable)(GLenum capability) = nullptr;
    void(APIENTRY* Viewport)(GLint x, GLint y, GLsizei width, GLsizei height) = nullptr;
    void(APIENTRY* MatrixMode)(GLenum mode) = nullptr;
    void(APIENTRY* PushMatrix)() = nullptr;
    void(APIENTRY* PopMatrix)() = nullptr;
    void(APIENTRY* LoadIdentity)() = nullptr;
    void(APIENTRY* Ortho)(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                          GLdouble zFar) = nullptr;
    void(APIENTRY* Color4f)(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) = nullptr;
    void(APIENTRY* Begin)(GLenum mode) = nullptr;
    void(APIENTRY* End)() = nullptr;
    void(APIENTRY* Vertex2i)(GLint x, GLint y) = nullptr;
};

struct FpsOverlay {
    double windowStart = -1.0;  // when the current second of counting began, seconds; < 0 before the first frame
    int frames = 0;             // frames counted in it
    double busySeconds = 0.0;   // time spent drawing them
    double fps = 0.0;           // the figures shown, from the last full second
    double loadPercent = 0.0;

    // Counts one frame that began at `start` and spent `busy` seconds drawing.
    void Count(double start, double busy);
    // Draws the figures over the frame; leaves every piece of GL state as it found it.
    void Draw(const OverlayGlCalls& gl, int width, int height) const;
};
