/*
 * Draws the prompt's picture as one textured quad over a finished frame, through GL functions that
 * BindPromptGlCalls has looked up. DrawPromptOverlay saves the GL state, uploads the picture if
 * its serial differs from the one in the texture, draws, and restores the state. A fade changes
 * just the quad's colour, so it costs no upload. The drawing and the release need the context that
 * owns the texture to be current.
 */
#include "programs/lock/prompt_overlay_pango.h"

namespace {

// Every attribute group OpenGL 1.1 has, and the client's pixel storage modes.
constexpr GLbitfield kAttribBits = 0x000FFFFF;
constexpr GLbitfield kClientPixelStoreBit = 0x00000001;
// Each of these, left on by the module, could hide, cut or recolour the quad. PopAttrib brings
// them back.
constexpr GLenum kSwitchedOff[] = {GL_LIGHTING,     GL_DEPTH_TEST,   GL_CULL_FACE,      GL_FOG,
                                   GL_COLOR_MATERIAL, GL_ALPHA_TEST, GL_STENCIL_TEST,   GL_SCISSOR_TEST,
                                   GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_1D};

// Gives the smallest power of two not below n: 440 gives 512, 256 stays 256, and anything below 2
// gives 1. n must not exceed 2^30, the largest power an int holds.
int PowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

template <typename Fn>
bool Bind(void* (*lookup)(void*, const char*), void* context, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(lookup(context, name));
    return fn != nullptr;
}

// Puts the picture into the texture, making the texture (or a larger one) first where needed.
void Upload(PromptOverlay& overlay, const PromptGlCalls& gl, const PromptPicture& picture) {
    if (!overlay.texture) gl.GenTextures(1, &overlay.texture);
    gl.BindTexture(GL_TEXTURE_2D, overlay.texture);
    // The module may have left other unpack modes. The picture's rows are packed with four bytes a
    // pixel, so an alignment of 4 fits every width and no row length or skip applies.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Outgrowing the texture in either direction makes both sizes anew from this picture. A
    // smaller picture reuses the texture and fills just its top-left part.
    if (picture.width > overlay.textureWidth || picture.height > overlay.textureHeight) {
        overlay.textureWidth = PowerOfTwo(picture.width);
        overlay.textureHeight = PowerOfTwo(picture.height);
        // The quad maps one texel to one pixel, so no smoothing is wanted. GL's default minifying
        // filter also expects mipmaps, and without them the texture would be incomplete and not
        // applied.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, overlay.textureWidth, overlay.textureHeight, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, nullptr);
    }
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                     picture.pixels.data());
    overlay.uploaded = picture.serial;
    ++overlay.uploads;
}

}  // namespace

bool BindPromptGlCalls(void* (*lookup)(void* context, const char* name), void* context, PromptGlCalls& gl) {
    // Each result is combined with &=, which does not stop early, so every pointer is looked up
    // and set even after one is missing.
    bool ok = true;
    ok &= Bind(lookup, context, gl.GenTextures, "glGenTextures");
    ok &= Bind(lookup, context, gl.DeleteTextures, "glDeleteTextures");
    ok &= Bind(lookup, context, gl.BindTexture, "glBindTexture");
    ok &= Bind(lookup, context, gl.TexParameteri, "glTexParameteri");
    ok &= Bind(lookup, context, gl.TexEnvi, "glTexEnvi");
    ok &= Bind(lookup, context, gl.TexImage2D, "glTexImage2D");
    ok &= Bind(lookup, context, gl.TexSubImage2D, "glTexSubImage2D");
    ok &= Bind(lookup, context, gl.PixelStorei, "glPixelStorei");
    ok &= Bind(lookup, context, gl.PushClientAttrib, "glPushClientAttrib");
    ok &= Bind(lookup, context, gl.PopClientAttrib, "glPopClientAttrib");
    ok &= Bind(lookup, context, gl.overlay.PushAttrib, "glPushAttrib");
    ok &= Bind(lookup, context, gl.overlay.PopAttrib, "glPopAttrib");
    ok &= Bind(lookup, context, gl.Enable, "glEnable");
    ok &= Bind(lookup, context, gl.overlay.Disable, "glDisable");
    ok &= Bind(lookup, context, gl.BlendFunc, "glBlendFunc");
    ok &= Bind(lookup, context, gl.overlay.Viewport, "glViewport");
    ok &= Bind(lookup, context, gl.overlay.MatrixMode, "glMatrixMode");
    ok &= Bind(lookup, context, gl.overlay.PushMatrix, "glPushMatrix");
    ok &= Bind(lookup, context, gl.overlay.PopMatrix, "glPopMatrix");
    ok &= Bind(lookup, context, gl.overlay.LoadIdentity, "glLoadIdentity");
    ok &= Bind(lookup, context, gl.overlay.Ortho, "glOrtho");
    ok &= Bind(lookup, context, gl.overlay.Color4f, "glColor4f");
    ok &= Bind(lookup, context, gl.overlay.Begin, "glBegin");
    ok &= Bind(lookup, context, gl.overlay.End, "glEnd");
    ok &= Bind(lookup, context, gl.TexCoord2f, "glTexCoord2f");
    ok &= Bind(lookup, context, gl.overlay.Vertex2i, "glVertex2i");
    return ok;
}

