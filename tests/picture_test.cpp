// Pictures into textures: every format the module decodes, the bitmap loader's brightness-as-alpha rule, the
// skins, and pictures that must fail cleanly (ours and real files made by others).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <webp/encode.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "gl_context.h"
#include "platform/gl.h"
#include "picture/decode_posix.h"
#include "picture/picture.h"
#include "picture/picture_texture.h"
#include "picture/rgba_image.h"
#include "picture_fixtures.h"
#include "resources/resource.h"
#include "tests/shared_fixtures.h"

namespace qv {
namespace {

using namespace fixtures;

// GoogleTest builds a new fixture for each test, so each one starts with its own GL context and
// scratch folder. When the context cannot be made, the fatal assertion in SetUp keeps the test
// body from running.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.Create(64, 64)); }
    GlContext gl;
    ScratchFolder folder;
};

// The four corners of the quadrant pattern as a texture shows them: row 0 is the picture's bottom row.
void ExpectQuadrantCorners(const TextureImage& t, int tolerance) {
    // The corner checks read pixels at width - 1 and height - 1, so an empty texture has to stop
    // here. A fatal assertion in a helper leaves only the helper; the calling test goes on.
    ASSERT_GT(t.width, 0);
    EXPECT_TRUE(Near(t.At(0, 0), kBlue, tolerance)) << "bottom left";
    EXPECT_TRUE(Near(t.At(t.width - 1, 0), kWhite, tolerance)) << "bottom right";
    EXPECT_TRUE(Near(t.At(0, t.height - 1), kRed, tolerance)) << "top left";
    EXPECT_TRUE(Near(t.At(t.width - 1, t.height - 1), kGreen, tolerance)) << "top right";
    // Pictures are expected to come out fully opaque, so alpha is checked at every pixel and
    // without the tolerance.
    for (int row = 0; row < t.height; ++row)
        for (int x = 0; x < t.width; ++x) ASSERT_EQ(t.AlphaAt(x, row), 255) << x << "," << row;
}

// Every pixel against the pattern (for lossless formats at their own size).
void ExpectExactQuadrants(const TextureImage& t) {
    // The pattern counts y from the top and the texture from the bottom: with 20 rows, texture row
    // 0 is compared with picture row 19. The pattern is drawn for the texture's own size, so a
    // wrong size has to be caught by the caller.
    for (int row = 0; row < t.height; ++row)
        for (int x = 0; x < t.width; ++x)
            ASSERT_EQ(t.At(x, row), Quadrant(x, t.height - 1 - row, t.width, t.height)) << x << "," << row;
}

// Takes a file through the whole sequence of load, measure, render, upload and release. The result
// is the texture's name, which the caller must delete, or 0 when loading or rendering fails. A
// failed load leaves width and height as they were.
uint32_t LoadAtOwnSize(const std::string& path, int* width, int* height) {
    PictureTexture texture;
    if (!texture.LoadFromPath(path.c_str())) return 0;
    // Measuring fills pixelWidth and pixelHeight, the size that Render then draws at, so it has to
    // come first. Both are copied out here because Release sets them back to 0.
    texture.MeasurePixels();
    *width = texture.pixelWidth;
    *height = texture.pixelHeight;
    uint32_t name = 0;
    if (texture.Render()) {
        texture.UploadTexture();
        name = texture.textureName;
    }
    // The name was copied before this call. The callers go on to read the texture, so it has to
    // outlive the object that made it.
    texture.Release();
    return name;
}

// A picture as RGBA bytes, top row first, every pixel with the given alpha.
std::vector<uint8_t> RgbaOf(const Picture& pic, uint8_t alpha = 255) {
    // The result has no padding between rows, which is why the encoders below are given a stride
    // of width * 4.
    std::vector<uint8_t> rgba;
    for (const Rgb& p : pic.pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, alpha});
    return rgba;
}

// Gives a PNG written by stb, with an alpha channel even when every pixel is opaque.
std::vector<uint8_t> MakeStbPng(const Picture& pic, uint8_t alpha = 255) {
    const std::vector<uint8_t> rgba = RgbaOf(pic, alpha);
    std::vector<uint8_t> png;
    // The callback has to convert to a plain C function pointer, so it captures nothing and
    // reaches the output vector through the context pointer. Appending keeps the result right
    // however many pieces the writer sends.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, pic.width, pic.height, 4, rgba.data(), pic.width * 4);
    return png;
}

// The encoder allocates the output itself, so the bytes are copied into a vector and the block
// goes back through WebPFree. A failed encode reports a size of 0 and gives an empty vector, which
// the tests then see as a picture that does not decode. The lossy path uses quality 95 to keep the
// colours near the pattern.
std::vector<uint8_t> MakeWebp(const Picture& pic, bool lossless, uint8_t alpha = 255) {
    const std::vector<uint8_t> rgba = RgbaOf(pic, alpha);
    uint8_t* data = nullptr;
    const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), pic.width, pic.height, pic.width * 4, &data)
                                 : WebPEncodeRGBA(rgba.data(), pic.width, pic.height, pic.width * 4, 95.0f, &data);
    std::vector<uint8_t> webp(data, data + size);
    WebPFree(data);
    return webp;
}

// One row of the format table. The bytes come from a function and not from a stored vector, so
// nothing is encoded until the test reaches that row.
struct FormatCase {
    const char* name;                 // file name
    std::vector<uint8_t> (*make)();   // its bytes
    bool lossless;                    // every pixel must match the pattern
};

