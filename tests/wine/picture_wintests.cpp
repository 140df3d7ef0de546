// The Windows picture loaders and background sources against the system's own picture services (under wine): the
// picture decoder and its rendering into a DIB, bitmap resources read with GetPixel, the grab of the desktop
// window and the wallpaper value of the registry. One line per case, then 'N passed, N failed'.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "module/module_state.h"
#include "math/random.h"
#include "picture/background.h"
#include "picture/picture.h"
#include "picture/picture_texture.h"
#include "picture/rgba_image.h"
#include "platform/platform.h"
#include "programs/win32/wgl_win32.h"
#include "resources/resource.h"
#include "settings/folder.h"
#include "settings/settings.h"
#include "tests/picture_formats.h"
#include "tests/wine/check.h"

namespace {

using namespace qv::fixtures;

// Ends in a backslash so that the cases append a bare file name. main creates the folder before
// the first case runs.
const char kScratch[] = "C:\\quorvain-pictures\\";

// ---- an OpenGL context and the files the cases use --------------------------------------------------------

struct GlWindow {
    HWND handle = nullptr;
    HDC dc = nullptr;
    // Made current by MakeGlWindow and used by every ReadTexture and glDeleteTextures below, so it
    // has to outlive the cases; main deletes it after the last one.
    HGLRC context = nullptr;
};

// Leaves the context current on this thread, which the texture calls in the cases rely on. On
// false, main stops before any case.
bool MakeGlWindow(GlWindow& w) {
    WNDCLASSA windowClass{};
    // A private device context lasts as long as its window, so the one kept in w.dc stays valid
    // for the whole run and needs no ReleaseDC.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QuorvainPictureTests";
    RegisterClassA(&windowClass);
    // Small and in a corner, so that the grab sees the desktop rather than this window.
    w.handle = CreateWindowExA(0, windowClass.lpszClassName, "pictures", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    if (!w.handle) return false;
    w.dc = GetDC(w.handle);
    // The order matters: WGL creates a context only for a device context that already has a pixel
    // format, and && stops if setting it fails.
    return SetGlPixelFormat(w.dc) && MakeGlContextCurrent(w.dc, w.context);
}

// True when all bytes reached the file. An empty vector is a success and leaves a file of zero
// length, which the empty.jpg case needs.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // The empty test comes first because data() of an empty vector may be null, which fwrite
    // should not be handed.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts too, since buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// Wine maps drive Z: to the Unix root by default, so an absolute source directory becomes a
// Windows path once its slashes are turned.
std::string RepositoryFile(const char* relative) {
    std::string path = std::string("Z:") + QUORVAIN_SOURCE_DIR + "/" + relative;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Gives C:\b\quorvain.glim for a program at C:\b\tests\wine\t.exe. If the program lies elsewhere,
// the bare file name is left and LoadLibrary looks for it along its own search path.
std::string ModulePath() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path(self);
    // The test program lives in tests\wine\ of the build; the module at the build's top.
    const size_t tests = path.rfind("\\tests\\wine\\");
    // The + 1 keeps the backslash at the cut, so the file name can follow directly.
    return (tests == std::string::npos ? std::string() : path.substr(0, tests + 1)) + "quorvain.glim";
}

// ---- cases -------------------------------------------------------------------------------------------------

struct PictureFile {
    // Serves both as the file name under kScratch and as the label in the messages.
    const char* name;
    std::vector<uint8_t> bytes;
};

// Takes each file through the whole life of a PictureTexture: load, measure, render, upload,
// release. Every file must hold the 30 x 20 quadrant picture, with red and green at the top and
// blue and white at the bottom, since the sizes and corner colours are fixed here.
void DecodeUprightAtTheirOwnSize(const std::vector<PictureFile>& files) {
    for (const auto& f : files) {
        const std::string path = std::string(kScratch) + f.name;
        QV_CHECK(WriteBytes(path, f.bytes));
        qv::PictureTexture texture;
        QV_CHECK_MSG(texture.LoadFromPath(path.c_str()), "%s does not load", f.name);
        texture.MeasurePixels();
        QV_CHECK_MSG(texture.pixelWidth == 30 && texture.pixelHeight == 20, "%s measures %d x %d", f.name,
                     texture.pixelWidth, texture.pixelHeight);
        // Without a rendering there is nothing to upload or read back, so the loaded picture is
        // released and the next file gets its turn.
        if (!texture.Render()) {
            QV_CHECK_MSG(false, "%s does not render", f.name);
            texture.Release();
            continue;
        }
        texture.UploadTexture();
        // The upload must give up the DIB and its pixel pointer; from here on the image exists
        // only as the OpenGL texture.
        QV_CHECK(texture.bitmap == nullptr && texture.pixels == nullptr);
        const TextureImage t = ReadTexture(texture.textureName);
        QV_CHECK_MSG(t.width == 30 && t.height == 20, "%s texture %d x %d", f.name, t.width, t.height);
        // The corner coordinates below are valid only at this size; at any other they could lie
        // outside the image.
        if (t.width == 30 && t.height == 20) {
            // Row 0 of a texture is its bottom row, so an upright picture has blue here. One
            // decoded upside down would show red.
            QV_CHECK_MSG(t.At(0, 0) == kBlue, "%s bottom left", f.name);
            QV_CHECK_MSG(t.At(29, 0) == kWhite, "%s bottom right", f.name);
            QV_CHECK_MSG(t.At(0, 19) == kRed, "%s top left", f.name);
            QV_CHECK_MSG(t.At(29, 19) == kGreen, "%s top right", f.name);
            QV_CHECK_MSG(t.AlphaAt(5, 5) == 255, "%s alpha", f.name);
        }
        // The case deletes the texture name itself, before the object is released.
        glDeleteTextures(1, &texture.textureName);
        texture.Release();
        // The second call is deliberate: releasing an object that is already empty must do no
        // harm.
        texture.Release();
        QV_CHECK(texture.picture == nullptr && texture.pixelWidth == 0);
    }
}

void PictureFilesDecodeUprightAtTheirOwnSize() {
    // Three ways of storing pixels: plain 24-bit rows, run-length coded palette rows and GIF. A
    // width of 30 also tests row padding, because 30 * 3 = 90 bytes and BMP rows are filled up to
    // a multiple of four, here 92.
    DecodeUprightAtTheirOwnSize({{"quadrants.bmp", MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb24)},
                                 {"quadrants-rle.bmp", MakeBmp(QuadrantPicture(30, 20), BmpKind::Rle8)},
                                 {"quadrants.gif", MakeGif(QuadrantPicture(30, 20))}});
}

// PNG through the system's image codecs, at its own size and upright; the first bytes choose the decoder, not the
// name.
void PngFilesDecodeUprightAtTheirOwnSize() {
    // The second file holds PNG bytes under a .jpg name, with a space in it, so a choice of
    // decoder by extension would fail.
    DecodeUprightAtTheirOwnSize({{"quadrants.png", MakePng(QuadrantPicture(30, 20))},
                                 {"png named.jpg", MakePng(QuadrantPicture(30, 20))}});
}

// A photograph has no exact corner colours, and JPEG loses some detail, so this case uses
// brightness and colour thresholds instead of equality.
void JpegFileDecodesUpright() {
    // The repository's desktop picture: sky at the top, a dark task bar along the bottom.
    const std::string path = RepositoryFile("resources/desktop.jpg");
    qv::PictureTexture texture;
    if (!texture.LoadFromPath(path.c_str())) {
        QV_CHECK_MSG(false, "%s does not load", path.c_str());
        return;
    }
    texture.MeasurePixels();
    QV_CHECK_MSG(texture.pixelWidth == 1280 && texture.pixelHeight == 800, "measures %d x %d", texture.pixelWidth,
                 texture.pixelHeight);
    QV_CHECK(texture.Render());
    // Reads the rendered pixels straight from memory, four bytes each with the bottom row first,
    // so no upload is needed here.
    if (texture.pixels) {
        // The third row from the bottom at the middle column: (2 * 1280 + 640) * 4 = byte 12800.
        // The top sample mirrors it in row 800 - 3 = 797.
        const uint8_t* bottom = texture.pixels + (static_cast<size_t>(2) * texture.pixelWidth + 640) * 4;
        const uint8_t* top = texture.pixels + (static_cast<size_t>(texture.pixelHeight - 3) * texture.pixelWidth + 640) * 4;
        QV_CHECK_MSG(bottom[0] < 80 && bottom[1] < 80 && bottom[2] < 80, "bottom row %d %d %d", bottom[0], bottom[1],
                     bottom[2]);
        // Sky must have clearly more blue (byte 2) than red (byte 0). This fails both when the
        // picture is upside down and when the two channels are swapped.
        QV_CHECK_MSG(top[2] > top[0] + 40, "top row %d %d %d", top[0], top[1], top[2]);
        QV_CHECK(top[3] == 255 && bottom[3] == 255);
    }
    texture.Release();
}

// The 3:2 picture has to fill the square texture to all four corners, so its proportions are given
// up rather than bars being added.
void BackgroundFileBecomes512By512() {
    const std::string path = std::string(kScratch) + "wall 300x200.bmp";
    QV_CHECK(WriteBytes(path, MakeBmp(QuadrantPicture(300, 200), BmpKind::Rgb24)));
    uint32_t slot = 0;
    QV_CHECK(qv::LoadBackgroundPicture(path.c_str(), &slot));
    const TextureImage t = ReadTexture(slot);
    QV_CHECK_MSG(t.width == 512 && t.height == 512, "texture %d x %d", t.width, t.height);
    if (t.width == 512 && t.height == 512) {
        // Scaling may round a channel, so the corners are allowed to be off by 2 instead of having
        // to match exactly.
        QV_CHECK(Near(t.At(0, 0), kBlue, 2));
        QV_CHECK(Near(t.At(511, 0), kWhite, 2));
        QV_CHECK(Near(t.At(0, 511), kRed, 2));
        QV_CHECK(Near(t.At(511, 511), kGreen, 2));
    }
    glDeleteTextures(1, &slot);
}

// The upper right quarter of a 300 x 200 picture. Here y counts from the top, unlike the rows of a
// texture, so the quarter ends up at texel (511, 511).
bool TopRightTransparent(int x, int y) { return x >= 150 && y < 100; }

// A PNG wallpaper becomes the floor as the other kinds do: the whole picture stretched upright over 512 x 512,
// transparent pixels black. A folder holding only PNG pictures is a picture folder, and its picture the floor.
void PngBackgroundBecomes512By512() {
    const std::string wallpaper = std::string(kScratch) + "wall 300x200.png";
    QV_CHECK(WriteBytes(wallpaper, MakePng(QuadrantPicture(300, 200), TopRightTransparent)));
    const std::string folder = std::string(kScratch) + "png only\\";
    // The result is not looked at because the folder may be there from an earlier run. If it could
    // not be made, the write into it fails its check.
    CreateDirectoryA(folder.c_str(), nullptr);
    QV_CHECK(WriteBytes(folder + "meadow.png", MakePng(QuadrantPicture(300, 200))));
    // The two sources differ in one corner: the wallpaper's top right quarter is transparent and
    // must turn black, the folder's picture is opaque and keeps its green.
    const struct {
        const char* what;
        std::string path;
        Rgb topRight;
    } cases[] = {{"the wallpaper", wallpaper, kBlack}, {"the folder", folder, kGreen}};
    for (const auto& c : cases) {
        uint32_t slot = 0;
        QV_CHECK_MSG(qv::LoadBackgroundPicture(c.path.c_str(), &slot), "%s does not load", c.what);
        const TextureImage t = ReadTexture(slot);
        QV_CHECK_MSG(t.width == 512 && t.height == 512, "%s: texture %d x %d", c.what, t.width, t.height);
        if (t.width == 512 && t.height == 512) {
            QV_CHECK_MSG(Near(t.At(0, 0), kBlue, 2), "%s: bottom left", c.what);
            QV_CHECK_MSG(Near(t.At(511, 0), kWhite, 2), "%s: bottom right", c.what);
            QV_CHECK_MSG(Near(t.At(0, 511), kRed, 2), "%s: top left", c.what);
            QV_CHECK_MSG(Near(t.At(511, 511), c.topRight, 2), "%s: top right", c.what);
            // This corner is the transparent one in the wallpaper, so the check shows that the
            // floor comes out opaque even there.
            QV_CHECK_MSG(t.AlphaAt(511, 511) == 255, "%s: alpha", c.what);
        }
        glDeleteTextures(1, &slot);
    }
    // Confirms that the folder really held the one PNG, so the floor above can have come from no
    // other picture.
    QV_CHECK(qv::CountFolderMatches(folder.c_str(), "*.png") == 1);
}

// A picture shrunk onto the 512 x 512 background keeps a smooth gradient smooth: no colour byte drops as the
// gradient rises. (Shrinking with the bitwise AND of the dropped pixels cuts a step wherever a byte's high bits
// change, such as 127 to 128, which shows as contour lines across a sky.)
void ShrunkPictureKeepsGradientsSmooth() {
    Picture ramp;
    ramp.width = 1280;
    ramp.height = 40;
    for (int y = 0; y < ramp.height; ++y) {
        for (int x = 0; x < ramp.width; ++x) {
            // Runs from 0 at x = 0 to 255 at x = 1279. Integer division repeats values but never
            // lets them fall: v is still 127 at x = 642 and becomes 128 at x = 643.
            const int v = x * 255 / (ramp.width - 1);
            // Red rises over the full range, green falls over it, and blue rises at half the slope
            // from 64 to 191, so the channels cross their high-bit changes at different columns.
            ramp.pixels.push_back(Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2 + 64)});
        }
    }
    const std::string path = std::string(kScratch) + "ramp.bmp";
    QV_CHECK(WriteBytes(path, MakeBmp(ramp, BmpKind::Rgb24)));
    uint32_t slot = 0;
    QV_CHECK(qv::LoadBackgroundPicture(path.c_str(), &slot));
    const TextureImage t = ReadTexture(slot);
    if (t.width != 512 || t.height != 512) {
        QV_CHECK_MSG(false, "texture %d x %d", t.width, t.height);
        glDeleteTextures(1, &slot);
        return;
    }
    int worstStep = 0;
    int worstAt = 0;
    // One row is enough, as every row of the source is the same; 256 is in the middle, away from
    // the edges.
    for (int x = 1; x < t.width; ++x) {
        const Rgb a = t.At(x - 1, 256);
        const Rgb b = t.At(x, 256);
        // Red and blue rise, green falls; each by at most a few steps per texture column.
        const int steps[3] = {a.r - b.r, b.g - a.g, a.b - b.b};
        for (int step : steps) {
            if (step > worstStep) {
                worstStep = step;
                worstAt = x;
            }
        }
    }
    // One level back is allowed for rounding. The AND described above would turn 127 and 128 into
    // 0, a fall of more than a hundred levels.
    QV_CHECK_MSG(worstStep <= 1, "the gradient steps back by %d at column %d", worstStep, worstAt);
    glDeleteTextures(1, &slot);
}

