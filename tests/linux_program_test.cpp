// The Linux program, quorvain, as a screensaver hack, run as a daemon runs it: a separate process with options and
// an environment, drawing on a window someone else made on a private X server, ended by a signal. Also its entry's
// start-up refusals, its offscreen host and its output folder.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Status) would otherwise rename parts of it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "picture_fixtures.h"
#include "private_x_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

const std::string kDesktopJpeg = std::string(QUORVAIN_SOURCE_DIR) + "/resources/desktop.jpg";

// The hack started as a child with its output collected in files.
struct Hack {
    pid_t pid = 0;
    std::string out;  // file of standard output
    std::string err;  // file of standard error
    int status = -1;

    void Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir,
               const std::string& cwd = "") {
        out = dir + "/out.txt";
        err = dir + "/err.txt";
        pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            for (const std::string& v : env) putenv(strdup(v.c_str()));
            std::vector<char*> argv{const_cast<char*>(QUORVAIN_PROGRAM_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QUORVAIN_PROGRAM_PATH, argv.data());
            _exit(127);
        }
    }
    // Waits up to `limit` for the end; false (and the hack killed) when it does not come.
    bool Wait(std::chrono::milliseconds limit = 60000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    bool Alive() const { return kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status); }
    std::string Out() const { return fixtures::FileText(out); }
    std::string Err() const { return fixtures::FileText(err); }
};

// Runs the hack to its end (a bounded wait); its exit code.
int RunHack(Hack& hack, const std::vector<std::string>& args, const std::string& dir,
            const std::vector<std::string>& env = {}, const std::string& cwd = "") {
    hack.Start(args, env, dir, cwd);
    EXPECT_TRUE(hack.Wait()) << "the hack did not end";
    return hack.ExitCode();
}

bool Dominant(unsigned long pixel, char colour) {
    const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    switch (colour) {
        case 'r': return r > 120 && g < r / 2 && b < r / 2;
        case 'g': return g > 120 && r < g / 2 && b < g / 2;
        case 'b': return b > 120 && r < b / 2 && g < b / 2;
        case 'w': return r > 120 && g > 120 && b > 120;
        case 'm': return r > 200 && b > 200 && g < 50;
    }
    return false;
}

class HackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.path.empty()); }
    fixtures::ScratchFolder folder_;
};

// ---- on someone else's window -------------------------------------------------------------------------------

class HackOnWindowTest : public HackTest {
protected:
    static void SetUpTestSuite() {
        if (!server_.Start(640, 480, &problem_)) server_.pid = 0;
    }
    static void TearDownTestSuite() { server_.Stop(); }

    void SetUp() override {
        HackTest::SetUp();
        if (server_.pid <= 0) GTEST_SKIP() << problem_;
        d_ = XOpenDisplay(server_.name.c_str());
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    Window MakeWindow(int x, int y, unsigned w, unsigned h, unsigned long background) {
        XSetWindowAttributes wa{};
        wa.override_redirect = True;
        wa.background_pixel = background;
        const Window window = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &wa);
        XMapWindow(d_, window);
        XSync(d_, False);
        return window;
    }
    // A screenshot of the whole 640 x 480 screen in quarters, saved on the window as a daemon saves it.
    void SaveScreenshot(Window window) {
        Pixmap shot = XCreatePixmap(d_, window, 640, 480, DefaultDepth(d_, DefaultScreen(d_)));
        GC gc = XCreateGC(d_, shot, 0, nullptr);
        const unsigned long colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        for (int q = 0; q < 4; ++q) {
            XSetForeground(d_, gc, colours[q]);
            XFillRectangle(d_, shot, gc, (q % 2) * 320, (q / 2) * 240, 320, 240);
        }
        XFreeGC(d_, gc);
        XChangeProperty(d_, window, XInternAtom(d_, "_SCREENSAVER_SCREENSHOT", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&shot), 1);
        XSync(d_, False);
    }
    // How many of the points show their colour.
    int Matching(Window window, const std::vector<std::tuple<int, int, char>>& points) {
        int n = 0;
        for (const auto& [x, y, colour] : points) {
            XImage* image = XGetImage(d_, window, x, y, 1, 1, AllPlanes, ZPixmap);
            if (!image) continue;
            n += Dominant(XGetPixel(image, 0, 0), colour);
            XDestroyImage(image);
        }
        return n;
    }
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return done();
    }
    std::pair<int, int> Place(Window window) {
        XWindowAttributes wa{};
        XGetWindowAttributes(d_, window, &wa);
        return {wa.x, wa.y};
    }
    // A home folder whose XScreenSaver preferences say whether screensavers may show the desktop.
    std::string HomeWhereGrabbing(const char* allowed) {
        const std::string home = folder_ / "home";
        mkdir(home.c_str(), 0700);
        EXPECT_TRUE(fixtures::WriteText(home + "/.xscreensaver", std::string("grabDesktopImages:\t") + allowed + "\n"));
        return "HOME=" + home;
    }
    std::string Id(Window w) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", w);
        return text;
    }

    static PrivateXServer server_;
    static std::string problem_;
    Display* d_ = nullptr;
};
PrivateXServer HackOnWindowTest::server_;
std::string HackOnWindowTest::problem_;