// The sizes are chosen to reach edge cases. A 24-bit row of 30 pixels needs two bytes of padding,
// and 31 pixels of 4 bits end in the middle of a byte. The lossy pictures are 64 x 32, so the
// quadrant borders at 32 and 16 fall on the edges of 8 x 8 and 16 x 16 blocks and no block mixes
// two colours.
const FormatCase kFormats[] = {
    {"rgb24.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb24); }, true},
    {"topdown.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb24TopDown); }, true},
    {"rgb32.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb32); }, true},
    {"rgb565.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb16Fields565); }, true},
    {"rgb555.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb16Plain555); }, true},
    {"pal8.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Pal8); }, true},
    {"pal4.bmp", [] { return MakeBmp(QuadrantPicture(31, 21), BmpKind::Pal4); }, true},
    {"rle8.bmp", [] { return MakeBmp(QuadrantPicture(30, 20), BmpKind::Rle8); }, true},
    {"rle4.bmp", [] { return MakeBmp(QuadrantPicture(31, 21), BmpKind::Rle4); }, true},
    {"plain.gif", [] { return MakeGif(QuadrantPicture(30, 20)); }, true},
    {"interlaced.gif", [] { return MakeGif(QuadrantPicture(30, 21), true); }, true},
    {"baseline.jpg", [] { return MakeJpeg(QuadrantPicture(64, 32), false); }, false},
    {"progressive.jpg", [] { return MakeJpeg(QuadrantPicture(64, 32), true); }, false},
    {"plain.png", [] { return MakeStbPng(QuadrantPicture(30, 20)); }, true},
    {"lossless.webp", [] { return MakeWebp(QuadrantPicture(30, 20), true); }, true},
    {"lossy.webp", [] { return MakeWebp(QuadrantPicture(64, 32), false); }, false},
};

// Each format is written to disk and loaded by path, so finding the format, decoding, drawing and
// uploading are all covered together.
TEST_F(PictureTest, EveryFormatDecodesUprightWithItsColoursAtItsOwnSize) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.make();
        ASSERT_TRUE(WriteFile(folder / c.name, bytes));
        int width = 0, height = 0;
        const uint32_t name = LoadAtOwnSize(folder / c.name, &width, &height);
        ASSERT_NE(name, 0u);
        const TextureImage t = ReadTexture(name);
        EXPECT_EQ(t.width, width);
        EXPECT_EQ(t.height, height);
        // Lossless formats must match exactly, and then at every pixel; lossy ones may differ by 6
        // in each channel at the corners.
        ExpectQuadrantCorners(t, c.lossless ? 0 : 6);
        if (c.lossless) ExpectExactQuadrants(t);
        glDeleteTextures(1, &name);
    }
}

// One pixel is the smallest case of row padding and bit packing: a 1-bit row uses one bit of its
// four bytes. Blue is in both the five-colour and the two-colour palette, and it shows a swapped
// channel order, since it would come out red.
TEST_F(PictureTest, OnePixelBitmapOfEachDepthKeepsItsColour) {
    const BmpKind kinds[] = {BmpKind::Rgb24, BmpKind::Rgb32, BmpKind::Rgb16Fields565, BmpKind::Pal8, BmpKind::Pal4,
                             BmpKind::Pal1, BmpKind::Rle8, BmpKind::Rle4};
    for (BmpKind kind : kinds) {
        const std::vector<uint8_t> bytes = MakeBmp(SolidPicture(1, 1, kBlue), kind);
        RgbaImage image;
        ASSERT_TRUE(ReadBmp(bytes.data(), bytes.size(), &image)) << static_cast<int>(kind);
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(Rgb({image.rgba[0], image.rgba[1], image.rgba[2]}), kBlue) << static_cast<int>(kind);
        EXPECT_EQ(image.rgba[3], 255);
        // A successful decode hands the pixel memory to the caller, so each round has to free it.
        FreeRgbaImage(&image);
    }
}

TEST_F(PictureTest, TransparentGifPixelsShowBlack) {
    ASSERT_TRUE(WriteFile(folder / "t.gif", MakeGif(QuadrantPicture(8, 8), false, 0)));  // red is transparent
    int width = 0, height = 0;
    const uint32_t name = LoadAtOwnSize(folder / "t.gif", &width, &height);
    ASSERT_NE(name, 0u);
    const TextureImage t = ReadTexture(name);
    // Red fills the top left quadrant, which is texture row 7 of 8. Its pixels must turn black and
    // stay opaque, while green next to them shows that only the marked colour changed.
    EXPECT_EQ(t.At(0, 7), kBlack);
    EXPECT_EQ(t.AlphaAt(0, 7), 255);
    EXPECT_EQ(t.At(7, 7), kGreen);
    glDeleteTextures(1, &name);
}

TEST_F(PictureTest, StretchingCoversTheWholeBitmapAndKeepsCornersInPlace) {
    // 30 x 20 up to 128 x 64 and 64 x 48 down to 16 x 8, strips of thousands of pixels down to a few: the
    // pattern's quadrants land in the same quadrants.
    const int sizes[][4] = {{30, 20, 128, 64}, {64, 48, 16, 8}, {3, 2, 512, 512}, {16, 4000, 16, 8}, {4000, 16, 8, 16},
                            {1200, 800, 4, 4}};
    // Each entry is the source width and height, then the target width and height. In the
    // reductions the quadrant borders fall between target pixels: 1200 x 800 down to 4 x 4 takes
    // 300 x 200 source pixels for each one, so no target pixel spans two colours.
    for (const auto& s : sizes) {
        ASSERT_TRUE(WriteFile(folder / "s.bmp", MakeBmp(QuadrantPicture(s[0], s[1]), BmpKind::Rgb24)));
        PictureTexture texture;
        ASSERT_TRUE(texture.LoadFromPath((folder / "s.bmp").c_str()));
        texture.MeasurePixels();
        EXPECT_EQ(texture.pixelWidth, s[0]);
        // Setting the size between MeasurePixels and Render is how a caller asks for a stretched
        // texture; measuring again would put the picture's own size back.
        texture.pixelWidth = s[2];
        texture.pixelHeight = s[3];
        ASSERT_TRUE(texture.Render());
        texture.UploadTexture();
        // Once the pixels are in the texture, the object is expected to have let go of its drawing
        // bitmap and of the pointer into it.
        EXPECT_EQ(texture.bitmap, nullptr);
        EXPECT_EQ(texture.pixels, nullptr);
        const TextureImage t = ReadTexture(texture.textureName);
        EXPECT_EQ(t.width, s[2]);
        EXPECT_EQ(t.height, s[3]);
        // A tolerance of 0 also means that stretching may not blend a neighbouring quadrant, or a
        // blank border, into the corners.
        ExpectQuadrantCorners(t, 0);
        // The name is read from the object, so the texture is deleted before Release resets the
        // fields.
        glDeleteTextures(1, &texture.textureName);
        texture.Release();
    }
}

// Covers release before any load, and again after a render with no upload, when both the picture
// and the bitmap are still held. Each release must leave the fields at null or 0, so that the next
// one finds nothing to free.
TEST_F(PictureTest, ReleaseOnAFreshObjectOrTwiceDoesNothing) {
    PictureTexture texture;
    texture.Release();
    texture.Release();
    EXPECT_EQ(texture.picture, nullptr);
    ASSERT_TRUE(WriteFile(folder / "a.bmp", MakeBmp(QuadrantPicture(4, 4), BmpKind::Rgb24)));
    ASSERT_TRUE(texture.LoadFromPath((folder / "a.bmp").c_str()));
    texture.MeasurePixels();
    ASSERT_TRUE(texture.Render());  // released with its bitmap still there
    texture.Release();
    texture.Release();
    EXPECT_EQ(texture.picture, nullptr);
    EXPECT_EQ(texture.bitmap, nullptr);
    EXPECT_EQ(texture.pixelWidth, 0);
    EXPECT_EQ(texture.pixelHeight, 0);
}

// ---- the bitmap loader ---------------------------------------------------------------------------------------

TEST_F(PictureTest, BitmapBrightnessBecomesAlphaWithTheBottomRowFirst) {
    // Alpha is expected to be the largest of the three channels. The top left pixel must get 200,
    // where an average would give (200 + 40 + 10) / 3 = 83, and the top right must get 201 from
    // its blue. So both ends of the channel order are tried.
    Picture p = SolidPicture(2, 2, kBlack);
    p.pixels[0] = {200, 40, 10};  // top left
    p.pixels[1] = {10, 40, 201};  // top right
    p.pixels[2] = {0, 0, 0};      // bottom left
    p.pixels[3] = {255, 255, 255};
    const std::vector<uint8_t> bmp = MakeBmp(p, BmpKind::Rgb24);
    const uint32_t name = BitmapTextureFromBytes(bmp.data(), bmp.size());
    ASSERT_NE(name, 0u);
    const TextureImage t = ReadTexture(name);
    ASSERT_EQ(t.width, 2);
    // The colour itself must stay as it was: alpha is added beside it, not multiplied into it.
    EXPECT_EQ(t.At(0, 1), Rgb({200, 40, 10}));
    EXPECT_EQ(t.AlphaAt(0, 1), 200);
    EXPECT_EQ(t.AlphaAt(1, 1), 201);
    EXPECT_EQ(t.At(0, 0), kBlack);
    EXPECT_EQ(t.AlphaAt(0, 0), 0);
    EXPECT_EQ(t.AlphaAt(1, 0), 255);
    // These queries ask about the bound texture, which is still this one because ReadTexture bound
    // it. The zeros make sure that a query which writes nothing cannot pass.
    GLint wrap = 0, minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(wrap, GL_CLAMP);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    glDeleteTextures(1, &name);
}

TEST_F(PictureTest, BitmapOf64PixelsGetsAFullMipmapChain) {
    const std::vector<uint8_t> bmp = MakeBmp(QuadrantPicture(64, 64), BmpKind::Pal8);
    const uint32_t name = BitmapTextureFromBytes(bmp.data(), bmp.size());
    ASSERT_NE(name, 0u);
    glBindTexture(GL_TEXTURE_2D, name);
    // 64 halves six times before it reaches 1, so a full chain has seven levels, 0 to 6, with
    // widths 64, 32, 16, 8, 4, 2 and 1.
    for (int level = 0; level <= 6; ++level) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 64 >> level) << level;
    }
    glDeleteTextures(1, &name);
}

// The last argument replaces the function that builds the mipmaps. This one fails each time it is
// called, which brings out the fallback without using up real memory.
TEST_F(PictureTest, FailedMipmapBuildFallsBackToOneLinearLevel) {
    std::vector<uint8_t> rgba(8 * 8 * 4, 0);
    // Red and alpha are both 180, so the buffer already follows the rule that alpha is the
    // brightest channel.
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 180;
    const uint32_t name = UploadBrightnessTexture(
        8, 8, rgba.data(), [](unsigned, int, int, int, unsigned, unsigned, const void*) { return GLU_OUT_OF_MEMORY; });
    ASSERT_NE(name, 0u);
    // levelOne starts at -1 so that the 0 expected below must come from GL, where a width of 0
    // means that the level was not defined. The filter is checked because a texture without its
    // mipmaps would be incomplete under a mipmap filter and would not draw as a picture.
    GLint minFilter = 0, levelOne = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levelOne);
    EXPECT_EQ(levelOne, 0);
    const TextureImage t = ReadTexture(name);
    EXPECT_EQ(t.width, 8);
    EXPECT_EQ(t.At(3, 3), Rgb({180, 0, 0}));
    EXPECT_EQ(t.AlphaAt(3, 3), 180);
    glDeleteTextures(1, &name);
}

TEST_F(PictureTest, EmbeddedBitmapsLoadAtTheirSizes) {
    const struct {
        int id;
        int side;
    } bitmaps[] = {{kPawBitmapId, 64}, {kGlowBitmapId, 32}};
    for (const auto& b : bitmaps) {
        uint32_t size = 0;
        // The lock is used only to ask whether the resource is there. A build without the bitmap
        // prints a line and goes on with the next one, so a missing resource does not fail the
        // test.
        if (!LockModuleResource(b.id, "BITMAP", &size)) {
            std::printf("bitmap %d is not embedded in this build; skipped\n", b.id);
            continue;
        }
        const uint32_t name = LoadBitmapTexture(b.id);
        ASSERT_NE(name, 0u) << b.id;
        const TextureImage t = ReadTexture(name);
        EXPECT_EQ(t.width, b.side);
        EXPECT_EQ(t.height, b.side);
        glDeleteTextures(1, &name);
    }
    // An id that no resource has must give 0, not an empty texture.
    EXPECT_EQ(LoadBitmapTexture(4242), 0u);
}

// ---- skins ---------------------------------------------------------------------------------------------------

TEST_F(PictureTest, SkinsComeOutAt512By256AndOpaque) {
    uint32_t size = 0;
    // A build without the skins fails to configure, so they are always there.
    ASSERT_NE(nullptr, LockModuleResource(kFirstSkinResourceId, "IPIC", &size));
    // Skin ids follow one another without a gap from the first one, so counting up reaches all of
    // them.
    for (int id = kFirstSkinResourceId; id < kFirstSkinResourceId + kSkinCount; ++id) {
        const uint32_t name = LoadSkinTexture(id);
        ASSERT_NE(name, 0u) << id;
        const TextureImage t = ReadTexture(name);
        EXPECT_EQ(t.width, 512) << id;
        EXPECT_EQ(t.height, 256) << id;
        for (int row = 0; row < t.height; ++row)
            for (int x = 0; x < t.width; ++x) ASSERT_EQ(t.AlphaAt(x, row), 255) << id;
        // The texture's first row is the picture's bottom row.
        const unsigned char* bytes = LockModuleResource(id, "IPIC", &size);
        // The same resource is decoded a second time without the texture path, which gives a
        // reference that does not depend on the upload.
        RgbaImage image;
        ASSERT_TRUE(DecodePictureBytes(bytes, size, &image));
        for (int x = 0; x < t.width; ++x) {
            // The decoded image has its top row first, so its last row starts at (height - 1) *
            // width pixels. The column runs over the texture's width, so the comparison counts on
            // the decoded picture being as wide as the texture.
            const uint8_t* bottom = image.rgba + (static_cast<size_t>(image.height - 1) * image.width + x) * 4;
            ASSERT_EQ(t.At(x, 0), Rgb({bottom[0], bottom[1], bottom[2]})) << id << " column " << x;
        }
        FreeRgbaImage(&image);
        glDeleteTextures(1, &name);
    }
}

TEST_F(PictureTest, SkinIdWithoutAPictureMakesNoTexture) {
    // Two names are generated around the failing loads. The check relies on GL handing out names
    // in rising order: a name taken and kept by a failed load would make the gap larger than 1.
    GLuint before = 0;
    glGenTextures(1, &before);
    EXPECT_EQ(LoadSkinTexture(4242), 0u);
    EXPECT_EQ(LoadSkinTexture(kPawBitmapId), 0u);  // a bitmap, not an "IPIC" picture
    GLuint after = 0;
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1) << "a failed load used a texture name";
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &after);
}