void BadPictureFilesFailCleanly() {
    // A folder whose name looks like a picture's: the loader must not go by the extension.
    const std::string folder = std::string(kScratch) + "holiday.jpg";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::vector<uint8_t> bmp = MakeBmp(QuadrantPicture(30, 20), BmpKind::Rgb24);
    const std::vector<uint8_t> png = MakePng(QuadrantPicture(30, 20));
    std::vector<uint8_t> badCrc = png;
    // A PNG ends in a 12-byte IEND chunk, and the chunk before that ends in a 4-byte checksum.
    // Twenty bytes from the end is thus four bytes ahead of that checksum, and still data.
    badCrc[png.size() - 20] ^= 0x5a;  // inside the image data, whose checksum then fails
    // header-only.bmp keeps 20 bytes, which is the 14-byte file header and the first 6 of the info
    // header. The last two PNG files carry the 30 x 20 pixels but are given other dimensions:
    // 100000 each way, and one more than kMaxPictureSide across.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"empty.jpg", {}},
        {"text.jpg", {'h', 'e', 'l', 'l', 'o'}},
        {"header-only.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 20)},
        {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"bad-crc.png", badCrc},
        {"huge.png", MakePng(QuadrantPicture(30, 20), nullptr, 100000, 100000)},
        {"too-wide.png", MakePng(QuadrantPicture(30, 20), nullptr, qv::kMaxPictureSide + 1, 1)},
    };
    for (const auto& f : files) QV_CHECK(WriteBytes(std::string(kScratch) + f.name, f.bytes));
    // Adds three paths with no file written for them: a missing file, the folder, and a name of
    // 300 characters, which is beyond the 260 of MAX_PATH.
    const std::string paths[] = {std::string(kScratch) + "missing.jpg", folder, std::string(kScratch) + "empty.jpg",
                                 std::string(kScratch) + "text.jpg", std::string(kScratch) + "header-only.bmp",
                                 std::string(kScratch) + "cut.png", std::string(kScratch) + "bad-crc.png",
                                 std::string(kScratch) + "huge.png", std::string(kScratch) + "too-wide.png",
                                 std::string(kScratch) + std::string(300, 'x') + ".bmp"};
    for (const std::string& path : paths) {
        qv::PictureTexture texture;
        QV_CHECK_MSG(!texture.LoadFromPath(path.c_str()), "%s loads", path.c_str());
        // A refused file must leave no picture behind, which is why this loop has no Release.
        QV_CHECK(texture.picture == nullptr);
    }
    uint32_t slot = 0;
    // The slot has to keep its 0 on failure; there is then no texture to delete.
    QV_CHECK(!qv::LoadBackgroundPicture((std::string(kScratch) + "missing\\").c_str(), &slot) && slot == 0);
}

