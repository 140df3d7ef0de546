// Reading the user's choice about showing the desktop from XScreenSaver's preferences: the daemon's own file and
// X resource files, written by hand or by the settings tool, damaged or hostile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "picture_fixtures.h"
#include "programs/linux/xscreensaver_prefs_posix.h"
#include "programs/x11/xresources_x11.h"

namespace {

TEST(GrabPreferenceTest, TheLastEntryDecidesAndOnlyOnTrueOrYesAllow) {
    const struct {
        std::string text;
        bool resourceFile;
        GrabPreference expected;
    } cases[] = {
        // As the settings tool writes the file.
        {"timeout:\t0:10:00\ngrabDesktopImages:\tTrue\ngrabVideoFrames:\tFalse\n", false, GrabPreference::kAllowed},
        {"grabDesktopImages:\tFalse\n", false, GrabPreference::kForbidden},
        {"timeout: 0:10:00\nlock: False\n", false, GrabPreference::kUnset},
        {"", false, GrabPreference::kUnset},
        // Names in any case in the daemon's file; values on, yes and true in any case; a later entry wins.
        {"GRABDESKTOPIMAGES: yes", false, GrabPreference::kAllowed},
        {"grabDesktopImages: ON\r\n", false, GrabPreference::kAllowed},
        {"grabDesktopImages: True\ngrabDesktopImages: False\n", false, GrabPreference::kForbidden},
        // Anything that is not a yes forbids, as the daemon reads it.
        {"grabDesktopImages:\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: 1\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: truest\n", false, GrabPreference::kForbidden},
        // Every word the daemon reads as false forbids, in any case.
        {"grabDesktopImages: off\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: OFF\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: no\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: No\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: false\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages: 0\n", false, GrabPreference::kForbidden},
        {"grabDesktopImages:\tyes \t\n", false, GrabPreference::kAllowed},
        // Comments, names that only look alike, and a line carried on by a backslash.
        {"# grabDesktopImages: True\n! grabDesktopImages: True\n; grabDesktopImages: True\n", false,
         GrabPreference::kUnset},
        {"grabDesktopImagesX: True\ngrabDesktopImages : True\nprograms: x grabDesktopImages: True\n", false,
         GrabPreference::kUnset},
        {"programs: \\\n  GL: quorvain --root \\n\\\ngrabDesktopImages: True\n", false, GrabPreference::kUnset},
        {"grabDesktopImages: \\\nTrue\n", false, GrabPreference::kAllowed},
        {std::string("grab\0DesktopImages: True\n", 25), false, GrabPreference::kUnset},
        // The system's resource file: its own bindings, exact names.
        {"*grabDesktopImages:\t\tFalse\n", true, GrabPreference::kForbidden},
        {"XScreenSaver.grabDesktopImages: True\n", true, GrabPreference::kAllowed},
        {"xscreensaver*grabDesktopImages : on\n", true, GrabPreference::kAllowed},
        {"xscreensaver.grabDesktopImages: Off\n", true, GrabPreference::kForbidden},
        {"XScreenSaver*grabDesktopImages: no\n", true, GrabPreference::kForbidden},
        {"*grabDesktopImages: 0\n", true, GrabPreference::kForbidden},
        // Of two entries the more specific one decides, whichever comes first.
        {"XScreenSaver.grabDesktopImages: True\n*grabDesktopImages: False\n", true, GrabPreference::kAllowed},
        {"*grabdesktopimages: True\nOther.grabDesktopImages: True\ngrabDesktopImages: True\n", true,
         GrabPreference::kUnset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.resourceFile ? ReadGrabResources(c.text, std::string()) : ReadGrabPreference(c.text), c.expected);
    }
}

TEST(GrabPreferenceTest, BinaryAndHugeTextsAreReadWithoutHarm) {
    std::string noise;
    for (int i = 0; i < 1 << 20; ++i) noise.push_back(static_cast<char>((static_cast<unsigned>(i) * 7919u) % 256u));
    EXPECT_EQ(ReadGrabPreference(noise), GrabPreference::kUnset);
    const std::string longLine = std::string(1 << 20, '\\') + "\ngrabDesktopImages: True";
    EXPECT_EQ(ReadGrabPreference(longLine), GrabPreference::kUnset);
    EXPECT_EQ(ReadGrabPreference(std::string(1 << 20, '\n') + "grabDesktopImages: True"),
              GrabPreference::kAllowed);
}

// HOME pointed at a scratch folder for one test, and put back after it.
struct ScopedHome {
    std::string old;
    bool had = false;
    explicit ScopedHome(const std::string& home) {
        if (const char* h = std::getenv("HOME")) {
            had = true;
            old = h;
        }
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (had)
            setenv("HOME", old.c_str(), 1);
        else
            unsetenv("HOME");
    }
};

// The whole decision, as the hack makes it, from the user's file, the X server's resources (xrdb), ~/.Xdefaults
// when the server has none, and the daemon's app-defaults file, each given here by the test.
TEST(DesktopGrabTest, TheUsersFileDecidesThenTheResourceDatabaseThenTheAppDefaults) {
    const char* const kNone = nullptr;  // the file is not there / the server has no resources
    const struct {
        const char* what;
        const char* dotFile;          // ~/.xscreensaver
        const char* serverResources;  // RESOURCE_MANAGER
        const char* xdefaults;        // ~/.Xdefaults
        const char* appDefaults;
        bool allowed;
    } cases[] = {
        {"the user's False over the app-defaults' True", "grabDesktopImages:\tFalse\n", kNone, kNone,
         "*grabDesktopImages:\tTrue\n", false},
        {"the user's True over the app-defaults' False", "grabDesktopImages:\tTrue\n", kNone, kNone,
         "*grabDesktopImages:\tFalse\n", true},
        {"the user's False over the server's True", "grabDesktopImages: False\n",
         "xscreensaver.grabDesktopImages:\tTrue\n", kNone, "*grabDesktopImages:\tTrue\n", false},
        {"the user's file without the preference", "timeout: 0:10:00\n", kNone, kNone,
         "*grabDesktopImages:\tTrue\n", true},
        {"the app-defaults alone", kNone, kNone, kNone, "*grabDesktopImages:\tTrue\n", true},
        {"nothing anywhere", kNone, kNone, kNone, kNone, false},
        {"only the server's resource says False (by the daemon's name)", kNone,
         "xscreensaver.grabDesktopImages:\tFalse\n", kNone, "*grabDesktopImages:\tTrue\n", false},
        {"only the server's resource says False (by the daemon's class)", "timeout: 0:10:00\n",
         "Xft.dpi: 96\nXScreenSaver.grabDesktopImages: False\n", kNone, "*grabDesktopImages:\tTrue\n", false},
        {"the server's True over the app-defaults' False", kNone, "XScreenSaver*grabDesktopImages: on\n", kNone,
         "*grabDesktopImages:\tFalse\n", true},
        // X resources decide by specificity, not by file: the daemon itself reads True here.
        {"a loose False in the server under a specific True", kNone, "*grabDesktopImages: False\n", kNone,
         "XScreenSaver.grabDesktopImages: True\n", true},
        {"~/.Xdefaults stands in for a server without resources", kNone, kNone,
         "xscreensaver.grabDesktopImages: False\n", "*grabDesktopImages:\tTrue\n", false},
        {"~/.Xdefaults is not read when the server has resources", kNone, "Xft.dpi: 96\n",
         "xscreensaver.grabDesktopImages: False\n", "*grabDesktopImages:\tTrue\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qv::fixtures::ScratchFolder folder;
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(mkdir((folder / "home").c_str(), 0700), 0);
        if (c.dotFile) ASSERT_TRUE(qv::fixtures::WriteText(folder / "home/.xscreensaver", c.dotFile));
        if (c.xdefaults) ASSERT_TRUE(qv::fixtures::WriteText(folder / "home/.Xdefaults", c.xdefaults));
        if (c.appDefaults) ASSERT_TRUE(qv::fixtures::WriteText(folder / "XScreenSaver", c.appDefaults));
        ScopedHome home(folder / "home");
        GrabPreferenceSources sources;
        sources.serverResources = c.serverResources;
        sources.appDefaults = folder / "XScreenSaver";
        EXPECT_EQ(DesktopGrabAllowed(sources), c.allowed);
    }
}

// Whatever word the user wrote, if the daemon reads it as false the desktop stays hidden, though the system's
// defaults and the server's resources both say True.
TEST(DesktopGrabTest, EveryWordTheDaemonReadsAsFalseForbids) {
    const char* const words[] = {"False", "false", "FALSE", "off", "Off", "no", "NO", "0", "", "maybe", "truest"};
    for (const char* word : words) {
        for (int where = 0; where < 2; ++where) {
            SCOPED_TRACE(std::string(where == 0 ? "~/.xscreensaver: " : "xrdb: ") + word);
            qv::fixtures::ScratchFolder folder;
            ASSERT_EQ(mkdir((folder / "home").c_str(), 0700), 0);
            ASSERT_TRUE(qv::fixtures::WriteText(folder / "XScreenSaver", "*grabDesktopImages:\tTrue\n"));
            const std::string resource = std::string("XScreenSaver*grabDesktopImages: ") + (where == 0 ? "True" : word);
            if (where == 0)
                ASSERT_TRUE(qv::fixtures::WriteText(folder / "home/.xscreensaver",
                                                    std::string("grabDesktopImages:\t") + word + "\n"));
            ScopedHome home(folder / "home");
            GrabPreferenceSources sources;
            sources.serverResources = resource.c_str();
            sources.appDefaults = folder / "XScreenSaver";
            EXPECT_FALSE(DesktopGrabAllowed(sources));
        }
    }
}

TEST(DesktopGrabTest, AUsersFileThatCannotBeReadForbids) {
    qv::fixtures::ScratchFolder folder;
    ASSERT_EQ(mkdir((folder / "home").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "home/.xscreensaver").c_str(), 0700), 0);  // not a file
    ASSERT_TRUE(qv::fixtures::WriteText(folder / "XScreenSaver", "*grabDesktopImages:\tTrue\n"));
    ScopedHome home(folder / "home");
    GrabPreferenceSources sources;
    sources.serverResources = "xscreensaver.grabDesktopImages: True\n";
    sources.appDefaults = folder / "XScreenSaver";
    EXPECT_FALSE(DesktopGrabAllowed(sources));
}

}  // namespace
