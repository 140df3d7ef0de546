// The screensaver program's command line: every spelling Windows and its tools use for each mode.

#include <gtest/gtest.h>

#include <string>

#include "programs/win32/scr_args.h"

namespace {

TEST(SaverCommandLine, ReadsEverySpellingOfEachMode) {
    const struct {
        const char* arguments;
        SaverMode mode;
        bool haveWindow;
        uint64_t window;
    } cases[] = {
        {"", SaverMode::kSettings, false, 0},
        {nullptr, SaverMode::kSettings, false, 0},
        {"   ", SaverMode::kSettings, false, 0},
        {"/s", SaverMode::kFullScreen, false, 0},
        {"/S", SaverMode::kFullScreen, false, 0},
        {"-s", SaverMode::kFullScreen, false, 0},
        {"  -S  ", SaverMode::kFullScreen, false, 0},
        {"/p 1234", SaverMode::kPreview, true, 1234},
        {"/P:1234", SaverMode::kPreview, true, 1234},
        {"-p   987654", SaverMode::kPreview, true, 987654},
        {"/p: 42", SaverMode::kPreview, true, 42},
        {"/p 18446744073709551615", SaverMode::kPreview, true, 18446744073709551615ull},
        {"/c", SaverMode::kSettings, false, 0},
        {"/C:5678", SaverMode::kSettings, true, 5678},
        {"-c 5678", SaverMode::kSettings, true, 5678},
        {"/c:0", SaverMode::kSettings, true, 0},
        {"/a 1234", SaverMode::kPassword, true, 1234},
        {"/A", SaverMode::kPassword, false, 0},
        // Nothing a saver can do: no window to preview in, a number that is not one, unknown switches.
        {"/p", SaverMode::kUnknown, false, 0},
        {"/p 0", SaverMode::kUnknown, true, 0},
        {"/p abc", SaverMode::kUnknown, false, 0},
        {"/p 12x", SaverMode::kUnknown, false, 0},
        {"/p 18446744073709551616", SaverMode::kUnknown, false, 0},
        {"/c:-5", SaverMode::kUnknown, false, 0},
        {"/x", SaverMode::kUnknown, false, 0},
        {"/screen", SaverMode::kUnknown, false, 0},
        {"s", SaverMode::kUnknown, false, 0},
        {"/", SaverMode::kUnknown, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments ? std::string("\"") + c.arguments + "\"" : std::string("null"));
        const SaverCommand command = ParseSaverCommand(c.arguments);
        EXPECT_EQ(command.mode, c.mode);
        if (c.mode != SaverMode::kUnknown) {
            EXPECT_EQ(command.haveWindow, c.haveWindow);
            EXPECT_EQ(command.window, c.window);
        }
    }
}

// The form the full-screen run gives each monitor's program: a rectangle, which may lie left of or above the main
// monitor, and two handles; anything else after /s is no monitor run.
TEST(SaverCommandLine, ReadsOneMonitorsRun) {
    const struct {
        const char* arguments;
        bool oneMonitor;
        int32_t left, top, width, height;
        uint64_t endEvent, coordinator;
    } cases[] = {
        {"/s 1024 0 1024 768 124 88", true, 1024, 0, 1024, 768, 124, 88},
        {"/S -1024 -768 1280 1024 18446744073709551615 7", true, -1024, -768, 1280, 1024, 18446744073709551615ull, 7},
        {"-s  0 0 640 480  1 2 ", true, 0, 0, 640, 480, 1, 2},
        {"/s 0 0 1024 768 124", false},          // a handle missing
        {"/s 0 0 1024 768 124 88 9", false},     // one number too many
        {"/s 0 0 0 768 124 88", false},          // no width
        {"/s 0 0 -1024 768 124 88", false},      // a negative size
        {"/s 0 0 1024 768 0 88", false},         // no event
        {"/s 0 0 1024 768 124 0", false},        // no process
        {"/s 99999999 0 1024 768 124 88", false},  // beyond any screen
        {"/s 0 0 1024x768 124 88", false},
        {"/s 0 0 1024 768 124 88x", false},
        {"/p 0 0 1024 768 124 88", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SaverCommand command = ParseSaverCommand(c.arguments);
        EXPECT_EQ(command.oneMonitor, c.oneMonitor);
        if (!c.oneMonitor) {
            EXPECT_EQ(command.mode, SaverMode::kUnknown);
            continue;
        }
        EXPECT_EQ(command.mode, SaverMode::kFullScreen);
        EXPECT_EQ(command.left, c.left);
        EXPECT_EQ(command.top, c.top);
        EXPECT_EQ(command.width, c.width);
        EXPECT_EQ(command.height, c.height);
        EXPECT_EQ(command.endEvent, c.endEvent);
        EXPECT_EQ(command.coordinator, c.coordinator);
    }
}

}  // namespace
