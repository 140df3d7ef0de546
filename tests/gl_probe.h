#pragma once
// Looking at what a drawing operation did to OpenGL: a snapshot of the state the module promises to restore, and
// the primitives it submitted, caught with OpenGL's feedback mode (window position, colour and texture coordinate
// of every vertex, after clipping and face culling, before any pixel is touched).
#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace qv {

struct GlStateSnapshot {
    bool blend = false;          // GL_BLEND enabled
    bool lighting = false;       // GL_LIGHTING enabled
    bool depthTest = false;      // GL_DEPTH_TEST enabled
    bool cullFace = false;       // GL_CULL_FACE enabled
    bool texture2d = false;      // GL_TEXTURE_2D enabled
    bool depthMask = false;      // depth writes on
    GLint blendSrc = 0;          // source factor of the blend function
    GLint blendDst = 0;          // destination factor
    GLint boundTexture = 0;      // texture name bound to GL_TEXTURE_2D
    GLfloat colour[4] = {};      // current colour, r g b a

    static GlStateSnapshot Take() {
        GlStateSnapshot s;
        s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
        s.lighting = glIsEnabled(GL_LIGHTING) == GL_TRUE;
        s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
        s.texture2d = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        s.depthMask = mask == GL_TRUE;
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST, &s.blendDst);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.boundTexture);
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        return s;
    }

    bool operator==(const GlStateSnapshot& o) const {
        return blend == o.blend && lighting == o.lighting && depthTest == o.depthTest && cullFace == o.cullFace &&
               texture2d == o.texture2d && depthMask == o.depthMask && blendSrc == o.blendSrc &&
               blendDst == o.blendDst && boundTexture == o.boundTexture && colour[0] == o.colour[0] &&
               colour[1] == o.colour[1] && colour[2] == o.colour[2] && colour[3] == o.colour[3];
    }
};

struct FeedbackVertex {
    float x, y, z;      // window coordinates: pixels from the lower left corner, depth 0 .. 1
    float rgba[4];      // colour after lighting, clamped to 0 .. 1
    float tex[4];       // texture coordinate s, t, r, q
};

// A polygon as OpenGL reports it; a quad may come back whole or as two triangles.
struct FeedbackPolygon {
    std::vector<FeedbackVertex> vertices;
};

// Runs draw in feedback mode and returns every polygon it produced, or nothing at all when the buffer overflowed
// (reported through overflowed).
template <typename Draw>
std::vector<FeedbackPolygon> CaptureFeedback(Draw draw, bool* overflowed = nullptr) {
    static std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    if (overflowed) *overflowed = used < 0;
    std::vector<FeedbackPolygon> polygons;
    constexpr int kVertexFloats = 11;
    auto readVertex = [&](GLint at) {
        FeedbackVertex v;
        v.x = buffer[at];
        v.y = buffer[at + 1];
        v.z = buffer[at + 2];
        for (int i = 0; i < 4; ++i) v.rgba[i] = buffer[at + 3 + i];
        for (int i = 0; i < 4; ++i) v.tex[i] = buffer[at + 7 + i];
        return v;
    };
    for (GLint at = 0; at < used;) {
        const GLint token = static_cast<GLint>(buffer[at++]);
        if (token == GL_POLYGON_TOKEN) {
            const GLint count = static_cast<GLint>(buffer[at++]);
            FeedbackPolygon polygon;
            for (GLint k = 0; k < count; ++k, at += kVertexFloats) polygon.vertices.push_back(readVertex(at));
            polygons.push_back(polygon);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            at += 1;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            at += kVertexFloats;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            at += 2 * kVertexFloats;
        } else {
            break;  // not a token: the rest cannot be read
        }
    }
    return polygons;
}

// Area of a polygon in window pixels (positive when its corners run anticlockwise on the screen).
inline double SignedWindowArea(const FeedbackPolygon& p) {
    double twice = 0.0;
    const size_t n = p.vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const FeedbackVertex& a = p.vertices[i];
        const FeedbackVertex& b = p.vertices[(i + 1) % n];
        twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return twice * 0.5;
}

// The state the frame driver leaves for the scene's later passes: textured, lit by light 0, depth tested, back
// faces culled, and blending off but set up for alpha.
inline void SetFrameDrawState() {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// A 2 x 2 texture of one colour, opaque unless alpha says otherwise; the caller owns the name.
inline GLuint MakeFlatTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha = 255) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint8_t texels[16] = {r, g, b, alpha, r, g, b, alpha, r, g, b, alpha, r, g, b, alpha};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

}  // namespace qv
