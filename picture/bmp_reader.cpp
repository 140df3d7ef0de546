#include <cstdlib>
#include <cstring>

#include "picture/rgba_image.h"

namespace qv {

bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

bool AllocateRgbaImage(RgbaImage* image, int32_t width, int32_t height) {
    FreeRgbaImage(image);
    if (!PictureSizeAllowed(width, height)) return false;
    void* block = std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    if (!block) return false;
    image->width = width;
    image->height = height;
    image->rgba = static_cast<uint8_t*>(block);
    return true;
}

void FreeRgbaImage(RgbaImage* image) {
    std::free(image->rgba);
    image->rgba = nullptr;
    image->width = 0;
    image->height = 0;
}

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr uint32_t kInfoHeaderSize = 40;    // BITMAPINFOHEADER; 52, 56, 108 and 124 extend it
constexpr uint32_t kOs2InfoHeaderSize = 64;  // OS/2 2.x: the first 40 bytes read like BITMAPINFOHEADER
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;
// Pixels per metre beyond any real device (about 25,000 dots per inch): such a header is damaged, whatever the
// pixels say.
constexpr int32_t kMaxDensity = 1000000;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// One colour channel described by a bit mask: where it starts and how many bits it has.
struct Channel {
    uint32_t mask = 0;   // bits of the pixel value holding the channel
    int shift = 0;       // lowest bit of the mask
    int bits = 0;        // width of the mask, 1 .. 32
};

// A mask must be one run of set bits; an empty or broken one leaves the channel unreadable.
bool MakeChannel(uint32_t mask, Channel* channel) {
    if (mask == 0) return false;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const uint64_t run = static_cast<uint64_t>(mask) >> shift;
    if ((run & (run + 1)) != 0) return false;
    int bits = 0;
    while (bits < 32 && ((run >> bits) & 1u) != 0) ++bits;
    channel->mask = mask;
    channel->shift = shift;
    channel->bits = bits;
    return true;
}

uint8_t ChannelValue(uint32_t pixel, const Channel& c) {
    const uint64_t value = (pixel & c.mask) >> c.shift;
    const uint64_t top = (uint64_t{1} << c.bits) - 1;
    return static_cast<uint8_t>((value * 255u + top / 2) / top);
}

struct BmpLayout {
    int32_t width = 0;          // pixels
    int32_t height = 0;         // pixels, always positive here
    bool topDown = false;       // rows stored top row first
    uint32_t bitCount = 0;      // bits per pixel
    uint32_t compression = 0;   // kRgb, kRle8, kRle4 or kBitFields
    uint32_t pixelOffset = 0;   // where the pixel data starts in the file
    Channel red, green, blue;   // for 16 and 32 bits per pixel
    uint32_t paletteCount = 0;  // usable palette entries (bit depths up to 8)
    uint8_t palette[256][3] = {};  // R, G, B
};

bool ReadLayout(const uint8_t* bytes, size_t size, BmpLayout* layout) {
    if (size < kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    layout->pixelOffset = Read32(bytes + 10);
    const uint32_t headerSize = Read32(bytes + kFileHeaderSize);
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && headerSize != kInfoHeaderSize && headerSize != 52 && headerSize != 56 &&
        headerSize != kOs2InfoHeaderSize && headerSize != 108 && headerSize != 124)
        return false;
    if (size - kFileHeaderSize < headerSize) return false;
    const uint8_t* h = bytes + kFileHeaderSize;
    int64_t height = 0;
    uint32_t colourCount = 0;
    if (core) {
        layout->width = Read16(h + 4);
        height = Read16(h + 6);
        layout->bitCount = Read16(h + 10);
        layout->compression = kRgb;
    } else {
        layout->width = static_cast<int32_t>(Read32(h + 4));
        height = static_cast<int32_t>(Read32(h + 8));
        layout->bitCount = Read16(h + 14);
        layout->compression = Read32(h + 16);
        const int32_t densityX = static_cast<int32_t>(Read32(h + 24));
        const int32_t densityY = static_cast<int32_t>(Read32(h + 28));
        if (densityX > kMaxDensity || densityY > kMaxDensity || densityX < -kMaxDensity || densityY < -kMaxDensity)
            return false;
        colourCount = Read32(h + 32);
        if (headerSize == kOs2InfoHeaderSize && layout->compression > kRle4) return false;
    }
    layout->topDown = height < 0;
    if (height < 0) height = -height;
    if (!PictureSizeAllowed(layout->width, height)) return false;
    layout->height = static_cast<int32_t>(height);

    const uint32_t bits = layout->bitCount;
    const uint32_t compression = layout->compression;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression == kRle8 && bits != 8) return false;
    if (compression == kRle4 && bits != 4) return false;
    if ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32) return false;
    if (compression != kRgb && compression != kRle8 && compression != kRle4 && compression != kBitFields &&
        compression != kAlphaBitFields)
        return false;
    // Compressed rows run bottom-up by definition.
    if (layout->topDown && (compression == kRle8 || compression == kRle4)) return false;

    // What follows the header: the three (or four) masks of a plain info header with bit fields, then the palette.
    size_t at = kFileHeaderSize + headerSize;
    uint32_t masks[3] = {0, 0, 0};
    if (compression == kBitFields || compression == kAlphaBitFields) {
        if (headerSize >= 52) {
            masks[0] = Read32(h + 40);
            masks[1] = Read32(h + 44);
            masks[2] = Read32(h + 48);
        } else {
            const size_t maskBytes = compression == kAlphaBitFields ? 16 : 12;
            if (size - at < maskBytes) return false;
            masks[0] = Read32(bytes + at);
            masks[1] = Read32(bytes + at + 4);
            masks[2] = Read32(bytes + at + 8);
            at += maskBytes;
        }
        if (bits == 16 && ((masks[0] | masks[1] | masks[2]) >> 16) != 0) return false;
    } else if (bits == 16) {
        masks[0] = 0x7C00u;
        masks[1] = 0x03E0u;
        masks[2] = 0x001Fu;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000u;
        masks[1] = 0x0000FF00u;
        masks[2] = 0x000000FFu;
    }
    if (bits == 16 || bits == 32) {
        if (!MakeChannel(masks[0], &layout->red) || !MakeChannel(masks[1], &layout->green) ||
            !MakeChannel(masks[2], &layout->blue))
            return false;
    }

    if (bits <= 8) {
        const uint32_t entryBytes = core ? 3u : 4u;
        const uint32_t maximum = 1u << bits;
        const uint64_t declared = colourCount == 0 ? maximum : colourCount;
        // The whole declared palette has to be there, even the entries no pixel can name.
        if (declared * entryBytes > size - at) return false;
        layout->paletteCount = declared < maximum ? static_cast<uint32_t>(declared) : maximum;
        for (uint32_t i = 0; i < layout->paletteCount; ++i) {
            const uint8_t* entry = bytes + at + static_cast<size_t>(i) * entryBytes;
            layout->palette[i][0] = entry[2];
            layout->palette[i][1] = entry[1];
            layout->palette[i][2] = entry[0];
        }
    }
    return layout->pixelOffset >= at && layout->pixelOffset < size;
}

