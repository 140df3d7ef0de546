#include "picture/background.h"

#include <cstring>

#include "platform/gl.h"
#include "math/random.h"
#include "picture/picture_texture.h"
#include "settings/folder.h"
#include "settings/settings.h"

namespace qv {
namespace {

constexpr int32_t kBackgroundSide = 512;  // every background picture from a file becomes a 512 x 512 texture

// Appends text to the path in buffer; false (buffer unchanged) when the result would not fit in 259 characters.
bool AppendToPath(char* buffer, const char* text) {
    const size_t used = std::strlen(buffer);
    const size_t extra = std::strlen(text);
    if (used + extra > static_cast<size_t>(kPathCapacity - 1)) return false;
    std::memcpy(buffer + used, text, extra + 1);
    return true;
}

}  // namespace

bool LoadBackgroundPicture(const char* path, uint32_t* slot) {
    if (!slot) return false;
    glDeleteTextures(1, slot);
    *slot = 0;
    if (!path) return false;
    const size_t length = std::strlen(path);
    if (length > static_cast<size_t>(kPathCapacity - 1)) return false;
    char working[kPathCapacity];
    std::memcpy(working, path, length + 1);

    PictureTexture texture;
    if (!texture.LoadFromPath(working)) {
        // Not a picture file: a folder, of which a random picture is taken.
        const char separator[2] = {kFolderSeparator, '\0'};
        if (length == 0 || working[length - 1] != kFolderSeparator) {
            if (!AppendToPath(working, separator)) return false;
        }
        char name[kPathCapacity] = {};
        if (!PickRandomPicture(working, name)) return false;
        if (!AppendToPath(working, name) || !texture.LoadFromPath(working)) {
            texture.Release();
            return false;
        }
    }
    texture.MeasurePixels();
    texture.pixelWidth = kBackgroundSide;
    texture.pixelHeight = kBackgroundSide;
    bool made = false;
    if (texture.Render()) {
        texture.UploadTexture();
        *slot = texture.textureName;
        texture.textureName = 0;
        made = *slot != 0;
    }
    texture.Release();
    return made;
}

bool PickRandomPicture(const char* folder, char* name) {
    if (!folder || !name) return false;
    int32_t counts[kMaxPicturePatterns] = {};
    int64_t total = 0;
    for (int k = 0; k < kPicturePatternCount; ++k) {
        counts[k] = CountFolderMatches(folder, kPicturePatterns[k]);
        if (counts[k] < 0) counts[k] = 0;
        total += counts[k];
    }
    if (total < 1) {
        // None of its own: one of the pictures in its subfolders, drawn with the same single draw.
        const int64_t below = CountPicturesBelow(folder);
        if (below < 1) return false;
        return FindNthPictureBelow(folder, Random() % below, name);
    }
    int64_t d = Random() % total;
    for (int k = 0; k < kPicturePatternCount; ++k) {
        if (d < counts[k]) return FindNthMatch(folder, kPicturePatterns[k], static_cast<int32_t>(d), name);
        d -= counts[k];
    }
    return false;
}

}  // namespace qv
