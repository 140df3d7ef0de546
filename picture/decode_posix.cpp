#include "picture/decode_posix.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <webp/decode.h>

#include "platform/bounded_file_posix.h"

// Debian's stb headers decode the GIFs and do the resampling. They are compiled into this file only, with every
// symbol private to it, reading from memory only; their internal checks compile to nothing, as in a release
// build, so that nothing in the module can abort the host.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STBI_ASSERT(x) ((void)0)
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBIR_ASSERT(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace qv {
namespace {

static_assert(STBI_MAX_DIMENSIONS == kMaxPictureSide, "the GIF and PNG decoder's bound is the module's bound");

constexpr int kMaxJpegScans = 1000;  // a progressive picture has about ten; thousands only make it slow
constexpr long kMaxJpegMemory = 512L << 20;  // the library's working memory, beyond the picture itself

// libjpeg reports a fatal error by calling error_exit, which must not return: we jump back to the decode call.
// Warnings about lost or damaged picture data end the decode the same way, since a picture decoded from them
// shows garbage; warnings about harmless oddities (stray bytes between segments, an unusual header version) do not.
struct JpegFailure {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the whole record
    jmp_buf jump;            // where a failure continues
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    switch (info->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
            OnJpegError(info);
        default:
            break;
    }
}

void QuietJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr info) {
    const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) OnJpegError(info);
}

// Everything the decode owns lives here rather than in locals, so that it is still reachable after the jump.
struct JpegDecode {
    jpeg_decompress_struct info;  // the library's state
    JpegFailure failure;          // its error manager
    jpeg_progress_mgr progress;   // scan counting
    RgbaImage image;              // the picture being filled
};

bool DecodeJpeg(const uint8_t* bytes, size_t size, RgbaImage* out) {
    JpegDecode* d = static_cast<JpegDecode*>(std::calloc(1, sizeof(JpegDecode)));
    if (!d) return false;
    d->info.err = jpeg_std_error(&d->failure.manager);
    d->failure.manager.error_exit = OnJpegError;
    d->failure.manager.emit_message = OnJpegMessage;
    d->failure.manager.output_message = QuietJpegOutput;
    bool decoded = false;
    if (setjmp(d->failure.jump) == 0) {
        jpeg_create_decompress(&d->info);
        d->info.mem->max_memory_to_use = kMaxJpegMemory;
        d->progress.progress_monitor = OnJpegProgress;
        d->info.progress = &d->progress;
        jpeg_mem_src(&d->info, bytes, static_cast<unsigned long>(size));
        if (jpeg_read_header(&d->info, TRUE) == JPEG_HEADER_OK &&
            // A frame header holds 16-bit sizes; the bound refuses the large ones before anything is allocated.
            AllocateRgbaImage(&d->image, static_cast<int32_t>(d->info.image_width),
                              static_cast<int32_t>(d->info.image_height))) {
            d->info.out_color_space = JCS_EXT_RGBA;
            jpeg_start_decompress(&d->info);
            if (d->info.output_width == static_cast<JDIMENSION>(d->image.width) &&
                d->info.output_height == static_cast<JDIMENSION>(d->image.height) && d->info.output_components == 4) {
                while (d->info.output_scanline < d->info.output_height) {
                    JSAMPROW row = d->image.rgba + static_cast<size_t>(d->info.output_scanline) *
                                                       static_cast<size_t>(d->image.width) * 4u;
                    if (jpeg_read_scanlines(&d->info, &row, 1) != 1) break;
                }
                decoded = d->info.output_scanline == d->info.output_height;
                if (decoded) jpeg_finish_decompress(&d->info);
            }
        }
    } else {
        decoded = false;
    }
    jpeg_destroy_decompress(&d->info);
    if (decoded) {
        *out = d->image;
    } else {
        FreeRgbaImage(&d->image);
    }
    std::free(d);
    return decoded;
}

// Skips a run of GIF data sub-blocks starting at *at; false when the file ends before their terminator.
bool SkipGifSubBlocks(const uint8_t* bytes, size_t size, size_t* at) {
    for (;;) {
        if (*at >= size) return false;
        const size_t length = bytes[(*at)++];
        if (length == 0) return true;
        if (size - *at < length) return false;
        *at += length;
    }
}

// What the LZW data of a GIF frame amounts to.
struct GifFrameData {
    uint64_t pixels = 0;     // pixels its codes stand for, up to the end code or the first code the decoder refuses
    uint64_t dataBytes = 0;  // bytes of compressed data in its sub-blocks
};

// Follows a frame's LZW codes exactly as the GIF decoder reads them (a clear code first, the code size growing
// with the table, no code beyond the next free one), counting the pixels each stands for without making any.
// *at starts on the first sub-block and ends after the terminator; false when the file ends before that.
bool CountGifFrameData(const uint8_t* bytes, size_t size, size_t* at, int minCodeSize, GifFrameData* frame) {
    constexpr int kTableSize = 8192;  // the decoder's table; it refuses a stream that would outgrow it
    uint16_t lengths[kTableSize];     // pixels of each table entry from the first free one on
    const int clear = 1 << minCodeSize;
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    bool started = false;
    bool ended = false;
    uint32_t bits = 0;
    int heldBits = 0;
    auto length = [&](int code) -> uint64_t { return code < clear ? 1 : lengths[code]; };
    for (;;) {
        if (*at >= size) return false;
        const size_t blockBytes = bytes[(*at)++];
        if (blockBytes == 0) return true;
        if (size - *at < blockBytes) return false;
        frame->dataBytes += blockBytes;
        for (size_t i = 0; i < blockBytes && !ended; ++i) {
            bits |= static_cast<uint32_t>(bytes[*at + i]) << heldBits;
            heldBits += 8;
            while (!ended && heldBits >= codeSize) {
                const int code = static_cast<int>(bits & ((1u << codeSize) - 1u));
                bits >>= codeSize;
                heldBits -= codeSize;
                if (code == clear) {
                    codeSize = minCodeSize + 1;
                    next = clear + 2;
                    previous = -1;
                    started = true;
                    continue;
                }
                if (code == clear + 1 || !started || code > next || (previous < 0 && code == next) ||
                    (previous >= 0 && next >= kTableSize)) {
                    ended = true;
                    break;
                }
                if (previous >= 0) lengths[next++] = static_cast<uint16_t>(length(previous) + 1);
                frame->pixels += length(code);
                if ((next & ((1 << codeSize) - 1)) == 0 && next <= 0x0FFF) ++codeSize;
                previous = code;
            }
        }
        *at += blockBytes;
    }
}

// The GIF decoder shows whatever it has when the data runs out, and makes the whole picture before it reads a
// byte of it, so the file is checked first: every block up to and including the first image's data must be
// there and complete; that data must stand for every pixel of the frame; and the picture must not be larger than
// the data could possibly fill (each code at least minimum-size-plus-one bits, and none standing for more than
// 4096 pixels, the longest string a 12-bit table holds), so that a few bytes cannot claim the desktop's size.
bool GifFirstFrameComplete(const uint8_t* bytes, size_t size) {
    constexpr size_t kScreenDescriptorEnd = 13;
    constexpr uint64_t kMostPixelsPerCode = 4096;
    if (size < kScreenDescriptorEnd) return false;
    const uint64_t screenPixels = static_cast<uint64_t>(bytes[6] | (bytes[7] << 8)) * (bytes[8] | (bytes[9] << 8));
    size_t at = kScreenDescriptorEnd;
    const uint8_t screenFlags = bytes[10];
    if (screenFlags & 0x80) at += 3u * (2u << (screenFlags & 7u));
    for (;;) {
        if (at >= size) return false;
        const uint8_t introducer = bytes[at++];
        if (introducer == 0x21) {  // extension: a label, then sub-blocks
            if (at >= size) return false;
            ++at;
            if (!SkipGifSubBlocks(bytes, size, &at)) return false;
        } else if (introducer == 0x2C) {  // image descriptor, optional local table, code size, data
            constexpr size_t kDescriptorBytes = 9;
            if (size - at < kDescriptorBytes) return false;
            const uint64_t framePixels =
                static_cast<uint64_t>(bytes[at + 4] | (bytes[at + 5] << 8)) * (bytes[at + 6] | (bytes[at + 7] << 8));
            const uint8_t imageFlags = bytes[at + 8];
            at += kDescriptorBytes;
            if (imageFlags & 0x80) at += 3u * (2u << (imageFlags & 7u));
            if (at >= size) return false;
            const int minCodeSize = bytes[at++];
            if (minCodeSize > 12) return false;
            GifFrameData frame;
            if (!CountGifFrameData(bytes, size, &at, minCodeSize, &frame)) return false;
            const uint64_t mostCodes = frame.dataBytes * 8 / static_cast<uint64_t>(minCodeSize + 1);
            return frame.pixels >= framePixels && screenPixels <= mostCodes * kMostPixelsPerCode;
        } else {  // the trailer before any image, or something that is no GIF block
            return false;
        }
    }
}

// A picture stb reads, as 8-bit RGBA: its size is checked before the pixel buffer is made for it (for a GIF, the
// logical screen's) and again after; null when either check or the decoding fails.
uint8_t* LoadThroughStb(const uint8_t* bytes, size_t size, int* width, int* height) {
    if (size > 0x7fffffffu) return nullptr;
    const int length = static_cast<int>(size);
    int channels = 0;
    if (!stbi_info_from_memory(bytes, length, width, height, &channels) || !PictureSizeAllowed(*width, *height))
        return nullptr;
    uint8_t* rgba = stbi_load_from_memory(bytes, length, width, height, &channels, 4);
    if (rgba && !PictureSizeAllowed(*width, *height)) {
        stbi_image_free(rgba);
        return nullptr;
    }
    return rgba;
}

bool DecodeGif(const uint8_t* bytes, size_t size, RgbaImage* out) {
    if (size > 0x7fffffffu || !GifFirstFrameComplete(bytes, size)) return false;
    int width = 0, height = 0;
    uint8_t* rgba = LoadThroughStb(bytes, size, &width, &height);
    if (!rgba) return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = rgba + i * 4;
        if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        p[3] = 255;
    }
    out->width = width;
    out->height = height;
    out->rgba = rgba;  // the decoder allocates with malloc, as RgbaImage does
    return true;
}