TEST_F(HackOnWindowTest, WindowIdWinsAndItsFloorIsItsPartOfTheSavedScreenshotFollowingItsSize) {
    // The preview's window at (100, 50) and a daemon window named in the environment that must stay untouched.
    const Window window = MakeWindow(100, 50, 320, 240, 0x000000);
    const Window other = MakeWindow(0, 300, 100, 100, 0xFF00FF);
    SaveScreenshot(window);
    Hack hack;
    hack.Start({"--root", "--window-id", Id(window)},
               {"DISPLAY=" + server_.name, "XSCREENSAVER_WINDOW=" + Id(other), HomeWhereGrabbing("True")},
               folder_.path);
    // Window point -> screen point -> quarter: (40, 40) -> (140, 90) red; (280, 40) -> (380, 90) green;
    // (40, 220) -> (140, 270) blue; (280, 220) -> (380, 270) white.
    const std::vector<std::tuple<int, int, char>> points = {{40, 40, 'r'}, {280, 40, 'g'}, {40, 220, 'b'},
                                                            {280, 220, 'w'}};
    EXPECT_TRUE(WaitFor([&] { return Matching(window, points) == 4 || !hack.Alive(); }))
        << "the floor never showed the window's part of the screenshot";
    EXPECT_TRUE(hack.Alive()) << hack.Err();
    EXPECT_EQ(Place(window), std::make_pair(100, 50)) << "the window was moved";
    EXPECT_EQ(Matching(other, {{50, 50, 'm'}}), 1) << "the window in the environment was drawn on";

    // The window grows (as a daemon's does when the screen changes size): the drawing follows it.
    XResizeWindow(d_, window, 480, 360);
    XSync(d_, False);
    const std::vector<std::tuple<int, int, char>> grown = {{60, 60, 'r'}, {420, 60, 'g'}, {60, 330, 'b'},
                                                           {420, 330, 'w'}};
    EXPECT_TRUE(WaitFor([&] { return Matching(window, grown) >= 3 || !hack.Alive(); }, 30s))
        << "the drawing did not follow the window's new size";

    // A SIGTERM in the middle of the frames ends the run with status 0, saying nothing on someone else's window.
    kill(hack.pid, SIGTERM);
    ASSERT_TRUE(hack.Wait(10000ms));
    EXPECT_EQ(hack.ExitCode(), 0) << hack.Err();
    EXPECT_EQ(hack.Out() + hack.Err(), "");
}

