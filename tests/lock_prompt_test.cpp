// The prompt: its state over the host's clock, its picture drawn with Cairo and Pango at the output's scale, and
// that picture over a frame on a real OpenGL context (Mesa's OSMesa), uploaded only when it changed.
//
// With QUORVAIN_PROMPT_SAMPLES naming a folder, the Samples test writes the prompt in each of its states at 1x,
// 1.5x and 2x as PNG pictures there, over QUORVAIN_PROMPT_BACKDROP (a PNG, such as a frame of the scene) when given.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "programs/lock/prompt.h"
#include "programs/lock/prompt_overlay_pango.h"
#include "programs/lock/prompt_pango.h"
#include "programs/loop/png_writer.h"
#include "tests/gl_context.h"

namespace {

TEST(LockPrompt, ShowsOnInputFadesWhenIdleAndHoldsWhileChecking) {
    Prompt prompt;
    EXPECT_EQ(PromptOpacity(prompt, 0.0), 0.0f);
    unsigned long version = prompt.version;
    PromptActivity(prompt, 10.0);
    EXPECT_TRUE(prompt.shown);
    EXPECT_NE(prompt.version, version);
    EXPECT_EQ(PromptOpacity(prompt, 10.0 + kPromptIdleSeconds), 1.0f);
    EXPECT_NEAR(PromptOpacity(prompt, 10.0 + kPromptIdleSeconds + kPromptFadeSeconds / 2), 0.5f, 1e-4);
    EXPECT_FALSE(PromptTick(prompt, 10.0 + kPromptIdleSeconds + kPromptFadeSeconds - 0.01));
    version = prompt.version;
    EXPECT_TRUE(PromptTick(prompt, 10.0 + kPromptIdleSeconds + kPromptFadeSeconds));
    EXPECT_FALSE(prompt.shown);
    EXPECT_NE(prompt.version, version);
    EXPECT_FALSE(PromptTick(prompt, 1000.0));

    // While PAM decides, the prompt stays whatever the time; the idle time starts again from its answer.
    PromptField(prompt, 20.0, 3);
    PromptChecking(prompt, 21.0);
    EXPECT_EQ(prompt.dots, 0u);
    EXPECT_FALSE(PromptTick(prompt, 500.0));
    EXPECT_EQ(PromptOpacity(prompt, 500.0), 1.0f);
    PromptRefusedAttempt(prompt, 500.0, false);
    EXPECT_EQ(prompt.notice, PromptNotice::kWrong);
    EXPECT_EQ(PromptOpacity(prompt, 500.0 + kPromptIdleSeconds), 1.0f);
    // A clock that went backwards counts as no time at all.
    EXPECT_EQ(PromptOpacity(prompt, 400.0), 1.0f);
    PromptField(prompt, 501.0, 1);
    EXPECT_EQ(prompt.notice, PromptNotice::kNone);

    // Unavailable stays, through typing and hiding.
    PromptRefusedAttempt(prompt, 502.0, true);
    PromptField(prompt, 503.0, 2);
    EXPECT_TRUE(PromptTick(prompt, 503.0 + kPromptIdleSeconds + kPromptFadeSeconds));
    EXPECT_EQ(prompt.notice, PromptNotice::kUnavailable);
    EXPECT_EQ(prompt.dots, 0u);
}

// What the panel looks like in a band of rows of the picture (logical pixels from the panel's top).
struct Band {
    int white = 0;   // near-white text pixels
    int amber = 0;   // the warning colour
    int red = 0;     // the failure colour
};

Band Look(const PromptPicture& picture, double top, double bottom, double left = 0.0, double right = 1e9) {
    Band band;
    const double s = picture.scale;
    const int x0 = std::max(0, static_cast<int>(left * s));
    const int x1 = std::min(picture.width, static_cast<int>(right * s));
    for (int y = static_cast<int>(top * s); y < std::min(picture.height, static_cast<int>(bottom * s)); ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4];
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++band.white;
            if (p[0] > 200 && p[1] > 150 && p[1] < 225 && p[2] < 150) ++band.amber;
            if (p[0] > 200 && p[1] < 170 && p[2] < 160) ++band.red;
        }
    }
    return band;
}

