#pragma once
#include "platform/gl.h"
#include "programs/loop/fps_overlay.h"
#include "programs/lock/prompt_pango.h"

// Putting the prompt's picture over the module's frame with plain OpenGL 1.1, after the module has drawn and before
// the frame is presented (ModuleRun::afterDraw): one texture, uploaded again only when the picture changed, drawn
// as one quad at the picture's place, faded by the prompt's opacity. It leaves every piece of GL state as it found
// it, as the frame-rate overlay does.

// The GL calls it makes, through the host's own binding: the frame-rate overlay's (which a host fills already,
// HostGlCalls::overlay) and those for a texture and blending.
struct PromptGlCalls {
    OverlayGlCalls overlay;
    void(APIENTRY* GenTextures)(GLsizei count, GLuint* textures) = nullptr;
    void(APIENTRY* DeleteTextures)(GLsizei count, const GLuint* textures) = nullptr;
    void(APIENTRY* BindTexture)(GLenum target, GLuint texture) = nullptr;
    void(APIENTRY* TexParameteri)(GLenum target, GLenum name, GLint value) = nullptr;
    void(APIENTRY* TexEnvi)(GLenum target, GLenum name, GLint value) = nullptr;
    void(APIENTRY* TexImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                               GLint border, GLenum format, GLenum type, const GLvoid* pixels) = nullptr;
    void(APIENTRY* TexSubImage2D)(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                  GLenum format, GLenum type, const GLvoid* pixels) = nullptr;
    void(APIENTRY* PixelStorei)(GLenum name, GLint value) = nullptr;
    void(APIENTRY* PushClientAttrib)(GLbitfield mask) = nullptr;
    void(APIENTRY* PopClientAttrib)() = nullptr;
    void(APIENTRY* Enable)(GLenum capability) = nullptr;
    void(APIENTRY* BlendFunc)(GLenum source, GLenum destination) = nullptr;
    void(APIENTRY* TexCoord2f)(GLfloat s, GLfloat t) = nullptr;
};

// Fills `gl` through `lookup` (dlsym on the host's GL library, eglGetProcAddress, OSMesaGetProcAddress), which is
// called with each function's name and `context`. False when any is missing.
bool BindPromptGlCalls(void* (*lookup)(void* context, const char* name), void* context, PromptGlCalls& gl);

struct PromptOverlay {
    GLuint texture = 0;          // 0 until the first upload
    int textureWidth = 0;        // texels, powers of two (OpenGL 1.1 takes no other sizes)
    int textureHeight = 0;
    unsigned long uploaded = 0;  // the serial of the picture in the texture
    long uploads = 0;            // pictures uploaded so far
};

// Draws `picture` over a frame of frameWidth x frameHeight pixels, `opacity` from 0 (nothing is drawn) to 1, on
// the current context.
void DrawPromptOverlay(PromptOverlay& overlay, const PromptGlCalls& gl, const PromptPicture& picture,
                       int frameWidth, int frameHeight, float opacity);

// Deletes the texture, with the context current.
void ReleasePromptOverlay(PromptOverlay& overlay, const PromptGlCalls& gl);
