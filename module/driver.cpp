#include "module/driver.h"

#include <new>

#include "module/module_state.h"
#include "math/random.h"
#include "picture/background.h"
#include "picture/last_floor.h"
#include "platform/gl.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "settings/settings.h"
#include "world/world.h"

namespace qv {

EngineInfo g_engineInfo;
uint32_t g_fontTable[96];
int32_t g_setupStage = 0;
bool g_setupFinished = false;
double g_frameTime = 0.0;
int32_t g_grabFrameCount = 0;
uint32_t g_backgroundTexture = 0;
WorldState* g_theWorld = nullptr;

namespace {

// The wallpaper as floor; without a wallpaper value the random picture folder stands in for it.
void LoadWallpaperFloor() {
    char path[kPathCapacity] = {};
    const char* from = path;
    if (!ReadWallpaperPath(path)) {
        g_settings.BGType = BGTypeRandomImage;
        from = g_settings.BGPath;
    }
    LoadBackgroundPicture(from, &g_backgroundTexture);
}

void LoadFloorPicture() {
    if (g_settings.BGType == BGTypeGrabScreen) {
        if (!GrabScreen(&g_backgroundTexture)) {
            MoveHostWindow(g_engineInfo.hostWindow, true);
            g_settings.BGType = BGTypeWallpaper;
            LoadWallpaperFloor();
        }
    } else if (g_settings.BGType == BGTypeWallpaper) {
        LoadWallpaperFloor();
    }
    if (g_settings.BGType == BGTypeRandomImage) {
        if (!LoadBackgroundPicture(g_settings.BGPath, &g_backgroundTexture)) LoadWallpaperFloor();
    }
}

void BuildWorld() {
    WorldState* world = new (std::nothrow) WorldState();
    if (!world) {
        ReportError(kNoMemoryMessage);
        return;
    }
    g_theWorld = world;
    world->LoadTextures();
    const int reportedBefore = ReportedErrorCount();
    if (!world->Populate(g_settings)) {
        // A half-built world must not be drawn: release it now so every frame ends after the projection.
        world->ReleaseTextures();
        world->Release();
        delete world;
        g_theWorld = nullptr;
        // A damaged or oversized model has said so already; what nobody reported is memory that ran out.
        if (ReportedErrorCount() == reportedBefore) ReportError(kNoMemoryMessage);
    }
}

void DrawGround(float halfWidth, float halfDepth) {
    glEnable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, g_backgroundTexture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-halfWidth, 0.0f, halfDepth);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(halfWidth, 0.0f, halfDepth);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(halfWidth, 0.0f, -halfDepth);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-halfWidth, 0.0f, -halfDepth);
    glEnd();
    glEnable(GL_DEPTH_TEST);
}

}  // namespace

bool RunSetupStage() {
    switch (g_setupStage) {
        case 0:
            LoadSettings();
            if (g_settings.BGType == BGTypeGrabScreen) MoveHostWindow(g_engineInfo.hostWindow, false);
            SeedRandom(MillisecondClock());
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            SetupLight();
            glCullFace(GL_BACK);
            g_setupStage = 1;
            break;
        case 1:
            LoadFloorPicture();
            if (g_backgroundTexture == 0) LoadLastFloor(&g_backgroundTexture);
            g_setupStage = 2;
            break;
        case 2:
            g_setupStage = 3;
            break;
        case 3:
            BuildWorld();
            g_setupStage = 4;
            break;
        default:
            g_setupFinished = true;
            break;
    }
    return g_setupFinished;
}

void DrawFrame() {
    if (g_settings.BGType == BGTypeGrabScreen && g_grabFrameCount < 4) {
        ++g_grabFrameCount;
        if (g_grabFrameCount <= 2) return;
        if (g_grabFrameCount == 3) MoveHostWindow(g_engineInfo.hostWindow, true);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    ApplyProjection();
    WorldState* world = g_theWorld;
    if (!world) return;

    world->camera.Update(*world, g_frameTime);
    ApplyCamera(world->camera);
    const Vec3& eye = world->camera.eye;
    const float light[4] = {eye.x, eye.y + 5.0f, eye.z, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    float projection[16];
    float modelview[16];
    ReadViewMatrices(projection, modelview);
    world->SetView(projection, modelview);
    world->Update(g_frameTime);

    DrawGround(world->groundHalfWidth, world->groundHalfDepth);

    glPushMatrix();
    world->Draw(g_frameTime);
    glPopMatrix();

    glDisable(GL_CULL_FACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void EndRun() {
    glDeleteTextures(1, &g_backgroundTexture);
    g_backgroundTexture = 0;
    if (g_theWorld) {
        g_theWorld->ReleaseTextures();
        g_theWorld->Release();
        delete g_theWorld;
        g_theWorld = nullptr;
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_NORMALIZE);
}

void ApplyProjection() {
    const int32_t width = g_engineInfo.viewportWidth;
    const int32_t height = g_engineInfo.viewportHeight;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero height (a minimised or not yet sized window) would make the aspect ratio infinite; draw square then.
    const double aspect = height != 0 ? static_cast<double>(width) / static_cast<double>(height) : 1.0;
    gluPerspective(45.0, aspect, 0.5, 150.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ApplyCamera(const CameraRig& camera) {
    const Vec3& eye = camera.eye;
    const Vec3& at = camera.lookAt;
    const Vec3& up = camera.up;
    gluLookAt(eye.x, eye.y, eye.z, at.x, at.y, at.z, up.x, up.y, up.z);
}

void ReadViewMatrices(float projection[16], float modelview[16]) {
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
}

void SetupLight() {
    const float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float specular[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const float position[4] = {0.0f, 45.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

}  // namespace qv