// PNG through stb: every bit depth and colour type, interlaced or not, reduced to 8 bits a channel. Where a pixel
// is partly transparent it shows over black, as a GIF's transparent pixels do.
bool DecodePng(const uint8_t* bytes, size_t size, RgbaImage* out) {
    int width = 0, height = 0;
    uint8_t* rgba = LoadThroughStb(bytes, size, &width, &height);
    if (!rgba) return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = rgba + i * 4;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        p[3] = 255;
    }
    out->width = width;
    out->height = height;
    out->rgba = rgba;  // the decoder allocates with malloc, as RgbaImage does
    return true;
}

// WebP through libwebp: lossy or lossless, with or without alpha (shown over black, as above); an animation is
// not a still picture and is refused.
bool DecodeWebp(const uint8_t* bytes, size_t size, RgbaImage* out) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.has_animation ||
        !PictureSizeAllowed(features.width, features.height) ||
        !AllocateRgbaImage(out, features.width, features.height))
        return false;
    const size_t rowBytes = static_cast<size_t>(out->width) * 4u;
    const size_t total = rowBytes * static_cast<size_t>(out->height);
    if (!WebPDecodeRGBAInto(bytes, size, out->rgba, total, static_cast<int>(rowBytes))) {
        FreeRgbaImage(out);
        return false;
    }
    for (size_t i = 0; i < total; i += 4) {
        uint8_t* p = out->rgba + i;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        p[3] = 255;
    }
    return true;
}

}  // namespace

