// The screensaver program's command line: every spelling Windows and its tools use for each mode.

#include <gtest/gtest.h>

#include <string>

#include "player/scr_args.h"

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

}  // namespace