void PutPixel(RgbaImage* image, int32_t x, int32_t row, const uint8_t* rgb) {
    uint8_t* p = image->rgba + (static_cast<size_t>(row) * static_cast<size_t>(image->width) + x) * 4u;
    p[0] = rgb[0];
    p[1] = rgb[1];
    p[2] = rgb[2];
    p[3] = 255;
}

uint64_t RowStride(const BmpLayout& layout) {
    return (static_cast<uint64_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
}

// Whether the bytes after the header could describe every pixel, checked before the picture's memory is taken.
// Uncompressed rows must all be there. A run-length stream sets at most 255 pixels with each two bytes; it may
// leave pixels out (they stay black), but a stream far too short to reach most of the picture - a few bytes that
// stand for a whole-desktop picture of nothing - is a damaged or hostile file, not a picture.
bool DataCanFill(const BmpLayout& layout, size_t size) {
    const uint64_t dataBytes = size - layout.pixelOffset;
    const uint64_t pixels = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height);
    if (layout.compression == kRle8 || layout.compression == kRle4) return pixels <= dataBytes / 2 * 255;
    const uint64_t usedBytes = (static_cast<uint64_t>(layout.width) * layout.bitCount + 7) / 8;
    // The last row's padding may be missing from a file written by a careless encoder; its pixels may not.
    return RowStride(layout) * static_cast<uint64_t>(layout.height - 1) + usedBytes <= dataBytes;
}

