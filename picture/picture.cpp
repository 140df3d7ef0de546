/*
 * Turns finished RGBA buffers into OpenGL textures and prepares byte order and sizes for them.
 * LoadSkinTexture drives a PictureTexture from decoding to upload and hands the resulting name to
 * its caller. The upload functions need a current GL context and leave their new texture bound to
 * GL_TEXTURE_2D, which UploadGrabTexture relies on to set its wrap modes.
 */
#include "picture/picture.h"

#include "picture/picture_texture.h"
#include "platform/gl.h"

namespace qv {

uint32_t LoadSkinTexture(int resourceId) {
    PictureTexture texture;
    if (!texture.LoadFromResource(resourceId)) return 0;
    // Skins keep the size they were drawn at: the texture coordinates of the model were laid out for it.
    uint32_t name = 0;
    if (texture.Render()) {
        texture.UploadTexture();
        name = texture.textureName;
        // The name now belongs to the caller, so the working object gives up its copy before it is
        // released.
        texture.textureName = 0;
    }
    texture.Release();
    return name;
}

uint32_t UploadBrightnessTexture(int32_t width, int32_t height, const uint8_t* rgba, MipmapBuilder build) {
    GLuint name = 0;
    // RGBA rows are a multiple of 4 bytes long, so this alignment reads them without padding at
    // any width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    const int built = build ? build(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba)
                            : gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (built != 0) {
        // Without a mipmap chain the mipmapped filter would sample nothing: fall back to the one level.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    return name;
}

void BgraToOpaqueRgba(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        const uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
        p[3] = 255;
    }
}

uint32_t UploadLinearTexture(int32_t width, int32_t height, const uint8_t* rgba) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return name;
}

uint32_t UploadGrabTexture(int32_t width, int32_t height, const uint8_t* rgba) {
    const uint32_t name = UploadLinearTexture(width, height, rgba);  // still bound
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return name;
}

int32_t GrabTextureSide(int32_t screenSide, int32_t maxSize) {
    if (screenSide <= 0 || maxSize <= 0) return 0;
    // 64 bits let the doubling pass 2^30 without overflow. A side of 1920 gives 2048, or 1024 when
    // maxSize is 1024; a maxSize that is not a power of two is returned as it is.
    int64_t side = 1;
    while (side < screenSide) side *= 2;
    return side > maxSize ? maxSize : static_cast<int32_t>(side);
}

}  // namespace qv
