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

// The host's stand-in screen, as our Linux host exports it; null lets the grab go to the X server. A host that
// speaks for the screen (as the Wayland saver does) when g_hostOutput is set, naming that output.
namespace {
// The pointer is borrowed: tests aim it at the characters of a local string, which has to outlive
// the grab that reads it. BackgroundTest sets it back to null before and after each of its tests,
// so no test inherits a pointer to a string that is gone.
const char* g_standInScreen = nullptr;
// Three states matter: null is a host that does not speak for the screen, an empty text is a host
// that does but can name no output, and any other text is the output's name. The fixture does not
// reset this one, so a test that sets it has to clear it itself.
const char* g_hostOutput = nullptr;
}
// C linkage keeps the plain, unmangled name and default visibility keeps it exported even when the
// build hides symbols, so that it can be found by that name from outside this program file.
extern "C" __attribute__((visibility("default"))) const char* QuorvainStandInScreen() { return g_standInScreen; }
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainStandInScreen);
// Without a host output the answer is 0 and neither size is written, so a caller may use width and
// height only after a 1.
extern "C" __attribute__((visibility("default"))) int QuorvainScreenSize(int32_t* width, int32_t* height) {
    if (!g_hostOutput) return 0;
    *width = 640;
    *height = 480;
    return 1;
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainScreenSize);
// An empty name is turned into null here, while QuorvainScreenSize still answers 1 for it. That
// pair of answers is how the tests act out a host that covers a screen but cannot say which.
extern "C" __attribute__((visibility("default"))) const char* QuorvainOutputName() {
    return g_hostOutput && *g_hostOutput ? g_hostOutput : nullptr;
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainOutputName);

