/*
 * Builds test pictures in memory and encodes them as BMP, GIF and PNG byte vectors, so a test
 * needs no sample files. A Picture holds plain colours with the top row first; the encoders read
 * it through At and work out their own row order, packing and checksums. ReadTexture goes the
 * other way and copies a texture level out of OpenGL with the bottom row first, so a test has to
 * flip rows when it compares the two. The encoders share no state, but ReadTexture needs a current
 * GL context and leaves its texture bound.
 */
#pragma once
// Small pictures in the bitmap, GIF and PNG formats, made in memory with a known pattern, and a texture read back to
// look at: the Linux tests and the Windows tests under wine both use them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gl.h"

namespace qv {
namespace fixtures {

// A plain aggregate, so a brace list such as {200, 40, 10} makes one. The palette search depends
// on the exact comparison: a colour one step off matches no entry.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The test pattern: four quadrants, red top left, green top right, blue bottom left, white bottom right. So
// the bottom-left pixel, which must land at texture row 0, column 0, is blue.
inline Rgb Quadrant(int x, int y, int w, int h) {  // y counted from the top row
    // Integer halves give the extra column or row of an odd size to the right or the bottom: a
    // width of 31 has 15 columns on the left and 16 on the right. A 1 x 1 picture has halves of 0,
    // so its one pixel is white.
    const bool left = x < w / 2;
    const bool top = y < h / 2;
    if (top) return left ? kRed : kGreen;
    return left ? kBlue : kWhite;
}

// A picture as plain pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    // The cast comes first so that the product is worked out in size_t, not int. The range is not
    // checked: x and y must lie inside the picture.
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Picture QuadrantPicture(int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    // Rows are pushed from the top down, x fastest, which is the layout At counts on.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels.push_back(Quadrant(x, y, w, h));
    return p;
}

inline Picture SolidPicture(int w, int h, Rgb colour) {
    Picture p;
    p.width = w;
    p.height = h;
    p.pixels.assign(static_cast<size_t>(w) * h, colour);
    return p;
}

// Stores the low 16 bits, low byte first, over bytes that must already exist: the vector does not
// grow here.
inline void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
// The same low-byte-first order over four bytes. A negative number cast to uint32_t keeps its
// two's complement bits, so a height of -20 is stored as EC FF FF FF.
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

enum class BmpKind { Rgb24, Rgb24TopDown, Rgb32, Rgb16Fields565, Rgb16Plain555, Pal8, Pal4, Pal1, Rle8, Rle4 };

// The first exact match wins. A colour outside the palette comes back as entry 0, so a picture
// must keep to the palette's colours to survive the round trip.
inline int PaletteIndex(const std::vector<Rgb>& palette, Rgb c) {
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == c) return static_cast<int>(i);
    return 0;
}

// A bitmap file of the picture in the given layout. Palette layouts use {red, green, blue, white, black}
// (1-bit: {blue, white} and only those two colours may appear).
inline std::vector<uint8_t> MakeBmp(const Picture& pic, BmpKind kind) {
    const int w = pic.width, h = pic.height;
    int bits = 24;
    uint32_t compression = 0;
    std::vector<Rgb> palette;
    switch (kind) {
        case BmpKind::Rgb24:
        case BmpKind::Rgb24TopDown: bits = 24; break;
        case BmpKind::Rgb32: bits = 32; break;
        case BmpKind::Rgb16Fields565: bits = 16; compression = 3; break;
        case BmpKind::Rgb16Plain555: bits = 16; break;
        case BmpKind::Pal8: bits = 8; palette = {kRed, kGreen, kBlue, kWhite, kBlack}; break;
        case BmpKind::Pal4: bits = 4; palette = {kRed, kGreen, kBlue, kWhite, kBlack}; break;
        case BmpKind::Pal1: bits = 1; palette = {kBlue, kWhite}; break;
        case BmpKind::Rle8: bits = 8; compression = 1; palette = {kRed, kGreen, kBlue, kWhite, kBlack}; break;
        case BmpKind::Rle4: bits = 4; compression = 2; palette = {kRed, kGreen, kBlue, kWhite, kBlack}; break;
    }
    // The three 32-bit colour masks follow the 40-byte header only when compression is 3, the
    // bit-field layout.
    const size_t masks = compression == 3 ? 12 : 0;
    const size_t paletteBytes = palette.size() * 4;
    // File header, info header, masks, palette, then pixels: Pal8 gives 14 + 40 + 0 + 20 = 74, the
    // 5-6-5 layout 14 + 40 + 12 + 0 = 66.
    const size_t offset = 14 + 40 + masks + paletteBytes;
    std::vector<uint8_t> data;
    // Uncompressed rows are padded to a multiple of four bytes: 30 pixels of 24 bits are 720 bits,
    // (720 + 31) / 32 = 23 words, so 92 bytes of which 90 carry pixels.
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    // A bitmap stores its bottom row first unless its height is negative: with 20 rows, file row 0
    // holds picture row 19.
    auto row = [&](int r) { return kind == BmpKind::Rgb24TopDown ? r : h - 1 - r; };  // file row -> picture row
    if (compression == 1 || compression == 2) {
        for (int r = 0; r < h; ++r) {
            const int y = row(r);
            int x = 0;
            while (x < w) {
                const int index = PaletteIndex(palette, pic.At(x, y));
                // The run grows while the index stays the same and stops at the row's end, so a
                // quadrant row of 30 pixels becomes two runs of 15.
                int run = 1;
                while (x + run < w && run < 254 && PaletteIndex(palette, pic.At(x + run, y)) == index) ++run;
                data.push_back(static_cast<uint8_t>(run));
                // An RLE4 value byte names two alternating pixels, so the index fills both halves:
                // index 3 becomes 0x33.
                data.push_back(static_cast<uint8_t>(compression == 1 ? index : (index << 4) | index));
                x += run;
            }
            // The pair 0, 0 ends a row; the pair 0, 1 after the last row ends the bitmap.
            data.push_back(0);
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(1);
    } else {
        // The zero fill gives the row padding its value, and the packed palette layouts below need
        // it because they add their bits with |=.
        data.assign(stride * h, 0);
        for (int r = 0; r < h; ++r) {
            const int y = row(r);
            uint8_t* out = data.data() + stride * r;
            for (int x = 0; x < w; ++x) {
                const Rgb c = pic.At(x, y);
                switch (bits) {
                    case 24: out[x * 3] = c.b; out[x * 3 + 1] = c.g; out[x * 3 + 2] = c.r; break;
                    case 32: out[x * 4] = c.b; out[x * 4 + 1] = c.g; out[x * 4 + 2] = c.r; out[x * 4 + 3] = 0; break;
                    case 16: {
                        // Channels of 0 and 255 become 0 and the field's largest value, so the
                        // pattern's colours lose nothing here: white is 0xFFFF in 5-6-5 and 0x7FFF
                        // in 5-5-5.
                        const uint32_t v = compression == 3
                                               ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                               : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
                        out[x * 2] = static_cast<uint8_t>(v);
                        out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
                        break;
                    }
                    default: {
                        const int index = PaletteIndex(palette, c);
                        // Pixels fill a byte from its high end. At 4 bits, x = 1 has bit = 4 and a
                        // shift of 8 - 4 - 4 = 0, the low half; at 1 bit, x = 0 shifts by 7.
                        const int bit = x * bits;
                        out[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
                    }
                }
            }
        }
    }
    // Reserved header fields and the fourth byte of each palette entry keep this zero.
    std::vector<uint8_t> file(offset + data.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, static_cast<uint32_t>(offset));
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<uint32_t>(w));
    Put32(file, 22, static_cast<uint32_t>(kind == BmpKind::Rgb24TopDown ? -h : h));
    Put16(file, 26, 1);
    Put16(file, 28, static_cast<uint32_t>(bits));
    Put32(file, 30, compression);
    Put32(file, 34, static_cast<uint32_t>(data.size()));
    Put32(file, 38, 2835);
    Put32(file, 42, 2835);
    Put32(file, 46, static_cast<uint32_t>(palette.size()));
    if (masks) {
        Put32(file, 54, 0xF800);
        Put32(file, 58, 0x07E0);
        Put32(file, 62, 0x001F);
    }
    for (size_t i = 0; i < palette.size(); ++i) {
        file[54 + masks + i * 4] = palette[i].b;
        file[54 + masks + i * 4 + 1] = palette[i].g;
        file[54 + masks + i * 4 + 2] = palette[i].r;
    }
    std::memcpy(file.data() + offset, data.data(), data.size());
    return file;
}

// A GIF of the picture over a four-colour table {red, green, blue, white}. The LZW stream is written without
// compression: a clear code after every two pixels keeps the code width at three bits. interlaced stores the
// rows in the four-pass order; transparentIndex >= 0 marks that colour transparent.
inline std::vector<uint8_t> MakeGif(const Picture& pic, bool interlaced = false, int transparentIndex = -1) {
    // The order gives transparentIndex its meaning: 0 is red, 3 is white.
    const std::vector<Rgb> palette = {kRed, kGreen, kBlue, kWhite};
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(pic.width);
    put16(pic.height);
    f.push_back(0x81);  // global table of 4 entries
    f.push_back(0);
    f.push_back(0);
    for (const Rgb& c : palette) {
        f.push_back(c.r);
        f.push_back(c.g);
        f.push_back(c.b);
    }
    // The graphic control extension applies to the image that follows it, so it has to come before
    // the image descriptor.
    if (transparentIndex >= 0) {
        const uint8_t ext[] = {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparentIndex), 0};
        f.insert(f.end(), ext, ext + sizeof ext);
    }
    f.push_back(0x2C);
    put16(0);
    put16(0);
    put16(pic.width);
    put16(pic.height);
    f.push_back(interlaced ? 0x40 : 0);
    f.push_back(2);  // minimum code size
    std::vector<int> order;
    if (interlaced) {
        // For 21 rows the passes give 0, 8, 16, then 4, 12, 20, then 2, 6, 10, 14, 18, then the
        // odd rows.
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < pic.height; y += steps[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < pic.height; ++y) order.push_back(y);
    }
    std::vector<uint8_t> stream;
    uint32_t acc = 0;
    int bitsHeld = 0;
    // Packs three-bit codes from the low bit up and sends out whole bytes: codes 4, 0, 0 give the
    // byte 0x04 and leave one bit held.
    auto code = [&](int c) {
        acc |= static_cast<uint32_t>(c) << bitsHeld;
        bitsHeld += 3;
        while (bitsHeld >= 8) {
            stream.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bitsHeld -= 8;
        }
    };
    // Starting at 2 makes the first pixel send a clear code. With a code size of 2, codes 0 to 3
    // are colours, 4 clears the table and 5 ends the data.
    int sinceClear = 2;
    for (int y : order) {
        for (int x = 0; x < pic.width; ++x) {
            if (sinceClear == 2) {
                code(4);
                sinceClear = 0;
            }
            code(PaletteIndex(palette, pic.At(x, y)));
            ++sinceClear;
        }
    }
    code(5);
    if (bitsHeld > 0) stream.push_back(static_cast<uint8_t>(acc));
    // Image data travels in sub-blocks of at most 255 bytes, each after its length; a length of
    // zero ends them.
    for (size_t at = 0; at < stream.size(); at += 255) {
        const size_t n = std::min<size_t>(255, stream.size() - at);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), stream.begin() + at, stream.begin() + at + n);
    }
    f.push_back(0);
    f.push_back(0x3B);
    return f;
}

