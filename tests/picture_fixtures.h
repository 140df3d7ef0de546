#pragma once
// What the Linux picture and background tests add to the portable pictures: JPEGs (written with libjpeg) and a
// scratch folder.
#include <ftw.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "picture_formats.h"

namespace qv {
namespace fixtures {

// A JPEG of the picture written by libjpeg, baseline or progressive, quality 95.
inline std::vector<uint8_t> MakeJpeg(const Picture& pic, bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(pic.width);
    info.image_height = static_cast<JDIMENSION>(pic.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> line(static_cast<size_t>(pic.width) * 3);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const Rgb c = pic.At(x, y);
            line[x * 3] = c.r;
            line[x * 3 + 1] = c.g;
            line[x * 3 + 2] = c.b;
        }
        JSAMPROW p = line.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> file(out, out + size);
    jpeg_destroy_compress(&info);
    free(out);
    return file;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WriteText(const std::string& path, const std::string& text) {
    return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A fresh folder under /tmp, removed with everything in it when the object goes.
struct ScratchFolder {
    std::string path;  // without a trailing separator
    ScratchFolder() {
        char name[] = "/tmp/quorvain-pictures-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~ScratchFolder() {
        if (path.empty()) return;
        chmod(path.c_str(), 0700);
        nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

}  // namespace fixtures
}  // namespace qv