void DrawPromptOverlay(PromptOverlay& overlay, const PromptGlCalls& gl, const PromptPicture& picture,
                       int frameWidth, int frameHeight, float opacity) {
    // Leaving before anything is pushed keeps the attribute stacks balanced, and an empty picture
    // never reaches the upload or the divisions below.
    if (opacity <= 0.0f || picture.width <= 0 || picture.height <= 0 || frameWidth <= 0 || frameHeight <= 0) return;
    if (opacity > 1.0f) opacity = 1.0f;
    // Both saves come before Upload, which already changes the texture binding and the unpack
    // modes.
    gl.overlay.PushAttrib(kAttribBits);
    gl.PushClientAttrib(kClientPixelStoreBit);
    if (overlay.uploaded != picture.serial) Upload(overlay, gl, picture);
    for (GLenum capability : kSwitchedOff) gl.overlay.Disable(capability);
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, overlay.texture);
    // Modulate multiplies each texel by the colour set below, which is how the opacity reaches all
    // four channels.
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_BLEND);
    // The picture's alpha is premultiplied, and so is the fade: every channel scales by the opacity.
    gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.overlay.Viewport(0, 0, frameWidth, frameHeight);
    // PushAttrib saves the matrix mode but not the matrices, so each of the three stacks is pushed
    // here and popped after the quad.
    gl.overlay.MatrixMode(GL_TEXTURE);
    gl.overlay.PushMatrix();
    gl.overlay.LoadIdentity();
    gl.overlay.MatrixMode(GL_PROJECTION);
    gl.overlay.PushMatrix();
    gl.overlay.LoadIdentity();
    // Pixels counted from the top-left corner, as the picture places itself.
    gl.overlay.Ortho(0.0, frameWidth, frameHeight, 0.0, -1.0, 1.0);
    gl.overlay.MatrixMode(GL_MODELVIEW);
    gl.overlay.PushMatrix();
    gl.overlay.LoadIdentity();
    // The picture fills just part of the texture, so the coordinates stop at its edge: 440 x 200
    // in a 512 x 256 texture gives about 0.859 and 0.781.
    const float right = static_cast<float>(picture.width) / static_cast<float>(overlay.textureWidth);
    const float bottom = static_cast<float>(picture.height) / static_cast<float>(overlay.textureHeight);
    gl.overlay.Color4f(opacity, opacity, opacity, opacity);
    gl.overlay.Begin(GL_QUADS);
    gl.TexCoord2f(0.0f, 0.0f);
    gl.overlay.Vertex2i(picture.x, picture.y);
    gl.TexCoord2f(right, 0.0f);
    gl.overlay.Vertex2i(picture.x + picture.width, picture.y);
    gl.TexCoord2f(right, bottom);
    gl.overlay.Vertex2i(picture.x + picture.width, picture.y + picture.height);
    gl.TexCoord2f(0.0f, bottom);
    gl.overlay.Vertex2i(picture.x, picture.y + picture.height);
    gl.overlay.End();
    // Modelview is still the current mode here, so it is popped first; the other two need their
    // mode set before the pop.
    gl.overlay.PopMatrix();
    gl.overlay.MatrixMode(GL_PROJECTION);
    gl.overlay.PopMatrix();
    gl.overlay.MatrixMode(GL_TEXTURE);
    gl.overlay.PopMatrix();
    gl.overlay.MatrixMode(GL_MODELVIEW);
    gl.PopClientAttrib();
    gl.overlay.PopAttrib();
}

void ReleasePromptOverlay(PromptOverlay& overlay, const PromptGlCalls& gl) {
    if (overlay.texture) gl.DeleteTextures(1, &overlay.texture);
    // With the texture and the uploaded serial back at 0, a later draw makes a new texture and
    // uploads again.
    overlay = PromptOverlay{};
}
