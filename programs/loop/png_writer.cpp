#include "programs/loop/png_writer.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

bool WritePng(const std::string& path, int width, int height, const unsigned char* bottomUpRgba) {
    // OpenGL hands rows bottom first; PNG wants the top row first.
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(path.c_str(), width, height, 4, bottomUpRgba, width * 4) != 0;
}
