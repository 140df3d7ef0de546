/*
 * Paints the prompt's panel with Cairo and Pango into an image and turns it into RGBA bytes ready
 * for a GL texture. DrawPrompt sizes the panel in logical pixels, lets DrawPanel paint it under a
 * scaled Cairo context, then converts the pixels and places the picture in the middle of the
 * output in device pixels. It stamps the result with the prompt's version, the output size and the
 * scale, which PromptPictureCurrent compares to tell whether a redraw is needed. The opacity is
 * not painted in, so a fade needs no redraw.
 */
#include "programs/lock/prompt_pango.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The panel's layout in logical pixels: a fixed height with a line kept for the outcome and one for Caps Lock,
// so that the panel never jumps as they come and go.
constexpr double kPanelWidth = 440.0;   // at most; a narrow output gets a narrower one
constexpr double kPanelHeight = 200.0;
constexpr double kMargin = 16.0;        // the least space between panel and the output's edge
constexpr double kPadding = 24.0;
constexpr double kCorner = 14.0;
constexpr double kTitleTop = 20.0;
constexpr double kNameTop = 40.0;
constexpr double kFieldTop = 82.0;
constexpr double kFieldHeight = 44.0;
constexpr double kNoticeTop = 138.0;
constexpr double kCapsTop = 164.0;
constexpr double kDotRadius = 4.5;
constexpr double kDotSpacing = 15.0;

// Components from 0 to 1 with the alpha kept apart; Cairo premultiplies them when it paints.
struct Colour {
    double r, g, b, a;
};
constexpr Colour kPanel = {0.07, 0.08, 0.10, 0.80};  // dark enough for white text over a white floor
constexpr Colour kPanelEdge = {1.0, 1.0, 1.0, 0.14};
constexpr Colour kText = {1.0, 1.0, 1.0, 1.0};
constexpr Colour kQuiet = {1.0, 1.0, 1.0, 0.62};
constexpr Colour kFieldFill = {1.0, 1.0, 1.0, 0.10};
constexpr Colour kFieldEdge = {1.0, 1.0, 1.0, 0.38};
constexpr Colour kWarning = {1.0, 0.82, 0.50, 1.0};  // amber: Caps Lock, a full field
constexpr Colour kFailure = {1.0, 0.58, 0.52, 1.0};  // a soft red that stays readable on the dark panel

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Only builds the path; the caller fills and strokes it. The radius is held to half the shorter
// side, so the corners of a very small box cannot overlap.
void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::min(radius, std::min(width, height) / 2.0);
    // A fresh sub-path keeps the first arc from being joined by a line to an earlier point. Cairo
    // draws the straight sides itself, from the end of each arc to the start of the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2.0, 0.0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0.0, M_PI / 2.0);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2.0, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// One line of text, centred in `width` from `left`, cut with an ellipsis where it is longer.
void Line(cairo_t* cr, const cairo_font_options_t* options, const char* utf8, double size, bool bold, double left,
          double top, double width, const Colour& colour) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    // The layout already exists when the context's font options change, so it has to be told to
    // lay out again with them.
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in the context's own units, not points, so the font's DPI setting does
    // not alter it and the scale set in DrawPrompt applies to text as to shapes.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A line break in the text, as an account name might hold, then stays on the one line instead
    // of starting a second.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, utf8, -1);
    SetColour(cr, colour);
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Returns either a literal or `buffer`, so the result must not outlive the buffer. The count is
// shown from the second failure on, and an empty string means there is no notice to draw.
const char* NoticeText(const Prompt& prompt, char* buffer, size_t size) {
    switch (prompt.notice) {
        case PromptNotice::kWrong:
            if (prompt.failures > 1) {
                std::snprintf(buffer, size, "Wrong password (%d attempts)", prompt.failures);
                return buffer;
            }
            return "Wrong password";
        case PromptNotice::kTooLong:
            return "The field is full";
        case PromptNotice::kUnavailable:
            return "Password check unavailable: the session stays locked";
        case PromptNotice::kNone:
            break;
    }
    return "";
}