// A PNG of the picture: 8-bit RGB (or RGBA, with alpha 0 where transparent(x, y) says so), the image data in
// uncompressed deflate blocks. The IHDR's sizes can be overridden to make a header that lies about them.
inline std::vector<uint8_t> MakePng(const Picture& pic, bool (*transparent)(int x, int y) = nullptr,
                                    uint32_t claimedWidth = 0, uint32_t claimedHeight = 0) {
    auto crc32 = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            // The mask is all ones when the low bit is set and zero otherwise, so the polynomial
            // is applied without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto big32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uint8_t>(x >> shift));
    };
    // The length counts the data alone, while the CRC covers the type and the data; that is why
    // both are joined in body first.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        big32(f, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        f.insert(f.end(), body.begin(), body.end());
        big32(f, crc32(body.data(), body.size()));
    };
    const int channels = transparent ? 4 : 3;
    std::vector<uint8_t> header;
    // Zero means no override. Only the header changes: the rows below still come from the real
    // picture.
    big32(header, claimedWidth ? claimedWidth : static_cast<uint32_t>(pic.width));
    big32(header, claimedHeight ? claimedHeight : static_cast<uint32_t>(pic.height));
    header.insert(header.end(), {8, static_cast<uint8_t>(transparent ? 6 : 2), 0, 0, 0});
    chunk("IHDR", header);
    std::vector<uint8_t> raw;  // each row: filter type 0, then the pixels
    for (int y = 0; y < pic.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < pic.width; ++x) {
            const Rgb c = pic.At(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
            if (channels == 4) raw.push_back(transparent(x, y) ? 0 : 255);
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored deflate block holds at most 65535 bytes. The at == 0 test gives empty data one
    // final block too.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // The first byte marks the last block; the length and its complement follow, low byte
        // first.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                           static_cast<uint8_t>(~n >> 8)});
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        if (raw.empty()) break;
    }
    // Adler-32 runs over the unpacked rows, not over z, and is stored high byte first.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    big32(z, (b << 16) | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    return f;
}

// The texture's level-0 size and pixels (bottom row first, RGBA).
struct TextureImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    Rgb At(int x, int row) const {  // row 0 is texture row t = 0
        const uint8_t* p = rgba.data() + (static_cast<size_t>(row) * width + x) * 4;
        return Rgb{p[0], p[1], p[2]};
    }
    uint8_t AlphaAt(int x, int row) const { return rgba[(static_cast<size_t>(row) * width + x) * 4 + 3]; }
};

// The size comes from GL, so a level that does not exist reads back as 0 x 0 with no pixels. Pack
// alignment 1 stops GL from padding rows, and it stays set afterwards.
inline TextureImage ReadTexture(uint32_t name, int level = 0) {
    TextureImage t;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &t.height);
    t.rgba.assign(static_cast<size_t>(t.width) * t.height * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!t.rgba.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    return t;
}

// The channels are promoted to int before the subtraction, so a difference can be negative without
// wrapping. A tolerance of 0 asks for equality.
inline bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace fixtures
}  // namespace qv