TEST_F(HackOnWindowTest, TheSavedScreenshotStaysUnusedWhereTheUserForbidsShowingTheDesktop) {
    const Window window = MakeWindow(0, 0, 320, 240, 0x000000);
    SaveScreenshot(window);
    // The floor is drawn without the desktop: no corner of the window comes to show its quarter of it.
    const std::vector<std::tuple<int, int, char>> points = {{40, 40, 'r'}, {280, 40, 'g'}, {40, 200, 'b'},
                                                            {280, 200, 'w'}};
    Hack hack;
    hack.Start({"--root"}, {"DISPLAY=" + server_.name, "XSCREENSAVER_WINDOW=" + Id(window), HomeWhereGrabbing("False")},
               folder_.path);
    const auto drawn = [&] {
        XImage* image = XGetImage(d_, window, 160, 120, 1, 1, AllPlanes, ZPixmap);
        const bool lit = image && (XGetPixel(image, 0, 0) & 0xFFFFFF) != 0;
        if (image) XDestroyImage(image);
        return lit;
    };
    ASSERT_TRUE(WaitFor([&] { return drawn() || !hack.Alive(); })) << "the hack never drew";
    int most = 0;
    for (int i = 0; i < 20 && hack.Alive(); ++i) {
        most = std::max(most, Matching(window, points));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(hack.Alive()) << hack.Err();
    EXPECT_LT(most, 2) << "the floor showed the desktop the preferences forbid";
    kill(hack.pid, SIGTERM);
    ASSERT_TRUE(hack.Wait(10000ms));
    EXPECT_EQ(hack.ExitCode(), 0) << hack.Err();
}

TEST_F(HackOnWindowTest, AWindowDestroyedUnderItEndsTheRunCleanly) {
    const Window window = MakeWindow(0, 0, 200, 150, 0x000000);
    Hack hack;
    hack.Start({"--window-id", Id(window), "--delay", "10000"}, {"DISPLAY=" + server_.name}, folder_.path);
    // Without a saved screenshot the floor falls back as after a failed grab; the run goes on all the same.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(hack.Alive()) << hack.Err();
    XDestroyWindow(d_, window);
    XSync(d_, False);
    ASSERT_TRUE(hack.Wait(20000ms));
    EXPECT_EQ(hack.ExitCode(), 0) << hack.Err();
    // The requests about the vanished window fail; under a daemon that goes unsaid.
    EXPECT_EQ(hack.Out() + hack.Err(), "");
}

TEST_F(HackOnWindowTest, EachStopSignalEndsTheRunQuietlyUnlessVerbose) {
    const struct {
        int signal;
        bool verbose;
    } cases[] = {{SIGINT, false}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        const Window window = MakeWindow(0, 0, 160, 120, 0x000000);
        std::vector<std::string> args = {"-root", "-delay", "20000", "-fps"};
        if (c.verbose) args.push_back("-verbose");
        Hack hack;
        hack.Start(args, {"DISPLAY=" + server_.name, "XSCREENSAVER_WINDOW=" + Id(window)}, folder_.path);
        std::this_thread::sleep_for(1500ms);
        kill(hack.pid, c.signal);
        ASSERT_TRUE(hack.Wait(10000ms));
        EXPECT_EQ(hack.ExitCode(), 0) << hack.Err();
        if (c.verbose) {
            EXPECT_NE(hack.Out().find(" frames, set-up "), std::string::npos);
        } else {
            EXPECT_EQ(hack.Out() + hack.Err(), "");
        }
        XDestroyWindow(d_, window);
    }
}

// Whether a top-level window with this title is on the screen.
bool HasWindowTitled(Display* d, const char* title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            found = std::strcmp(name, title) == 0;
            XFree(name);
        }
    }
    XFree(children);
    return found;
}

TEST_F(HackOnWindowTest, EachStopSignalClosesTheSettingsDialogAsCancelDoes) {
    void* toolkit = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!toolkit) GTEST_SKIP() << "no GTK 3 here for the settings dialog";
    dlclose(toolkit);
    const std::string hive = folder_ / "config/quorvain/registry.reg";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Hack hack;
        hack.Start({"--config"},
                   {"DISPLAY=" + server_.name, "XDG_CONFIG_HOME=" + (folder_ / "config"), "GDK_BACKEND=x11",
                    "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"},
                   folder_.path);
        ASSERT_TRUE(WaitFor([&] { return HasWindowTitled(d_, "Dastrel Settings") || !hack.Alive(); }))
            << "the dialog never came up";
        ASSERT_TRUE(hack.Alive()) << hack.Err();
        kill(hack.pid, signal);
        ASSERT_TRUE(hack.Wait(10000ms)) << "the dialog outlived the signal";
        EXPECT_EQ(hack.ExitCode(), 0) << hack.Err();
        EXPECT_FALSE(HasWindowTitled(d_, "Dastrel Settings"));
        struct stat info {};
        EXPECT_NE(stat(hive.c_str(), &info), 0) << "a stopped dialog saved the settings";
    }
}