// Walks the skins by consecutive resource ids. They come from the module that main hands to
// SetResourceModule, so main runs this case only when that module has loaded.
void SkinsAre512By256AndOpaque() {
    for (int id = qv::kFirstSkinResourceId; id < qv::kFirstSkinResourceId + qv::kSkinCount; ++id) {
        const uint32_t name = qv::LoadSkinTexture(id);
        QV_CHECK_MSG(name != 0, "skin %d", id);
        const TextureImage t = ReadTexture(name);
        QV_CHECK_MSG(t.width == 512 && t.height == 256, "skin %d is %d x %d", id, t.width, t.height);
        bool opaque = true;
        // Starts at byte 3 and steps by 4, so it sees just the alpha byte of every pixel.
        for (size_t i = 3; i < t.rgba.size(); i += 4) opaque = opaque && t.rgba[i] == 255;
        QV_CHECK_MSG(opaque, "skin %d has a pixel that is not opaque", id);
        glDeleteTextures(1, &name);
    }
    // An id without a resource must give 0 rather than a texture name.
    QV_CHECK(qv::LoadSkinTexture(4242) == 0);
}

// Checks the two bitmaps pixel by pixel: the alpha read back has to be what BrightnessAlpha gives
// for the red, green and blue beside it.
void BitmapsTakeTheirBrightnessAsAlpha() {
    const struct {
        int id, side;
    } bitmaps[] = {{qv::kPawBitmapId, 64}, {qv::kGlowBitmapId, 32}};
    for (const auto& b : bitmaps) {
        const uint32_t name = qv::LoadBitmapTexture(b.id);
        QV_CHECK_MSG(name != 0, "bitmap %d", b.id);
        const TextureImage t = ReadTexture(name);
        QV_CHECK_MSG(t.width == b.side && t.height == b.side, "bitmap %d is %d x %d", b.id, t.width, t.height);
        bool rule = true;
        for (size_t i = 0; i + 3 < t.rgba.size(); i += 4)
            rule = rule && t.rgba[i + 3] == qv::BrightnessAlpha(t.rgba[i], t.rgba[i + 1], t.rgba[i + 2]);
        QV_CHECK_MSG(rule, "bitmap %d: an alpha that is not the brightest channel", b.id);
        GLint smallest = 0;
        // The last level of a full chain is one texel wide: 64 halves to 1 after 6 steps, 32 after
        // 5. A level that was not made reports width 0. The query concerns the texture bound at
        // this moment, so the one just read must still be bound.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, b.side == 64 ? 6 : 5, GL_TEXTURE_WIDTH, &smallest);
        QV_CHECK_MSG(smallest == 1, "bitmap %d: no full mipmap chain", b.id);
        glDeleteTextures(1, &name);
    }
    QV_CHECK(qv::LoadBitmapTexture(4242) == 0);
}