namespace qv {
namespace {

using namespace fixtures;

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    // Tells a variable that was unset from one that was set to an empty text, which old alone
    // could not do. The two are put back differently.
    bool had = false;
    std::string old;
    // The old value is copied before the variable is changed, because the pointer from getenv may
    // no longer be good after setenv or unsetenv. A null value removes the variable for the scope,
    // while "" sets it to an empty text.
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
    // Objects for the same variable may be nested: they are destroyed in reverse order, so the
    // inner one brings back the outer one's value and the outer one then brings back the value
    // from before the test.
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Writes each file under the folder, making its folders; "@" in a text stands for the folder's path.
void WriteTree(const ScratchFolder& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    // A failed assertion in here returns from this helper alone. The failure is recorded, but the
    // calling test carries on.
    for (const auto& [path, text] : files) {
        // Makes the parents from the outside in, one for each slash: for "config/sway/config"
        // first "config", then "config/sway". The result of mkdir is not looked at because a
        // folder is often there already from an earlier file. A folder that could not be made
        // shows up below, when the file cannot be written.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            mkdir((folder / path.substr(0, slash)).c_str(), 0700);
        }
        std::string written = text;
        // After a replacement the search goes on behind the inserted path rather than inside it.
        // Otherwise a folder path that itself holds an "@" would be expanded again and again
        // without end.
        for (size_t at = 0; (at = written.find('@', at)) != std::string::npos; at += folder.path.size()) {
            written.replace(at, 1, folder.path);
        }
        ASSERT_TRUE(WriteText(folder / path, written)) << path;
    }
}

// Gives each test a GL context, a scratch folder and an environment cut off from the machine it
// runs on, so that by default no source of pictures answers. The members are built before SetUp
// runs and destroyed after TearDown. The environment therefore already names "bin" and "config"
// before they exist, and the context is still there when TearDown deletes a texture.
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
        // Catches the texture of a test that stopped early or left its last grab in the global
        // slot. Textures that a test loads into a slot of its own are deleted by that test.
        if (g_backgroundTexture) glDeleteTextures(1, &g_backgroundTexture);
        g_backgroundTexture = 0;
        g_standInScreen = nullptr;
    }

    // The registry hive with (or without) a wallpaper value.
    void SetWallpaperValue(const char* value) {
        // With a null value the key is written without the entry, which is different from an entry
        // with an empty text. The value goes in as it stands, with no escaping of quotes or
        // backslashes. Each call replaces the whole hive, so one test can go through several
        // settings.
        std::string hive = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
        if (value) hive += std::string("\"Wallpaper\"=\"") + value + "\"\n";
        // Tests call this more than once, so finding the folder already made counts as success.
        ASSERT_EQ(mkdir((folder / "config/quorvain").c_str(), 0700) == 0 || errno == EEXIST, true);
        ASSERT_TRUE(WriteText(folder / "config/quorvain/registry.reg", hive));
    }

    // A stand-in for the desktop's settings tool on PATH; the script body runs under /bin/sh.
    void SetSettingsTool(const std::string& body) {
        // Replaces the script of an earlier call. PATH holds nothing but this "bin" folder, so a
        // body can use what the shell has built in, such as echo and printf, and has to give other
        // programs by full path, as in /bin/sleep.
        const std::string path = folder / "bin/gsettings";
        ASSERT_TRUE(WriteText(path, "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }

    GlContext gl;
    // Has to stay declared above the environment members: they are initialised in the order of
    // declaration, and the first two build their values from this folder's path.
    ScratchFolder folder;
    ScopedEnv config{"XDG_CONFIG_HOME", (folder / "config").c_str()};
    ScopedEnv path{"PATH", (folder / "bin").c_str()};  // no settings tool unless a test puts one there
    ScopedEnv display{"DISPLAY", nullptr};             // no X server unless a test starts one
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", nullptr};  // no desktop named unless a test names one
    ScopedEnv places{"QUORVAIN_PICTURE_PLACES", ""};    // none of this machine's wallpapers unless a test names some
};

// ---- the grab's texture size ---------------------------------------------------------------------------------

TEST(GrabTextureSide, IsTheNextPowerOfTwoCappedByTheMaximum) {
    // A side is rounded up to a power of two and then held to the maximum: 768 gives 1024, 1025
    // gives 2048, and 1280 with a maximum of 1024 gives 1024. INT32_MAX has no power of two above
    // it in 32 bits, so the doubling has to stop at the cap before it overflows. A side or a
    // maximum of zero or less gives 0.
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
    // Width and height are rounded apart from each other, so 300 x 200 becomes 512 x 256 and 1280
    // x 1024 becomes 2048 x 1024. The picture is stretched to fill the texture rather than padded,
    // which is why the corners of the screen are looked for in the corners of the texture.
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
        // Row 0 of a GL texture is the bottom one, so the last row holds the top of the screen:
        // green on the right and, in the next check, red on the left. A grab stored upside down
        // would swap these with the lower colours.
        EXPECT_EQ(t.At(t.width - 1, t.height - 1), kGreen);
        EXPECT_EQ(t.At(0, t.height - 1), kRed);
        // A 24-bit BMP carries no alpha, so the value 255 has to be filled in by the grab. The
        // place is away from the corners, inside the picture.
        EXPECT_EQ(t.AlphaAt(t.width / 2, t.height / 3), 255);
        // The two queries ask about whichever texture is bound, so they count on the grabbed one
        // still being bound after ReadTexture.
        GLint wrap = 0, minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(wrap, GL_REPEAT);
        EXPECT_EQ(minFilter, GL_LINEAR);
        // The next round has to start from an empty slot, and TearDown would delete just the last
        // of the three textures.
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
    // A machine that cannot start a private X server skips the test and gives the reason, since
    // that says nothing about the grab.
    if (!server.Start(640, 480, &why)) GTEST_SKIP() << why;
    Display* d = XOpenDisplay(server.name.c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    // The pixel values are written as 0xRRGGBB, which takes a root window with 8 bits for each
    // colour in that order. X counts y downwards, so the blue quarter at y 240 is the lower left
    // one and turns up at the texture's row 0.
    const struct {
        unsigned long pixel;
        int x, y;
    } quarters[] = {{0xFF0000, 0, 0}, {0x00FF00, 320, 0}, {0x0000FF, 0, 240}, {0xFFFFFF, 320, 240}};
    for (const auto& q : quarters) {
        XSetForeground(d, gc, q.pixel);
        XFillRectangle(d, root, gc, q.x, q.y, 320, 240);
    }
    XFreeGC(d, gc);
    // Drawing requests wait in this connection's buffer. XSync sends them and waits until the
    // server has carried them out, so the grab cannot photograph a root window that is only partly
    // painted.
    XSync(d, False);
    ScopedEnv onServer("DISPLAY", server.name.c_str());
    ASSERT_TRUE(GrabScreen(&g_backgroundTexture));
    // Closed after the grab and not before: an X server by default resets itself when its last
    // client leaves, and the painted quarters would be lost with that.
    XCloseDisplay(d);
    const TextureImage t = ReadTexture(g_backgroundTexture);
    // 640 rounds up to 1024 and 480 to 512.
    EXPECT_EQ(t.width, 1024);
    EXPECT_EQ(t.height, 512);
    EXPECT_EQ(t.At(0, 0), kBlue);
    EXPECT_EQ(t.At(1023, 0), kWhite);
    EXPECT_EQ(t.At(0, 511), kRed);
    EXPECT_EQ(t.At(1023, 511), kGreen);
    // Points inside the quarters check the stretching as well as the corners. Texel (200, 100)
    // comes from about x 125 and 94 rows above the bottom of the screen, in the lower left
    // quarter. Texel (800, 400) comes from x 500 and 375 rows up, in the upper right one.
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
    // The buffer is filled with junk first, so that an empty text can only come from the call
    // having written a terminator. Without this the check could pass on what an earlier call left
    // behind.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(ReadWallpaperPath(buffer));
    EXPECT_STREQ(buffer, "");
    // 259 bytes are offered, the stored text's terminator among them, as the registry stores texts.
    SetWallpaperValue(std::string(258, 'w').c_str());
    ASSERT_TRUE(ReadWallpaperPath(buffer));
    EXPECT_EQ(std::strlen(buffer), 258u);
    SetWallpaperValue(std::string(259, 'w').c_str());  // does not fit: no value we can use
    EXPECT_FALSE(ReadWallpaperPath(buffer));
    // Unlike the empty text above, an entry that is missing altogether counts as having no value.
    // With no settings tool and no desktop files in the scratch folders, nothing else answers
    // either.
    SetWallpaperValue(nullptr);
    EXPECT_FALSE(ReadWallpaperPath(buffer));
}

TEST_F(BackgroundTest, WithoutAHiveValueTheDesktopSettingIsAskedForAPictureFile) {
    SetWallpaperValue(nullptr);
    // The name holds a space and an accented letter, two bytes in UTF-8, so the URI below has to
    // be percent-decoded byte by byte: %20 gives the space and %C3%A9 the letter.
    const std::string picture = folder / "my wall\xc3\xa9.jpg";
    ASSERT_TRUE(WriteFile(picture, MakeJpeg(QuadrantPicture(16, 16), false)));
    ASSERT_TRUE(WriteFile(folder / "wall.tiff", {1, 2, 3}));
    const std::string uri = "file://" + folder.path + "/my%20wall%C3%A9.jpg";
    // Where the URI holds percent signs it is handed to printf as an argument, since inside the
    // format text the shell's printf would take %20 for a conversion. The hanging and the endless
    // case use exec so that the program takes the place of the shell: stopping the tool then stops
    // that program too, instead of leaving it behind as a child.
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
    // The two cases that never finish by themselves are bounded by ReadWallpaperPath alone.
    // Nothing in the test cuts them off, so losing its limit on time or output would leave this
    // loop waiting or reading on.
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
    // Three bytes that no decoder would accept are enough here: finding the path looks at the name
    // and at whether it is a file, not at the picture inside.
    for (const char* name : {"light.jpg", "dark.webp", "mate.png", "cinnamon.jpeg", "xfce.png", "plasma.jpg"}) {
        ASSERT_TRUE(WriteFile(folder / name, {1, 2, 3}));
    }
    // The tool answers only for the schemas a desktop keeps, and only when it is kept off the session bus.
    ASSERT_EQ(mkdir((folder / "folder.png").c_str(), 0700), 0);
    // The script reads the schema and key from its second and third arguments and takes its
    // answers from variables that the loop below sets. With GNOME unset, the test before && fails,
    // and as the last command run it makes the script fail too, so GNOME's setting then looks
    // absent. MATE's picture is mate.png unless MATE_PICTURE names another.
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
    // A bus address is set on purpose: the script refuses to answer unless it sees "disabled:", so
    // it answers only if the call replaces this value for the tool it starts.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus");
    ASSERT_EQ(mkdir((folder / "config/xfce4").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "config/xfce4/xfconf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "config/xfce4/xfconf/xfce-perchannel-xml").c_str(), 0700), 0);
    // XFCE and Plasma are read from their own files under the configuration folder, so these two
    // need no tool. The picture sits at the bottom of nested properties: backdrop, screen,
    // monitor, workspace, last-image.
    ASSERT_TRUE(WriteText(folder / "config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml",
                          "<channel name=\"xfce4-desktop\"><property name=\"backdrop\" type=\"empty\">"
                          "<property name=\"screen0\" type=\"empty\"><property name=\"monitor0\" type=\"empty\">"
                          "<property name=\"workspace0\" type=\"empty\"><property name=\"last-image\" "
                          "type=\"string\" value=\"" + folder.path + "/xfce.png\"/></property></property>"
                          "</property></property></channel>\n"));
    ASSERT_TRUE(WriteText(folder / "config/plasma-org.kde.plasma.desktop-appletsrc",
                          "[Containments][1]\nlastScreen=0\n\n[Containments][1][Wallpaper][org.kde.image][General]\n"
                          "Image=file://" + folder.path + "/plasma.jpg\n"));
    // The named desktop is asked first even though the others would answer as well. "ubuntu:GNOME"
    // with a dark colour scheme takes the dark picture, and "Unknown" with GNOME's setting absent
    // goes on to MATE. In the last two cases MATE names a folder or a missing file and GNOME is
    // silent, so Cinnamon is the next with an answer.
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
        // For most cases this is null, which removes the variable and lets the script fall back to
        // mate.png.
        ScopedEnv mate("MATE_PICTURE", c.matePicture);
        char buffer[kPathCapacity] = {};
        ASSERT_TRUE(ReadWallpaperPath(buffer));
        EXPECT_EQ(std::string(buffer), folder / c.picture);
    }
}

TEST_F(BackgroundTest, SwaysAndWestonsPictureIsFoundInTheirSessionsAndOnlyThere) {
    SetWallpaperValue(nullptr);
    for (const char* name : {"sway.png", "second.png", "weston.jpg", "kiosk.jpg", "xfce.png"}) {
        ASSERT_TRUE(WriteFile(folder / name, {1, 2, 3}));
    }
    // HOME and XDG_CONFIG_DIRS point at folders that do not exist, so the configuration of whoever
    // runs the test cannot be picked up. The sway and weston variables are cleared for the same
    // reason.
    ScopedEnv home("HOME", (folder / "home").c_str());
    ScopedEnv sock("SWAYSOCK", nullptr);
    ScopedEnv westonFile("WESTON_CONFIG_FILE", nullptr);
    ScopedEnv configDirs("XDG_CONFIG_DIRS", (folder / "none").c_str());
    // The XFCE picture is the marker for "the compositor was not asked, or had no picture". There
    // is no settings tool in this test, so GNOME, MATE and Cinnamon have no answer and XFCE is the
    // first that does.
    WriteTree(folder, {{"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml",
                        "<channel name=\"xfce4-desktop\"><property name=\"backdrop\" type=\"empty\">"
                        "<property name=\"screen0\" type=\"empty\"><property name=\"monitor0\" type=\"empty\">"
                        "<property name=\"workspace0\" type=\"empty\"><property name=\"last-image\" "
                        "type=\"string\" value=\"@/xfce.png\"/></property></property></property></property>"
                        "</channel>\n"},
                       {"config/weston.ini", "[shell]\nbackground-image=@/weston.jpg\n"},
                       {"kiosk.ini", "[shell]\nbackground-image=@/kiosk.jpg\n"}});
    const std::string picture = "output * bg @/sway.png fill\noutput HEADLESS-2 bg @/second.png fill\n";
    const std::string colour = "output * bg #336699 solid_color\n";
    // Sway's file is present in all cases, so what decides is the session: a socket or the
    // desktop's name brings sway in, and without either its picture must not be used. The host's
    // output picks between the two lines of the configuration. HEADLESS-2 gets its own, while an
    // unnamed output gets the one for "*".
    const struct {
        const char* what;
        const char* desktop;
        const char* swaySocket;
        const char* westonFile;
        const std::string* swayConfig;
        const char* hostOutput;  // the output the host covers; null: a host that does not speak for the screen
        const char* picture;
    } cases[] = {
        {"sway's socket", nullptr, "/run/user/1/sway-ipc.sock", nullptr, &picture, nullptr, "sway.png"},
        {"sway named", "sway", nullptr, nullptr, &picture, nullptr, "sway.png"},
        {"the output the host names", nullptr, "/run/s.sock", nullptr, &picture, "HEADLESS-2", "second.png"},
        {"a host that names no output", nullptr, "/run/s.sock", nullptr, &picture, "", "sway.png"},
        {"a colour hands over to the next desktop", nullptr, "/run/s.sock", nullptr, &colour, nullptr, "xfce.png"},
        {"not sway's session", nullptr, nullptr, nullptr, &picture, nullptr, "xfce.png"},
        {"weston named", "weston", nullptr, nullptr, &picture, nullptr, "weston.jpg"},
        {"the file weston read", nullptr, nullptr, "@/kiosk.ini", &picture, nullptr, "kiosk.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew in each round, since the cases differ in whether sway shows a picture or a
        // plain colour.
        WriteTree(folder, {{"config/sway/config", *c.swayConfig}});
        // The case's text starts with "@" for the scratch folder, which WriteTree would expand in
        // a file. Here it is an environment value, so the sign is skipped by the + 1 and the path
        // put in front by hand.
        const std::string westonPath = c.westonFile ? folder.path + std::string(c.westonFile + 1) : "";
        ScopedEnv current("XDG_CURRENT_DESKTOP", c.desktop);
        ScopedEnv swaySocket("SWAYSOCK", c.swaySocket);
        ScopedEnv named("WESTON_CONFIG_FILE", c.westonFile ? westonPath.c_str() : nullptr);
        g_hostOutput = c.hostOutput;
        char buffer[kPathCapacity] = {};
        const bool found = ReadWallpaperPath(buffer);
        // Reset before the assertion, because a failed ASSERT leaves the test at once and the host
        // output would stay set for the tests that follow.
        g_hostOutput = nullptr;
        ASSERT_TRUE(found);
        EXPECT_EQ(std::string(buffer), folder / c.picture);
    }
}

// The order starts with the desktops named in the colon-separated list, whatever their case and
// with an optional "X-" in front, and goes on with the rest of the five that keep settings per
// user. Sway and weston are added only when named, so the count is 5, 6 or 7. Empty and repeated
// entries add nothing: "sway:weston:sway" gives 7, not 8.
TEST(DesktopOrder, TheNamedDesktopsComeFirstThenTheRestAndCompositorsOnlyWhenNamed) {
    const struct {
        const char* current;
        Desktop first, second;
        int count;
    } cases[] = {
        {nullptr, Desktop::kGnome, Desktop::kMate, 5},          {"KDE", Desktop::kPlasma, Desktop::kGnome, 5},
        {"ubuntu:GNOME", Desktop::kGnome, Desktop::kMate, 5},   {"xfce", Desktop::kXfce, Desktop::kGnome, 5},
        {"X-Cinnamon:MATE", Desktop::kCinnamon, Desktop::kMate, 5}, {"::KDE:KDE:", Desktop::kPlasma, Desktop::kGnome, 5},
        {"sway", Desktop::kSway, Desktop::kGnome, 6},           {"Weston", Desktop::kWeston, Desktop::kGnome, 6},
        {"GNOME:sway", Desktop::kGnome, Desktop::kSway, 6},     {"sway:weston:sway", Desktop::kSway, Desktop::kWeston, 7},
    };
    for (const auto& c : cases) {
        Desktop order[kDesktopCount];
        const int count = DesktopOrder(c.current, order);
        ASSERT_EQ(count, c.count) << (c.current ? c.current : "(none)");
        EXPECT_EQ(order[0], c.first) << (c.current ? c.current : "(none)");
        EXPECT_EQ(order[1], c.second) << (c.current ? c.current : "(none)");
        // A set drops repeats, so a set as large as the count shows that no desktop is asked
        // twice.
        std::set<Desktop> all(order, order + count);
        EXPECT_EQ(all.size(), static_cast<size_t>(count));
        for (const Desktop d : {Desktop::kGnome, Desktop::kMate, Desktop::kCinnamon, Desktop::kXfce, Desktop::kPlasma})
            EXPECT_EQ(all.count(d), 1u) << "every desktop that keeps its settings per user is asked";
    }
}

TEST(XfceWallpaper, TheMonitorsOwnPictureForTheWorkspaceShownThenAnyOfIt) {
    // HDMI-1 has pictures for workspaces 0 and 1, DP-2 just for 0. One value holds an XML entity
    // and one is a file URI, so the expected paths also show that "&amp;" becomes "&" and "%20" a
    // space.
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
    // The search narrows first and then widens. HDMI-1 on workspace 5 has nothing there and takes
    // its own workspace 0. DP-2 on workspace 1 also stays with its own picture. VGA-9 is not in
    // the file at all, so workspace 1 of another monitor is used.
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
    // In turn: an empty file, a picture outside the backdrop tree, a long run of opening brackets
    // that would punish a reader that recurses or rescans for each one, and a picture in the right
    // place whose path is relative.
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
    // Containment 1 belongs to screen 1 and names a file. Containment 7 belongs to screen 0, has a
    // carriage return at the end of its lastScreen line, and names a package folder with a closing
    // slash. The containment number is not the screen number, so the two have to be joined through
    // lastScreen.
    const std::string rc = "[ActionPlugins][0]\nRightButton;NoModifier=org.kde.contextmenu\n\n"
                           "[Containments][1]\nactivityId=abc\nlastScreen=1\nplugin=org.kde.plasma.folder\n\n"
                           "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file:///p/second.jpg\n\n"
                           "[Containments][7]\nlastScreen=0\r\n\n"
                           "[Containments][7][Wallpaper][org.kde.image][General]\nImage=" + folder.path + "/Next/\n";
    std::string path;
    ASSERT_TRUE(PlasmaWallpaper(rc, 1, 1920, 1080, &path));
    EXPECT_EQ(path, "/p/second.jpg");
    // The image is a folder, so a picture is chosen from its contents/images by the size in the
    // file name: 1920 x 1200 is nearest to 1920x1080.png, and 1024 x 768 below to 1280x800.png.
    // notes.txt carries no size and must not be chosen.
    ASSERT_TRUE(PlasmaWallpaper(rc, 0, 1920, 1200, &path));
    EXPECT_EQ(path, folder / "Next/contents/images/1920x1080.png");
    ASSERT_TRUE(PlasmaWallpaper(rc, 0, 1024, 768, &path));
    EXPECT_EQ(path, folder / "Next/contents/images/1280x800.png");
    ASSERT_TRUE(PlasmaWallpaper(rc, 4, 1920, 1080, &path));  // no containment of its own: the first with a picture
    EXPECT_EQ(path, "/p/second.jpg");
    // A containment without an image, a relative path and a long run of brackets in place of a
    // section header all have to give no picture.
    EXPECT_FALSE(PlasmaWallpaper("[Containments][1]\nlastScreen=0\n", 0, 1920, 1080, &path));
    EXPECT_FALSE(PlasmaWallpaper("[Containments][1][Wallpaper][org.kde.image][General]\nImage=relative.jpg\n", 0,
                                 1920, 1080, &path));
    EXPECT_FALSE(PlasmaWallpaper(std::string(100000, '[') + "\n=" + std::string(1000, ']'), 0, 1920, 1080, &path));
}

// ---- sway's and weston's configuration files ---------------------------------------------------------------------

TEST(SwayWallpaper, TheOutputsPictureAsSwayReadsItsConfiguration) {
    // Later lines win over earlier ones that apply to the same output. HDMI-A-1 has its own line
    // first, so the "*" line after it takes over and gives a.png. DP-1's line comes after "*" and
    // so keeps c.png.
    const std::string named = "output HDMI-A-1 bg @/b.png fill\noutput * bg @/a.png fill\noutput DP-1 bg @/c.png fill\n";
    // Without a "*" line an output the file does not name, or a name that is not known, takes the
    // first picture found, b.png. HDMI-A-1 is named and has a colour, so it gets no picture
    // instead of borrowing DP-1's.
    const std::string noWildcard =
        "output HDMI-A-1 bg #102030 solid_color\noutput DP-1 resolution 1920x1080 position 1920,0 bg b.png fill\n";
    const std::string blocks = "output HDMI-A-1 {\n    mode 1920x1080\n    bg b.png fill\n}\n"
                               "output DP-1\n\n{\n    bg @/missing.png stretch #000000\n}\n"
                               "output eDP-1 {\n  # the laptop's\n  bg pics/a.png FIT\n}\n";
    const std::string deep = "include d1\n";
    using Files = std::vector<std::pair<std::string, std::string>>;
    // A chain of includes: the configuration includes d1, d1 includes d2, and so on to d9, which
    // alone sets b.png. The expected answer is a.png, so reading has to give up before it gets to
    // d9 and keep what it had already.
    Files chain = {{"config", "output * bg @/a.png fill\ninclude d1\n"}};
    for (int i = 1; i <= 9; ++i) {
        chain.push_back({"d" + std::to_string(i),
                         i < 9 ? "include d" + std::to_string(i + 1) + "\n" : "output * bg @/b.png fill\n"});
    }
    // Files are written by WriteTree, so "@" becomes the scratch folder. In the case with $p and
    // $pics, replacing the shorter name first would turn "$pics/a.png" into the value of $p
    // followed by "ics/a.png", which does not exist. Several refused lines name b.png, a file that
    // does exist, so wrongly accepting one would change the answer.
    const struct {
        const char* what;
        Files files;         // the first is the configuration sway reads
        const char* output;  // the output being covered; empty: not known
        const char* picture; // under the folder; null: none
    } cases[] = {
        {"a path from home", {{"config", "output * bg ~/a.png fill\n"}}, "", "a.png"},
        {"its own line after *", {{"config", named}}, "DP-1", "c.png"},
        {"* after its own line", {{"config", named}}, "HDMI-A-1", "a.png"},
        {"an output not named", {{"config", named}}, "VGA-1", "a.png"},
        {"a name not known", {{"config", named}}, "", "a.png"},
        {"no *, a name not known: the first picture", {{"config", noWildcard}}, "", "b.png"},
        {"a colour of its own", {{"config", noWildcard}}, "HDMI-A-1", nullptr},
        {"a relative path", {{"config", noWildcard}}, "DP-1", "b.png"},
        {"no *, not named: the first picture", {{"config", noWildcard}}, "VGA-1", "b.png"},
        {"variables, the longest name first, one as the command",
         {{"config", "set $p @/wrong\nset $pics @/pics\nset $out output\n$out * bg $pics/a.png fill\n"}}, "", "pics/a.png"},
        {"the environment", {{"config", "output * bg $HOME/pics/a.png fill\n"}}, "", "pics/a.png"},
        {"double quotes", {{"config", "output \"HDMI-A-1\" bg \"@/my pics/a b.png\" fill\n"}}, "HDMI-A-1", "my pics/a b.png"},
        {"single quotes", {{"config", "output * bg '@/my pics/a b.png' tile\n"}}, "", "my pics/a b.png"},
        {"spaces unquoted", {{"config", "output * bg @/my pics/a b.png center\n"}}, "", "my pics/a b.png"},
        {"continued lines; a comment does not go on",
         {{"config", "# a comment \\\noutput * bg @/b.png fill\noutput HDMI-A-1 \\\n    bg @/a.png \\\n    fill\n"}},
         "HDMI-A-1", "a.png"},
        {"continued lines: the others", {{"config", "# a comment \\\noutput * bg @/b.png fill\n"}}, "", "b.png"},
        {"a block", {{"config", blocks}}, "HDMI-A-1", "b.png"},
        {"a block opened on the next line: a missing file with a fallback colour", {{"config", blocks}}, "DP-1", nullptr},
        {"a block with a comment", {{"config", blocks}}, "eDP-1", "pics/a.png"},
        {"another block's lines are its own",
         {{"config", "bar {\n    output * bg @/b.png fill\n}\noutput * bg @/a.png fill\n"}}, "", "a.png"},
        {"includes by pattern, relative, from home, with the variables they set",
         {{"config", "set $dir @\ninclude config.d/*\ninclude ~/more\n"},
          {"config.d/10-name", "set $name a.png\n"},
          {"config.d/20-output", "output * bg $dir/$name fill\n"},
          {"config.d/.30-hidden", "output * bg @/b.png fill\n"},
          {"more", "output DP-1 bg $dir/c.png fill\n"}},
         "", "a.png"},
        {"includes: the other output", {{"config", "set $dir @\ninclude ~/more\n"}, {"more", "output DP-1 bg $dir/c.png fill\n"}},
         "DP-1", "c.png"},
        {"includes in a loop",
         {{"config", "include other\noutput * bg @/a.png fill\n"},
          {"other", "include config\ninclude other\ninclude ./other\noutput * bg @/b.png fill\n"}},
         "", "a.png"},
        {"includes too deep", chain, "", "a.png"},
        {"lines sway refuses leave what came before, and nothing runs",
         {{"config", "output * bg @/a.png fill\noutput * bg @/missing.png fill\noutput * bg $(touch @/ran) fill\n"
                     "output * bg `touch @/ran` fill\ninclude $(touch @/ran)\ninclude `touch @/ran`\n"
                     "include \"$(touch @/ran)\"\noutput * bg @/b.png\noutput * bg ${HOME:-x}/b.png fill\n"}},
         "", "a.png"},
        {"a missing file with a fallback colour is a colour",
         {{"config", "output * bg @/a.png fill\noutput * bg @/missing.png fill #ff0000\n"}}, "", nullptr},
        {"the system's state, devices, a pipe and a file too large are not read",
         {{"config", "output * bg @/a.png fill\ninclude /dev/zero /proc/self/environ /proc/self/cmdline @/pipe @/big\n"},
          {"big", "output * bg @/b.png fill\n" + std::string(2 << 20, '#')}},
         "", "a.png"},
        {"no output lines", {{"config", "set $mod Mod4\nbindsym $mod+Return exec foot\n"}}, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder in each round keeps included files of one case from being found by the
        // patterns of another. HOME is the same folder, so "~/" and "@/" lead to the same place.
        ScratchFolder folder;
        ScopedEnv home("HOME", folder.path.c_str());
        for (const char* dir : {"pics", "my pics"}) ASSERT_EQ(mkdir((folder / dir).c_str(), 0700), 0);
        for (const char* name : {"a.png", "b.png", "c.png", "pics/a.png", "my pics/a b.png"})
            ASSERT_TRUE(WriteFile(folder / name, {1}));
        // Opening a pipe for reading waits until something opens it for writing, and nothing does
        // here. An include that opened it like a plain file would hang the test.
        ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
        WriteTree(folder, c.files);
        std::string path = "(none)";
        // The path starts as "(none)" so that a failure message shows whether the call wrote
        // anything. An empty output name stands for an output that is not known.
        const bool found = SwayWallpaper(folder / c.files[0].first, c.output, &path);
        EXPECT_EQ(found, c.picture != nullptr) << path;
        if (c.picture && found) EXPECT_EQ(path, folder / c.picture);
        // access gives 0 when the file exists. The file "ran" would be made by the touch commands
        // hidden in some configurations, so its absence is checked in all cases, including those
        // that find a picture.
        EXPECT_NE(access((folder / "ran").c_str(), F_OK), 0) << "a command ran";
    }
}

TEST(SwayWallpaper, AConfigurationThatWouldTakeTooMuchWorkGivesNothing) {
    ScratchFolder folder;
    ASSERT_TRUE(WriteFile(folder / "a.png", {1}));
    // Each line would make its variable four times longer.
    std::string text = "output * bg " + folder.path + "/a.png fill\nset $a xxxxxxxx\n";
    for (int i = 0; i < 3000; ++i) text += "set $a $a$a$a$a\n";
    ASSERT_TRUE(WriteText(folder / "config", text));
    std::string path;
    // The good output line comes first in the file and still does not count: running into the
    // limit throws away the whole answer rather than keeping what was read before it.
    EXPECT_FALSE(SwayWallpaper(folder / "config", "", &path));
}

TEST(SwayConfigPath, TheFirstFileOfSwaysOwnSearchOrder) {
    ScratchFolder folder;
    ScopedEnv home("HOME", (folder / "home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (folder / "xdg").c_str());
    const std::vector<std::string> order = {"home/.sway/config", "xdg/sway/config", "home/.i3/config", "xdg/i3/config"};
    for (const std::string& file : order) WriteTree(folder, {{file, "\n"}});
    // All four files exist at the start and the winner is removed after each check, so every step
    // shows that a file is preferred to those still left after it.
    for (const std::string& file : order) {
        EXPECT_EQ(SwayConfigPath(), folder / file);
        ASSERT_EQ(unlink((folder / file).c_str()), 0);
    }
    // With none of the user's own: the system's, when sway or i3 is installed.
    const std::string system = SwayConfigPath();
    EXPECT_TRUE(system.empty() || system == "/etc/sway/config" || system == "/etc/i3/config") << system;
    // With XDG_CONFIG_HOME unset the folder .config under HOME takes its place. This nested object
    // is destroyed before the outer one, so the original value is what remains after the test.
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    WriteTree(folder, {{"home/.config/sway/config", "\n"}});
    EXPECT_EQ(SwayConfigPath(), folder / "home/.config/sway/config");
}

TEST(WestonWallpaper, TheFirstShellSectionsImageAsWestonReadsIt) {
    // The first [shell] section and the first background-image in it decide, even when that value
    // is empty or a later section has one. Spaces around the value are dropped, but those before
    // the "=" belong to the key. A malformed line spoils the whole file, even when it comes after
    // a good image line, as "nonsense" does.
    const struct {
        const char* ini;
        const char* image;  // null: none
    } cases[] = {
        {"[core]\nshell=desktop-shell.so\n\n[shell]\nbackground-image=/usr/share/a.png\nbackground-type=scale\n",
         "/usr/share/a.png"},
        {"# mine\n[shell]\nbackground-image=  /p/a b.png \t\n", "/p/a b.png"},
        {"[shell]\nbackground-image=/p/a.png", "/p/a.png"},
        {"[shell]\nbackground-image=/p/a.png\nbackground-image=/p/b.png\n", "/p/a.png"},
        {"[shell]\nbackground-image=\nbackground-image=/p/b.png\n", nullptr},
        {"[shell]\nbackground-image = /p/a.png\n", nullptr},  // the key is "background-image "
        {"[shell]\nbackground-color=0xff002244\n", nullptr},
        {"[shell]\nbackground-image=a.png\n", nullptr},
        {"[shell]\nlocking=true\n[shell]\nbackground-image=/p/b.png\n", nullptr},
        {"[output]\nname=HDMI-A-1\nbackground-image=/p/b.png\n", nullptr},
        // Malformed, so weston reads none of it.
        {"background-image=/p/a.png\n[shell]\n", nullptr},
        {"[shell] \nbackground-image=/p/a.png\n", nullptr},
        {"[shell]\r\nbackground-image=/p/a.png\r\n", nullptr},
        {"[shell]\nbackground-image=/p/a.png\nnonsense\n", nullptr},
        {"[shell]\nbackground-image=/p/a.png\n \n", nullptr},
        {"[shell]\n=/p/a.png\n", nullptr},
        {"[shell]", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string path = "(none)";
        EXPECT_EQ(WestonWallpaper(c.ini, &path), c.image != nullptr) << c.ini;
        if (c.image) EXPECT_EQ(path, c.image) << c.ini;
    }
    std::string path;
    // The section is well formed and the path absolute, but at 605 characters it is longer than is
    // accepted.
    EXPECT_FALSE(WestonWallpaper("[shell]\nbackground-image=/" + std::string(600, 'a') + ".png\n", &path));
}

TEST(WestonConfigPath, TheFileWestonNamesThenItsOwnSearchOrder) {
    ScratchFolder folder;
    ScopedEnv named("WESTON_CONFIG_FILE", nullptr);
    ScopedEnv home("HOME", (folder / "home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (folder / "xdg").c_str());
    // The division binds tighter than the plus, so this is the path of etc1, a colon and the path
    // of etc2. Both are searched in that order, each below a "weston" folder of its own.
    const std::string dirs = folder / "etc1" + ":" + (folder / "etc2");
    ScopedEnv configDirs("XDG_CONFIG_DIRS", dirs.c_str());
    const std::vector<std::string> order = {"xdg/weston.ini", "home/.config/weston.ini", "etc1/weston/weston.ini",
                                            "etc2/weston/weston.ini"};
    for (const std::string& file : order) WriteTree(folder, {{file, "\n"}});
    for (const std::string& file : order) {
        EXPECT_EQ(WestonConfigPath(), folder / file);
        ASSERT_EQ(unlink((folder / file).c_str()), 0);
    }
    // With WESTON_CONFIG_FILE unset and all four files removed there is nothing left to find, and
    // the answer is an empty text, not a guess at a default.
    EXPECT_EQ(WestonConfigPath(), "");
    // The file weston read, as it tells the programs it starts; a bare name is searched for as weston.ini is.
    ScopedEnv absolute("WESTON_CONFIG_FILE", (folder / "elsewhere.ini").c_str());
    EXPECT_EQ(WestonConfigPath(), folder / "elsewhere.ini");
    // Sets the same variable over the absolute path above. The file is put in the last place of
    // the search order, so finding it there shows that the earlier places were passed over for not
    // having it.
    ScopedEnv bare("WESTON_CONFIG_FILE", "kiosk.ini");
    WriteTree(folder, {{"etc2/weston/kiosk.ini", "\n"}});
    EXPECT_EQ(WestonConfigPath(), folder / "etc2/weston/kiosk.ini");
}

TEST(DesktopPictureUri, OnlyLocalFileUrisThatFitAreTaken) {
    // The tool prints one value in single quotes, so text without them, a second value, or a quote
    // that is never closed is refused; in the "trailing" case the last quote is escaped and does
    // not close anything. %2F may stand for a slash, but %00 is refused because it would cut the
    // path short as a C string. A host name in the URI means the file is not local.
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
    // Seven of the nine are pictures. The mixed case checks that the kind is matched without
    // regard to case, while h.txt and i.jpg.txt must be left out: the last ending counts, not one
    // in the middle.
    for (const char* name : {"A.JPG", "b.Jpg", "c.jpg", "D.BMP", "e.bmp", "f.png", "g.jpeg", "h.txt", "i.jpg.txt"})
        ASSERT_TRUE(WriteText(pictures + "/" + name, "x"));
    const std::string dir = pictures + "/";
    // JPEG, GIF and BMP first, as on Windows; then the kinds only Linux decodes, .jpeg, .png and .webp.
    std::set<std::string> drawn;
    for (int d = 0; d < 7; ++d) {
        char expected[kPathCapacity] = {};
        // Turns the draw into a kind and a place within it: 0 to 2 are the three .jpg files, 3 and
        // 4 the two .bmp files, 5 the .jpeg and 6 the .png. Draw 4, for example, is match 1 of
        // "*.bmp". Asking FindNthMatch for the expected name keeps the test free of the order in
        // which the file system lists a folder.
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
    // All seven names came up, so no picture is out of reach and no draw gives the same one twice.
    EXPECT_EQ(drawn, (std::set<std::string>{"A.JPG", "b.Jpg", "c.jpg", "D.BMP", "e.bmp", "g.jpeg", "f.png"}));
}

TEST_F(BackgroundTest, RandomPickFindsNothingInAFolderWithoutPictures) {
    ASSERT_TRUE(WriteText(folder / "notes.txt", "x"));
    char name[kPathCapacity];
    // The scratch folder also holds "bin" and "config", so its subfolders are searched as well and
    // give nothing. The folder is passed with its closing slash, as in the other direct calls of
    // PickRandomPicture.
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
        // Takes the list two at a time, link name and then target. Relative targets are resolved
        // from the folder the link lies in, so "sub/loop" to ".." leads back to the case's folder.
        for (size_t k = 0; k + 1 < c.links.size(); k += 2)
            ASSERT_EQ(symlink(c.links[k + 1].c_str(), (root + "/" + c.links[k]).c_str()), 0);
        const std::string dir = root + "/";
        const int n = static_cast<int>(c.drawn.size());
        char name[kPathCapacity] = {};
        // Where nothing may be found there is no number to draw from, so the seeded loop below
        // cannot be used. Loading is tried as well, since it has to agree with the pick.
        if (n == 0) {
            EXPECT_FALSE(PickRandomPicture(dir.c_str(), name));
            uint32_t slot = 0;
            EXPECT_FALSE(LoadBackgroundPicture(dir.c_str(), &slot));
            continue;
        }
        std::set<std::string> drawn;
        for (int d = 0; d < n; ++d) {
            // Takes one draw by hand to learn the generator's state after it, then seeds again and
            // lets the pick run from the same start. Equal states show that the pick drew exactly
            // once, however many subfolders it went through.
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
    // The path is given without a closing slash here, unlike in the calls of PickRandomPicture.
    // The picture is one plain colour, so any place in the texture will do for the check.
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
    // glGenTextures merely reserves a name. It becomes a texture that glIsTexture recognises when
    // it is first bound, which the check for deletion depends on.
    glGenTextures(1, &old);
    glBindTexture(GL_TEXTURE_2D, old);
    uint32_t slot = old;
    ASSERT_TRUE(LoadBackgroundPicture(file.c_str(), &slot));
    // GL may hand out the freed name again for the new texture. The old name still being a texture
    // is therefore a failure only when the slot holds a different one.
    EXPECT_FALSE(glIsTexture(old) && slot != old) << "the old texture was not deleted";
    const TextureImage t = ReadTexture(slot);
    // The side is 512 whatever the picture's shape: 300 x 200 is stretched both ways. A grab of
    // the same size would have become 512 x 256.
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
    // Both ways of writing a folder are tried, since users may give it with or without the closing
    // slash.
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
    // A folder whose name ends like a picture's. The name alone would match, so its being a folder
    // has to be noticed.
    ASSERT_EQ(mkdir((onlyFolder + "/holiday.jpg").c_str(), 0700), 0);
    // The start of a JPEG cut off after eight bytes: the name and the first bytes look right, and
    // the failure comes with the decoding.
    ASSERT_TRUE(WriteFile(corrupt + "/photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'}));
    const std::string tooLong(300, 'z');
    // The filler makes the whole path 258 characters long whatever the length of the scratch
    // folder's own path, as long as that is not above 257. A readable picture is placed inside, so
    // the failure can only come from the length.
    const std::string folder259 = folder.path + "/" + std::string(257 - folder.path.size(), 'f');
    ASSERT_EQ(folder259.size(), 258u);
    ASSERT_EQ(mkdir(folder259.c_str(), 0700), 0);  // 258 characters and the separator: no room for a name
    ASSERT_TRUE(WriteFile(folder259 + "/a.bmp", MakeBmp(QuadrantPicture(4, 4), BmpKind::Rgb24)));
    for (const std::string& path : {empty, onlyFolder, corrupt, folder / "missing", tooLong, folder259}) {
        GLuint old = 0;
        glGenTextures(1, &old);
        glBindTexture(GL_TEXTURE_2D, old);
        // The slot starts with a live texture. Failing to load has to delete it and set the slot
        // to 0, so that an old picture is not left behind under a setting that no longer works.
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
    // The scratch folder itself is opened up so that another user can pass through it. What stops
    // the child is then the locked folder and not the one above it.
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    // Root reads every folder: the look is made by a child process that has given up root for an ordinary user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is given up first, because a process that is no longer root may not change its
        // group. Exit status 2 keeps a failure to do this apart from status 1, a picture that was
        // found.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        char name[kPathCapacity];
        uint32_t slot = 0;
        const bool nothing = !PickRandomPicture((locked + "/").c_str(), name) &&
                             !LoadBackgroundPicture(locked.c_str(), &slot) && slot == 0;
        // _exit ends the child on the spot. A normal return would run the fixture's clean-up in
        // the child as well, on the scratch folder the parent still needs, and go on with the
        // remaining tests a second time.
        _exit(nothing ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2 ? "could not give up root" : "a picture was found");
    // Rights are given back so that an ordinary user can clear the scratch folder afterwards.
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
    // From type 0 the order is grab, wallpaper, folder, and BGType moves along to the source
    // reached, staying at 2 when that is empty too. From type 2 the folder comes first and the
    // wallpaper stands in for it, but the type stays 2. Types 1 and 2 never go back to the grab,
    // even though it would work. Other values load nothing and are left as they are.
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
        // Stage 1 works on globals alone, so the slot, the stage and both settings are set afresh
        // for each case. Otherwise the BGType moved on by one case would carry into the next.
        g_backgroundTexture = 0;
        g_setupStage = 1;
        // The stage reports false and moves the counter on to 2 whether or not a picture was
        // found: a floor without a picture does not hold up the set-up.
        EXPECT_FALSE(RunSetupStage());
        EXPECT_EQ(g_setupStage, 2);
        EXPECT_EQ(g_settings.BGType, c.typeAfter);
        // Nothing is the outcome only because the fixture sets QUORVAIN_PICTURE_PLACES to an empty
        // text. With places named there, the floor would come from them.
        if (c.shown == Source::Nothing) {
            EXPECT_EQ(g_backgroundTexture, 0u);
            continue;
        }
        ASSERT_NE(g_backgroundTexture, 0u);
        const TextureImage t = ReadTexture(g_backgroundTexture);
        const Rgb colour = c.shown == Source::Grab ? kRed : c.shown == Source::Wallpaper ? kGreen : kBlue;
        EXPECT_EQ(t.At(t.width / 2, t.height / 2), colour);
        // The size tells the sources apart as the colour does: the 1024 x 768 grab becomes 1024
        // wide, while a picture loaded from a file is always 512.
        EXPECT_EQ(t.width, c.shown == Source::Grab ? 1024 : 512);
        glDeleteTextures(1, &g_backgroundTexture);
        g_backgroundTexture = 0;
    }
    // These globals are not reset by the fixture, so they are put back here for the tests that
    // follow.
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
    // The places are separated by colons and tried from the left; a missing folder and empty
    // entries are passed over. The first holds its picture one folder down, so green also shows
    // that subfolders are searched. An unknown type such as 7 ends here too. In the last case the
    // grab works and red shows that the places were not used.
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
        // An existing folder without pictures: it holds just the hive's folder. The folder source
        // therefore fails by finding nothing, as it would for a user with an empty folder.
        std::snprintf(g_settings.BGPath, sizeof g_settings.BGPath, "%s", (folder / "config/").c_str());
        g_backgroundTexture = 0;
        g_setupStage = 1;
        SeedRandom(77);
        EXPECT_FALSE(RunSetupStage());
        // With this generator the state right after seeding is the seed itself. Finding 77 again
        // shows that whatever was drawn to choose a picture from these places has been undone, so
        // the random numbers of the run to come are the same as without the fallback.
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
    // The name is kept apart because EndRun sets the global to 0, and the last check needs the old
    // name to see that the texture itself is gone.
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