TEST_F(HackOnWindowTest, AnUnknownOptionOpensNothingAndSaysHowToUseIt) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned before = 0, after = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &before);
    XFree(children);
    Hack hack;
    EXPECT_EQ(RunHack(hack, {"--root", "--sparkle"}, folder_.path, {"DISPLAY=" + server_.name}), 1);
    EXPECT_NE(hack.Err().find("unknown option --sparkle"), std::string::npos);
    EXPECT_NE(hack.Err().find("Usage: quorvain"), std::string::npos);
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &after);
    XFree(children);
    EXPECT_EQ(after, before);
}

// ---- refusals before anything opens -------------------------------------------------------------------------

TEST_F(HackTest, ValuesOutsideTheirRangesAreRefusedWithAMessage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--rabbits", "9"},        {"--rabbits", "51"},         {"--rabbits", "thirty"},   {"--rabbit-size", "49"},
        {"--rabbit-size", "151"},  {"--footprints", "-1"},      {"--footprints", "10001"}, {"--background", "moon"},
        {"--delay", "-1"},         {"--delay", "2e4"},          {"--frames", "0"},         {"--frames", "-5"},
        {"--frames", "99999999999999999999"},                   {"--frames", "12abc"},     {"--window-id", "0x"},
        {"--window-id", "12z"},    {"--window-id", "0"},        {"--folder", ""},          {"--rabbits"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Hack hack;
        EXPECT_EQ(RunHack(hack, args, folder_.path, {}), 1);
        EXPECT_NE(hack.Err().find("quorvain: " + args[0]), std::string::npos) << hack.Err();
        EXPECT_NE(hack.Err().find("Usage: quorvain"), std::string::npos) << hack.Err();
    }
}

TEST_F(HackTest, TheOptionsEveryHackIsGivenAreTaken) {
    Hack hack;
    EXPECT_EQ(RunHack(hack, {"--offscreen", "--frames", "1", "--size", "64x48", "-fps", "-no-fps", "-mono",
                             "-noinstall", "-install", "-visual", "default", "--screen", kDesktopJpeg},
                      folder_.path),
              0)
        << hack.Err();
    EXPECT_NE(hack.Out().find(" frames, set-up "), std::string::npos) << "a direct run keeps its timing line";
}

// xfce4-screensaver starts the hack with the arguments its dialog last wrote, which hold only what was touched in
// the last sitting; the dialog's record beside them holds every choice. A line a person writes is taken as it is,
// and the dialog's "--folder None" is no folder.
TEST_F(HackTest, TheXfceDialogsArgumentsTakeItsWholeRecordAndItsNoneIsNoFolder) {
    const std::string channels = folder_ / "config/xfce4/xfconf/xfce-perchannel-xml";
    ASSERT_EQ(system(("mkdir -p '" + channels + "'").c_str()), 0);
    ASSERT_TRUE(fixtures::WriteText(
        channels + "/xfce4-screensaver.xml",
        "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-screensaver\" version=\"1.0\">\n"
        "  <property name=\"screensavers\" type=\"empty\">\n    <property name=\"quorvain\" type=\"empty\">\n"
        "      <property name=\"arguments\" type=\"string\" value=\"--rabbit-size 120 --folder None\"/>\n"
        "      <property name=\"rabbits\" type=\"double\" value=\"50\"/>\n"
        "      <property name=\"footprints\" type=\"double\" value=\"0\"/>\n"
        "      <property name=\"rabbitsize\" type=\"double\" value=\"120\"/>\n"
        "      <property name=\"background\" type=\"string\" value=\"wallpaper\"/>\n"
        "    </property>\n  </property>\n</channel>\n"));
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (folder_ / "config")};
    const std::vector<std::string> run = {"--offscreen", "--frames", "1", "--size", "64x48", "--verbose",
                                          "--screen", kDesktopJpeg};
    const struct {
        std::vector<std::string> tail;
        const char* settings;
    } cases[] = {
        {{"--rabbit-size", "120", "--folder", "None"},
         "quorvain: settings: rabbits 50, rabbit size 120, footprints 0, background wallpaper, folder default "
         "(xfce4-screensaver's dialog)\n"},
        {{"--rabbit-size", "130", "--folder", "None"},
         "quorvain: settings: rabbits stored, rabbit size 130, footprints stored, background stored, folder stored\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = run;
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        Hack hack;
        ASSERT_EQ(RunHack(hack, args, folder_.path, env), 0) << hack.Err();
        EXPECT_EQ(hack.Out().substr(0, hack.Out().find('\n') + 1), c.settings);
    }
}