void DrawPanel(cairo_t* cr, const Prompt& prompt, double width, double height) {
    cairo_font_options_t* options = cairo_font_options_create();
    // Greyscale: subpixel colour fringes would show on a translucent panel blended over anything.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);

    // The edge is stroked one unit wide, centred on the path. With the path half a unit in, the
    // stroke covers 0 to 1 and is not cut off at the image's border.
    RoundedRectangle(cr, 0.5, 0.5, width - 1.0, height - 1.0, kCorner);
    SetColour(cr, kPanel);
    // Keeps the path after filling, for the stroke below to use.
    cairo_fill_preserve(cr);
    SetColour(cr, kPanelEdge);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // A panel of 440 leaves 392 inside. Below 49 the padding would leave less than one, so the
    // width stops at 1.
    const double inner = std::max(1.0, width - 2.0 * kPadding);
    Line(cr, options, "Locked", 13.0, false, kPadding, kTitleTop, inner, kQuiet);
    // A name the account holds may be anything; Pango takes only valid UTF-8.
    gchar* name = g_utf8_make_valid(prompt.name.c_str(), static_cast<gssize>(prompt.name.size()));
    Line(cr, options, name, 22.0, true, kPadding, kNameTop, inner, kText);
    // g_utf8_make_valid returned a new string, which is freed here once the line is drawn.
    g_free(name);

    RoundedRectangle(cr, kPadding, kFieldTop, inner, kFieldHeight, 8.0);
    SetColour(cr, kFieldFill);
    cairo_fill_preserve(cr);
    SetColour(cr, kFieldEdge);
    cairo_stroke(cr);
    const double fieldMiddle = kFieldTop + kFieldHeight / 2.0;
    if (prompt.checking) {
        Line(cr, options, "Checking\u2026", 15.0, false, kPadding, fieldMiddle - 10.0, inner, kQuiet);
    } else if (prompt.dots == 0) {
        Line(cr, options, "Type your password", 15.0, false, kPadding, fieldMiddle - 10.0, inner, kQuiet);
    } else {
        // As many dots as fit; a longer password fills the field.
        const size_t fit = static_cast<size_t>(std::max(1.0, std::floor((inner - 2.0 * kDotSpacing) / kDotSpacing)));
        // At full width (392 - 30) / 15 is 24.1, so at most 24 dots are drawn, however long the
        // password is.
        const size_t dots = std::min(prompt.dots, fit);
        // There is at least one dot in this branch, so the unsigned subtraction cannot wrap. Three
        // dots span 30 and are centred on 220, at 205, 220 and 235.
        const double span = static_cast<double>(dots - 1) * kDotSpacing;
        double x = kPadding + inner / 2.0 - span / 2.0;
        SetColour(cr, kText);
        for (size_t i = 0; i < dots; ++i, x += kDotSpacing) {
            // Without a new sub-path Cairo would join each dot to the next with a line. All the
            // dots are then filled in one go.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, fieldMiddle, kDotRadius, 0.0, 2.0 * M_PI);
        }
        cairo_fill(cr);
    }

    char buffer[96];
    const char* notice = NoticeText(prompt, buffer, sizeof buffer);
    if (notice[0]) {
        const Colour& colour = prompt.notice == PromptNotice::kTooLong ? kWarning : kFailure;
        Line(cr, options, notice, 14.0, true, kPadding, kNoticeTop, inner, colour);
    }
    if (prompt.capsLock) Line(cr, options, "\u21EA Caps Lock is on", 14.0, false, kPadding, kCapsTop, inner, kWarning);
    cairo_font_options_destroy(options);
}

// Marks the picture as having nothing to draw. The zero width makes DrawPromptOverlay return
// early, and the zero output size cannot match a real one, so PromptPictureCurrent asks for a
// redraw. The serial is left as it is.
void Empty(PromptPicture* picture) {
    picture->pixels.clear();
    picture->width = picture->height = picture->x = picture->y = 0;
    picture->promptVersion = 0;
    picture->outputWidth = picture->outputHeight = 0;
    picture->scale = 0.0;
}

}  // namespace