TEST(LockPrompt, ThePictureIsTheOutputsScaleAndCentred) {
    struct Case {
        int width, height;
        double scale;
        int pictureWidth, pictureHeight, x, y;
    } cases[] = {
        {1920, 1080, 1.0, 440, 200, 740, 440},
        {1920, 1080, 2.0, 880, 400, 1480, 880},
        {1280, 800, 1.5, 660, 300, 630, 450},
        {300, 600, 1.0, 268, 200, 16, 200},   // a narrow output gets a narrower panel
        {600, 120, 1.0, 440, 120, 80, 0},      // a short one, a shorter one
    };
    Prompt prompt;
    prompt.name = "alice";
    for (const Case& c : cases) {
        PromptPicture picture;
        ASSERT_TRUE(DrawPrompt(prompt, c.width, c.height, c.scale, &picture));
        EXPECT_EQ(picture.width, c.pictureWidth);
        EXPECT_EQ(picture.height, c.pictureHeight);
        EXPECT_EQ(picture.x, c.x);
        EXPECT_EQ(picture.y, c.y);
        EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(c.pictureWidth) * c.pictureHeight * 4);
        EXPECT_TRUE(PromptPictureCurrent(picture, prompt, c.width, c.height, c.scale));
        EXPECT_FALSE(PromptPictureCurrent(picture, prompt, c.width, c.height, c.scale * 2));
    }
    PromptPicture picture;
    for (double scale : {0.0, 0.5, 9.0, std::nan("")}) EXPECT_FALSE(DrawPrompt(prompt, 800, 600, scale, &picture));
    EXPECT_FALSE(DrawPrompt(prompt, 0, 600, 1.0, &picture));
    EXPECT_FALSE(DrawPrompt(prompt, 800, -1, 1.0, &picture));
    EXPECT_EQ(picture.width, 0);
}

TEST(LockPrompt, EachStateShowsItsLinesOnATranslucentPanel) {
    struct Case {
        const char* what;
        std::function<void(Prompt&)> set;
        bool amber, red;  // the Caps Lock or full-field line, the failure line
    } cases[] = {
        {"plain", [](Prompt&) {}, false, false},
        {"caps lock", [](Prompt& p) { p.capsLock = true; }, true, false},
        {"wrong", [](Prompt& p) { p.notice = PromptNotice::kWrong; p.failures = 2; }, false, true},
        {"full", [](Prompt& p) { p.notice = PromptNotice::kTooLong; p.dots = 511; }, true, false},
        {"unavailable", [](Prompt& p) { p.notice = PromptNotice::kUnavailable; }, false, true},
        {"checking", [](Prompt& p) { p.checking = true; }, false, false},
    };
    for (double scale : {1.0, 2.0}) {
        for (const Case& c : cases) {
            Prompt prompt;
            prompt.name = "alice";
            c.set(prompt);
            PromptPicture picture;
            ASSERT_TRUE(DrawPrompt(prompt, 1280, 800, scale, &picture));
            // Rounded corners are clear; the panel is dark and translucent.
            EXPECT_EQ(picture.pixels[3], 0) << c.what;
            const size_t inside = (static_cast<size_t>(picture.height / 2) * picture.width + 6 * scale) * 4;
            EXPECT_NEAR(picture.pixels[inside + 3], 204, 3) << c.what;
            EXPECT_LT(picture.pixels[inside], 40) << c.what;
            EXPECT_GT(Look(picture, 40, 70).white, 50 * scale * scale) << c.what << ": no name";
            const Band lower = Look(picture, 134, 190);
            EXPECT_EQ(lower.amber > 20, c.amber) << c.what << " at " << scale;
            EXPECT_EQ(lower.red > 20, c.red) << c.what << " at " << scale;
        }
    }
}

TEST(LockPrompt, DotsCountTheCharactersUntilTheFieldIsFull) {
    auto dotPixels = [](size_t dots) {
        Prompt prompt;
        prompt.dots = dots;
        PromptPicture picture;
        DrawPrompt(prompt, 1280, 800, 1.0, &picture);
        return Look(picture, 82, 126).white;
    };
    const int one = dotPixels(1);
    ASSERT_GT(one, 20);
    for (size_t dots : {2, 7, 20}) EXPECT_NEAR(dotPixels(dots), one * static_cast<int>(dots), one / 2) << dots;
    EXPECT_EQ(dotPixels(200), dotPixels(511));  // as many as fit
}

