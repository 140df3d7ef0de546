// The host's window as the module treats it on Linux (platform/platform_x11.cpp): its own window is moved out of
// the way for the screen grab and comes back to where it stood; a window the host says is someone else's (a
// screensaver daemon's) is never moved, and the floor then comes from the desktop picture the host hands over, or
// falls back as after a failed grab. Windows live on a private X server.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Status) would otherwise rename parts of it.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_context.h"
#include "module/driver.h"
#include "module/module_state.h"
#include "picture/background.h"
#include "platform/gl.h"
#include "contract/host_functions.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "picture_formats.h"
#include "private_x_server.h"

// What our Linux host would say about its window and hand over as the desktop.
namespace {
bool g_foreign = false;
std::vector<uint8_t> g_desktop;  // RGBA, top row first
int32_t g_desktopWidth = 0;
int32_t g_desktopHeight = 0;
int32_t g_screenWidth = 0;  // > 0: the host speaks for the screen, as a Wayland host does
int32_t g_screenHeight = 0;
}  // namespace
extern "C" __attribute__((visibility("default"))) int QuorvainWindowIsForeign() { return g_foreign ? 1 : 0; }
extern "C" __attribute__((visibility("default"))) const uint8_t* QuorvainDesktopPicture(int32_t* w, int32_t* h) {
    if (g_desktop.empty()) return nullptr;
    *w = g_desktopWidth;
    *h = g_desktopHeight;
    return g_desktop.data();
}
extern "C" __attribute__((visibility("default"))) int QuorvainScreenSize(int32_t* w, int32_t* h) {
    if (g_screenWidth <= 0) return 0;
    *w = g_screenWidth;
    *h = g_screenHeight;
    return 1;
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainWindowIsForeign);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainDesktopPicture);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainScreenSize);

namespace qv {
namespace {

class HostWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!server_.Start(800, 600, &problem_)) server_.pid = 0;
    }
    static void TearDownTestSuite() { server_.Stop(); }

    void SetUp() override {
        if (server_.pid <= 0) GTEST_SKIP() << problem_;
        setenv("DISPLAY", server_.name.c_str(), 1);
        display_ = XOpenDisplay(server_.name.c_str());
        ASSERT_NE(display_, nullptr);
        g_foreign = false;
        g_desktop.clear();
        g_screenWidth = g_screenHeight = 0;
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
        g_engineInfo = EngineInfo();
        g_foreign = false;
        g_desktop.clear();
        g_screenWidth = g_screenHeight = 0;
    }
    // The quarters of a 300 x 200 desktop, top row first, as the host's picture.
    static void HandOverQuarters() {
        g_desktopWidth = 300;
        g_desktopHeight = 200;
        g_desktop.resize(300u * 200u * 4u);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 300; ++x) {
                const fixtures::Rgb c = fixtures::Quadrant(x, y, 300, 200);
                uint8_t* p = &g_desktop[(static_cast<size_t>(y) * 300 + x) * 4];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = 255;
            }
        }
    }

    // An unmanaged top-level window at (x, y), as a screensaver's full-screen window is.
    Window MakeWindow(int x, int y, unsigned w, unsigned h) {
        XSetWindowAttributes wa{};
        wa.override_redirect = True;
        const Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, CopyFromParent,
                                            InputOutput, CopyFromParent, CWOverrideRedirect, &wa);
        XMapWindow(display_, window);
        XSync(display_, False);
        g_engineInfo.hostWindow = reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(window));
        return window;
    }
    std::pair<int, int> Place(Window window) {
        XWindowAttributes wa{};
        XGetWindowAttributes(display_, window, &wa);
        return {wa.x, wa.y};
    }

    static PrivateXServer server_;
    static std::string problem_;
    Display* display_ = nullptr;
};
PrivateXServer HostWindowTest::server_;
std::string HostWindowTest::problem_;

TEST_F(HostWindowTest, OwnWindowGoesAwayAndComesBackToWhereItStood) {
    const struct {
        int x, y;
    } starts[] = {{0, 0}, {120, 45}};
    for (const auto& s : starts) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        const Window window = MakeWindow(s.x, s.y, 400, 300);
        MoveHostWindow(qv::g_engineInfo.hostWindow, false);
        EXPECT_EQ(Place(window), std::make_pair(s.x + 400, s.y + 300));
        MoveHostWindow(qv::g_engineInfo.hostWindow, true);
        EXPECT_EQ(Place(window), std::make_pair(s.x, s.y));
        // Back once more (the grab's fall-back and the third frame both ask) leaves it there.
        MoveHostWindow(qv::g_engineInfo.hostWindow, true);
        EXPECT_EQ(Place(window), std::make_pair(s.x, s.y));
        XDestroyWindow(display_, window);
    }
}

