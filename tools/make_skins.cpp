// Writes the fifteen fur skins, fur01.jpg .. fur15.jpg, into the folder given with --out.

#include <cstdio>
#include <string>

#include "tools/gen_image.h"
#include "tools/gen_rabbit_skins.h"

int main(int argc, char** argv) {
    std::string out = gen::OutputFolder(argc, argv);
    for (int coat = 0; coat < gen::kCoatCount; ++coat) {
        char name[32];
        std::snprintf(name, sizeof name, "/fur%02d.jpg", coat + 1);
        std::string path = out + name;
        if (!gen::WriteJpeg(path, gen::PaintSkin(coat), 92)) {
            std::fprintf(stderr, "make_skins: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %s\n", path.c_str(), gen::CoatName(coat));
    }
    return 0;
}