// Uncompressed rows, each padded to a multiple of four bytes; DataCanFill has made sure they are all there.
bool ReadRows(const uint8_t* bytes, const BmpLayout& layout, RgbaImage* image) {
    const uint64_t stride = RowStride(layout);
    for (int32_t r = 0; r < layout.height; ++r) {
        const uint8_t* row = bytes + layout.pixelOffset + stride * static_cast<uint64_t>(r);
        const int32_t imageRow = layout.topDown ? r : layout.height - 1 - r;
        for (int32_t x = 0; x < layout.width; ++x) {
            uint8_t rgb[3];
            switch (layout.bitCount) {
                case 1:
                case 4:
                case 8: {
                    const uint32_t bitsPer = layout.bitCount;
                    const uint64_t bit = static_cast<uint64_t>(x) * bitsPer;
                    const uint32_t shift = 8 - bitsPer - static_cast<uint32_t>(bit % 8);
                    const uint32_t index = (row[bit / 8] >> shift) & ((1u << bitsPer) - 1u);
                    if (index >= layout.paletteCount) return false;
                    std::memcpy(rgb, layout.palette[index], 3);
                    break;
                }
                case 16:
                case 32: {
                    const uint8_t* p = row + static_cast<size_t>(x) * (layout.bitCount / 8);
                    const uint32_t pixel = layout.bitCount == 16 ? Read16(p) : Read32(p);
                    rgb[0] = ChannelValue(pixel, layout.red);
                    rgb[1] = ChannelValue(pixel, layout.green);
                    rgb[2] = ChannelValue(pixel, layout.blue);
                    break;
                }
                default: {  // 24
                    const uint8_t* p = row + static_cast<size_t>(x) * 3;
                    rgb[0] = p[2];
                    rgb[1] = p[1];
                    rgb[2] = p[0];
                    break;
                }
            }
            PutPixel(image, x, imageRow, rgb);
        }
    }
    return true;
}

// RLE8 and RLE4. Pixels the stream skips (by a move, an early end of line or the end of the picture) stay
// black. A run or a move that leaves the picture, a palette index without an entry, or a stream that stops
// before it has finished the picture makes the whole bitmap unreadable.
bool ReadRunLengths(const uint8_t* bytes, size_t size, const BmpLayout& layout, RgbaImage* image) {
    std::memset(image->rgba, 0, static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4u);
    for (size_t i = 3; i < static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4u; i += 4)
        image->rgba[i] = 255;
    const bool four = layout.compression == kRle4;
    const uint8_t* p = bytes + layout.pixelOffset;
    const uint8_t* end = bytes + size;
    int32_t x = 0;
    int32_t y = 0;  // counted from the bottom row
    auto put = [&](uint32_t index) -> bool {
        if (x >= layout.width || y >= layout.height || index >= layout.paletteCount) return false;
        PutPixel(image, x, layout.height - 1 - y, layout.palette[index]);
        ++x;
        return true;
    };
    while (y < layout.height) {
        if (end - p < 2) return false;
        const uint32_t count = p[0];
        const uint32_t value = p[1];
        p += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t index = four ? ((i % 2 == 0) ? value >> 4 : value & 0x0Fu) : value;
                if (!put(index)) return false;
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // move right and up
            if (end - p < 2) return false;
            x += p[0];
            y += p[1];
            p += 2;
            if (x > layout.width || y > layout.height || (y == layout.height && x > 0)) return false;
        } else {  // a literal run of `value` pixels, padded to a whole 16-bit word
            const uint32_t literalBytes = four ? (value + 1) / 2 : value;
            const uint32_t padded = (literalBytes + 1) & ~1u;
            if (static_cast<size_t>(end - p) < literalBytes) return false;
            for (uint32_t i = 0; i < value; ++i) {
                const uint32_t index = four ? ((i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 0x0Fu) : p[i];
                if (!put(index)) return false;
            }
            p += static_cast<size_t>(end - p) < padded ? static_cast<size_t>(end - p) : padded;
        }
    }
    return true;
}

}  // namespace

bool ReadBmp(const uint8_t* bytes, size_t size, RgbaImage* image) {
    FreeRgbaImage(image);
    if (!bytes) return false;
    BmpLayout layout;
    if (!ReadLayout(bytes, size, &layout) || !DataCanFill(layout, size)) return false;
    if (!AllocateRgbaImage(image, layout.width, layout.height)) return false;
    const bool read = (layout.compression == kRle8 || layout.compression == kRle4)
                          ? ReadRunLengths(bytes, size, layout, image)
                          : ReadRows(bytes, layout, image);
    if (!read) FreeRgbaImage(image);
    return read;
}

}  // namespace qv