// main runs this before any case has called MoveHostWindow, so the grab is expected to cover the
// whole desktop.
void GrabCoversTheDesktopWithAPowerOfTwoTexture() {
    RECT desktop{};
    // The desktop window starts at 0, 0, so right and bottom serve as its width and height below.
    GetWindowRect(GetDesktopWindow(), &desktop);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    qv::g_backgroundTexture = 0;
    QV_CHECK(qv::GrabScreen(&qv::g_backgroundTexture));
    const TextureImage t = ReadTexture(qv::g_backgroundTexture);
    // The expected side comes from the same GrabTextureSide, with the driver's largest texture
    // size as its limit. The case therefore tests that the grab uses that rule, not the rule
    // itself.
    const int wantWidth = qv::GrabTextureSide(desktop.right, maxSize);
    const int wantHeight = qv::GrabTextureSide(desktop.bottom, maxSize);
    QV_CHECK_MSG(t.width == wantWidth && t.height == wantHeight, "desktop %ld x %ld gave %d x %d", desktop.right,
                 desktop.bottom, t.width, t.height);
    bool opaque = true;
    for (size_t i = 3; i < t.rgba.size(); i += 4) opaque = opaque && t.rgba[i] == 255;
    QV_CHECK(opaque);
    glDeleteTextures(1, &qv::g_backgroundTexture);
    // Cleared along with the texture so that no later user of the global meets a deleted name.
    qv::g_backgroundTexture = 0;
}

