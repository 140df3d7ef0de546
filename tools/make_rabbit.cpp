// Writes the rabbit model, rabbit.ms3d, into the folder given with --out (default: the current folder).

#include <cstdio>
#include <string>

#include "tools/gen_image.h"
#include "tools/gen_rabbit_model.h"

int main(int argc, char** argv) {
    std::string out = gen::OutputFolder(argc, argv);
    gen::RabbitMesh mesh = gen::BuildRabbitMesh();
    std::vector<uint8_t> bytes = gen::EncodeMs3d(mesh);
    std::string path = out + "/rabbit.ms3d";
    if (!gen::WriteFileBytes(path, bytes)) {
        std::fprintf(stderr, "make_rabbit: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: %zu vertices, %zu triangles, %zu bytes\n", path.c_str(), mesh.vertices.size(),
                mesh.triangles.size(), bytes.size());
    return 0;
}