bool DecodePictureBytes(const uint8_t* bytes, size_t size, RgbaImage* image) {
    FreeRgbaImage(image);
    if (!bytes || size < 4) return false;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return DecodeJpeg(bytes, size, image);
    if (size >= 6 && std::memcmp(bytes, "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a')
        return DecodeGif(bytes, size, image);
    if (bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(bytes, size, image);
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) return DecodePng(bytes, size, image);
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        return DecodeWebp(bytes, size, image);
    return false;
}

bool DecodePictureFile(const char* path, RgbaImage* image) {
    FreeRgbaImage(image);
    if (!path || std::strlen(path) > 259) return false;
    std::string bytes;
    // A file that shrank while we read it is decoded as far as it goes, and will fail if that is not far enough.
    return ReadBoundedFile(path, kMaxPictureFileBytes, &bytes) == FileRead::kRead && !bytes.empty() &&
           DecodePictureBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
}

namespace {

// The resampler's time grows faster than the picture when one side shrinks by thousands (a 16 x 2000 strip to a
// few pixels takes it longer than a whole photograph), so a side shrinking by more than this much is first
// brought down to this many times its target by averaging a few evenly spread pixels of each span. Pictures
// shrinking less, as photographs and screens do, go to the resampler untouched.
constexpr int64_t kMostShrink = 16;
constexpr int64_t kSamplesPerSpan = 8;

// The length a side of `from` pixels is brought to before the resampler makes it `to`.
int32_t PreShrunkSide(int32_t from, int32_t to) {
    return static_cast<int64_t>(from) > kMostShrink * to ? static_cast<int32_t>(kMostShrink * to) : from;
}

// The `count` source positions averaged for position i of `to` along a side of `from` (to <= from): all of its
// span when it is short, else evenly spread through it.
void SpanSamples(int64_t i, int64_t from, int64_t to, int64_t* first, int64_t* step, int64_t* count) {
    const int64_t begin = i * from / to;
    const int64_t end = (i + 1) * from / to;
    const int64_t span = end > begin ? end - begin : 1;
    *count = span < kSamplesPerSpan ? span : kSamplesPerSpan;
    *first = begin + (span / *count) / 2;
    *step = span / *count;
}

// Averages source down to width x height (each no larger than the source's side), top row first.
bool AverageDown(const RgbaImage& source, int32_t width, int32_t height, RgbaImage* out) {
    if (!AllocateRgbaImage(out, width, height)) return false;
    for (int32_t y = 0; y < height; ++y) {
        int64_t y0, yStep, yCount;
        SpanSamples(y, source.height, height, &y0, &yStep, &yCount);
        for (int32_t x = 0; x < width; ++x) {
            int64_t x0, xStep, xCount;
            SpanSamples(x, source.width, width, &x0, &xStep, &xCount);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int64_t j = 0; j < yCount; ++j) {
                const uint8_t* row = source.rgba + static_cast<size_t>(y0 + j * yStep) * source.width * 4u;
                for (int64_t i = 0; i < xCount; ++i) {
                    const uint8_t* p = row + static_cast<size_t>(x0 + i * xStep) * 4u;
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            }
            const uint32_t n = static_cast<uint32_t>(xCount * yCount);
            uint8_t* q = out->rgba + (static_cast<size_t>(y) * width + x) * 4u;
            for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return true;
}

}  // namespace

bool StretchToBottomUpRgba(const RgbaImage& source, int32_t width, int32_t height, uint8_t* rgba) {
    if (!source.rgba || !rgba || !PictureSizeAllowed(width, height)) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4u;
    const int32_t shrunkWidth = PreShrunkSide(source.width, width);
    const int32_t shrunkHeight = PreShrunkSide(source.height, height);
    RgbaImage shrunk;
    if ((shrunkWidth != source.width || shrunkHeight != source.height) &&
        !AverageDown(source, shrunkWidth, shrunkHeight, &shrunk)) {
        return false;
    }
    const RgbaImage& from = shrunk.rgba ? shrunk : source;
    bool resized = true;
    if (from.width == width && from.height == height) {
        std::memcpy(rgba, from.rgba, rowBytes * static_cast<size_t>(height));
    } else {
        resized = stbir_resize_uint8(from.rgba, from.width, from.height, 0, rgba, width, height, 0, 4) != 0;
    }
    FreeRgbaImage(&shrunk);
    if (!resized) return false;
    // The resampler wrote the picture top row first: turn it upside down, making every pixel opaque on the way.
    for (int32_t top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        uint8_t* a = rgba + static_cast<size_t>(top) * rowBytes;
        uint8_t* b = rgba + static_cast<size_t>(bottom) * rowBytes;
        for (size_t i = 0; i < rowBytes; i += 4) {
            for (size_t c = 0; c < 3; ++c) std::swap(a[i + c], b[i + c]);
            a[i + 3] = b[i + 3] = 255;
        }
    }
    return true;
}

}  // namespace qv
