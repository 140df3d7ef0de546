// The least a scene with a desktop floor can cost: one textured quad over the whole drawing, a 1024x1024 picture
// filtered as the floor's picture is (bilinear, one level), and nothing else. It has the module's thirteen exports, so the host
// program loads it with --module and paces, clears and presents its frames exactly as it does the real scene's;
// bench/hack_load.sh measures the two in the same run.
#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>


namespace {
GLuint g_texture = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void SetEngineInfo(char, int32_t, int32_t, int32_t, int32_t, void*,
                                                          uint32_t, void*, int32_t) {}
__attribute__((visibility("default"))) void SetModuleFont(const uint32_t*) {}

__attribute__((visibility("default"))) bool SetupStuff() {
    if (g_texture) return true;
    constexpr int kSide = 1024;
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(((x / 64) ^ (y / 64)) & 1 ? 200 : 60);
            p[3] = 255;
        }
    }
    glGenTextures(1, &g_texture);
    glBindTexture(GL_TEXTURE_2D, g_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return true;
}

__attribute__((visibility("default"))) bool UpdateStuff(double) { return true; }

__attribute__((visibility("default"))) void DrawStuff() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, g_texture);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
}

__attribute__((visibility("default"))) void EndStuff() {
    if (g_texture) glDeleteTextures(1, &g_texture);
    g_texture = 0;
}

__attribute__((visibility("default"))) bool HandleInteractiveStuff() { return false; }
__attribute__((visibility("default"))) int32_t DisplayDialog(void*, void*, uint32_t) { return 0; }
__attribute__((visibility("default"))) uint32_t GetModuleName(char* buffer) {
    static const char kName[] = "Textured quad";
    if (buffer) std::memcpy(buffer, kName, sizeof kName);
    return sizeof kName - 1;
}
__attribute__((visibility("default"))) double GetModuleVersion() { return 1.0; }
__attribute__((visibility("default"))) int32_t GetModuleType() { return 0; }
__attribute__((visibility("default"))) int32_t GetModuleFlags() { return 0; }
__attribute__((visibility("default"))) uint32_t GetRegistryPath(char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}

}  // extern "C"
