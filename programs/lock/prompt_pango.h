#pragma once
#include <cstdint>
#include <vector>

#include "programs/lock/prompt.h"

// Drawing the prompt with Cairo and Pango (fonts through fontconfig): a translucent dark panel, readable over any
// floor, with the user's name, the field with one dot for each typed character, and a line for the outcome and
// one for Caps Lock. The picture is the panel alone, drawn for one output at its scale, with where it goes on that
// output; prompt_overlay_pango.h puts it over the frame.
//
// Sizes are in the output's logical pixels (what the compositor calls the surface size); `scale` is buffer pixels
// per logical pixel (2 on a HiDPI output, 1.5 with a fractional scale), so that text is drawn sharp at the
// output's own resolution.

struct PromptPicture {
    std::vector<uint8_t> pixels;  // width * height RGBA bytes, premultiplied alpha, top row first
    int width = 0;                // buffer pixels
    int height = 0;
    int x = 0;                    // where its top-left corner goes on the output, buffer pixels from the left
    int y = 0;                    // and from the top
    unsigned long serial = 0;     // different for every picture drawn in this process; 0: none drawn yet

    // What it was drawn for.
    unsigned long promptVersion = 0;
    int outputWidth = 0;   // logical pixels
    int outputHeight = 0;
    double scale = 0.0;
};

// Whether `picture` shows `prompt` as it is now on an output of this size and scale.
bool PromptPictureCurrent(const PromptPicture& picture, const Prompt& prompt, int outputWidth, int outputHeight,
                          double scale);

// Draws `prompt` for an output of outputWidth x outputHeight logical pixels at `scale` (from 1 to 8). False, with
// the picture emptied (width 0), for an output of no size or a scale out of range, or when Cairo cannot draw.
bool DrawPrompt(const Prompt& prompt, int outputWidth, int outputHeight, double scale, PromptPicture* picture);