TEST_F(HackTest, AScreenPictureThatCannotBeUsedIsSaidAndRefused) {
    ASSERT_TRUE(fixtures::WriteText(folder_ / "notes.txt", "not a picture\n"));
    ASSERT_EQ(mkdir((folder_ / "folder.png").c_str(), 0700), 0);
    const struct {
        std::string file, says;
    } cases[] = {{folder_ / "missing.png", "No such file"},
                 {folder_ / "notes.txt", "not a PNG, JPEG, GIF, BMP or WebP picture"},
                 {folder_ / "folder.png", "it is not a file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Hack hack;
        EXPECT_EQ(RunHack(hack, {"--offscreen", "--frames", "1", "--screen", c.file}, folder_.path), 1);
        EXPECT_NE(hack.Err().find(c.says), std::string::npos) << hack.Err();
    }
}

// Without any display a run for the screen ends at once with one line naming what is missing: both display systems
// where --root could have used either, X11 alone where only X11 can serve.
TEST_F(HackTest, WithoutADisplayARunOnTheScreenSaysWhichIsMissingInOneLine) {
    const std::string either = "quorvain: no display to cover: neither WAYLAND_DISPLAY (Wayland) nor DISPLAY (X11) is set\n";
    const std::string x11 = "quorvain: no X display: DISPLAY is not set and --display is not given\n";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {{{"--root"}, either},           {{"-root", "-delay", "20000"}, either},
                 {{"--x11", "--root"}, x11},     {{"--window"}, x11},
                 {{"--fullscreen"}, x11},        {{"--window-id", "0x200001"}, x11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Hack hack;
        EXPECT_EQ(RunHack(hack, c.args, folder_.path, {"DISPLAY=", "WAYLAND_DISPLAY=", "XSCREENSAVER_WINDOW="}), 1);
        EXPECT_EQ(hack.Err(), c.says);
        EXPECT_EQ(hack.Out(), "");
    }
    // A daemon's window with no display to find it on is X11's too.
    Hack hack;
    EXPECT_EQ(RunHack(hack, {"--root"}, folder_.path, {"DISPLAY=", "WAYLAND_DISPLAY=", "XSCREENSAVER_WINDOW=0x200001"}),
              1);
    EXPECT_EQ(hack.Err(), x11);
}

// ---- the output folder and this run's settings -----------------------------------------------------------------

// The centre of a written frame.
fixtures::Rgb CentreOf(const std::string& png) {
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!p) return fixtures::kBlack;
    const unsigned char* c = p + (static_cast<size_t>(h / 2) * w + w / 2) * 3;
    const fixtures::Rgb rgb{c[0], c[1], c[2]};
    stbi_image_free(p);
    return rgb;
}

// Peak signal-to-noise ratio in dB of a written frame against a picture file, the picture averaged over the area
// each frame pixel covers; -1 when either cannot be read.
double FramePsnr(const std::string& png, const std::string& picture, double* spread = nullptr) {
    int w = 0, h = 0, n = 0, pw = 0, ph = 0;
    unsigned char* f = stbi_load(png.c_str(), &w, &h, &n, 3);
    unsigned char* p = stbi_load(picture.c_str(), &pw, &ph, &n, 3);
    double result = -1.0;
    if (f && p) {
        double squared = 0.0, sum = 0.0, sumSquares = 0.0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int x0 = x * pw / w, x1 = std::max(x0 + 1, (x + 1) * pw / w);
                const int y0 = y * ph / h, y1 = std::max(y0 + 1, (y + 1) * ph / h);
                for (int c = 0; c < 3; ++c) {
                    double mean = 0.0;
                    for (int v = y0; v < y1; ++v)
                        for (int u = x0; u < x1; ++u) mean += p[(static_cast<size_t>(v) * pw + u) * 3 + c];
                    mean /= static_cast<double>((x1 - x0) * (y1 - y0));
                    const double value = f[(static_cast<size_t>(y) * w + x) * 3 + c];
                    squared += (value - mean) * (value - mean);
                    sum += value;
                    sumSquares += value * value;
                }
            }
        }
        const double count = 3.0 * w * h;
        const double mse = squared / count;
        result = mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
        if (spread) *spread = std::sqrt(std::max(0.0, sumSquares / count - (sum / count) * (sum / count)));
    }
    if (f) stbi_image_free(f);
    if (p) stbi_image_free(p);
    return result;
}