// DrawPrompt hands out serials from 1, so 0 stands for a picture not drawn yet. The scale is
// compared exactly, as it is stored just as it was passed.
bool PromptPictureCurrent(const PromptPicture& picture, const Prompt& prompt, int outputWidth, int outputHeight,
                          double scale) {
    return picture.serial != 0 && picture.promptVersion == prompt.version && picture.outputWidth == outputWidth &&
           picture.outputHeight == outputHeight && picture.scale == scale;
}

bool DrawPrompt(const Prompt& prompt, int outputWidth, int outputHeight, double scale, PromptPicture* picture) {
    // One counter for all pictures, so two different drawings do not share a serial and the
    // overlay can tell them apart by that number.
    static unsigned long drawn = 0;
    // The scale test is written as a negated range so that NaN fails it too. The limits keep the
    // sizes well inside an int: 65536 x 8 is 524288.
    if (outputWidth <= 0 || outputHeight <= 0 || !(scale >= 1.0 && scale <= 8.0) || outputWidth > 65536 ||
        outputHeight > 65536) {
        Empty(picture);
        return false;
    }
    // An output 1920 wide gets the full 440, one of 400 gets 400 - 32 = 368, and one narrower than
    // the two margins still gets 1.
    const double width = std::min(kPanelWidth, std::max(1.0, outputWidth - 2.0 * kMargin));
    const double height = std::min(kPanelHeight, static_cast<double>(outputHeight));
    // Rounded up so that a fractional size is not cut: 368 at a scale of 1.1 is 404.8 and becomes
    // 405 pixels.
    const int pixelsWide = static_cast<int>(std::ceil(width * scale));
    const int pixelsHigh = static_cast<int>(std::ceil(height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
    // On failure Cairo returns a surface in an error state, not null, so the status is what to
    // test, and the surface is still destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        Empty(picture);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    // From here DrawPanel works in logical pixels, and text and curves are rendered at the
    // device's resolution.
    cairo_scale(cr, scale, scale);
    DrawPanel(cr, prompt, width, height);
    cairo_destroy(cr);
    // Finishes any pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);

    // Cairo keeps each pixel as one native 32-bit word, alpha highest; OpenGL 1.1 takes bytes in R, G, B, A order.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo chooses the distance between its rows, so each input row is found through the stride,
    // while the output rows are packed without gaps.
    const int stride = cairo_image_surface_get_stride(surface);
    picture->pixels.resize(static_cast<size_t>(pixelsWide) * static_cast<size_t>(pixelsHigh) * 4);
    uint8_t* out = picture->pixels.data();
    for (int row = 0; row < pixelsHigh; ++row) {
        const unsigned char* in = data + static_cast<size_t>(row) * static_cast<size_t>(stride);
        for (int column = 0; column < pixelsWide; ++column, in += 4, out += 4) {
            uint32_t word;
            // Reading the pixel as a native word makes the shifts right on either byte order:
            // 0x80402010 becomes the bytes 40, 20, 10, 80. The colours stay premultiplied, as the
            // overlay's blending expects.
            std::memcpy(&word, in, sizeof word);
            out[0] = static_cast<uint8_t>(word >> 16);
            out[1] = static_cast<uint8_t>(word >> 8);
            out[2] = static_cast<uint8_t>(word);
            out[3] = static_cast<uint8_t>(word >> 24);
        }
    }
    cairo_surface_destroy(surface);

    const int outputPixelsWide = static_cast<int>(std::lround(outputWidth * scale));
    const int outputPixelsHigh = static_cast<int>(std::lround(outputHeight * scale));
    picture->width = pixelsWide;
    picture->height = pixelsHigh;
    // Centred in device pixels: at 1920 x 1080 and a scale of 1.5 the output is 2880 x 1620 and
    // the panel 660 x 300, which puts it at 1110, 660.
    picture->x = std::max(0, (outputPixelsWide - pixelsWide) / 2);
    picture->y = std::max(0, (outputPixelsHigh - pixelsHigh) / 2);
    // A new serial for each drawing is what makes the overlay upload the picture again.
    picture->serial = ++drawn;
    picture->promptVersion = prompt.version;
    picture->outputWidth = outputWidth;
    picture->outputHeight = outputHeight;
    picture->scale = scale;
    return true;
}
