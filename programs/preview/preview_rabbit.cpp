// quorvain_preview: renders the rabbit model through the module's own reader, skeleton, playback, skinning and
// drawing code, offscreen, into one contact-sheet PNG: every clip of the clip table as a row of frames, seen from
// the side and from three-quarters above, each row in another fur skin. It also prints what it measured of each
// clip (root travel and rise, paw heights and touch-downs, how low the mesh reaches) so the model can be checked
// by numbers as well as by eye.
//
// Back faces are drawn first in magenta, under the model: on a sound, closed model they are always covered, so
// any magenta seen is a crack or an inside-out face.

#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module/driver.h"
#include "platform/gl.h"
#include "model/ms3d.h"
#include "model/rabbit.h"
#include "model/rabbit_model.h"
#include "picture/picture.h"
#include "programs/loop/png_writer.h"
#include "resources/resource.h"
#include "world/world.h"

namespace {

using namespace qv;

struct PreviewOptions {
    std::string what;       // "clips"
    std::string out;        // PNG file
    std::string model;      // an MS3D file to show instead of the embedded model
    int cellWidth = 192;    // pixels
    int cellHeight = 144;   // pixels
    int frames = 6;         // frames per clip and view
    bool backFaces = true;  // magenta back faces under the model
    float size = 100.0f;    // RabbitSize: the model is scaled by size * 0.01 * kModelScale, as the scene does
    int onlyClip = -1;      // one row of the clip table, -1 for all
};

void PrintHelp() {
    std::printf(
        "Usage: quorvain_preview --preview clips --out FILE.png [options]\n"
        "Renders the rabbit playing each of the thirteen clips into one contact sheet: a row per clip, its frames\n"
        "first from the side, then from three-quarters above; the rows cycle through the fur skins. Prints the\n"
        "measurements of every clip. Back faces show in magenta: on a sound model none can be seen.\n\n"
        "  --out FILE.png    the contact sheet to write\n"
        "  --model FILE      an MS3D file instead of the embedded model\n"
        "  --frames N        frames per clip and view (default 6)\n"
        "  --clip N          only row N of the clip table\n"
        "  --cell WxH        size of one frame in pixels (default 192x144)\n"
        "  --size N          RabbitSize, 50 to 150 (default 100)\n"
        "  --no-back-faces   do not show back faces\n");
}

bool ParseOptions(int argc, char** argv, PreviewOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            PrintHelp();
            std::exit(0);
        } else if (a == "--preview" && v) {
            o.what = argv[++i];
        } else if (a == "--out" && v) {
            o.out = argv[++i];
        } else if (a == "--model" && v) {
            o.model = argv[++i];
        } else if (a == "--frames" && v) {
            o.frames = std::atoi(argv[++i]);
        } else if (a == "--clip" && v) {
            o.onlyClip = std::atoi(argv[++i]);
        } else if (a == "--cell" && v) {
            if (std::sscanf(argv[++i], "%dx%d", &o.cellWidth, &o.cellHeight) != 2) return false;
        } else if (a == "--size" && v) {
            o.size = static_cast<float>(std::atof(argv[++i]));
        } else if (a == "--no-back-faces") {
            o.backFaces = false;
        } else {
            std::fprintf(stderr, "quorvain_preview: unknown or incomplete option %s (try --help)\n", a.c_str());
            return false;
        }
    }
    if (o.what != "clips") {
        std::fprintf(stderr, "quorvain_preview: say what to preview: --preview clips\n");
        return false;
    }
    if (o.out.empty()) {
        std::fprintf(stderr, "quorvain_preview: --out FILE.png is needed\n");
        return false;
    }
    return o.frames >= 2 && o.frames <= 32 && o.onlyClip >= -1 && o.onlyClip < kClipCount && o.cellWidth >= 32 &&
           o.cellHeight >= 32 && o.cellWidth <= 2048 && o.cellHeight <= 2048 && o.size > 0.0f;
}

// ---- A 3 x 5 pixel font for the sheet's labels.

const char* const kGlyphRows = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.";
// Each glyph is 15 bits, rows top first, the leftmost pixel of a row in its highest bit.
const uint16_t kGlyphs[] = {
    0x7B6F, 0x2C97, 0x73E7, 0x72CF, 0x5BC9, 0x79CF, 0x79EF, 0x7292, 0x7BEF, 0x7BCF,  // 0-9
    0x2BED, 0x6BAE, 0x3923, 0x6B6E, 0x79A7, 0x79A4, 0x396B, 0x5BED, 0x7497, 0x126A,  // A-J
    0x5BAD, 0x4927, 0x5FED, 0x6B6D, 0x2B6A, 0x6BA4, 0x2B73, 0x6BAD, 0x388E, 0x7492,  // K-T
    0x5B6F, 0x5B6A, 0x5BFD, 0x5AAD, 0x5A92, 0x72A7, 0x0000, 0x01C0, 0x0002,          // U-Z, space, -, .
};