// ---- bad input -----------------------------------------------------------------------------------------------

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t keep) {
    // A length beyond the end leaves the bytes as they are, so Cut can shorten but never pad. It
    // works on a copy, which lets one good picture serve many cases.
    v.resize(keep < v.size() ? keep : v.size());
    return v;
}

// Rewrites the width and height at offsets 18 and 22, the places where MakeBmp puts them, and
// leaves the pixel data alone, so the header claims a size that the data does not have. The bytes
// must reach at least to offset 26.
std::vector<uint8_t> WithDimensions(std::vector<uint8_t> bmp, int32_t w, int32_t h) {
    Put32(bmp, 18, static_cast<uint32_t>(w));
    Put32(bmp, 22, static_cast<uint32_t>(h));
    return bmp;
}

// A baseline JPEG whose frame header claims another size.
std::vector<uint8_t> JpegClaiming(uint16_t w, uint16_t h) {
    std::vector<uint8_t> jpeg = MakeJpeg(QuadrantPicture(16, 16), false);
    // Looks for the marker FF C0 that starts a baseline frame header. After it come two bytes of
    // length and one of precision, then the height and the width, high byte first. The bound i + 9
    // keeps the last write at i + 8 inside the data, and without a marker the JPEG comes back
    // unchanged.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(h);
            jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(w);
            break;
        }
    }
    return jpeg;
}