// A name longer than the panel ends in an ellipsis inside it; a name that is not valid UTF-8 is still drawn.
TEST(LockPrompt, AnyNameStaysInsideThePanel) {
    for (const char* name : {"Maximiliane Alexandra Konstantinopoulou-Wolkenstein von Hohenzollern",
                             "bad \xFF\xFE name\nwith a line break", ""}) {
        Prompt prompt;
        prompt.name = name;
        PromptPicture picture;
        ASSERT_TRUE(DrawPrompt(prompt, 1280, 800, 1.0, &picture));
        EXPECT_EQ(Look(picture, 36, 72, 0, 22).white, 0) << name;
        EXPECT_EQ(Look(picture, 36, 72, 440 - 22, 440).white, 0) << name;
        if (name[0]) EXPECT_GT(Look(picture, 36, 72).white, 50) << name;
    }
}

void* Lookup(void*, const char* name) { return reinterpret_cast<void*>(OSMesaGetProcAddress(name)); }

// Mean brightness of a rectangle of the frame, (x, y) from the top-left.
double Brightness(qv::GlContext& gl, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = gl.Pixel(x, gl.height - 1 - y);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

// GL calls that count the uploads and otherwise pass to Mesa.
PromptGlCalls g_mesa;
int g_imageUploads = 0;
void APIENTRY CountingTexSubImage2D(GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty,
                                    const GLvoid* p) {
    ++g_imageUploads;
    g_mesa.TexSubImage2D(t, l, x, y, w, h, f, ty, p);
}

TEST(LockPrompt, TheOverlayReadsOverAnyFloorAndUploadsOnlyChanges) {
    qv::GlContext gl;
    ASSERT_TRUE(gl.Create(640, 400));
    ASSERT_TRUE(BindPromptGlCalls(Lookup, nullptr, g_mesa));
    PromptGlCalls calls = g_mesa;
    calls.TexSubImage2D = CountingTexSubImage2D;
    Prompt prompt;
    prompt.name = "alice";
    PromptPicture picture;
    ASSERT_TRUE(DrawPrompt(prompt, 640, 400, 1.0, &picture));
    PromptOverlay overlay;

    // The module's state before the overlay, which the overlay must leave as it was.
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glViewport(0, 0, 320, 200);
    GLint boundBefore = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundBefore);

    // The panel's empty left part, and the name's row.
    const int px = picture.x + 8, py = picture.y + 90;
    for (float floor : {0.0f, 1.0f}) {
        for (float opacity : {0.0f, 0.5f, 1.0f}) {
            glClearColor(floor, floor, floor, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            DrawPromptOverlay(overlay, calls, picture, gl.width, gl.height, opacity);
            const double panel = Brightness(gl, px, py, px + 8, py + 8);
            const double floorSeen = Brightness(gl, 0, 0, 16, 16);
            EXPECT_NEAR(floorSeen, floor * 255.0, 1.0) << "the overlay spilled beyond its panel";
            // Premultiplied blending: the floor shows through by 1 - 0.8 * opacity.
            const double expected = floor * 255.0 * (1.0 - 0.8 * opacity) + 0.08 * 255.0 * 0.8 * opacity;
            EXPECT_NEAR(panel, expected, 6.0) << "floor " << floor << ", opacity " << opacity;
        }
        // Text reads over white: the name's row holds near-white pixels on a dark panel.
        const uint8_t* p = nullptr;
        int bright = 0;
        for (int x = picture.x; x < picture.x + picture.width; ++x) {
            for (int y = picture.y + 44; y < picture.y + 68; ++y) {
                p = gl.Pixel(x, gl.height - 1 - y);
                if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
            }
        }
        EXPECT_GT(bright, 50) << "floor " << floor;
    }
    EXPECT_EQ(g_imageUploads, 1);
    EXPECT_EQ(overlay.uploads, 1);
    PromptCapsLock(prompt, true);
    ASSERT_FALSE(PromptPictureCurrent(picture, prompt, 640, 400, 1.0));
    ASSERT_TRUE(DrawPrompt(prompt, 640, 400, 1.0, &picture));
    DrawPromptOverlay(overlay, calls, picture, gl.width, gl.height, 1.0f);
    DrawPromptOverlay(overlay, calls, picture, gl.width, gl.height, 1.0f);
    EXPECT_EQ(g_imageUploads, 2);

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint mode = 0, bound = -1, viewport[4] = {};
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(mode, GL_PROJECTION);
    EXPECT_EQ(bound, boundBefore);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ReleasePromptOverlay(overlay, g_mesa);
}

// Pictures to look at, when asked for: every state at 1x, 1.5x and 2x over the scene (or a gradient).
TEST(LockPrompt, Samples) {
    const char* folder = std::getenv("QUORVAIN_PROMPT_SAMPLES");
    if (!folder || !folder[0]) GTEST_SKIP() << "QUORVAIN_PROMPT_SAMPLES names no folder to write samples to";
    mkdir(folder, 0755);
    const char* backdrop = std::getenv("QUORVAIN_PROMPT_BACKDROP");
    cairo_surface_t* scene = backdrop ? cairo_image_surface_create_from_png(backdrop) : nullptr;
    PromptGlCalls calls;
    struct Sample {
        const char* name;
        std::function<void(Prompt&)> set;
    } samples[] = {
        {"typing", [](Prompt& p) { p.dots = 9; }},
        {"empty", [](Prompt&) {}},
        {"capslock", [](Prompt& p) { p.capsLock = true; p.dots = 4; }},
        {"wrong", [](Prompt& p) { p.notice = PromptNotice::kWrong; p.failures = 1; }},
        {"wrong-caps", [](Prompt& p) { p.notice = PromptNotice::kWrong; p.failures = 3; p.capsLock = true; }},
        {"checking", [](Prompt& p) { p.checking = true; }},
        {"full", [](Prompt& p) { p.notice = PromptNotice::kTooLong; p.dots = 511; }},
        {"unavailable", [](Prompt& p) { p.notice = PromptNotice::kUnavailable; }},
        {"longname", [](Prompt& p) {
             p.name = "Maximiliane Alexandra Konstantinopoulou-Wolkenstein von Hohenzollern";
             p.dots = 3;
         }},
    };
    for (double scale : {1.0, 1.5, 2.0}) {
        const int width = static_cast<int>(960 * scale), height = static_cast<int>(600 * scale);
        qv::GlContext gl;
        ASSERT_TRUE(gl.Create(width, height));
        ASSERT_TRUE(BindPromptGlCalls(Lookup, nullptr, calls));
        PromptOverlay overlay;
        for (const Sample& sample : samples) {
            // The floor: the backdrop scaled to the frame, or a gradient from light to dark.
            cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
            cairo_t* cr = cairo_create(frame);
            if (scene && cairo_surface_status(scene) == CAIRO_STATUS_SUCCESS) {
                cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(scene),
                            static_cast<double>(height) / cairo_image_surface_get_height(scene));
                cairo_set_source_surface(cr, scene, 0, 0);
            } else {
                cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, width, height);
                cairo_pattern_add_color_stop_rgb(ramp, 0, 0.95, 0.93, 0.85);
                cairo_pattern_add_color_stop_rgb(ramp, 1, 0.10, 0.25, 0.12);
                cairo_set_source(cr, ramp);
                cairo_pattern_destroy(ramp);
            }
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(frame);
            const unsigned char* data = cairo_image_surface_get_data(frame);
            const int stride = cairo_image_surface_get_stride(frame);
            std::vector<uint8_t> floor(static_cast<size_t>(width) * height * 4);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint32_t word;
                    std::memcpy(&word, data + static_cast<size_t>(y) * stride + x * 4, 4);
                    uint8_t* out = &floor[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
                    out[0] = static_cast<uint8_t>(word >> 16);
                    out[1] = static_cast<uint8_t>(word >> 8);
                    out[2] = static_cast<uint8_t>(word);
                    out[3] = 255;
                }
            }
            cairo_surface_destroy(frame);
            // Mesa draws into a buffer of its own and copies it out, so the floor goes in through GL.
            glViewport(0, 0, width, height);
            glRasterPos2f(-1.0f, -1.0f);
            glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, floor.data());

            Prompt prompt;
            prompt.name = "alice";
            sample.set(prompt);
            PromptPicture picture;
            ASSERT_TRUE(DrawPrompt(prompt, 960, 600, scale, &picture));
            DrawPromptOverlay(overlay, calls, picture, width, height, 1.0f);
            glFinish();
            const std::string path =
                std::string(folder) + "/prompt-" + sample.name + "-" + (scale == 1.5 ? "1.5" : scale == 1.0 ? "1" : "2") +
                "x.png";
            EXPECT_TRUE(WritePng(path, width, height, gl.pixels.data())) << path;
        }
        ReleasePromptOverlay(overlay, calls);
    }
    if (scene) cairo_surface_destroy(scene);
}

}  // namespace