struct Sheet {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // top row first

    void Fill(int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
                uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
        }
    }
    void Text(int x, int y, const std::string& text, int scale, uint8_t shade) {
        for (char c : text) {
            const char* at = std::strchr(kGlyphRows, std::toupper(static_cast<unsigned char>(c)));
            const uint16_t bits = at ? kGlyphs[at - kGlyphRows] : 0;
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < 3; ++col) {
                    if (!(bits & (1u << (14 - row * 3 - col)))) continue;
                    Fill(x + col * scale, y + row * scale, scale, scale, shade, shade, shade);
                }
            }
            x += 4 * scale;
        }
    }
    // Copies a bottom-up RGBA frame into the sheet with its top-left corner at (x0, y0).
    void Paste(int x0, int y0, int w, int h, const uint8_t* bottomUp) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = bottomUp + static_cast<size_t>(h - 1 - y) * w * 4;
            std::memcpy(&rgba[(static_cast<size_t>(y0 + y) * width + x0) * 4], src, static_cast<size_t>(w) * 4);
        }
    }
};

// ---- The model.

struct Model {
    Ms3dFile file;
    RabbitModel built;  // the shared mesh and the template, built as the scene builds them
    Rabbit rabbit;
    int windingFaults = 0;  // triangles whose corner order disagrees with their corner normals
};

// The rabbit scale a RabbitSize in percent gives, as the settings compute it.
float RabbitScaleOf(float sizePercent) { return static_cast<float>(static_cast<double>(sizePercent) * 0.01); }

bool LoadModel(const PreviewOptions& o, Model& m) {
    bool read = false;
    if (o.model.empty()) {
        read = m.file.LoadFromResource(kModelResourceId);
    } else {
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(o.model.c_str(), "rb")) {
            uint8_t buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "quorvain_preview: cannot open %s\n", o.model.c_str());
            return false;
        }
        const char* error = nullptr;
        read = m.file.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error);
        if (!read) std::fprintf(stderr, "quorvain_preview: %s: %s\n", o.model.c_str(), error);
    }
    if (!read) return false;

    // Triangles wound against their own normals show their back to the viewer: count them in model space.
    for (uint32_t i = 0; i < m.file.triangleCount; ++i) {
        const Ms3dTriangle& t = m.file.triangles[i];
        const Vec3 a = m.file.vertices[t.vertexIndices[0]].position;
        const Vec3 e1 = Vec3Sub(m.file.vertices[t.vertexIndices[1]].position, a);
        const Vec3 e2 = Vec3Sub(m.file.vertices[t.vertexIndices[2]].position, a);
        const Vec3 face = Vec3Cross(e1, e2);
        Vec3 normal = t.vertexNormals[0];
        normal.Add(t.vertexNormals[1]);
        normal.Add(t.vertexNormals[2]);
        if (Vec3Dot(face, normal) < 0.0) ++m.windingFaults;
    }

    if (!BuildRabbitModel(m.built, m.file, RabbitScaleOf(o.size), 0)) {
        std::fprintf(stderr, "quorvain_preview: the model could not be built\n");
        return false;
    }
    std::printf("model: %u vertices, %u triangles, %u groups, %u materials, %u joints, %.0f fps, %d frames; "
                "%u welded vertices; %d triangles wound against their normals\n",
                m.file.vertexCount, m.file.triangleCount, m.file.groupCount, m.file.materialCount, m.file.jointCount,
                static_cast<double>(m.file.fps), m.file.totalFrames, m.built.templateRabbit->vertexCount, m.windingFaults);
    // A joint that turns by more than a right angle from one key to the next swings through poses no key shows.
    for (int32_t j = 0; j < m.built.mesh->jointCount; ++j) {
        const SkeletonJoint& joint = m.built.mesh->joints[j];
        for (int32_t k = 1; k < joint.rotationKeyCount; ++k) {
            const Quat& a = joint.rotationQuats[k - 1];
            const Quat& b = joint.rotationQuats[k];
            const double dot = std::fmin(1.0, std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w));
            const double turn = 2.0 * std::acos(dot) * kRadToDeg;
            if (turn > 90.0) {
                std::printf("joint %2d %.32s turns %.0f degrees between its keys at frames %.1f and %.1f\n", j,
                            m.file.joints[j].name, turn, joint.rotationKeys[k - 1].time * m.built.mesh->fps / 1000.0,
                            joint.rotationKeys[k].time * m.built.mesh->fps / 1000.0);
            }
        }
    }
    m.file.Release();
    return m.rabbit.InitFromTemplate(*m.built.templateRabbit);
}

