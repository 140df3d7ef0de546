/*
 * Implements PictureTexture over heap-allocated RGBA images, and the loading of bitmap resources
 * as brightness textures. A loaded picture stays in its decoded form until Render stretches it
 * into a separate block, which UploadTexture consumes. Render can therefore run again at another
 * size while the picture is held. Bitmap resources skip the object and go from ReadBmp through a
 * flipped buffer straight to the upload.
 */
#include <cstdlib>
#include <new>

#include "picture/decode_posix.h"
#include "picture/picture.h"
#include "picture/picture_texture.h"
#include "platform/gl.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "resources/resource.h"

namespace qv {
namespace {

// The picture object takes ownership of a decoded image.
DecodedPicture* AdoptImage(RgbaImage* image) {
    // The caller's image is emptied either way, freed on failure or moved on success, so its
    // pixels have one owner and callers need no cleanup.
    DecodedPicture* picture = new (std::nothrow) DecodedPicture();
    if (!picture) {
        FreeRgbaImage(image);
        return nullptr;
    }
    picture->image = *image;
    *image = RgbaImage();
    return picture;
}

bool HoldImage(PictureTexture* texture, RgbaImage* image) {
    texture->picture = AdoptImage(image);
    return texture->picture != nullptr;
}

// Both pointers name the same malloc block, so it is freed once and both are cleared together.
void FreeBitmap(PictureTexture* texture) {
    std::free(texture->bitmap);
    texture->bitmap = nullptr;
    texture->pixels = nullptr;
}

}  // namespace

bool PictureTexture::LoadFromResource(int resourceId) {
    if (picture) Release();
    uint32_t size = 0;
    const unsigned char* bytes = LockModuleResource(resourceId, "IPIC", &size);
    if (!bytes) return false;
    RgbaImage image;
    if (!DecodePictureBytes(bytes, size, &image) || !HoldImage(this, &image)) return false;
    MeasurePixels();
    return true;
}

// The sizes are not set here: a new object's 0 x 0 makes Render fail until MeasurePixels runs or
// the caller sets both.
bool PictureTexture::LoadFromPath(const char* path) {
    if (picture) Release();
    RgbaImage image;
    return DecodePictureFile(path, &image) && HoldImage(this, &image);
}

void PictureTexture::MeasurePixels() {
    pixelWidth = picture ? picture->image.width : 0;
    pixelHeight = picture ? picture->image.height : 0;
}

bool PictureTexture::Render() {
    FreeBitmap(this);
    // The sizes may have been overridden since measuring, so they are checked again before they
    // determine the allocation.
    if (!picture || !PictureSizeAllowed(pixelWidth, pixelHeight)) return false;
    void* block = std::malloc(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4u);
    if (!block) return false;
    if (!StretchToBottomUpRgba(picture->image, pixelWidth, pixelHeight, static_cast<uint8_t*>(block))) {
        std::free(block);
        return false;
    }
    // The block is stored only after the stretch succeeds, so pixels never points at a partly
    // filled picture.
    bitmap = block;
    pixels = static_cast<uint8_t*>(block);
    return true;
}

void PictureTexture::UploadTexture() {
    if (!pixels) return;
    textureName = UploadLinearTexture(pixelWidth, pixelHeight, pixels);
    // glTexImage2D has copied the pixels by the time it returns, so the block can go.
    FreeBitmap(this);
}

// textureName is left alone, and no GL texture is deleted here.
void PictureTexture::Release() {
    if (picture) {
        FreeRgbaImage(&picture->image);
        delete picture;
        picture = nullptr;
    }
    pixelWidth = pixelHeight = 0;
    FreeBitmap(this);
}

uint32_t BitmapTextureFromBytes(const uint8_t* bytes, size_t size) {
    RgbaImage image;
    if (!ReadBmp(bytes, size, &image)) return 0;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(count * 4u));
    if (!buffer) {
        FreeRgbaImage(&image);
        ShowMessageBox(kTextureMemoryMessage, kTextureErrorCaption);
        PostQuitRequest();
        return 0;
    }
    // Buffer row r is bitmap row height - 1 - r: the texture's first row is the bitmap's bottom row.
    const size_t rowBytes = static_cast<size_t>(image.width) * 4u;
    // With a height of 3, buffer rows 0, 1, 2 come from bitmap rows 2, 1, 0.
    for (int32_t r = 0; r < image.height; ++r) {
        const uint8_t* from = image.rgba + static_cast<size_t>(image.height - 1 - r) * rowBytes;
        uint8_t* to = buffer + static_cast<size_t>(r) * rowBytes;
        for (size_t i = 0; i < rowBytes; i += 4) {
            to[i] = from[i];
            to[i + 1] = from[i + 1];
            to[i + 2] = from[i + 2];
            // Black becomes fully transparent, while (10, 200, 30) gets alpha 200.
            to[i + 3] = BrightnessAlpha(from[i], from[i + 1], from[i + 2]);
        }
    }
    const uint32_t name = UploadBrightnessTexture(image.width, image.height, buffer);
    std::free(buffer);
    FreeRgbaImage(&image);
    return name;
}

uint32_t LoadBitmapTexture(int bitmapId) {
    uint32_t size = 0;
    const unsigned char* bytes = LockModuleResource(bitmapId, "BITMAP", &size);
    return bytes ? BitmapTextureFromBytes(bytes, size) : 0;
}

}  // namespace qv