// Four quadrants of their own colours over the main monitor: red, green (top), blue, white (bottom).
const Rgb kQuadrants[4] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {240, 240, 240}};

LRESULT CALLBACK QuadrantsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    // BeginPaint marks the window as painted. Without it Windows would keep producing WM_PAINT and
    // the loop in HandleMessages would not end.
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    for (int q = 0; q < 4; ++q) {
        RECT r = client;
        // FillRect leaves out the right and bottom edges, so neighbours that share the middle
        // coordinate neither overlap nor leave a gap: at 1280 wide, columns 0 to 639 and 640 to
        // 1279.
        if (q % 2 == 0) r.right = client.right / 2; else r.left = client.right / 2;
        if (q < 2) r.bottom = client.bottom / 2; else r.top = client.bottom / 2;
        HBRUSH brush = CreateSolidBrush(RGB(kQuadrants[q].r, kQuadrants[q].g, kQuadrants[q].b));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    EndPaint(window, &paint);
    return 0;
}

HWND MakePlainWindow(const char* className, WNDPROC proc, DWORD style, int x, int y, int width, int height,
                     HWND parent) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    // Black is none of the four quadrant colours, so a host or parent window caught in the grab
    // lowers the measured share.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, className, className, style | WS_VISIBLE, x, y, width, height, parent, nullptr,
                                  windowClass.hInstance, nullptr);
    // Sends any pending WM_PAINT at once, so the window has its content before the next one is put
    // on top of it.
    UpdateWindow(window);
    return window;
}

// What a host does between set-up calls: the windows the move away uncovered repaint.
void HandleMessages() {
    MSG message;
    // A null window takes the messages of all windows of this thread, and the loop stops as soon
    // as the queue is empty instead of waiting.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Share of the texture's region (a fraction of its width and height) whose pixels show the colour.
double ShareOf(const TextureImage& t, double x0, double y0, double x1, double y1, Rgb colour) {
    int hits = 0;
    int samples = 0;
    for (int sy = 1; sy < 16; ++sy) {
        for (int sx = 1; sx < 16; ++sx) {
            const int x = static_cast<int>((x0 + (x1 - x0) * sx / 16.0) * t.width);
            const int row = static_cast<int>((y0 + (y1 - y0) * sy / 16.0) * t.height);
            ++samples;
            // The wide tolerance of 30 takes in the changes from scaling, yet the four quadrant
            // colours lie much further apart than that.
            if (Near(t.At(x, row), colour, 30)) ++hits;
        }
    }
    return static_cast<double>(hits) / samples;
}

// The grab photographs what the host window stood over before it moved away: for a top-level window its own
// rectangle (here the main monitor's bottom-right quadrant, all white), for a window inside another program's
// window the whole monitor it is on.
void GrabTakesThePartOfTheScreenTheHostWindowCovered() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HWND desktop = MakePlainWindow("QuorvainGrabDesktop", QuadrantsProc, WS_POPUP, 0, 0, width, height, nullptr);
    // Covers just the white quadrant, so after the move a correct grab is white all over, while
    // one of the whole monitor would be about a quarter white.
    HWND host = MakePlainWindow("QuorvainGrabHost", DefWindowProcA, WS_POPUP, width / 2, height / 2, width / 2,
                                height / 2, nullptr);
    qv::MoveHostWindow(host, false);
    // The uncovered part of the desktop window repaints when its WM_PAINT is dispatched here;
    // before that, the grab could still find the host's black.
    HandleMessages();
    qv::ScreenArea area;
    // The home area is where the window stood before the move, not where it is now.
    QV_CHECK(qv::HostWindowHomeArea(&area));
    QV_CHECK_MSG(area.left == width / 2 && area.top == height / 2 && area.width == width / 2 && area.height == height / 2,
                 "home area %d,%d %dx%d", area.left, area.top, area.width, area.height);
    qv::g_backgroundTexture = 0;
    QV_CHECK(qv::GrabScreen(&qv::g_backgroundTexture));
    TextureImage t = ReadTexture(qv::g_backgroundTexture);
    const double white = ShareOf(t, 0.0, 0.0, 1.0, 1.0, kQuadrants[3]);
    const Rgb middle = t.At(t.width / 2, t.height / 2);
    // More than 0.95 of 225 samples means at least 214 hits, which leaves room for a few odd
    // pixels.
    QV_CHECK_MSG(white > 0.95, "a grab for a window over the white quadrant is %.0f %% white (%d,%d,%d in the middle)",
                 white * 100.0, middle.r, middle.g, middle.b);
    qv::MoveHostWindow(host, true);
    // Moving the window back ends its claim on the grab, so no home area may remain for the
    // preview half of this case.
    QV_CHECK(!qv::HostWindowHomeArea(&area));
    DestroyWindow(host);

    // At 40, 30 and 200 x 150 in size, the parent stays in the top left quadrant of any usual
    // screen and leaves the three measured ones clear.
    HWND parent = MakePlainWindow("QuorvainGrabParent", DefWindowProcA, WS_POPUP, 40, 30, 200, 150, nullptr);
    HWND child = MakePlainWindow("QuorvainGrabChild", DefWindowProcA, WS_CHILD, 10, 10, 120, 90, parent);
    qv::MoveHostWindow(child, false);
    HandleMessages();
    QV_CHECK(qv::GrabScreen(&qv::g_backgroundTexture));
    t = ReadTexture(qv::g_backgroundTexture);
    // Texture rows run bottom-up: the screen's bottom quadrants (blue, white) come first. The top-left quadrant has
    // the parent window in it.
    const double shares[3] = {ShareOf(t, 0.5, 0.5, 1.0, 1.0, kQuadrants[1]), ShareOf(t, 0.0, 0.0, 0.5, 0.5, kQuadrants[2]),
                              ShareOf(t, 0.5, 0.0, 1.0, 0.5, kQuadrants[3])};
    for (int q = 0; q < 3; ++q) {
        QV_CHECK_MSG(shares[q] > 0.95, "a preview's grab: quadrant %d of the monitor is %.0f %% its colour", q + 1,
                     shares[q] * 100.0);
    }
    qv::MoveHostWindow(child, true);
    // Destroying the parent takes its child window with it.
    DestroyWindow(parent);
    DestroyWindow(desktop);
    glDeleteTextures(1, &qv::g_backgroundTexture);
    qv::g_backgroundTexture = 0;
}

