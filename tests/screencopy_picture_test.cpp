// The output's screencopy buffer becomes the upright picture the user sees on that output: every pixel format
// the compositors hand out, rows bottom first, and every output transform, checked against a picture whose four
// corners differ, so that a turn or a mirror the wrong way shows.

#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "programs/wayland/screencopy_picture_wayland.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// The upright picture: 3 x 2 pixels, each its own colour, row by row.
const Rgb kUpright[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};

// One pixel in the format's 32-bit little-endian word.
uint32_t Pack(uint32_t format, const Rgb& c) {
    switch (format) {
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888:
            return 0xff000000u | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888:
            return 0xff000000u | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
        case WL_SHM_FORMAT_XRGB2101010:
            return (uint32_t{c[0]} * 1023u / 255u) << 20 | (uint32_t{c[1]} * 1023u / 255u) << 10 |
                   uint32_t{c[2]} * 1023u / 255u;
        default:
            return (uint32_t{c[2]} * 1023u / 255u) << 20 | (uint32_t{c[1]} * 1023u / 255u) << 10 |
                   uint32_t{c[0]} * 1023u / 255u;
    }
}

// The buffer a compositor hands over for the upright picture on an output with `transform`: the display's pixels,
// the picture turned counter-clockwise by the transform's quarter turns after its mirror, rows bottom first when
// `yInvert`; each row padded to `stride` bytes.
std::vector<uint8_t> DisplayBuffer(const ScreencopyBuffer& b) {
    std::vector<uint8_t> bytes(static_cast<size_t>(b.stride) * b.height, 0xee);
    const int w = 3, h = 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int mx = b.transform >= WL_OUTPUT_TRANSFORM_FLIPPED ? w - 1 - x : x;
            int bx = mx, by = y;
            switch (b.transform & 3) {
                case 1: bx = y; by = w - 1 - mx; break;          // a quarter turn counter-clockwise
                case 2: bx = w - 1 - mx; by = h - 1 - y; break;
                case 3: bx = h - 1 - y; by = mx; break;
            }
            if (b.yInvert) by = b.height - 1 - by;
            const uint32_t word = Pack(b.format, kUpright[y][x]);
            std::memcpy(&bytes[static_cast<size_t>(by) * b.stride + static_cast<size_t>(bx) * 4], &word, 4);
        }
    }
    return bytes;
}

TEST(ScreencopyPicture, EveryFormatRowOrderAndTransformGivesTheUprightPicture) {
    const uint32_t formats[] = {WL_SHM_FORMAT_ARGB8888, WL_SHM_FORMAT_XRGB8888, WL_SHM_FORMAT_ABGR8888,
                                WL_SHM_FORMAT_XBGR8888, WL_SHM_FORMAT_XRGB2101010, WL_SHM_FORMAT_XBGR2101010};
    for (uint32_t format : formats) {
        for (bool yInvert : {false, true}) {
            for (int32_t transform = 0; transform <= 7; ++transform) {
                SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << format << std::dec << " y_invert "
                                                << yInvert << " transform " << transform);
                ScreencopyBuffer b;
                b.format = format;
                b.transform = transform;
                b.yInvert = yInvert;
                b.width = (transform & 1) ? 2 : 3;
                b.height = (transform & 1) ? 3 : 2;
                b.stride = b.width * 4 + 8;  // padded rows
                const std::vector<uint8_t> bytes = DisplayBuffer(b);
                DesktopPicture picture;
                ASSERT_TRUE(ScreencopyToPicture(bytes.data(), b, &picture));
                ASSERT_EQ(picture.width, 3);
                ASSERT_EQ(picture.height, 2);
                for (int y = 0; y < 2; ++y) {
                    for (int x = 0; x < 3; ++x) {
                        const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * 3 + x) * 4];
                        EXPECT_EQ((Rgb{p[0], p[1], p[2]}), kUpright[y][x]) << "at " << x << "," << y;
                        EXPECT_EQ(p[3], 255);
                    }
                }
            }
        }
    }
}

TEST(ScreencopyPicture, LayoutsItCannotReadAreRefusedAndLeaveThePictureAlone) {
    struct Case {
        const char* what;
        ScreencopyBuffer layout;
    };
    const Case cases[] = {
        {"an unknown format", {WL_SHM_FORMAT_RGB565, 4, 4, 16, false, 0}},
        {"no pixels", {WL_SHM_FORMAT_XRGB8888, 0, 0, 0, false, 0}},
        {"a stride shorter than a row", {WL_SHM_FORMAT_XRGB8888, 4, 4, 12, false, 0}},
        {"wider than 16384", {WL_SHM_FORMAT_XRGB8888, 16385, 1, 16385 * 4, false, 0}},
        {"more than 64 megapixels", {WL_SHM_FORMAT_XRGB8888, 16384, 8192, 16384 * 4, false, 0}},
        {"a transform that does not exist", {WL_SHM_FORMAT_XRGB8888, 4, 4, 16, false, 8}},
    };
    const std::vector<uint8_t> bytes(16 * 4, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ScreencopyLayoutUsable(c.layout));
        DesktopPicture picture;
        picture.width = 7;
        EXPECT_FALSE(ScreencopyToPicture(bytes.data(), c.layout, &picture));
        EXPECT_EQ(picture.width, 7);
        EXPECT_TRUE(picture.rgba.empty());
    }
    // The largest that is taken: 16384 pixels wide, as a 16k monitor's.
    EXPECT_TRUE(ScreencopyLayoutUsable({WL_SHM_FORMAT_XRGB8888, 16384, 4096, 16384 * 4, false, 0}));
}

}  // namespace
