// The floor's picture: the screen grab (a stand-in picture, and the real root window of an X server), the
// wallpaper setting, the random picture of a folder, and set-up stage 1 with every fall-back.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Status) would otherwise rename parts of it.
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gl_context.h"
#include "module/driver.h"
#include "platform/gl.h"
#include "module/module_state.h"
#include "math/random.h"
#include "picture/background.h"
#include "picture/decode_posix.h"
#include "picture/picture_texture.h"
#include "picture/wallpaper_posix.h"
#include "picture_fixtures.h"
#include "private_x_server.h"
#include "settings/folder.h"
#include "settings/settings.h"
#include "contract/host_functions.h"

// The host's stand-in screen, as our Linux host exports it; null lets the grab go to the X server.
namespace {
const char* g_standInScreen = nullptr;
}
extern "C" __attribute__((visibility("default"))) const char* QuorvainStandInScreen() { return g_standInScreen; }
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainStandInScreen);

namespace qv {
namespace {

using namespace fixtures;

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    bool had = false;
    std::string old;
    ScopedEnv(const char* n, const char* value) : name(n) {
        if (const char* v = std::getenv(n)) {
            had = true;
            old = v;
        }
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Create(64, 64));
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(mkdir((folder / "bin").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder / "config").c_str(), 0700), 0);
        g_standInScreen = nullptr;
        g_backgroundTexture = 0;
    }
    void TearDown() override {
        if (g_backgroundTexture) glDeleteTextures(1, &g_backgroundTexture);
        g_backgroundTexture = 0;
        g_standInScreen = nullptr;
    }

    // The registry hive with (or without) a wallpaper value.
    void SetWallpaperValue(const char* value) {
        std::string hive = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
        if (value) hive += std::string("\"Wallpaper\"=\"") + value + "\"\n";
        ASSERT_EQ(mkdir((folder / "config/quorvain").c_str(), 0700) == 0 || errno == EEXIST, true);
        ASSERT_TRUE(WriteText(folder / "config/quorvain/registry.reg", hive));
    }

    // A stand-in for the desktop's settings tool on PATH; the script body runs under /bin/sh.
    void SetSettingsTool(const std::string& body) {
        const std::string path = folder / "bin/gsettings";
        ASSERT_TRUE(WriteText(path, "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }

    GlContext gl;
    ScratchFolder folder;
    ScopedEnv config{"XDG_CONFIG_HOME", (folder / "config").c_str()};
    ScopedEnv path{"PATH", (folder / "bin").c_str()};  // no settings tool unless a test puts one there
    ScopedEnv display{"DISPLAY", nullptr};             // no X server unless a test starts one
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", nullptr};  // no desktop named unless a test names one
    ScopedEnv places{"QUORVAIN_PICTURE_PLACES", ""};    // none of this machine's wallpapers unless a test names some
};

// ---- the grab's texture size ---------------------------------------------------------------------------------

TEST(GrabTextureSide, IsTheNextPowerOfTwoCappedByTheMaximum) {
    const struct {
        int32_t side, max, expected;
    } cases[] = {
        {1024, 2048, 1024}, {768, 2048, 1024}, {1280, 2048, 2048}, {1024, 2048, 1024}, {1280, 1024, 1024},
        {1600, 1024, 1024}, {1200, 1024, 1024}, {800, 2048, 1024},  {600, 2048, 1024},  {1, 2048, 1},
        {2, 2048, 2},       {3, 2048, 4},       {1025, 8192, 2048}, {INT32_MAX, 16384, 16384},
        {0, 2048, 0},       {-7, 2048, 0},      {640, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GrabTextureSide(c.side, c.max), c.expected) << c.side << " max " << c.max;
}

// ---- the screen grab -----------------------------------------------------------------------------------------

TEST_F(BackgroundTest, GrabOfAStandInScreenIsStretchedOverAPowerOfTwoTexture) {
    const struct {
        int w, h, texW, texH;
    } screens[] = {{1024, 768, 1024, 1024}, {1280, 1024, 2048, 1024}, {300, 200, 512, 256}};
    for (const auto& s : screens) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const std::string file = folder / "screen.bmp";
        ASSERT_TRUE(WriteFile(file, MakeBmp(QuadrantPicture(s.w, s.h), BmpKind::Rgb24)));
        g_standInScreen = file.c_str();
        ASSERT_TRUE(GrabScreen(&g_backgroundTexture));
        ASSERT_NE(g_backgroundTexture, 0u);
        const TextureImage t = ReadTexture(g_backgroundTexture);
        EXPECT_EQ(t.width, s.texW);
        EXPECT_EQ(t.height, s.texH);
        EXPECT_EQ(t.At(0, 0), kBlue);  // the screen's bottom-left corner
        EXPECT_EQ(t.At(t.width - 1, t.height - 1), kGreen);
        EXPECT_EQ(t.At(0, t.height - 1), kRed);
        EXPECT_EQ(t.AlphaAt(t.width / 2, t.height / 3), 255);
        GLint wrap = 0, minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(wrap, GL_REPEAT);
        EXPECT_EQ(minFilter, GL_LINEAR);
        glDeleteTextures(1, &g_backgroundTexture);
        g_backgroundTexture = 0;
    }
}

TEST_F(BackgroundTest, GrabFailsWithoutAScreen) {
    const std::string missing = folder / "missing.png";
    g_standInScreen = missing.c_str();
    EXPECT_FALSE(GrabScreen(&g_backgroundTexture));
    EXPECT_EQ(g_backgroundTexture, 0u);
    g_standInScreen = nullptr;  // and no DISPLAY either
    EXPECT_FALSE(GrabScreen(&g_backgroundTexture));
    ScopedEnv noServer("DISPLAY", ":4093");
    EXPECT_FALSE(GrabScreen(&g_backgroundTexture));
    EXPECT_EQ(g_backgroundTexture, 0u);
}

TEST_F(BackgroundTest, GrabPhotographsTheRootWindowOfTheDisplay) {
    PrivateXServer server;
    std::string why;
    if (!server.Start(640, 480, &why)) GTEST_SKIP() << why;
    Display* d = XOpenDisplay(server.name.c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    const struct {
        unsigned long pixel;
        int x, y;
    } quarters[] = {{0xFF0000, 0, 0}, {0x00FF00, 320, 0}, {0x0000FF, 0, 240}, {0xFFFFFF, 320, 240}};
    for (const auto& q : quarters) {
        XSetForeground(d, gc, q.pixel);
        XFillRectangle(d, root, gc, q.x, q.y, 320, 240);
    }
    XFreeGC(d, gc);
    XSync(d, False);
    ScopedEnv onServer("DISPLAY", server.name.c_str());
    ASSERT_TRUE(GrabScreen(&g_backgroundTexture));
    XCloseDisplay(d);
    const TextureImage t = ReadTexture(g_backgroundTexture);
    EXPECT_EQ(t.width, 1024);
    EXPECT_EQ(t.height, 512);
    EXPECT_EQ(t.At(0, 0), kBlue);
    EXPECT_EQ(t.At(1023, 0), kWhite);
    EXPECT_EQ(t.At(0, 511), kRed);
    EXPECT_EQ(t.At(1023, 511), kGreen);
    EXPECT_EQ(t.At(200, 100), kBlue);
    EXPECT_EQ(t.At(800, 400), kGreen);
}

// ---- the wallpaper setting -----------------------------------------------------------------------------------

TEST_F(BackgroundTest, WallpaperPathComesFromTheHive) {
    char buffer[kPathCapacity];
    SetWallpaperValue("/home/me/Pictures/lake view.bmp");
    ASSERT_TRUE(ReadWallpaperPath(buffer));
    EXPECT_STREQ(buffer, "/home/me/Pictures/lake view.bmp");
    SetWallpaperValue("");  // no wallpaper chosen: still a value
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(ReadWallpaperPath(buffer));
    EXPECT_STREQ(buffer, "");
    // 259 bytes are offered, the stored text's terminator among them, as the registry stores texts.
    SetWallpaperValue(std::string(258, 'w').c_str());
    ASSERT_TRUE(ReadWallpaperPath(buffer));
    EXPECT_EQ(std::strlen(buffer), 258u);
    SetWallpaperValue(std::string(259, 'w').c_str());  // does not fit: no value we can use
    EXPECT_FALSE(ReadWallpaperPath(buffer));
    SetWallpaperValue(nullptr);
    EXPECT_FALSE(ReadWallpaperPath(buffer));
}

TEST_F(BackgroundTest, WithoutAHiveValueTheDesktopSettingIsAskedForAPictureFile) {
    SetWallpaperValue(nullptr);
    const std::string picture = folder / "my wall\xc3\xa9.jpg";
    ASSERT_TRUE(WriteFile(picture, MakeJpeg(QuadrantPicture(16, 16), false)));
    ASSERT_TRUE(WriteFile(folder / "wall.tiff", {1, 2, 3}));
    const std::string uri = "file://" + folder.path + "/my%20wall%C3%A9.jpg";
    const struct {
        std::string body;
        bool found;
    } cases[] = {
        {"printf \"'%s'\\n\" '" + uri + "'", true},
        {"printf \"'file://" + folder.path + "/missing.jpg'\\n\"", false},   // no such file
        {"printf \"'file://" + folder.path + "/wall.tiff'\\n\"", false},     // not a picture we show
        {"printf \"'file://" + folder.path + "'\\n\"", false},               // a folder
        {"printf \"'%s'\\n\" '" + uri + "'; exit 1", false},                 // the tool failed
        {"printf \"@ms nothing\\n\"", false},
        {"exec /bin/sleep 30", false},                                       // hangs: given up on
        {"exec /bin/cat /dev/zero", false},                                  // says far too much
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        SetSettingsTool(c.body);
        char buffer[kPathCapacity] = {};
        EXPECT_EQ(ReadWallpaperPath(buffer), c.found);
        if (c.found) EXPECT_EQ(std::string(buffer), picture);
    }
    unlink((folder / "bin/gsettings").c_str());
    char buffer[kPathCapacity];
    EXPECT_FALSE(ReadWallpaperPath(buffer));  // no tool at all
}

TEST_F(BackgroundTest, EachDesktopsOwnSettingIsFoundWithoutASessionBus) {
    SetWallpaperValue(nullptr);
    for (const char* name : {"light.jpg", "dark.webp", "mate.png", "cinnamon.jpeg", "xfce.png", "plasma.jpg"}) {
        ASSERT_TRUE(WriteFile(folder / name, {1, 2, 3}));
    }
    // The tool answers only for the schemas a desktop keeps, and only when it is kept off the session bus.
    ASSERT_EQ(mkdir((folder / "folder.png").c_str(), 0700), 0);
    SetSettingsTool("[ \"$DBUS_SESSION_BUS_ADDRESS\" = disabled: ] || exit 1\n"
                    "case \"$2 $3\" in\n"
                    "  'org.gnome.desktop.interface color-scheme') echo \"'$COLOR_SCHEME'\" ;;\n"
                    "  'org.gnome.desktop.background picture-uri') [ -n \"$GNOME\" ] && echo \"'file://$DIR/light.jpg'\" ;;\n"
                    "  'org.gnome.desktop.background picture-uri-dark') [ -n \"$GNOME\" ] && echo \"'file://$DIR/dark.webp'\" ;;\n"
                    "  'org.mate.background picture-filename') echo \"'$DIR/${MATE_PICTURE:-mate.png}'\" ;;\n"
                    "  'org.cinnamon.desktop.background picture-uri') echo \"'file://$DIR/cinnamon.jpeg'\" ;;\n"
                    "  *) exit 1 ;;\n"
                    "esac");
    ScopedEnv dir("DIR", folder.path.c_str());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus");
    ASSERT_EQ(mkdir((folder / "config/xfce4").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "config/xfce4/xfconf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "config/xfce4/xfconf/xfce-perchannel-xml").c_str(), 0700), 0);
    ASSERT_TRUE(WriteText(folder / "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml",
                          "<channel name=\"xfce4-desktop\"><property name=\"backdrop\" type=\"empty\">"
                          "<property name=\"screen0\" type=\"empty\"><property name=\"monitor0\" type=\"empty\">"
                          "<property name=\"workspace0\" type=\"empty\"><property name=\"last-image\" "
                          "type=\"string\" value=\"" + folder.path + "/xfce.png\"/></property></property>"
                          "</property></property></channel>\n"));
    ASSERT_TRUE(WriteText(folder / "config/plasma-org.kde.plasma.desktop-appletsrc",
                          "[Containments][1]\nlastScreen=0\n\n[Containments][1][Wallpaper][org.kde.image][General]\n"
                          "Image=file://" + folder.path + "/plasma.jpg\n"));
    const struct {
        const char* desktop;
        const char* gnome;
        const char* scheme;
        const char* picture;
        const char* matePicture = nullptr;  // what MATE's setting names, when not mate.png
    } cases[] = {
        {"GNOME", "yes", "default", "light.jpg"},      {"ubuntu:GNOME", "yes", "prefer-dark", "dark.webp"},
        {"MATE", "yes", "default", "mate.png"},        {"X-Cinnamon", "yes", "default", "cinnamon.jpeg"},
        {"XFCE", "yes", "default", "xfce.png"},        {"KDE", "yes", "default", "plasma.jpg"},
        {nullptr, "yes", "prefer-light", "light.jpg"}, {"Unknown", "", "default", "mate.png"},
        // A setting naming anything but a picture file hands over to the next desktop's.
        {"MATE", "", "default", "cinnamon.jpeg", "folder.png"}, {"MATE", "", "default", "cinnamon.jpeg", "gone.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop ? c.desktop : "(none)");
        ScopedEnv current("XDG_CURRENT_DESKTOP", c.desktop);
        ScopedEnv gnome("GNOME", c.gnome[0] ? c.gnome : nullptr);
        ScopedEnv scheme("COLOR_SCHEME", c.scheme);
        ScopedEnv mate("MATE_PICTURE", c.matePicture);
        char buffer[kPathCapacity] = {};
        ASSERT_TRUE(ReadWallpaperPath(buffer));
        EXPECT_EQ(std::string(buffer), folder / c.picture);
    }
}

TEST(DesktopOrder, TheNamedDesktopsComeFirstThenTheRest) {
    const struct {
        const char* current;
        Desktop first, second;
    } cases[] = {
        {nullptr, Desktop::kGnome, Desktop::kMate},        {"KDE", Desktop::kPlasma, Desktop::kGnome},
        {"ubuntu:GNOME", Desktop::kGnome, Desktop::kMate}, {"xfce", Desktop::kXfce, Desktop::kGnome},
        {"X-Cinnamon:MATE", Desktop::kCinnamon, Desktop::kMate}, {"::KDE:KDE:", Desktop::kPlasma, Desktop::kGnome},
    };
    for (const auto& c : cases) {
        Desktop order[kDesktopCount];
        DesktopOrder(c.current, order);
        EXPECT_EQ(order[0], c.first) << (c.current ? c.current : "(none)");
        EXPECT_EQ(order[1], c.second) << (c.current ? c.current : "(none)");
        std::set<Desktop> all(order, order + kDesktopCount);
        EXPECT_EQ(all.size(), static_cast<size_t>(kDesktopCount));
    }
}

TEST(XfceWallpaper, TheMonitorsOwnPictureForTheWorkspaceShownThenAnyOfIt) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
        "  <property name=\"backdrop\" type=\"empty\">\n    <property name=\"screen0\" type=\"empty\">\n"
        "      <property name=\"monitorHDMI-1\" type=\"empty\">\n"
        "        <property name=\"workspace0\" type=\"empty\">\n"
        "          <property name=\"color-style\" type=\"int\" value=\"0\"/>\n"
        "          <property name=\"last-image\" type=\"string\" value=\"/p/hdmi0.jpg\"/>\n"
        "        </property>\n        <property name=\"workspace1\" type=\"empty\">\n"
        "          <property name=\"last-image\" type=\"string\" value=\"/p/hdmi&amp;1.jpg\"/>\n"
        "        </property>\n      </property>\n"
        "      <property name=\"monitorDP-2\" type=\"empty\">\n        <property name=\"workspace0\" type=\"empty\">\n"
        "          <property name=\"last-image\" type=\"string\" value=\"file:///p/d%20p.png\"/>\n"
        "        </property>\n      </property>\n    </property>\n  </property>\n</channel>\n";
    const struct {
        std::vector<std::string> names;
        int workspace;
        const char* expected;  // null: none
    } cases[] = {
        {{"monitorHDMI-1", "monitor0"}, 0, "/p/hdmi0.jpg"}, {{"monitorHDMI-1"}, 1, "/p/hdmi&1.jpg"},
        {{"monitorHDMI-1"}, 5, "/p/hdmi0.jpg"},              {{"monitorDP-2", "monitor1"}, 1, "/p/d p.png"},
        {{"monitorVGA-9"}, 1, "/p/hdmi&1.jpg"},
    };
    for (const auto& c : cases) {
        MonitorPlace place;
        place.xfceNames = c.names;
        place.workspace = c.workspace;
        std::string path;
        EXPECT_TRUE(XfceWallpaper(xml, place, &path)) << c.names[0];
        EXPECT_EQ(path, c.expected) << c.names[0] << " workspace " << c.workspace;
    }
    // Damaged or hostile channel files give nothing, or what they plainly say, and never more.
    std::string path;
    MonitorPlace place;
    place.xfceNames = {"monitor0"};
    for (const std::string bad : {std::string(""), std::string("<property name=\"last-image\" type=\"string\" value=\"/x.jpg\"/>"),
                                  std::string(200000, '<') + "property name=\"a\">",
                                  std::string("<property name=\"backdrop\"><property name=\"screen0\"><property name=\"m\">"
                                              "<property name=\"last-image\" type=\"string\" value=\"rel/x.jpg\"/>")}) {
        EXPECT_FALSE(XfceWallpaper(bad, place, &path)) << bad.substr(0, 80);
    }
    // Cut short, it still says what it said before the cut.
    EXPECT_TRUE(XfceWallpaper(xml.substr(0, xml.find("workspace1")) + std::string(100000, '<'), place, &path));
    EXPECT_EQ(path, "/p/hdmi0.jpg");
}

TEST(PlasmaWallpaper, TheScreensContainmentThenAnyAndAPackagesNearestPicture) {
    ScratchFolder folder;
    ASSERT_EQ(mkdir((folder / "Next").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "Next/contents").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "Next/contents/images").c_str(), 0700), 0);
    for (const char* name : {"1280x800.png", "1920x1080.png", "5120x2880.png", "notes.txt"}) {
        ASSERT_TRUE(WriteFile(folder / ("Next/contents/images/" + std::string(name)), {1}));
    }
    const std::string rc = "[ActionPlugins][0]\nRightButton;NoModifier=org.kde.contextmenu\n\n"
                           "[Containments][1]\nactivityId=abc\nlastScreen=1\nplugin=org.kde.plasma.folder\n\n"
                           "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file:///p/second.jpg\n\n"
                           "[Containments][7]\nlastScreen=0\r\n\n"
                           "[Containments][7][Wallpaper][org.kde.image][General]\nImage=" + folder.path + "/Next/\n";
    std::string path;
    ASSERT_TRUE(PlasmaWallpaper(rc, 1, 1920, 1080, &path));
    EXPECT_EQ(path, "/p/second.jpg");
    ASSERT_TRUE(PlasmaWallpaper(rc, 0, 1920, 1200, &path));
    EXPECT_EQ(path, folder / "Next/contents/images/1920x1080.png");
    ASSERT_TRUE(PlasmaWallpaper(rc, 0, 1024, 768, &path));
    EXPECT_EQ(path, folder / "Next/contents/images/1280x800.png");
    ASSERT_TRUE(PlasmaWallpaper(rc, 4, 1920, 1080, &path));  // no containment of its own: the first with a picture
    EXPECT_EQ(path, "/p/second.jpg");
    EXPECT_FALSE(PlasmaWallpaper("[Containments][1]\nlastScreen=0\n", 0, 1920, 1080, &path));
    EXPECT_FALSE(PlasmaWallpaper("[Containments][1][Wallpaper][org.kde.image][General]\nImage=relative.jpg\n", 0,
                                 1920, 1080, &path));
    EXPECT_FALSE(PlasmaWallpaper(std::string(100000, '[') + "\n=" + std::string(1000, ']'), 0, 1920, 1080, &path));
}

TEST(DesktopPictureUri, OnlyLocalFileUrisThatFitAreTaken) {
    const struct {
        const char* output;
        const char* path;  // null: refused
    } cases[] = {
        {"'file:///usr/share/backgrounds/a.jpg'\n", "/usr/share/backgrounds/a.jpg"},
        {"'file:///a%20b%2Fc.jpg'", "/a b/c.jpg"},
        {"'file:///it\\'s.jpg'\n", "/it's.jpg"},
        {"'file:///x%zz.jpg'", nullptr},
        {"'file:///nul%00.jpg'", nullptr},
        {"'file://server/share/a.jpg'", nullptr},
        {"'http://example.invalid/a.jpg'", nullptr},
        {"''", nullptr},
        {"'", nullptr},
        {"", nullptr},
        {"file:///unquoted.jpg", nullptr},
        {"'file:///a.jpg' 'b'", nullptr},
        {"'file:///trailing\\'", nullptr},
        {"'/usr/share/backgrounds/mate/nature/Aqua.jpg'\n", "/usr/share/backgrounds/mate/nature/Aqua.jpg"},
        {"'relative/a.jpg'", nullptr},
    };
    for (const auto& c : cases) {
        char path[kPathCapacity] = {};
        EXPECT_EQ(ParseDesktopPictureUri(c.output, path), c.path != nullptr) << c.output;
        if (c.path) EXPECT_STREQ(path, c.path);
    }
    char path[kPathCapacity];
    const std::string fits = "'file:///" + std::string(258, 'a') + "'";
    EXPECT_TRUE(ParseDesktopPictureUri(fits.c_str(), path));
    const std::string tooLong = "'file:///" + std::string(259, 'a') + "'";
    EXPECT_FALSE(ParseDesktopPictureUri(tooLong.c_str(), path));
}

// ---- random pictures of a folder -----------------------------------------------------------------------------

// A seed whose first draw modulo n is d.
uint32_t SeedForDraw(int d, int n) {
    for (uint32_t seed = 1;; ++seed) {
        SeedRandom(seed);
        if (Random() % n == d) return seed;
    }
}

TEST_F(BackgroundTest, RandomPickTakesEachPictureOfTheFolderByItsDraw) {
    const std::string pictures = folder / "pictures";
    ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
    for (const char* name : {"A.JPG", "b.Jpg", "c.jpg", "D.BMP", "e.bmp", "f.png", "g.jpeg", "h.txt", "i.jpg.txt"})
        ASSERT_TRUE(WriteText(pictures + "/" + name, "x"));
    const std::string dir = pictures + "/";
    // JPEG, GIF and BMP first, as on Windows; then the kinds only Linux decodes, .jpeg, .png and .webp.
    std::set<std::string> drawn;
    for (int d = 0; d < 7; ++d) {
        char expected[kPathCapacity] = {};
        ASSERT_TRUE(d < 3   ? FindNthMatch(dir.c_str(), "*.jpg", d, expected)
                    : d < 5 ? FindNthMatch(dir.c_str(), "*.bmp", d - 3, expected)
                    : d < 6 ? FindNthMatch(dir.c_str(), "*.jpeg", 0, expected)
                            : FindNthMatch(dir.c_str(), "*.png", 0, expected));
        SeedRandom(SeedForDraw(d, 7));
        char name[kPathCapacity] = {};
        ASSERT_TRUE(PickRandomPicture(dir.c_str(), name)) << d;
        EXPECT_STREQ(name, expected) << d;
        drawn.insert(name);
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"A.JPG", "b.Jpg", "c.jpg", "D.BMP", "e.bmp", "g.jpeg", "f.png"}));
}

TEST_F(BackgroundTest, RandomPickFindsNothingInAFolderWithoutPictures) {
    ASSERT_TRUE(WriteText(folder / "notes.txt", "x"));
    char name[kPathCapacity];
    EXPECT_FALSE(PickRandomPicture((folder.path + "/").c_str(), name));
    EXPECT_FALSE(PickRandomPicture((folder.path + "/missing/").c_str(), name));
    EXPECT_FALSE(PickRandomPicture(nullptr, name));
}

// A folder with no pictures of its own lends one from its subfolders, only real ones and not too deep; one with
// pictures of its own draws from those alone, with the same single draw as before.
TEST_F(BackgroundTest, RandomPickLooksIntoSubfoldersOnlyWhenTheFolderHasNoPictures) {
    const std::string outside = folder / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_TRUE(WriteText(outside + "/elsewhere.jpg", "x"));
    const struct {
        const char* name;
        std::vector<std::string> folders;   // made in this order, relative to the case's folder
        std::vector<std::string> files;     // pictures, relative to the case's folder
        std::vector<std::string> links;     // pairs: link name, target (relative targets as given)
        std::set<std::string> drawn;        // what the draws give, relative to the case's folder
    } cases[] = {
        {"own", {"sub"}, {"a.jpg", "b.png", "sub/c.jpg"}, {}, {"a.jpg", "b.png"}},
        {"subfolders", {"cosmos", "cosmos/night", "plain", "x.txt.d"},
         {"cosmos/one.jpg", "cosmos/night/two.png", "plain/three.bmp", "readme.txt"}, {},
         {"cosmos/one.jpg", "cosmos/night/two.png", "plain/three.bmp"}},
        {"too deep", {"a", "a/b", "a/b/c", "a/b/c/d"}, {"a/b/c/d/deep.jpg"}, {}, {}},
        {"deepest allowed", {"a", "a/b", "a/b/c"}, {"a/b/c/deep.jpg"}, {}, {"a/b/c/deep.jpg"}},
        {"links", {"sub"}, {}, {"sub/loop", "..", "up", ".", "away", outside}, {}},
        {"empty", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = folder / (std::string("case ") + c.name);
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        for (const std::string& f : c.folders) ASSERT_EQ(mkdir((root + "/" + f).c_str(), 0700), 0);
        for (const std::string& f : c.files) ASSERT_TRUE(WriteText(root + "/" + f, "x"));
        for (size_t k = 0; k + 1 < c.links.size(); k += 2)
            ASSERT_EQ(symlink(c.links[k + 1].c_str(), (root + "/" + c.links[k]).c_str()), 0);
        const std::string dir = root + "/";
        const int n = static_cast<int>(c.drawn.size());
        char name[kPathCapacity] = {};
        if (n == 0) {
            EXPECT_FALSE(PickRandomPicture(dir.c_str(), name));
            uint32_t slot = 0;
            EXPECT_FALSE(LoadBackgroundPicture(dir.c_str(), &slot));
            continue;
        }
        std::set<std::string> drawn;
        for (int d = 0; d < n; ++d) {
            SeedRandom(SeedForDraw(d, n));
            Random();
            const uint32_t afterOneDraw = RandomState();
            SeedRandom(SeedForDraw(d, n));
            ASSERT_TRUE(PickRandomPicture(dir.c_str(), name)) << d;
            EXPECT_EQ(RandomState(), afterOneDraw) << "one draw per pick";
            drawn.insert(name);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

// The folder check of the settings keeps a folder whose pictures are all in subfolders, as the pick finds them.
TEST_F(BackgroundTest, AFolderWithPicturesOnlyInSubfoldersMakesAFloor) {
    const std::string pictures = folder / "backgrounds";
    ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((pictures + "/theme").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(pictures + "/theme/sea.bmp", MakeBmp(SolidPicture(32, 32, kBlue), BmpKind::Rgb24)));
    uint32_t slot = 0;
    ASSERT_TRUE(LoadBackgroundPicture(pictures.c_str(), &slot));
    EXPECT_EQ(ReadTexture(slot).At(100, 100), kBlue);
    glDeleteTextures(1, &slot);
    EXPECT_GE(CountPicturesBelow((pictures + "/").c_str()), 1);
}

// ---- loading a background picture ----------------------------------------------------------------------------

TEST_F(BackgroundTest, APictureFileBecomesA512By512TextureReplacingTheOldOne) {
    const std::string file = folder / "wall.bmp";
    ASSERT_TRUE(WriteFile(file, MakeBmp(QuadrantPicture(300, 200), BmpKind::Rgb24)));
    GLuint old = 0;
    glGenTextures(1, &old);
    glBindTexture(GL_TEXTURE_2D, old);
    uint32_t slot = old;
    ASSERT_TRUE(LoadBackgroundPicture(file.c_str(), &slot));
    EXPECT_FALSE(glIsTexture(old) && slot != old) << "the old texture was not deleted";
    const TextureImage t = ReadTexture(slot);
    EXPECT_EQ(t.width, 512);
    EXPECT_EQ(t.height, 512);
    EXPECT_EQ(t.At(0, 0), kBlue);
    EXPECT_EQ(t.At(511, 0), kWhite);
    EXPECT_EQ(t.At(0, 511), kRed);
    EXPECT_EQ(t.At(511, 511), kGreen);
    EXPECT_EQ(t.AlphaAt(256, 256), 255);
    glDeleteTextures(1, &slot);
}

TEST_F(BackgroundTest, AFolderGivesOneOfItsPictures) {
    const std::string pictures = folder / "holiday pictures";
    ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(pictures + "/beach.GIF", MakeGif(SolidPicture(40, 30, kGreen))));
    ASSERT_TRUE(WriteText(pictures + "/notes.txt", "not a picture"));
    for (const std::string& path : {pictures, pictures + "/"}) {
        uint32_t slot = 0;
        ASSERT_TRUE(LoadBackgroundPicture(path.c_str(), &slot)) << path;
        const TextureImage t = ReadTexture(slot);
        EXPECT_EQ(t.width, 512);
        EXPECT_EQ(t.At(100, 100), kGreen);
        glDeleteTextures(1, &slot);
    }
}

TEST_F(BackgroundTest, NothingLoadableLeavesTheSlotEmpty) {
    const std::string empty = folder / "empty";
    const std::string onlyFolder = folder / "only-a-folder";
    const std::string corrupt = folder / "corrupt";
    for (const std::string& dir : {empty, onlyFolder, corrupt}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((onlyFolder + "/holiday.jpg").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(corrupt + "/photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'}));
    const std::string tooLong(300, 'z');
    const std::string folder259 = folder.path + "/" + std::string(257 - folder.path.size(), 'f');
    ASSERT_EQ(folder259.size(), 258u);
    ASSERT_EQ(mkdir(folder259.c_str(), 0700), 0);  // 258 characters and the separator: no room for a name
    ASSERT_TRUE(WriteFile(folder259 + "/a.bmp", MakeBmp(QuadrantPicture(4, 4), BmpKind::Rgb24)));
    for (const std::string& path : {empty, onlyFolder, corrupt, folder / "missing", tooLong, folder259}) {
        GLuint old = 0;
        glGenTextures(1, &old);
        glBindTexture(GL_TEXTURE_2D, old);
        uint32_t slot = old;
        EXPECT_FALSE(LoadBackgroundPicture(path.c_str(), &slot)) << path;
        EXPECT_EQ(slot, 0u);
        EXPECT_FALSE(glIsTexture(old));
    }
    uint32_t slot = 0;
    EXPECT_FALSE(LoadBackgroundPicture(nullptr, &slot));
}

TEST_F(BackgroundTest, AFolderTheUserCannotReadYieldsNothing) {
    const std::string locked = folder / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(locked + "/a.bmp", MakeBmp(QuadrantPicture(4, 4), BmpKind::Rgb24)));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    // Root reads every folder: the look is made by a child process that has given up root for an ordinary user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        char name[kPathCapacity];
        uint32_t slot = 0;
        const bool nothing = !PickRandomPicture((locked + "/").c_str(), name) &&
                             !LoadBackgroundPicture(locked.c_str(), &slot) && slot == 0;
        _exit(nothing ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2 ? "could not give up root" : "a picture was found");
    chmod(locked.c_str(), 0700);
}

// ---- set-up stage 1 and the end of the run -------------------------------------------------------------------

enum class Source { Nothing, Grab, Wallpaper, Folder };

TEST_F(BackgroundTest, StageOneFallsBackThroughEverySource) {
    // Each source has its own colour: the grab red (1024 x 1024), the wallpaper green, the folder blue (512 x 512).
    const std::string screen = folder / "screen.bmp";
    const std::string wallpaper = folder / "wallpaper.bmp";
    const std::string pictures = folder / "pictures/";
    const std::string empty = folder / "empty/";
    ASSERT_TRUE(WriteFile(screen, MakeBmp(SolidPicture(1024, 768, kRed), BmpKind::Rgb24)));
    ASSERT_TRUE(WriteFile(wallpaper, MakeBmp(SolidPicture(32, 32, kGreen), BmpKind::Rgb24)));
    ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(pictures + "p.bmp", MakeBmp(SolidPicture(32, 32, kBlue), BmpKind::Rgb24)));
    const struct {
        int32_t type;      // BGType at the start
        bool grabWorks;    // a stand-in screen is there
        bool wallpaper;    // the hive has a wallpaper value naming the green picture
        bool folderHasPictures;
        Source shown;      // what the floor shows afterwards
        int32_t typeAfter;
    } cases[] = {
        {0, true, true, true, Source::Grab, 0},
        {0, false, true, true, Source::Wallpaper, 1},
        {0, false, false, true, Source::Folder, 2},
        {0, false, false, false, Source::Nothing, 2},
        {1, true, true, true, Source::Wallpaper, 1},
        {1, true, false, true, Source::Folder, 2},
        {1, true, false, false, Source::Nothing, 2},
        {2, true, true, true, Source::Folder, 2},
        {2, true, true, false, Source::Wallpaper, 2},
        {2, true, false, false, Source::Nothing, 2},
        {3, true, true, true, Source::Nothing, 3},
        {-1, true, true, true, Source::Nothing, -1},
        {1000, true, true, true, Source::Nothing, 1000},
        {INT32_MIN, true, true, true, Source::Nothing, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "BGType " << c.type << (c.grabWorks ? " grab" : " no-grab")
                                          << (c.wallpaper ? " wallpaper" : " no-wallpaper")
                                          << (c.folderHasPictures ? " pictures" : " empty-folder"));
        g_standInScreen = c.grabWorks ? screen.c_str() : nullptr;
        SetWallpaperValue(c.wallpaper ? wallpaper.c_str() : nullptr);
        g_settings.BGType = c.type;
        std::snprintf(g_settings.BGPath, sizeof g_settings.BGPath, "%s", (c.folderHasPictures ? pictures : empty).c_str());
        g_backgroundTexture = 0;
        g_setupStage = 1;
        EXPECT_FALSE(RunSetupStage());
        EXPECT_EQ(g_setupStage, 2);
        EXPECT_EQ(g_settings.BGType, c.typeAfter);
        if (c.shown == Source::Nothing) {
            EXPECT_EQ(g_backgroundTexture, 0u);
            continue;
        }
        ASSERT_NE(g_backgroundTexture, 0u);
        const TextureImage t = ReadTexture(g_backgroundTexture);
        const Rgb colour = c.shown == Source::Grab ? kRed : c.shown == Source::Wallpaper ? kGreen : kBlue;
        EXPECT_EQ(t.At(t.width / 2, t.height / 2), colour);
        EXPECT_EQ(t.width, c.shown == Source::Grab ? 1024 : 512);
        glDeleteTextures(1, &g_backgroundTexture);
        g_backgroundTexture = 0;
    }
    g_setupStage = 0;
    g_settings = Settings();
}

// When every source the settings name has failed, the floor comes from the places of last resort in their order;
// where a source worked they are never asked.
TEST_F(BackgroundTest, StageOneEndsAtThePlacesOfLastResortRatherThanAFlatFloor) {
    const std::string distribution = folder / "backgrounds";
    const std::string second = folder / "wallpapers";
    for (const std::string& f : {distribution, distribution + "/cosmos", second})
        ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(distribution + "/cosmos/night.bmp", MakeBmp(SolidPicture(32, 32, kGreen), BmpKind::Rgb24)));
    ASSERT_TRUE(WriteFile(second + "/day.bmp", MakeBmp(SolidPicture(32, 32, kBlue), BmpKind::Rgb24)));
    const std::string screen = folder / "screen.bmp";
    ASSERT_TRUE(WriteFile(screen, MakeBmp(SolidPicture(64, 64, kRed), BmpKind::Rgb24)));
    const struct {
        std::string places;
        int32_t type;
        bool grabWorks;
        Rgb shown;
    } cases[] = {
        {distribution + ":" + second, 0, false, kGreen},
        {distribution + ":" + second, 1, true, kGreen},
        {distribution + ":" + second, 2, true, kGreen},
        {distribution + ":" + second, 7, true, kGreen},
        {folder / "missing" + ":" + second, 1, true, kBlue},
        {":" + second + ":", 1, true, kBlue},
        {distribution + ":" + second, 0, true, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.places << " BGType " << c.type);
        ScopedEnv places("QUORVAIN_PICTURE_PLACES", c.places.c_str());
        g_standInScreen = c.grabWorks ? screen.c_str() : nullptr;
        SetWallpaperValue(nullptr);
        g_settings.BGType = c.type;
        std::snprintf(g_settings.BGPath, sizeof g_settings.BGPath, "%s", (folder / "config/").c_str());
        g_backgroundTexture = 0;
        g_setupStage = 1;
        SeedRandom(77);
        EXPECT_FALSE(RunSetupStage());
        EXPECT_EQ(RandomState(), 77u) << "the places of last resort left a draw taken";
        ASSERT_NE(g_backgroundTexture, 0u);
        const TextureImage t = ReadTexture(g_backgroundTexture);
        EXPECT_EQ(t.At(t.width / 2, t.height / 2), c.shown);
        glDeleteTextures(1, &g_backgroundTexture);
        g_backgroundTexture = 0;
    }
    g_setupStage = 0;
    g_settings = Settings();
}

TEST_F(BackgroundTest, EndOfRunDeletesTheFloorTexture) {
    const std::string file = folder / "wall.bmp";
    ASSERT_TRUE(WriteFile(file, MakeBmp(SolidPicture(8, 8, kGreen), BmpKind::Rgb24)));
    ASSERT_TRUE(LoadBackgroundPicture(file.c_str(), &g_backgroundTexture));
    const uint32_t name = g_backgroundTexture;
    ASSERT_TRUE(glIsTexture(name));
    EndRun();
    EXPECT_EQ(g_backgroundTexture, 0u);
    EXPECT_FALSE(glIsTexture(name));
    EndRun();  // a second time changes nothing
    EXPECT_EQ(g_backgroundTexture, 0u);
}

}  // namespace
}  // namespace qv
