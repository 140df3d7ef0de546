/*
 * Reads a picture file within a size limit, decodes it to RGBA and fills the caller's picture only
 * once both have succeeded.
 */
#include "programs/linux/screen_picture_posix.h"

#include "picture/decode_posix.h"
#include "platform/bounded_file_posix.h"

bool LoadScreenPicture(const std::string& path, DesktopPicture* picture, std::string* why) {
    std::string bytes;
    if (qv::ReadBoundedFile(path, qv::kMaxPictureFileBytes, &bytes, why) != qv::FileRead::kRead) return false;
    qv::RgbaImage image;
    if (!qv::DecodePictureBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image)) {
        *why = "not a PNG, JPEG, GIF, BMP or WebP picture we can read (or larger than 16384 pixels a side)";
        return false;
    }
    picture->width = image.width;
    picture->height = image.height;
    // Copied before the decoder's buffer is freed below, four bytes a pixel: a 2 by 3 picture
    // takes 24.
    picture->rgba.assign(image.rgba, image.rgba + static_cast<size_t>(image.width) * image.height * 4u);
    qv::FreeRgbaImage(&image);
    return true;
}
