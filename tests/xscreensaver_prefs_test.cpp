// Reading the user's choice about showing the desktop from XScreenSaver's preferences: the daemon's own file and
// X resource files, written by hand or by the settings tool, damaged or hostile.
#include <gtest/gtest.h>

#include <string>

#include "programs/xscreensaver_prefs_posix.h"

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
        {"*grabdesktopimages: True\nOther.grabDesktopImages: True\ngrabDesktopImages: True\n", true,
         GrabPreference::kUnset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadGrabPreference(c.text, c.resourceFile), c.expected);
    }
}

TEST(GrabPreferenceTest, BinaryAndHugeTextsAreReadWithoutHarm) {
    std::string noise;
    for (int i = 0; i < 1 << 20; ++i) noise.push_back(static_cast<char>((static_cast<unsigned>(i) * 7919u) % 256u));
    EXPECT_EQ(ReadGrabPreference(noise, false), GrabPreference::kUnset);
    const std::string longLine = std::string(1 << 20, '\\') + "\ngrabDesktopImages: True";
    EXPECT_EQ(ReadGrabPreference(longLine, false), GrabPreference::kUnset);
    EXPECT_EQ(ReadGrabPreference(std::string(1 << 20, '\n') + "grabDesktopImages: True", false),
              GrabPreference::kAllowed);
}

}  // namespace