// A new user's first frame: the default kind of folder, whose pictures all sit in subfolders, gives one of them;
// with no picture anywhere (no wallpaper, an empty folder, no distribution wallpapers) the floor is our meadow.
TEST_F(HackTest, TheFirstFrameFloorIsAPictureEvenWhereNoneIsAtHand) {
    for (const char* f : {"config", "bin", "pictures", "pictures/theme", "empty"})
        ASSERT_EQ(mkdir((folder_ / f).c_str(), 0700), 0);
    {
        std::ifstream in(kDesktopJpeg, std::ios::binary);
        std::ofstream out(folder_ / "pictures/theme/hills.jpg", std::ios::binary);
        out << in.rdbuf();
    }
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (folder_ / "config"), "PATH=" + (folder_ / "bin"),
                                          "DISPLAY=", "XDG_CURRENT_DESKTOP=", "QUORVAIN_PICTURE_PLACES="};
    const struct {
        const char* name;
        const char* background;
        std::string folder;
        std::string expected;
        const char* size;  // the picture's own proportions; the meadow's grass needs its own scale to compare
    } cases[] = {
        {"subfolders", "folder", folder_ / "pictures", kDesktopJpeg, "320x200"},
        {"nothing", "wallpaper", folder_ / "empty", std::string(QUORVAIN_SOURCE_DIR) + "/resources/meadow.jpg",
         "512x512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hack hack;
        const std::string out = std::string("frames/") + c.name;
        ASSERT_EQ(RunHack(hack,
                          {"--offscreen", "--frames", "1", "--size", c.size, "--out", out, "--no-stored-settings",
                           "--background", c.background, "--folder", c.folder, "--rabbits", "10"},
                          folder_.path, env, folder_.path),
                  0)
            << hack.Err();
        double spread = 0.0;
        const double psnr = FramePsnr(folder_ / (out + "/frame00000.png"), c.expected, &spread);
        EXPECT_GE(psnr, 30.0) << "dB against " << c.expected;
        EXPECT_GT(spread, 20.0) << "the floor is one flat colour";
    }
}

