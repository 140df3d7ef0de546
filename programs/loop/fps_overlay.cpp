/*
 * Averages frame timings over windows of at least one second and draws the results as two lines of
 * bitmap text, one quad for each lit font pixel. Counting changes the shown figures when a window
 * closes, so they read zero until the first one does. Drawing needs a current GL context and
 * brackets its changes: attributes and both matrices are pushed, a projection of one unit per
 * pixel is set, and everything is popped in reverse.
 */
#include "programs/loop/fps_overlay.h"

#include <cstdio>

namespace {

// Every attribute group OpenGL 1.1 has (the header's GL_ALL_ATTRIB_BITS sets bits no group uses).
constexpr GLbitfield kAttribBits = 0x000FFFFF;
// Left on, these could shade, texture, hide or blend the figures; PopAttrib brings back the host's
// choices.
constexpr GLenum kSwitchedOff[] = {GL_LIGHTING, GL_TEXTURE_2D, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_FOG,
                                   GL_COLOR_MATERIAL};

constexpr int kGlyphRows = 7;
constexpr int kGlyphColumns = 5;
constexpr int kScale = 2;  // screen pixels per font pixel

struct Glyph {
    char c;
    unsigned char rows[kGlyphRows];  // top row first, five bits each, the leftmost pixel highest
};

// In 'L', six rows of 0x10 light the leftmost column and the last, 0x1F, the whole base.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
};

const Glyph* Find(char c) {
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) return &g;
    }
    return nullptr;  // a space, or nothing we draw
}

// One line of text with its bottom-left corner at (x, y), in window pixels counted from the bottom-left.
void DrawText(const OverlayGlCalls& gl, const char* text, int x, int y) {
    // Each character advances 12 pixels, five columns and a blank one doubled, even when it has no
    // glyph; that is how a space leaves its gap.
    for (const char* c = text; *c; ++c, x += (kGlyphColumns + 1) * kScale) {
        const Glyph* glyph = Find(*c);
        if (!glyph) continue;
        for (int row = 0; row < kGlyphRows; ++row) {
            for (int col = 0; col < kGlyphColumns; ++col) {
                if (!(glyph->rows[row] & (0x10 >> col))) continue;
                const int px = x + col * kScale;
                // Rows are stored from the top but y grows upwards: row 0 lands at y + 12, row 6
                // at y.
                const int py = y + (kGlyphRows - 1 - row) * kScale;
                // Bare vertices: the caller must have glBegin(GL_QUADS) open.
                gl.Vertex2i(px, py);
                gl.Vertex2i(px + kScale, py);
                gl.Vertex2i(px + kScale, py + kScale);
                gl.Vertex2i(px, py + kScale);
            }
        }
    }
}

}  // namespace

void FpsOverlay::Count(double start, double busy) {
    if (windowStart < 0.0) windowStart = start;
    ++frames;
    busySeconds += busy;
    // Runs to the end of this frame, so waits between frames count here but not in busySeconds.
    // With 60 frames of 4 ms in 1.0 s, the figures are 60 fps and 24% load.
    const double elapsed = start + busy - windowStart;
    if (elapsed >= 1.0) {
        fps = frames / elapsed;
        loadPercent = 100.0 * busySeconds / elapsed;
        // Starting at this frame's end puts the wait before the next frame into the new window.
        windowStart = start + busy;
        frames = 0;
        busySeconds = 0.0;
    }
}

void FpsOverlay::Draw(const OverlayGlCalls& gl, int width, int height) const {
    char lines[2][32];
    std::snprintf(lines[0], sizeof lines[0], "FPS: %.1f", fps);
    std::snprintf(lines[1], sizeof lines[1], "Load: %.1f%%", loadPercent);
    // Saves the matrix mode and viewport too, but not the matrices themselves, hence the separate
    // PushMatrix calls.
    gl.PushAttrib(kAttribBits);
    for (unsigned capability : kSwitchedOff) gl.Disable(capability);
    gl.Viewport(0, 0, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.PushMatrix();
    gl.LoadIdentity();
    gl.Ortho(0.0, width, 0.0, height, -1.0, 1.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
    gl.LoadIdentity();
    const int margin = 8;
    const int lineHeight = (kGlyphRows + 3) * kScale;
    gl.Begin(GL_QUADS);
    // A dark shadow under white figures reads on any floor.
    const float shades[2][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    // The shadow goes first, one pixel right and down; with the depth test off, the white pass
    // covers it.
    for (int pass = 0; pass < 2; ++pass) {
        gl.Color4f(shades[pass][0], shades[pass][1], shades[pass][2], 1.0f);
        const int shift = pass == 0 ? 1 : 0;
        DrawText(gl, lines[0], margin + shift, margin + lineHeight - shift);
        DrawText(gl, lines[1], margin + shift, margin - shift);
    }
    gl.End();
    // Pops act on the current matrix mode, which is still modelview here; projection follows.
    gl.PopMatrix();
    gl.MatrixMode(GL_PROJECTION);
    gl.PopMatrix();
    gl.MatrixMode(GL_MODELVIEW);
    gl.PopAttrib();
}
