// Writes the harnesses' first corpora, made by our own code: make_seeds OUT writes OUT/model, OUT/bmp,
// OUT/picture and OUT/settings. The harnesses grow their corpora from these.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/ms3d_builder.h"
#include "tests/picture_fixtures.h"

namespace {

using namespace qv::fixtures;
using qv::testing_ms3d::Ms3dBuilder;

// Builds a small set of model, picture and settings files in memory and writes them into a folder
// per kind, each file differing from its neighbours in one format feature or a few. Every file
// goes out through Write, which names the path on stderr when writing fails and passes the failure
// up. The groups are joined with &&, so the first failure stops the run and leaves the files
// already written in place. The folders are made in main before any group runs.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (WriteFile(path, bytes)) return true;
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    return false;
}

// Copies the characters one for one with no terminating zero, so the mix of CR LF and bare LF line
// ends chosen in Hives reaches Write unchanged.
bool WriteText(const std::string& path, const std::string& text) {
    return Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Models(const std::string& dir) {
    Ms3dBuilder two = qv::testing_ms3d::SmallModel();
    Ms3dBuilder three = two;
    qv::testing_ms3d::BJoint leaf;
    leaf.name = "leaf";
    leaf.parent = "tip";
    leaf.position[0] = 0.25f;
    leaf.rotationKeys = {{0.1f, {0.2f, 0, 0}}, {0.4f, {0, 0.3f, 0}}};
    three.joints.push_back(leaf);
    // Bones are indices into joints, so the leaf just appended moves a vertex only if one points
    // at it.
    three.vertices[1].bone = 2;
    Ms3dBuilder still = two;
    still.joints.clear();
    // With the joints gone no index is valid; -1 marks a vertex as attached to none.
    for (auto& v : still.vertices) v.bone = -1;
    Ms3dBuilder old = two;
    old.version = 3;
    old.trailer = {1, 0, 0, 0, 'c', 'o', 'm', 'm', 'e', 'n', 't'};
    return Write(dir + "/two-joints.ms3d", two.Bytes()) && Write(dir + "/three-joints.ms3d", three.Bytes()) &&
           Write(dir + "/no-joints.ms3d", still.Bytes()) && Write(dir + "/version-3.ms3d", old.Bytes());
}

bool Bitmaps(const std::string& dir) {
    // BMP rows are padded to 4 bytes, and a width of 13 makes that matter: 39 bytes become 40 at
    // 24 bits, and 2 become 4 at 1 bit.
    const Picture picture = QuadrantPicture(13, 7);
    const struct {
        const char* name;
        BmpKind kind;
    } kinds[] = {
        {"rgb24", BmpKind::Rgb24},   {"rgb24-top-down", BmpKind::Rgb24TopDown}, {"rgb32", BmpKind::Rgb32},
        {"rgb565", BmpKind::Rgb16Fields565}, {"rgb555", BmpKind::Rgb16Plain555}, {"pal8", BmpKind::Pal8},
        {"pal4", BmpKind::Pal4},     {"pal1", BmpKind::Pal1},                   {"rle8", BmpKind::Rle8},
        {"rle4", BmpKind::Rle4},
    };
    for (const auto& k : kinds) {
        if (!Write(dir + "/" + k.name + ".bmp", MakeBmp(picture, k.kind))) return false;
    }
    return true;
}

bool Pictures(const std::string& dir) {
    const Picture picture = QuadrantPicture(16, 10);
    // The bitmaps are written here a second time, so the picture folder holds every format.
    return Bitmaps(dir) && Write(dir + "/plain.gif", MakeGif(picture)) &&
           Write(dir + "/interlaced.gif", MakeGif(picture, true)) &&
           Write(dir + "/transparent.gif", MakeGif(picture, false, 2)) &&
           Write(dir + "/baseline.jpg", MakeJpeg(picture, false)) &&
           Write(dir + "/progressive.jpg", MakeJpeg(QuadrantPicture(24, 16), true));
}

bool Hives(const std::string& dir) {
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Ends in a single line break so that values can follow directly under the key.
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\r\n";
    const std::string values =
        "\"NumRabbits\"=dword:0000001e\r\n\"NumFootprints\"=dword:000007d0\r\n\"RabbitSize\"=dword:00000064\r\n"
        "\"BGType\"=dword:00000002\r\n\"BGPath\"=\"/home/me/Pictures/\"\r\n";
    // dword digits are hexadecimal, so 0000001e is 30, while hex: lists bytes lowest first, so
    // 96,00,00,00 is 150. The variants cover a short dword, escaped quotes and backslashes, a
    // value continued over two lines, neighbouring keys and a subkey.
    return WriteText(dir + "/settings.reg", header + key + values) &&
           WriteText(dir + "/unix-lines.reg",
                     "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n"
                     "\"NumRabbits\"=dword:0000000c\n\"BGPath\"=\"C:\\\\Pics \\\"x\\\"\\\\\"\n") &&
           WriteText(dir + "/regedit4.reg", "REGEDIT4\r\n\r\n" + key + "\"BGType\"=dword:1\r\n") &&
           WriteText(dir + "/binary-values.reg",
                     header + key + "\"RabbitSize\"=hex:96,00,00,00\r\n\"Odd\"=hex(7):41,00,42,00,\\\r\n  00,00\r\n" +
                         "@=\"default\"\r\n") &&
           WriteText(dir + "/other-keys.reg",
                     header + "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"Wallpaper\"=\"/srv/wall.jpg\"\r\n\r\n" +
                         key + "; a comment\r\n\"NumRabbits\"=dword:00000032\r\n\r\n" +
                         "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain\\Sub]\r\n\"x\"=\"y\"\r\n") &&
           WriteText(dir + "/key-only.reg", header + key) && WriteText(dir + "/junk.reg", "not a hive at all\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT\n");
        return 2;
    }
    const std::string out = argv[1];
    // The empty entry comes first because mkdir makes one level at a time; OUT's own parent must
    // already exist. Results are ignored, so a rerun over existing folders goes on.
    for (const char* sub : {"", "/model", "/bmp", "/picture", "/settings"}) mkdir((out + sub).c_str(), 0755);
    const bool ok = Models(out + "/model") && Bitmaps(out + "/bmp") && Pictures(out + "/picture") &&
                    Hives(out + "/settings");
    return ok ? 0 : 1;
}