TEST_F(HackTest, SettingSwitchesReachTheModuleWithoutAFileAndNoStoredSettingsMeansTheirDefaults) {
    // Stored: a screen grab. For this run: a random picture from a folder that holds one blue picture, and a
    // relative output folder that does not exist yet, although loading the picture folder moves the current one.
    ASSERT_EQ(mkdir((folder_ / "config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ / "config/quorvain").c_str(), 0700), 0);
    const std::string stored = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n\"BGType\"=dword:00000000\n"
                               "\"NumRabbits\"=dword:00000014\n";
    ASSERT_TRUE(fixtures::WriteText(folder_ / "config/quorvain/registry.reg", stored));
    ASSERT_EQ(mkdir((folder_ / "pictures").c_str(), 0700), 0);
    fixtures::Picture blue;
    blue.width = 64;
    blue.height = 64;
    blue.pixels.assign(64 * 64, fixtures::kBlue);
    ASSERT_TRUE(fixtures::WriteFile(folder_ / "pictures/blue.bmp", fixtures::MakeBmp(blue, fixtures::BmpKind::Rgb24)));
    ASSERT_EQ(mkdir((folder_ / "tmp").c_str(), 0700), 0);
    Hack hack;
    EXPECT_EQ(RunHack(hack,
                      {"--offscreen", "--frames", "3", "--size", "96x72", "--out", "frames/run", "--background",
                       "folder", "--folder", folder_ / "pictures", "--rabbits", "50", "--screen", kDesktopJpeg},
                      folder_.path, {"XDG_CONFIG_HOME=" + (folder_ / "config"), "TMPDIR=" + (folder_ / "tmp")},
                      folder_.path),
              0)
        << hack.Err();
    EXPECT_NE(hack.Out().find("3 frames written to " + folder_.path + "/frames/run"), std::string::npos)
        << hack.Out();
    const fixtures::Rgb centre = CentreOf(folder_ / "frames/run/frame00002.png");
    EXPECT_TRUE(centre.b > 100 && centre.r < centre.b / 2 && centre.g < centre.b / 2)
        << "the floor is not the folder's picture: " << int(centre.r) << "," << int(centre.g) << "," << int(centre.b);
    EXPECT_EQ(fixtures::FileText(folder_ / "config/quorvain/registry.reg"), stored);

    // A settings tool's command line is the run's whole configuration: stored a random picture, and on the
    // command line no background at all, which is the default, a screen grab.
    const std::string storedFolder = "Windows Registry Editor Version 5.00\n\n"
                                     "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n\"BGType\"=dword:00000002\n"
                                     "\"BGPath\"=\"" + (folder_ / "pictures") + "\"\n";
    ASSERT_TRUE(fixtures::WriteText(folder_ / "config/quorvain/registry.reg", storedFolder));
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (folder_ / "config"), "TMPDIR=" + (folder_ / "tmp")};
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "--no-stored-settings" : "stored settings");
        std::vector<std::string> args = {"--offscreen", "--frames", "3", "--size", "96x72", "--out", "frames/whole",
                                         "--rabbits", "30", "--screen", kDesktopJpeg};
        if (whole) args.push_back("--no-stored-settings");
        Hack run;
        ASSERT_EQ(RunHack(run, args, folder_.path, env, folder_.path), 0) << run.Err();
        const fixtures::Rgb floor = CentreOf(folder_ / "frames/whole/frame00002.png");
        const bool blue = floor.b > 100 && floor.r < floor.b / 2 && floor.g < floor.b / 2;
        EXPECT_EQ(blue, !whole) << int(floor.r) << "," << int(floor.g) << "," << int(floor.b);
    }
    EXPECT_EQ(fixtures::FileText(folder_ / "config/quorvain/registry.reg"), storedFolder);

    // A run ended by SIGKILL has nothing of its own on disk to leave behind.
    Hack killed;
    killed.Start({"--offscreen", "--frames", "100000", "--size", "96x72", "--rabbits", "12", "--no-stored-settings",
                  "--screen", kDesktopJpeg},
                 env, folder_.path);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(killed.Alive()) << killed.Err();
    kill(killed.pid, SIGKILL);
    killed.Wait(10000ms);
    EXPECT_EQ(system(("rmdir '" + (folder_ / "tmp") + "'").c_str()), 0) << "a run left files in TMPDIR";
}

TEST_F(HackTest, AnOutputFolderThatCannotBeMadeIsRefusedAtOnce) {
    ASSERT_TRUE(fixtures::WriteText(folder_ / "file", "x"));
    Hack hack;
    EXPECT_EQ(RunHack(hack, {"--offscreen", "--frames", "2", "--out", folder_ / "file/frames"}, folder_.path), 1);
    EXPECT_NE(hack.Err().find("--out"), std::string::npos) << hack.Err();
    EXPECT_EQ(hack.Out().find("frames written"), std::string::npos);
}

}  // namespace
}  // namespace qv
