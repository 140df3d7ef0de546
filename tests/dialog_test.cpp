// What the settings dialog's controls do to the settings, the part both platforms' dialogs share.
#include "settings/dialog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/dialog_ids.h"
#include "settings/registry.h"
#include "settings/settings.h"

namespace qv {
namespace {

// One row of the StepScrollValue table: the arguments of a single call and the two results it must
// give, the returned flag and the value written back through the pointer.
struct StepCase {
    const char* what;   // the situation, for the failure message
    int32_t value;      // the setting before
    int32_t minimum;
    int32_t maximum;
    int notification;
    // Counts in the ScrollThumbPosition rows alone. The ScrollThumbTrack rows pass 44 and expect
    // it to be ignored.
    int32_t thumbPosition;
    bool moved;         // expected answer: the value was stored and the thumb is to move
    int32_t expected;   // the setting after
};

TEST(StepScrollValue, FollowsTheNotificationAndClampsToTheBar) {
    // A line is 1 and a page is 10 on every bar, whatever its range. The step comes first and the
    // clamp second: 45 + 10 = 55 becomes 50, and 500 - 1 = 499 also becomes 50. The INT32_MAX row
    // expects 50 because a sum that wrapped to a negative number would clamp to 10 instead.
    const StepCase cases[] = {
        {"line left at the minimum stays", 10, 10, 50, ScrollLineLeft, 0, true, 10},
        {"line right", 30, 10, 50, ScrollLineRight, 0, true, 31},
        {"line left", 30, 10, 50, ScrollLineLeft, 0, true, 29},
        {"page right at 45 stops at 50", 45, 10, 50, ScrollPageRight, 0, true, 50},
        {"page left", 30, 10, 50, ScrollPageLeft, 0, true, 20},
        {"footprints page right at 9995", 9995, 0, 10000, ScrollPageRight, 0, true, 10000},
        {"footprints page left is 10 too", 2000, 0, 10000, ScrollPageLeft, 0, true, 1990},
        {"thumb released at 137", 100, 50, 150, ScrollThumbPosition, 137, true, 137},
        {"thumb position beyond the bar", 100, 50, 150, ScrollThumbPosition, 65535, true, 150},
        {"to the left end", 30, 10, 50, ScrollToLeft, 0, true, 10},
        {"to the right end", 30, 10, 50, ScrollToRight, 0, true, 50},
        {"dragging changes nothing", 30, 10, 50, ScrollThumbTrack, 44, false, 30},
        {"dragging an out-of-range value keeps it", 500, 10, 50, ScrollThumbTrack, 44, false, 500},
        {"end of scroll keeps an out-of-range value", 500, 10, 50, ScrollEnded, 0, false, 500},
        {"an unknown code clamps what was stored", 500, 10, 50, 99, 0, true, 50},
        {"line left from above the bar", 500, 10, 50, ScrollLineLeft, 0, true, 50},
        {"line right from below the bar", -7, 10, 50, ScrollLineRight, 0, true, 10},
        {"a step past the 32-bit top lands at the right end", INT32_MAX, 10, 50, ScrollLineRight, 0, true, 50},
        {"a step past the 32-bit bottom lands at the left end", INT32_MIN, 10, 50, ScrollPageLeft, 0, true, 10},
    };
    for (const StepCase& c : cases) {
        // The call writes through its pointer, so it gets a copy and the const table keeps the
        // starting value.
        int32_t value = c.value;
        EXPECT_EQ(StepScrollValue(&value, c.minimum, c.maximum, c.notification, c.thumbPosition), c.moved) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

// Each test starts from a known record and keeps any hive it writes in a folder of its own.
class DialogLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/quorvain-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        config_ = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        if (hadConfig_) savedConfig_ = old;
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        // g_settings is a global that outlives each test, so it is reset before known values go
        // in. Each number lies strictly inside its bar's range (30 in 10 to 50, 100 in 50 to 150,
        // 2000 in 0 to 10000), so a move to either end is visible.
        g_settings = Settings();
        g_settings.NumRabbits = 30;
        g_settings.NumFootprints = 2000;
        g_settings.RabbitSize = 100;
        std::strcpy(g_settings.BGPath, "/pictures/");
    }
    void TearDown() override {
        // Failure to remove the folder does not fail the test; the result is only received and
        // dropped. The single quotes keep the path one word for the shell.
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + config_ + "'").c_str());
        if (hadConfig_) {
            setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    std::string config_;
    std::string savedConfig_;
    // Tells a variable that was unset from one that was set to an empty string; savedConfig_ is
    // empty in both cases, and TearDown has to restore the right one.
    bool hadConfig_ = false;
};

TEST_F(DialogLogicTest, EachBarStepsItsOwnSettingWithinItsOwnRange) {
    struct BarCase {
        int id;
        // A pointer to member, so that one loop can read a different field of g_settings for each
        // bar.
        int32_t Settings::*field;
        int32_t minimum;
        int32_t maximum;
    };
    const BarCase bars[] = {
        {QV_IDC_RABBITS_BAR, &Settings::NumRabbits, 10, 50},
        {QV_IDC_SIZE_BAR, &Settings::RabbitSize, 50, 150},
        {QV_IDC_FOOTPRINTS_BAR, &Settings::NumFootprints, 0, 10000},
    };
    for (const BarCase& bar : bars) {
        const Settings before = g_settings;
        // -1 lies outside all three ranges, so the check on the thumb passes only if the call
        // really wrote it.
        int32_t thumb = -1;
        ASSERT_TRUE(ScrollSettingsBar(bar.id, ScrollToRight, 0, &thumb)) << bar.id;
        EXPECT_EQ(thumb, bar.maximum) << bar.id;
        EXPECT_EQ(g_settings.*(bar.field), bar.maximum) << bar.id;
        // Starts from the maximum the previous call left, so the rabbits go 30, 50, 10.
        ASSERT_TRUE(ScrollSettingsBar(bar.id, ScrollToLeft, 0, &thumb)) << bar.id;
        EXPECT_EQ(g_settings.*(bar.field), bar.minimum) << bar.id;
        // The other two settings are left alone.
        for (const BarCase& other : bars) {
            if (other.id != bar.id) EXPECT_EQ(g_settings.*(other.field), before.*(other.field)) << bar.id;
        }
        // Puts the record back, so the next bar again starts from the fixture's values.
        g_settings = before;
    }
}

TEST_F(DialogLogicTest, ScrollsFromOtherControlsChangeNothing) {
    const Settings before = g_settings;
    int32_t thumb = -1;
    for (int id : {QV_IDC_BACKGROUND_LIST, QV_IDC_FOLDER_BUTTON, QV_IDC_OK, 0, -1}) {
        EXPECT_FALSE(ScrollSettingsBar(id, ScrollToRight, 0, &thumb)) << id;
    }
    EXPECT_EQ(thumb, -1);
    // Compares the whole record byte by byte, which also catches a write to a field that no bar
    // owns.
    EXPECT_EQ(std::memcmp(&g_settings, &before, sizeof before), 0);
}

TEST_F(DialogLogicTest, AnOutOfRangeValueShowsAtTheNearerEndAndIsKeptUntilItsBarMoves) {
    g_settings.NumRabbits = 500;
    g_settings.RabbitSize = -40;
    EXPECT_EQ(ScrollThumbFor(g_settings.NumRabbits, 10, 50), 50);
    EXPECT_EQ(ScrollThumbFor(g_settings.RabbitSize, 50, 150), 50);
    EXPECT_EQ(ScrollThumbFor(77, 50, 150), 77);
    // One past either end shows at that end; the ends themselves are on the bar.
    EXPECT_EQ(ScrollThumbFor(51, 10, 50), 50);
    EXPECT_EQ(ScrollThumbFor(9, 10, 50), 10);
    EXPECT_EQ(ScrollThumbFor(50, 10, 50), 50);
    EXPECT_EQ(ScrollThumbFor(10, 10, 50), 10);
    int32_t thumb = 0;
    // Only now is the stored size corrected: -40 + 1 = -39, which clamps up to 50. The rabbits'
    // 500 stays, as their bar has not moved.
    ASSERT_TRUE(ScrollSettingsBar(QV_IDC_SIZE_BAR, ScrollLineRight, 0, &thumb));
    EXPECT_EQ(g_settings.RabbitSize, 50);
    EXPECT_EQ(g_settings.NumRabbits, 500);
}

TEST_F(DialogLogicTest, TheListSelectsTheBackgroundAndOnlyRandomPicturesEnableTheFolderButton) {
    // The enabling row comes first, so the row after it shows the button going off again. -1
    // stands for no selection and is stored like any other answer.
    const struct {
        int32_t selection;
        bool enabled;
    } cases[] = {{2, true}, {0, false}, {1, false}, {-1, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SelectBackground(c.selection), c.enabled) << c.selection;
        EXPECT_EQ(g_settings.BGType, c.selection);
        EXPECT_EQ(FolderButtonEnabled(), c.enabled) << c.selection;
    }
}

TEST_F(DialogLogicTest, AStoredKindOutsideTheListSelectsNothing) {
    // 3 is the first kind past the list's end and -1 the first before its start; 7 and INT32_MIN
    // lie further out.
    const struct {
        int32_t stored;
        int32_t selection;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, -1}, {7, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (const auto& c : cases) {
        g_settings.BGType = c.stored;
        EXPECT_EQ(InitialBackgroundSelection(), c.selection) << c.stored;
    }
}

TEST_F(DialogLogicTest, AChosenFolderGetsItsSeparatorOnce) {
    EXPECT_TRUE(ChooseFolder("/home/me/Pictures"));
    EXPECT_STREQ(g_settings.BGPath, "/home/me/Pictures/");
    EXPECT_TRUE(ChooseFolder("/srv/"));
    EXPECT_STREQ(g_settings.BGPath, "/srv/");
    // The root is its own separator; adding another would give "//".
    EXPECT_TRUE(ChooseFolder("/"));
    EXPECT_STREQ(g_settings.BGPath, "/");
}

TEST_F(DialogLogicTest, AFolderTooLongForTheRecordKeepsTheOneWeHad) {
    // 258 characters and the separator fill the record exactly; one more cannot be stored whole.
    const std::string fits = "/" + std::string(257, 'a');
    ASSERT_TRUE(ChooseFolder(fits.c_str()));
    EXPECT_EQ(std::string(g_settings.BGPath), fits + "/");
    // Already ends in its separator, so 1 + 257 + 1 = 259 characters go in unchanged, the same
    // length that the shorter path reaches once its separator is added.
    const std::string fitsWithSeparator = "/" + std::string(257, 'b') + "/";
    ASSERT_TRUE(ChooseFolder(fitsWithSeparator.c_str()));
    EXPECT_EQ(std::string(g_settings.BGPath), fitsWithSeparator);

    // The successful calls above replaced the folder, so a known one goes back in to show that a
    // refusal leaves it alone.
    std::strcpy(g_settings.BGPath, "/pictures/");
    // 259 characters without a separator: one more than the longest such path that fits, so it is
    // refused and not cut short.
    const std::string tooLong = "/" + std::string(258, 'c');
    EXPECT_FALSE(ChooseFolder(tooLong.c_str()));
    EXPECT_STREQ(g_settings.BGPath, "/pictures/");
    EXPECT_FALSE(ChooseFolder(nullptr));
    EXPECT_STREQ(g_settings.BGPath, "/pictures/");
}

TEST_F(DialogLogicTest, OkStoresTheListAnswerAndTheRecordAsItIs) {
    g_settings.NumRabbits = 500;  // never moved: saved as it was stored
    g_settings.RabbitSize = 137;
    g_settings.BGType = 7;
    // The list's answer replaces the stored 7, even when it is -1 for nothing selected; the other
    // fields go to the hive unclamped.
    ConfirmSettings(-1);
    EXPECT_EQ(g_settings.BGType, -1);

    // The record is read back from the hive and not from g_settings. The default of 0 differs from
    // each number expected, so a value that was never written fails.
    ASSERT_TRUE(OpenSettingsKey(kRegistryName));
    EXPECT_EQ(ReadSettingDword("NumRabbits", 0), 500u);
    EXPECT_EQ(ReadSettingDword("RabbitSize", 0), 137u);
    EXPECT_EQ(ReadSettingDword("NumFootprints", 0), 2000u);
    // -1 as an unsigned 32-bit value.
    EXPECT_EQ(ReadSettingDword("BGType", 0), 0xffffffffu);
    char path[kPathCapacity];
    ReadSettingString("BGPath", "", path);
    EXPECT_STREQ(path, "/pictures/");
    CloseSettingsKey();
}

}  // namespace
}  // namespace qv