// Works on the current user's real wallpaper value, so it saves that first and puts it back at the
// end; there should be no return between the first write and the restore.
void WallpaperPathComesFromTheRegistry() {
    HKEY key = nullptr;
    QV_CHECK(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                             &key, nullptr) == ERROR_SUCCESS);
    if (!key) return;
    char saved[1024] = {};
    DWORD savedSize = sizeof saved;
    DWORD savedType = 0;
    // Decides at the end whether a value is written back or the name stays deleted. savedSize goes
    // in as the capacity and comes out as the stored length.
    const bool hadValue =
        RegQueryValueExA(key, "Wallpaper", nullptr, &savedType, reinterpret_cast<BYTE*>(saved), &savedSize) == ERROR_SUCCESS;
    const char value[] = "C:\\Windows\\web wall.bmp";
    // sizeof counts the terminator, which a REG_SZ value is meant to include.
    RegSetValueExA(key, "Wallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    char buffer[qv::kPathCapacity] = {};
    QV_CHECK(qv::ReadWallpaperPath(buffer));
    QV_CHECK_MSG(std::string(buffer) == value, "read '%s'", buffer);
    RegSetValueExA(key, "Wallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    // An empty value is a successful read of an empty text, which is different from the missing
    // value tested next, where the read fails.
    QV_CHECK(qv::ReadWallpaperPath(buffer) && buffer[0] == '\0');
    RegDeleteValueA(key, "Wallpaper");
    QV_CHECK(!qv::ReadWallpaperPath(buffer));

    // The buffer holds 260 bytes and the read offers 259: a text stored without its terminator reads whole up to
    // 259 bytes, with the terminator after it; 259 characters with their terminator, or 260 without, do not fit.
    const struct {
        size_t bytes;     // stored bytes
        bool terminated;  // the last stored byte is the terminator
        bool reads;
    } lengths[] = {{258, false, true}, {259, false, true}, {259, true, true}, {260, true, false}, {260, false, false}};
    for (const auto& l : lengths) {
        std::string stored(l.bytes, 'w');
        stored[0] = 'C';
        // The terminator replaces the last of the stored bytes instead of adding one, so 259 bytes
        // with it hold a text of 258.
        if (l.terminated) stored.back() = '\0';
        // wine's registry gives every REG_SZ a terminator; the read does not look at the type, so bytes without
        // one are stored as REG_BINARY.
        RegSetValueExA(key, "Wallpaper", 0, l.terminated ? REG_SZ : REG_BINARY,
                       reinterpret_cast<const BYTE*>(stored.data()), static_cast<DWORD>(stored.size()));
        // One byte more than the reader may use, as a guard. Filling everything with '#' also
        // means that a terminator found later was put there by the read and is no leftover zero.
        char bounded[qv::kPathCapacity + 1];
        std::memset(bounded, '#', sizeof bounded);
        const bool read = qv::ReadWallpaperPath(bounded);
        QV_CHECK_MSG(read == l.reads, "%zu bytes%s: read=%d", l.bytes, l.terminated ? " with terminator" : "", read);
        if (read) {
            const size_t text = l.terminated ? l.bytes - 1 : l.bytes;
            QV_CHECK_MSG(std::strlen(bounded) == text, "%zu bytes: a text of %zu", l.bytes, std::strlen(bounded));
        }
        QV_CHECK_MSG(bounded[qv::kPathCapacity] == '#', "%zu bytes: written past the 260-byte buffer", l.bytes);
    }
    RegDeleteValueA(key, "Wallpaper");
    // Written back with its own type and length, as the value may have been stored as something
    // other than REG_SZ.
    if (hadValue) RegSetValueExA(key, "Wallpaper", 0, savedType, reinterpret_cast<const BYTE*>(saved), savedSize);
    RegCloseKey(key);
}

// Proves that each draw from 0 to 5 leads to its own picture, by forcing each draw in turn and
// comparing with the file at that place.
void RandomPickTakesEachPictureByItsDraw() {
    const std::string folder = std::string(kScratch) + "random\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // The mixed case of the extensions must not matter, and g.txt must not be counted. One byte of
    // content is enough because the pick goes by name and decodes nothing.
    for (const char* name : {"A.JPG", "b.Jpg", "c.jpg", "D.BMP", "e.bmp", "f.png", "g.txt"})
        WriteBytes(folder + name, {'x'});
    // Three JPEG, no GIF, two bitmaps and a PNG: six pictures, counted and drawn in that order.
    for (int d = 0; d < 6; ++d) {
        char expected[qv::kPathCapacity] = {};
        // Turns the overall draw into a place within its kind: 4 is the second bitmap (4 - 3 = 1)
        // and 5 the first PNG. Asking FindNthMatch avoids assuming the order in which the file
        // system lists names.
        QV_CHECK(d < 3   ? qv::FindNthMatch(folder.c_str(), "*.jpg", d, expected)
                 : d < 5 ? qv::FindNthMatch(folder.c_str(), "*.bmp", d - 3, expected)
                         : qv::FindNthMatch(folder.c_str(), "*.png", d - 5, expected));
        uint32_t seed = 1;
        // Tries seeds from 1 upwards until the first number drawn gives the remainder d.
        for (;; ++seed) {
            qv::SeedRandom(seed);
            if (qv::Random() % 6 == d) break;
        }
        // The search has used up a number, so the generator is seeded again and the pick meets the
        // very draw that was found.
        qv::SeedRandom(seed);
        char name[qv::kPathCapacity] = {};
        QV_CHECK_MSG(qv::PickRandomPicture(folder.c_str(), name) && std::string(name) == expected,
                     "draw %d took '%s', not '%s'", d, name, expected);
    }
}

// A folder without pictures of its own lends one from its real subfolders, not too deep and never through a
// folder link; one with pictures of its own draws from those alone, with one draw as before.
void RandomPickLooksIntoSubfoldersOnlyWhenTheFolderHasNoPictures() {
    const std::string base = std::string(kScratch) + "tree\\";
    CreateDirectoryA(base.c_str(), nullptr);
    // Lies beside the case folders, not in one, so elsewhere.jpg can be reached only through the
    // folder link of the links case.
    const std::string outside = base + "outside\\";
    CreateDirectoryA(outside.c_str(), nullptr);
    WriteBytes(outside + "elsewhere.jpg", {'x'});
    struct Case {
        const char* name;
        // Parents come before their children, since CreateDirectory makes one level at a time.
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::vector<std::string> links;  // pairs: link name, target folder (absolute)
        std::vector<std::string> drawn;  // every name the draws give, relative to the case's folder, sorted
    };
    const std::string root = base + "case-";
    // The two depth cases mark the limit: a picture three folders down (a\b\c) is found, one four
    // down (a\b\c\d) is not. In the links case one link leads back to the case's own folder, so
    // following it would go round in a loop, and the other leads to the picture outside.
    const Case cases[] = {
        {"own", {"sub"}, {"a.jpg", "b.png", "sub\\c.jpg"}, {}, {"a.jpg", "b.png"}},
        {"subfolders", {"Windows", "Windows\\4K", "Theme1"},
         {"Windows\\one.jpg", "Windows\\4K\\two.png", "Theme1\\three.bmp", "readme.txt"}, {},
         {"Theme1\\three.bmp", "Windows\\4K\\two.png", "Windows\\one.jpg"}},
        {"too deep", {"a", "a\\b", "a\\b\\c", "a\\b\\c\\d"}, {"a\\b\\c\\d\\deep.jpg"}, {}, {}},
        {"deepest allowed", {"a", "a\\b", "a\\b\\c"}, {"a\\b\\c\\deep.jpg"}, {}, {"a\\b\\c\\deep.jpg"}},
        {"links", {"sub"}, {}, {"sub\\loop", root + "links", "away", outside}, {}},
        {"empty", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string dir = root + c.name + "\\";
        CreateDirectoryA(dir.c_str(), nullptr);
        for (const std::string& f : c.folders) CreateDirectoryA((dir + f).c_str(), nullptr);
        for (const std::string& f : c.files) WriteBytes(dir + f, {'x'});
        // The call stands before && linked, so the remaining links are still tried after one has
        // failed.
        bool linked = true;
        for (size_t k = 0; k + 1 < c.links.size(); k += 2)
            linked = CreateSymbolicLinkA((dir + c.links[k]).c_str(), c.links[k + 1].c_str(),
                                         SYMBOLIC_LINK_FLAG_DIRECTORY) && linked;
        QV_CHECK_MSG(linked, "%s: folder links made (error %lu)", c.name, GetLastError());
        const int n = static_cast<int>(c.drawn.size());
        char name[qv::kPathCapacity] = {};
        // With nothing to draw the pick must report failure. Going on to the next case also keeps
        // the remainder by n below from dividing by zero.
        if (n == 0) {
            QV_CHECK_MSG(!qv::PickRandomPicture(dir.c_str(), name), "%s: took '%s'", c.name, name);
            continue;
        }
        std::vector<std::string> drawn;
        // Forces each remainder from 0 to n - 1 once, so together the picks must give every
        // expected name exactly once.
        for (int d = 0; d < n; ++d) {
            uint32_t seed = 1;
            for (;; ++seed) {
                qv::SeedRandom(seed);
                if (qv::Random() % n == d) break;
            }
            // The generator's state after a single draw from this seed. If the pick ends in the
            // same state, it drew one number, however many subfolders it searched.
            const uint32_t afterOneDraw = qv::RandomState();
            qv::SeedRandom(seed);
            QV_CHECK_MSG(qv::PickRandomPicture(dir.c_str(), name), "%s: draw %d found nothing", c.name, d);
            QV_CHECK_MSG(qv::RandomState() == afterOneDraw, "%s: draw %d took more than one draw", c.name, d);
            drawn.push_back(name);
        }
        // The search may list the folders in any order, so the names are sorted before the
        // comparison. The expected lists are in byte order too, which puts Windows\4K before
        // Windows\one.jpg.
        std::sort(drawn.begin(), drawn.end());
        QV_CHECK_MSG(drawn == c.drawn, "%s: drew %s%s%s ...", c.name, drawn[0].c_str(), n > 1 ? ", " : "",
                     n > 1 ? drawn[1].c_str() : "");
    }
}

}  // namespace

int main() {
    CreateDirectoryA(kScratch, nullptr);
    GlWindow window;
    // Nearly every case needs the context, so without one the run ends here, with a summary line
    // in the usual form and a failing exit code.
    if (!MakeGlWindow(window)) {
        std::printf("FAIL an OpenGL context for the picture cases\n");
        std::printf("picture wintests: 0 passed, 1 failed\n");
        return 1;
    }
    // Loaded once for the skin and bitmap cases, which read their resources from it. If it is
    // missing, those two are skipped and the others still run.
    HMODULE module = LoadLibraryA(ModulePath().c_str());
    qv::SetResourceModule(module);

    using qv::check::RunCase;
    RunCase("picture files decode upright at their own size", PictureFilesDecodeUprightAtTheirOwnSize);
    RunCase("a JPEG file decodes upright", JpegFileDecodesUpright);
    RunCase("a background picture file becomes a 512 x 512 texture", BackgroundFileBecomes512By512);
    // Before any PNG is decoded: under wine the OLE loader's answer to a bitmap cut after its header depends on
    // what the process's memory held before, and it has accepted one after the image codecs had run.
    RunCase("missing, empty, corrupt and folder 'pictures' fail cleanly", BadPictureFilesFailCleanly);
    RunCase("PNG files decode upright at their own size", PngFilesDecodeUprightAtTheirOwnSize);
    RunCase("a PNG wallpaper or a folder of PNG pictures becomes the 512 x 512 floor", PngBackgroundBecomes512By512);
    if (module) {
        RunCase("skins come out at 512 x 256, opaque", SkinsAre512By256AndOpaque);
        RunCase("bitmaps take their brightness as alpha, with mipmaps", BitmapsTakeTheirBrightnessAsAlpha);
    } else {
        std::printf("FAIL the module %s loads\n", ModulePath().c_str());
        // No case runs to record this failure, so it is added to the count by hand; otherwise the
        // exit code would still report success.
        ++qv::check::State().failed;
    }
    RunCase("the grab covers the desktop with a power-of-two texture", GrabCoversTheDesktopWithAPowerOfTwoTexture);
    RunCase("the grab takes the part of the screen the host window covered; a preview's, its monitor",
            GrabTakesThePartOfTheScreenTheHostWindowCovered);
    RunCase("a picture shrunk onto the background keeps its gradients smooth", ShrunkPictureKeepsGradientsSmooth);
    RunCase("the wallpaper path comes from the registry", WallpaperPathComesFromTheRegistry);
    RunCase("the random pick takes each picture of the folder by its draw", RandomPickTakesEachPictureByItsDraw);
    RunCase("a folder without pictures of its own lends one from its subfolders",
            RandomPickLooksIntoSubfoldersOnlyWhenTheFolderHasNoPictures);

    // The context is released from the thread before it is deleted, and the window goes last
    // because the context was made on its device context.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(window.context);
    DestroyWindow(window.handle);
    const qv::check::Run& run = qv::check::State();
    std::printf("picture wintests: %d passed, %d failed\n", run.passed, run.failed);
    // The exit code lets a build script notice a failure without reading the output.
    return run.failed == 0 ? 0 : 1;
}