// While the desktop is photographed our window stands aside; the first two frames leave it there (the grab is
// still to be shown) and the third brings it back, for good.
TEST_F(HostWindowTest, TheGrabsWindowComesBackOnTheThirdFrame) {
    GlContext gl;
    ASSERT_TRUE(gl.Create(16, 16));
    const Window window = MakeWindow(30, 20, 400, 300);
    const Settings saved = g_settings;
    g_settings.BGType = BGTypeGrabScreen;
    g_grabFrameCount = 0;
    g_engineInfo.viewportWidth = 16;
    g_engineInfo.viewportHeight = 16;
    MoveHostWindow(g_engineInfo.hostWindow, false);  // as set-up does before it photographs the screen
    for (int frame = 1; frame <= 5; ++frame) {
        DrawFrame();
        XSync(display_, False);
        EXPECT_EQ(Place(window), frame <= 2 ? std::make_pair(430, 320) : std::make_pair(30, 20)) << "frame " << frame;
    }
    g_settings = saved;
    g_grabFrameCount = 0;
    XDestroyWindow(display_, window);
}

TEST_F(HostWindowTest, SomeoneElsesWindowIsNeverMovedNorWaitedFor) {
    const Window window = MakeWindow(64, 32, 300, 200);
    g_foreign = true;
    const auto start = std::chrono::steady_clock::now();
    MoveHostWindow(qv::g_engineInfo.hostWindow, false);
    EXPECT_EQ(Place(window), std::make_pair(64, 32));
    MoveHostWindow(qv::g_engineInfo.hostWindow, true);
    EXPECT_EQ(Place(window), std::make_pair(64, 32));
    // Nothing moved, so there is no repaint to give a second to.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(HostWindowTest, ForeignWindowFloorIsTheHostsDesktopPictureOrNothing) {
    GlContext gl;
    ASSERT_TRUE(gl.Create(16, 16));
    MakeWindow(0, 0, 800, 600);
    g_foreign = true;
    // Without a desktop picture a grab would photograph the daemon's own window: it fails instead, and set-up
    // falls back to the wallpaper as after any failed grab.
    g_backgroundTexture = 0;
    EXPECT_FALSE(GrabScreen(&g_backgroundTexture));
    EXPECT_EQ(g_backgroundTexture, 0u);

    HandOverQuarters();
    ASSERT_TRUE(GrabScreen(&g_backgroundTexture));
    const fixtures::TextureImage t = fixtures::ReadTexture(g_backgroundTexture);
    EXPECT_EQ(t.width, 512);
    EXPECT_EQ(t.height, 256);
    EXPECT_EQ(t.At(0, 0), fixtures::kBlue);  // the desktop's bottom-left corner
    EXPECT_EQ(t.At(0, t.height - 1), fixtures::kRed);
    EXPECT_EQ(t.At(t.width - 1, t.height - 1), fixtures::kGreen);
    glDeleteTextures(1, &g_backgroundTexture);
    g_backgroundTexture = 0;
}

// A host whose display system the module cannot ask (a Wayland compositor's) names the screen's size: its window
// handle is not an X window, and the X server the environment may name (Xwayland's) is not its screen. The X
// window here stands for whatever shares that handle's number: it is never moved, the X root window is never
// photographed, and the floor is the host's picture or nothing.
TEST_F(HostWindowTest, HostThatSpeaksForTheScreenIsTheOnlySourceOfTheScreen) {
    GlContext gl;
    ASSERT_TRUE(gl.Create(16, 16));
    const Window window = MakeWindow(40, 20, 300, 200);
    g_screenWidth = 1280;
    g_screenHeight = 720;
    const auto start = std::chrono::steady_clock::now();
    MoveHostWindow(qv::g_engineInfo.hostWindow, false);
    EXPECT_EQ(Place(window), std::make_pair(40, 20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    ScreenArea area;
    EXPECT_FALSE(HostWindowHomeArea(&area));

    g_backgroundTexture = 0;
    EXPECT_FALSE(GrabScreen(&g_backgroundTexture));  // the X server is there, and photographable
    EXPECT_EQ(g_backgroundTexture, 0u);
    HandOverQuarters();
    ASSERT_TRUE(GrabScreen(&g_backgroundTexture));
    const fixtures::TextureImage t = fixtures::ReadTexture(g_backgroundTexture);
    EXPECT_EQ(t.At(0, 0), fixtures::kBlue);
    EXPECT_EQ(t.At(t.width - 1, t.height - 1), fixtures::kGreen);
    glDeleteTextures(1, &g_backgroundTexture);
    g_backgroundTexture = 0;
    MoveHostWindow(qv::g_engineInfo.hostWindow, true);
    EXPECT_EQ(Place(window), std::make_pair(40, 20));
}

}  // namespace
}  // namespace qv