// One frame the way a rabbit's update does it.
void Step(Rabbit& r, double seconds) {
    r.UnskinVertices();
    r.AdvanceAnimation(seconds);
    r.ComputeJointMatrices();
    r.SkinVertices();
}

Vec3 JointOrigin(const Rabbit& r, int joint) { return Mat4TransformPoint(r.poses[joint].absolute, Vec3()); }

struct Box {
    Vec3 lo{1e30f, 1e30f, 1e30f};
    Vec3 hi{-1e30f, -1e30f, -1e30f};
    void Take(const Vec3& p) {
        lo.Set(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi.Set(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    Vec3 Centre() const { return MakeVec3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f); }
    double Radius() const { return 0.5 * std::sqrt(Vec3DistanceSq(lo, hi)); }
};

Box FrameBox(const Rabbit& r) {
    Box box;
    for (uint32_t i = 0; i < r.vertexCount; ++i) box.Take(r.vertices[i].position);
    return box;
}

// Plays a clip at 120 frames a second, to see between its keys, and reports what a person checking the model wants to know. Returns the
// space the clip sweeps; frameRadius grows to the largest single frame's extent.
Box MeasureClip(Model& m, int row, float scale, double& frameRadius) {
    const AnimationClip& clip = kClips[row];
    Rabbit& r = m.rabbit;
    r.StartClip(clip.startFrame, clip.endFrame, 1000.0, false, false);
    Step(r, 0.0);
    Box box;
    const Vec3 rootStart = JointOrigin(r, 0);
    float rootPeak = rootStart.y;
    float lowest = 1e30f;
    float lowestFrame = 0.0f;
    float lowestAtEnd = 1e30f;
    float pawLow[4] = {1e30f, 1e30f, 1e30f, 1e30f};
    float pawHigh[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
    int touchDowns[4] = {0, 0, 0, 0};
    int down[4] = {1, 1, 1, 1};
    const float threshold = 0.125f;  // growth 1: a paw is down below this height
    for (int frame = 0;; ++frame) {
        if (frame > 0) Step(r, 1.0 / 120.0);
        const Box frameBox = FrameBox(r);
        box.Take(frameBox.lo);
        box.Take(frameBox.hi);
        frameRadius = std::max(frameRadius, frameBox.Radius());
        float low = 1e30f;
        for (uint32_t i = 0; i < r.vertexCount; ++i) low = std::min(low, r.vertices[i].position.y);
        if (low < lowest) {
            lowest = low;
            lowestFrame = r.animTime * r.mesh->fps / 1000.0f;
        }
        rootPeak = std::max(rootPeak, JointOrigin(r, 0).y);
        for (int p = 0; p < 4; ++p) {
            const float y = JointOrigin(r, kPawJoints[p]).y;
            pawLow[p] = std::min(pawLow[p], y);
            pawHigh[p] = std::max(pawHigh[p], y);
            if (y < threshold) {
                if (!down[p]) ++touchDowns[p];
                down[p] = 1;
            } else {
                down[p] = 0;
            }
        }
        if (!(r.animTime < r.clipEnd)) {
            lowestAtEnd = low;
            break;
        }
    }
    const Vec3 rootEnd = JointOrigin(r, 0);
    const double unit = 1.0 / scale;  // back to the model's own units
    std::printf("clip %2d frames %3d-%3d: root travel z %+6.2f x %+5.2f rise %5.2f (model units: %+6.1f, rise %4.1f); "
                "lowest vertex %+6.3f (frame %5.1f), at end %+6.3f; paws low/high/touch-downs:",
                row, clip.startFrame, clip.endFrame, rootEnd.z - rootStart.z, rootEnd.x - rootStart.x,
                rootPeak - rootStart.y, (rootEnd.z - rootStart.z) * unit, (rootPeak - rootStart.y) * unit, lowest,
                lowestFrame, lowestAtEnd);
    for (int p = 0; p < 4; ++p) std::printf(" %.2f/%.2f/%d", pawLow[p], pawHigh[p], touchDowns[p]);
    std::printf("\n");
    return box;
}

// ---- Drawing.

void DrawFloor(const Box& box) {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    const int x0 = static_cast<int>(std::floor(box.lo.x)) - 8, x1 = static_cast<int>(std::ceil(box.hi.x)) + 8;
    const int z0 = static_cast<int>(std::floor(box.lo.z)) - 8, z1 = static_cast<int>(std::ceil(box.hi.z)) + 8;
    glBegin(GL_QUADS);
    for (int x = x0; x < x1; ++x) {
        for (int z = z0; z < z1; ++z) {
            const float shade = ((x + z) & 1) ? 0.55f : 0.62f;
            glColor3f(shade, shade, shade * 1.05f);
            glVertex3f(static_cast<float>(x), 0.0f, static_cast<float>(z));
            glVertex3f(static_cast<float>(x), 0.0f, static_cast<float>(z + 1));
            glVertex3f(static_cast<float>(x + 1), 0.0f, static_cast<float>(z + 1));
            glVertex3f(static_cast<float>(x + 1), 0.0f, static_cast<float>(z));
        }
    }
    glEnd();
    // The line the clip starts from: the rabbit's origin faces +z across it.
    glColor3f(0.8f, 0.15f, 0.1f);
    glBegin(GL_QUADS);
    glVertex3f(static_cast<float>(x0), 0.002f, -0.03f);
    glVertex3f(static_cast<float>(x0), 0.002f, 0.03f);
    glVertex3f(static_cast<float>(x1), 0.002f, 0.03f);
    glVertex3f(static_cast<float>(x1), 0.002f, -0.03f);
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void DrawRabbit(const Rabbit& r, bool backFaces, uint32_t skin) {
    glEnable(GL_CULL_FACE);
    if (backFaces) {
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glCullFace(GL_FRONT);
        glColor3f(1.0f, 0.0f, 1.0f);
        // Pushed a little deeper, so where a front and a back face meet at the outline the front one wins.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 2.0f);
        r.Draw();
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    glCullFace(GL_BACK);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_LIGHTING);
    if (skin) glEnable(GL_TEXTURE_2D);
    glEnable(GL_NORMALIZE);
    glDepthFunc(GL_LEQUAL);
    r.Draw();
    glDepthFunc(GL_LESS);
    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
}

// Side view from the rabbit's left, so it travels to the right; three-quarters view from front-left and above.
// The camera follows the body; the floor's tiles (one unit) and the red start line show the travel.
void PlaceCamera(int view, const Vec3& c, double distance, double aspect) {
    double dx = -1.0, dy = 0.12, dz = 0.0;
    if (view == 1) {
        dx = -0.55;
        dy = 0.62;
        dz = 0.56;
    }
    const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double ex = c.x + dx / n * distance, ey = c.y + dy / n * distance, ez = c.z + dz / n * distance;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(30.0, aspect, distance * 0.05, distance * 4.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(ex, ey, ez, c.x, c.y, c.z, 0.0, 1.0, 0.0);
    const float light[4] = {static_cast<float>(ex), static_cast<float>(ey + 5.0), static_cast<float>(ez), 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
}

// Back-face pixels of a bottom-up frame; *first gets the index of the first one found (top-down order is not kept).
int CountMagenta(const uint8_t* rgba, int pixels, int* first) {
    int n = 0;
    for (int i = 0; i < pixels; ++i, rgba += 4) {
        if (rgba[0] > 200 && rgba[1] < 60 && rgba[2] > 200) {
            if (n == 0) *first = i;
            ++n;
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    PreviewOptions o;
    if (!ParseOptions(argc, argv, o)) return 2;

    const int w = o.cellWidth, h = o.cellHeight;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, w, h)) {
        std::fprintf(stderr, "quorvain_preview: cannot make an offscreen OpenGL context\n");
        return 1;
    }

    Model m;
    if (!LoadModel(o, m)) return 1;
    const float scale = static_cast<float>(static_cast<double>(RabbitScaleOf(o.size)) * kModelScale);

    std::vector<uint32_t> skins;
    for (int k = 0; k < kSkinCount; ++k) {
        if (const uint32_t t = LoadSkinTexture(kFirstSkinResourceId + k)) skins.push_back(t);
    }
    if (skins.empty()) std::printf("no fur skins could be loaded: drawing untextured\n");

    glViewport(0, 0, w, h);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    SetupLight();
    glDisable(GL_LIGHTING);

    // Every clip's extent first, so all frames share one camera distance and sizes compare across the sheet.
    std::vector<Box> boxes(kClipCount);
    double radius = 0.0;
    for (int row = 0; row < kClipCount; ++row) boxes[row] = MeasureClip(m, row, scale, radius);
    const double distance = radius / std::sin(15.0 * kDegToRad) * 1.02;

    const int labelWidth = 44, headerHeight = 22, gap = 4;
    Sheet sheet;
    sheet.width = labelWidth + 2 * o.frames * w + gap;
    const int firstRow = o.onlyClip >= 0 ? o.onlyClip : 0;
    const int rows = o.onlyClip >= 0 ? 1 : kClipCount;
    sheet.height = headerHeight + rows * h;
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    sheet.Fill(0, 0, sheet.width, sheet.height, 24, 24, 28);
    sheet.Text(labelWidth + 6, 5, "SIDE", 2, 220);
    sheet.Text(labelWidth + o.frames * w + gap + 6, 5, "THREE-QUARTERS ABOVE", 2, 220);

    int magentaTotal = 0;
    for (int row = firstRow; row < firstRow + rows; ++row) {
        const AnimationClip& clip = kClips[row];
        const uint32_t skin = skins.empty() ? 0 : skins[row % skins.size()];
        if (m.rabbit.materialCount) m.rabbit.materials[0].texture = skin;
        const int y0 = headerHeight + (row - firstRow) * h;
        sheet.Text(4, y0 + h / 2 - 12, std::to_string(row), 3, 230);
        sheet.Text(4, y0 + h / 2 + 8, std::to_string(clip.startFrame), 1, 160);
        sheet.Text(4, y0 + h / 2 + 15, std::to_string(clip.endFrame), 1, 160);
        int magenta = 0;
        for (int view = 0; view < 2; ++view) {
            Rabbit& r = m.rabbit;
            r.StartClip(clip.startFrame, clip.endFrame, 1000.0, false, false);
            const double step = (r.clipEnd - r.clipStart) / 1000.0 / (o.frames - 1);
            for (int k = 0; k < o.frames; ++k) {
                Step(r, k == 0 ? 0.0 : step);
                glClearColor(0.16f, 0.17f, 0.2f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                PlaceCamera(view, FrameBox(r).Centre(), distance, static_cast<double>(w) / h);
                DrawFloor(boxes[row]);
                DrawRabbit(r, o.backFaces, skin);
                glFinish();
                const int x0 = labelWidth + view * (o.frames * w + gap) + k * w;
                int first = 0;
                const int seen = o.backFaces ? CountMagenta(frame.data(), w * h, &first) : 0;
                if (seen) {
                    std::printf("clip %2d %s frame %.1f: %d back-face pixels, the first at (%d, %d) of the sheet\n",
                                row, view ? "three-quarters" : "side", r.animTime * r.mesh->fps / 1000.0, seen,
                                x0 + first % w, y0 + h - 1 - first / w);
                }
                magenta += seen;
                sheet.Paste(x0, y0, w, h, frame.data());
                const double at = r.animTime * r.mesh->fps / 1000.0;
                char label[16];
                std::snprintf(label, sizeof label, "%.1f", at);
                sheet.Text(x0 + 4, y0 + 4, label, 1, 235);
            }
        }
        if (magenta) std::printf("clip %2d: %d back-face pixels seen (cracks or inside-out faces)\n", row, magenta);
        magentaTotal += magenta;
    }
    if (o.backFaces) std::printf("back-face pixels seen over the sheet: %d\n", magentaTotal);

    // WritePng takes rows bottom first, as OpenGL hands them.
    std::vector<uint8_t> bottomUp(sheet.rgba.size());
    const size_t rowBytes = static_cast<size_t>(sheet.width) * 4;
    for (int y = 0; y < sheet.height; ++y) {
        std::memcpy(&bottomUp[(sheet.height - 1 - y) * rowBytes], &sheet.rgba[y * rowBytes], rowBytes);
    }
    const bool written = WritePng(o.out, sheet.width, sheet.height, bottomUp.data());
    if (written) std::printf("contact sheet written to %s (%d x %d)\n", o.out.c_str(), sheet.width, sheet.height);
    else std::fprintf(stderr, "quorvain_preview: cannot write %s\n", o.out.c_str());

    if (m.rabbit.materialCount) m.rabbit.materials[0].texture = 0;
    m.rabbit.Destroy();
    m.built.Release();
    if (!skins.empty()) glDeleteTextures(static_cast<GLsizei>(skins.size()), skins.data());
    OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
    OSMesaDestroyContext(context);
    return written ? 0 : 1;
}