// Each picture is spoilt in one way, so a failure points at one check. All of them start from
// pictures made by the same encoders as the good cases, which shows that the damage, not the
// encoder, is what gets them refused.
TEST_F(PictureTest, BadPictureFilesFailCleanly) {
    const std::vector<uint8_t> bmp = MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb24);
    const std::vector<uint8_t> rle = MakeBmp(QuadrantPicture(30, 20), BmpKind::Rle8);
    const std::vector<uint8_t> jpeg = MakeJpeg(QuadrantPicture(64, 64), false);
    const std::vector<uint8_t> progressive = MakeJpeg(QuadrantPicture(64, 64), true);
    const std::vector<uint8_t> gif = MakeGif(QuadrantPicture(30, 20));
    const std::vector<uint8_t> realPng = MakeStbPng(QuadrantPicture(64, 64));
    const std::vector<uint8_t> webp = MakeWebp(QuadrantPicture(64, 64), false);
    std::vector<uint8_t> vastPng = realPng;  // IHDR's width and height at bytes 16 and 20, big-endian
    for (int i = 0; i < 8; ++i) vastPng[16 + i] = (i % 4 == 1) ? 0x40 : 0;  // 16384 x 16384
    std::vector<uint8_t> garbagePng = realPng;
    // The last 12 bytes are the closing IEND chunk and stay whole, so the file still looks
    // complete from outside while its image data is nonsense.
    for (size_t i = 60; i < garbagePng.size() - 12; ++i) garbagePng[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> rleOverrun = rle;
    // From the end backwards an RLE file has two bytes that end the bitmap, two that end the row,
    // then the last run as count and index. So size - 6 is the count of the last run in the
    // picture's top row.
    rleOverrun[rleOverrun.size() - 6] = 200;  // a run far past the end of its row
    // Runs that end exactly one pixel past their row (each row is two runs of 15 and an end of line; the file's
    // first row is the picture's bottom one, whose next pixel in memory is past the image).
    std::vector<uint8_t> rleOneOverTop = rle;
    rleOneOverTop[rleOneOverTop.size() - 6] = 16;
    std::vector<uint8_t> rleOneOverBottom = rle;
    // Goes back over the end mark and all 20 rows of 6 bytes to the first row in the file, then 2
    // further to the count of its second run. With 16 in place of 15 the row has 15 + 16 = 31
    // pixels for a width of 30.
    rleOneOverBottom[rleOneOverBottom.size() - 2 - 20 * 6 + 2] = 16;
    std::vector<uint8_t> rle4OneOver = MakeBmp(QuadrantPicture(30, 20), BmpKind::Rle4);
    rle4OneOver[rle4OneOver.size() - 6] = 16;
    std::vector<uint8_t> badIndex = MakeBmp(QuadrantPicture(8, 8), BmpKind::Pal8);
    // Eight pixels of one byte need no row padding, so the last byte of the file is a real pixel.
    // The palette has five entries, 0 to 4.
    badIndex.back() = 9;  // names a palette entry the bitmap does not have
    std::vector<uint8_t> garbageJpeg = jpeg;
    // Only the second half is overwritten, and the two bytes of the end marker stay, so the
    // headers parse and the fault appears in the middle of decoding.
    for (size_t i = garbageJpeg.size() / 2; i < garbageJpeg.size() - 2; ++i) garbageJpeg[i] = static_cast<uint8_t>(i * 37);
    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    // The cases cover cut files, runs and indexes out of range, and sizes that cannot be right. At
    // four bytes a pixel, 16384 x 16384 would take 1 GiB, and INT32_MIN has no positive
    // counterpart in 32 bits, so it cannot simply be negated as a top-down height.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty.jpg", {}},
        {"header-only.bmp", Cut(bmp, 54)},
        {"half.bmp", Cut(bmp, bmp.size() / 2)},
        {"half-rle.bmp", Cut(rle, rle.size() / 2)},
        {"rle-overrun.bmp", rleOverrun},
        {"rle-one-past-the-top-row.bmp", rleOneOverTop},
        {"rle-one-past-the-bottom-row.bmp", rleOneOverBottom},
        {"rle4-one-past-its-row.bmp", rle4OneOver},
        {"bad-index.bmp", badIndex},
        {"huge.bmp", WithDimensions(bmp, 20000, 20000)},
        {"vast.bmp", WithDimensions(bmp, 16384, 16384)},
        {"zero-width.bmp", WithDimensions(bmp, 0, 20)},
        {"most-negative-height.bmp", WithDimensions(bmp, 30, INT32_MIN)},
        {"half.jpg", Cut(jpeg, jpeg.size() / 2)},
        {"half-progressive.jpg", Cut(progressive, progressive.size() * 2 / 3)},
        {"garbage-data.jpg", garbageJpeg},
        {"huge.jpg", JpegClaiming(65000, 65000)},
        {"soi-only.jpg", Cut(jpeg, 4)},
        {"half.gif", Cut(gif, gif.size() / 2)},
        {"header-only.gif", Cut(gif, 13)},
        {"text.jpg", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', '\n'})},
        {"png.jpg", std::vector<uint8_t>(png.begin(), png.end())},
        {"bm.txt", std::vector<uint8_t>({'B', 'M'})},
        {"half.png", Cut(realPng, realPng.size() / 2)},
        {"signature-only.png", Cut(realPng, 8)},
        {"vast.png", vastPng},
        {"garbage-data.png", garbagePng},
        {"half.webp", Cut(webp, webp.size() / 2)},
        {"riff-only.webp", Cut(webp, 12)},
        {"riff.webp", std::vector<uint8_t>({'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W', 'E', 'B', 'P'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(folder / c.name, c.bytes));
        PictureTexture texture;
        EXPECT_FALSE(texture.LoadFromPath((folder / c.name).c_str()));
        EXPECT_EQ(texture.picture, nullptr);
        // The same bytes also go straight to the decoder, since the path loader may turn a file
        // away before decoding starts. A refused picture must leave rgba null, so that the caller
        // has nothing to free.
        RgbaImage image;
        EXPECT_FALSE(DecodePictureBytes(c.bytes.data(), c.bytes.size(), &image));
        EXPECT_EQ(image.rgba, nullptr);
    }
}

TEST_F(PictureTest, WhatIsNotAPictureFileFailsCleanly) {
    // A folder and a pipe get picture names, so the name alone cannot be what turns them away.
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never comes to an end,
    // so a plain open and read to the end would hang on either.
    ASSERT_EQ(mkdir((folder / "holiday.jpg").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);  // must not block the load
    const std::string paths[] = {folder / "missing.jpg", folder / "holiday.jpg", folder / "pipe.jpg", "", "/dev/zero",
                                 folder.path};
    for (const std::string& path : paths) {
        PictureTexture texture;
        EXPECT_FALSE(texture.LoadFromPath(path.c_str())) << path;
        EXPECT_EQ(texture.picture, nullptr);
    }
    PictureTexture texture;
    // A null path has to be answered with false like any other path that does not load.
    EXPECT_FALSE(texture.LoadFromPath(nullptr));
}

TEST_F(PictureTest, ContentNotTheNameDecidesTheFormat) {
    // As with the system's picture decoder: a bitmap called .jpg is still a bitmap.
    ASSERT_TRUE(WriteFile(folder / "really-a-bitmap.jpg", MakeBmp(QuadrantPicture(6, 4), BmpKind::Rgb24)));
    ASSERT_TRUE(WriteFile(folder / "really-a-gif.BMP", MakeGif(QuadrantPicture(6, 4))));
    // The second name has its extension in capitals and holds a GIF, so neither the spelling nor
    // the meaning of the extension may steer the decoder.
    for (const char* name : {"really-a-bitmap.jpg", "really-a-gif.BMP"}) {
        int width = 0, height = 0;
        const uint32_t texture = LoadAtOwnSize(folder / name, &width, &height);
        ASSERT_NE(texture, 0u) << name;
        ExpectExactQuadrants(ReadTexture(texture));
        glDeleteTextures(1, &texture);
    }
}

TEST_F(PictureTest, NamesWithSpacesAndNonAsciiBytesLoad) {
    // The second name holds UTF-8 sequences; the third has bytes that are not valid UTF-8. The
    // path must therefore reach the file system byte for byte, with no conversion on the way.
    const std::string names[] = {"with space.bmp", "caf\xc3\xa9 \xe2\x98\x95.gif", "latin1 \xe9\xe8.jpg"};
    for (const std::string& name : names) {
        // The last letter of the extension picks the format: p for a bitmap, f for a GIF, and
        // otherwise a JPEG.
        const std::vector<uint8_t> bytes = name.back() == 'p'   ? MakeBmp(QuadrantPicture(8, 8), BmpKind::Pal4)
                                           : name.back() == 'f' ? MakeGif(QuadrantPicture(8, 8))
                                                                : MakeJpeg(QuadrantPicture(16, 16), false);
        ASSERT_TRUE(WriteFile(folder / name, bytes));
        PictureTexture texture;
        EXPECT_TRUE(texture.LoadFromPath((folder / name).c_str())) << name;
        texture.Release();
    }
}

TEST_F(PictureTest, PathsOf259CharactersLoadAndLongerOnesFail) {
    // Build a folder chain so that folder/<name> is exactly 259 characters, then one of 260.
    std::string dir = folder.path;
    // Linux limits one file name to 255 bytes, so the length has to come from nested folders. Each
    // round adds 41 characters, so a folder path shorter than 200 ends between 200 and 240 and
    // leaves room for a file name.
    while (dir.size() < 200) {
        dir += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    const std::string prefix = dir + "/";
    // Four characters are kept for the extension. With a folder path of 225 the prefix is 226
    // long, so 259 - 226 - 4 = 29 letters and ".bmp" bring the whole to 259.
    const std::string name259 = std::string(259 - prefix.size() - 4, 'p') + ".bmp";
    const std::string name260 = std::string(260 - prefix.size() - 4, 'q') + ".bmp";
    const std::vector<uint8_t> bmp = MakeBmp(QuadrantPicture(4, 4), BmpKind::Rgb24);
    ASSERT_TRUE(WriteFile(prefix + name259, bmp));
    ASSERT_TRUE(WriteFile(prefix + name260, bmp));
    ASSERT_EQ((prefix + name259).size(), 259u);
    PictureTexture texture;
    EXPECT_TRUE(texture.LoadFromPath((prefix + name259).c_str()));
    texture.Release();
    // This file exists and holds the same good bitmap as the one that loaded, so only the length
    // of its path can be the reason for the refusal.
    EXPECT_FALSE(texture.LoadFromPath((prefix + name260).c_str()));
    EXPECT_EQ(texture.picture, nullptr);
    // No such file is made: the point is that a path far over the limit is refused like one that
    // is a single character too long.
    const std::string longer = prefix + std::string(600, 'x');
    EXPECT_FALSE(texture.LoadFromPath(longer.c_str()));
}

// ---- real pictures made by others ----------------------------------------------------------------------------

const std::string kPictureFixtures = std::string(QUORVAIN_SHARED_DIR) + "/fixtures/pictures";

// Gives full paths for one folder without going into its subfolders, which are listed as entries
// themselves. Names that begin with a dot are left out, "." and ".." among them. A folder that
// cannot be opened gives an empty list, which the tests use to see whether the shared pictures are
// there. The order is whatever readdir returns.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

// The first frame as ImageMagick decodes it, laid on black, top row first; empty when it cannot.
std::vector<uint8_t> ReferenceDecode(const std::string& path, int* width, int* height) {
    std::vector<uint8_t> rgb;
    const std::string size = "identify -format '%w %h' '" + path + "[0]' 2>/dev/null";
    FILE* p = popen(size.c_str(), "r");
    if (!p) return rgb;
    // The result is kept in a variable so that the pipe is closed whether or not both numbers were
    // read.
    const bool sized = std::fscanf(p, "%d %d", width, height) == 2;
    pclose(p);
    if (!sized) return rgb;
    // The [0] picks the first frame, and flattening on black matches the way this module shows
    // transparent pixels. The output is bare RGB bytes without a header, so the size has to come
    // from the first command.
    const std::string pixels = "convert '" + path + "[0]' -background black -flatten -depth 8 rgb:- 2>/dev/null";
    p = popen(pixels.c_str(), "r");
    if (!p) return rgb;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
    pclose(p);
    // With no header in the output, the byte count is the only sign of a conversion that failed or
    // stopped early. Three bytes for each pixel are expected, and any other total gives an empty
    // result.
    if (rgb.size() != static_cast<size_t>(*width) * *height * 3) rgb.clear();
    return rgb;
}

TEST_F(PictureTest, PartlyTransparentPngAndWebpPixelsShowOverBlack) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"half.png", MakeStbPng(SolidPicture(4, 4, kWhite), 128)},
                 {"half.webp", MakeWebp(SolidPicture(4, 4, kWhite), true, 128)},
                 {"clear.png", MakeStbPng(SolidPicture(4, 4, kGreen), 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage image;
        ASSERT_TRUE(DecodePictureBytes(c.bytes.data(), c.bytes.size(), &image));
        // White at alpha 128 over black gives 255 * 128 / 255 = 128, and green at alpha 0 gives 0,
        // so a colour stored under a clear pixel may not show through. The first letter of the
        // name tells the two apart: both "half" cases expect 128.
        const int expected = c.name[0] == 'h' ? 128 : 0;
        EXPECT_NEAR(image.rgba[0], expected, 1);
        EXPECT_NEAR(image.rgba[1], expected, 1);
        EXPECT_EQ(image.rgba[3], 255);
        FreeRgbaImage(&image);
    }
}

// The shell gives 0 only when both commands run, and ReferenceDecode needs both.
bool HaveReferenceDecoder() { return std::system("convert -version >/dev/null 2>&1 && identify -version >/dev/null 2>&1") == 0; }

TEST_F(PictureTest, RealPicturesLoadWithTheSizeAndColoursAnotherDecoderSees) {
    // Listing the top folder is enough here, because its subfolders count as entries.
    if (!FilesIn(kPictureFixtures).size()) QUORVAIN_SKIP_WITHOUT_SHARED("no shared pictures at " << kPictureFixtures);
    if (!HaveReferenceDecoder()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    std::vector<std::string> files;
    // Three groups that must load without exception. The one picture filtered out by name is tried
    // in the next test, where a refusal is also accepted.
    for (const char* group : {"/bmp/g", "/jpeg", "/gif"})
        for (const std::string& f : FilesIn(kPictureFixtures + group))
            if (f.find("testimgari") == std::string::npos) files.push_back(f);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const bool jpeg = file.find(".jpg") != std::string::npos;
        int refWidth = 0, refHeight = 0;
        const std::vector<uint8_t> reference = ReferenceDecode(file, &refWidth, &refHeight);
        // An empty reference is a failure and not a skip, since the tools were found to be
        // installed just above.
        ASSERT_FALSE(reference.empty());
        PictureTexture texture;
        ASSERT_TRUE(texture.LoadFromPath(file.c_str()));
        texture.MeasurePixels();
        ASSERT_EQ(texture.pixelWidth, refWidth);
        ASSERT_EQ(texture.pixelHeight, refHeight);
        ASSERT_TRUE(texture.Render());
        int worst = 0;
        for (int y = 0; y < refHeight; ++y) {
            for (int x = 0; x < refWidth; ++x) {
                // The comparison uses the drawn pixels before any upload: bottom row first with
                // four bytes each, against a reference with the top row first and three bytes
                // each. For a height of 20, picture row 0 is therefore row 19 in our buffer.
                const uint8_t* ours = texture.pixels + (static_cast<size_t>(refHeight - 1 - y) * refWidth + x) * 4;
                const uint8_t* theirs = reference.data() + (static_cast<size_t>(y) * refWidth + x) * 3;
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[k] - theirs[k]));
                ASSERT_EQ(ours[3], 255);
            }
        }
        // Only the largest difference in the picture counts. Two decoders may round differently,
        // so JPEG may be off by 2 and the other formats by 1.
        EXPECT_LE(worst, jpeg ? 2 : 1);
        texture.Release();
    }
}

TEST_F(PictureTest, RarePicturesLoadOrFailCleanly) {
    std::vector<std::string> files = FilesIn(kPictureFixtures + "/bmp/q");
    // The JPEG is added by hand, so the list is never empty; that is why the check for missing
    // fixtures below looks at the top folder.
    files.push_back(kPictureFixtures + "/jpeg/testimgari.jpg");
    if (FilesIn(kPictureFixtures).empty()) QUORVAIN_SKIP_WITHOUT_SHARED("no shared pictures at " << kPictureFixtures);
    for (const std::string& file : files) {
        PictureTexture texture;
        // Loading and refusing are both accepted, but nothing between them: a loaded picture must
        // have a size and draw, and a refused one must leave no picture behind.
        if (texture.LoadFromPath(file.c_str())) {
            texture.MeasurePixels();
            EXPECT_GT(texture.pixelWidth, 0) << file;
            EXPECT_TRUE(texture.Render()) << file;
        } else {
            EXPECT_EQ(texture.picture, nullptr) << file;
        }
        texture.Release();
    }
}

TEST_F(PictureTest, BrokenRealPicturesFailCleanly) {
    std::vector<std::string> files = FilesIn(kPictureFixtures + "/bmp/b");
    // The broken bitmaps have a folder of their own, and broken pictures in a second folder join
    // them; the test is skipped only when both are empty.
    for (const std::string& f : FilesIn(kPictureFixtures + "/broken")) files.push_back(f);
    if (files.empty()) QUORVAIN_SKIP_WITHOUT_SHARED("no shared pictures at " << kPictureFixtures);
    for (const std::string& file : files) {
        PictureTexture texture;
        EXPECT_FALSE(texture.LoadFromPath(file.c_str())) << file;
        EXPECT_EQ(texture.picture, nullptr) << file;
    }
}


// A picture whose data is missing answers false, and a file too small to fill the picture it declares is refused
// before the picture's memory is taken: the inputs fuzzing found, and the same faults made from our own pictures.
TEST_F(PictureTest, PicturesTheirDataCannotFillAreRefused) {
    const std::string found = QUORVAIN_SOURCE_DIR "/tests/fuzz/regressions/picture/";
    const std::vector<uint8_t> gif = MakeGif(QuadrantPicture(30, 20));
    std::vector<uint8_t> gifOneRowShort = gif;  // screen and frame one row taller than the data
    // Byte 8 is the low byte of the screen height. The frame height lies after 13 bytes of header,
    // 12 of palette, the 0x2C mark, and 6 bytes of left, top and width, which makes offset 32.
    // Both go from 20 to 21 while the data still has 20 rows.
    gifOneRowShort[8] = 21;
    gifOneRowShort[13 + 12 + 1 + 6] = 21;
    std::vector<uint8_t> gifVastScreen = gif;  // the whole frame is there, on a desktop-sized screen
    // Low byte first, 00 40 is a width of 16384 and 00 10 a height of 4096. Only the screen grows;
    // the frame inside it still says 30 x 20.
    gifVastScreen[6] = 0x00;
    gifVastScreen[7] = 0x40;
    gifVastScreen[8] = 0x00;
    gifVastScreen[9] = 0x10;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
    } cases[] = {
        {"the whole GIF", gif, true},
        {"gif-data-ends-after-one-pixel.gif", FileBytes(found + "gif-data-ends-after-one-pixel.gif"), false},
        {"gif-35-bytes-declares-16384x4096.gif", FileBytes(found + "gif-35-bytes-declares-16384x4096.gif"), false},
        {"bmp-rle8-1kb-declares-16384x4096.bmp", FileBytes(found + "bmp-rle8-1kb-declares-16384x4096.bmp"), false},
        {"a GIF one row short", gifOneRowShort, false},
        {"a GIF frame on a vast screen", gifVastScreen, false},
        {"an RLE bitmap declaring 16384 x 4096", WithDimensions(MakeBmp(QuadrantPicture(30, 20), BmpKind::Rle8), 16384, 4096),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case must be longer than the 13 bytes of a GIF's header and screen fields. Without
        // this a regression file that came back empty would count as properly refused.
        ASSERT_GT(c.bytes.size(), 13u);
        RgbaImage image;
        EXPECT_EQ(c.decodes, DecodePictureBytes(c.bytes.data(), c.bytes.size(), &image));
        // The answer and the pointer must agree: pixels exist exactly when the decoder said true.
        // The free below then runs for both outcomes, so it also has to accept an image with no
        // pixels.
        EXPECT_EQ(c.decodes, image.rgba != nullptr);
        FreeRgbaImage(&image);
    }
}

}  // namespace
}  // namespace qv
