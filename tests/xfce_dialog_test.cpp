// xfce4-screensaver's dialog record as the Linux program reads it: which command lines are the dialog's, the words
// its record gives, and that the controls it reads are those of our settings description.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs/linux/xfce_dialog_posix.h"

namespace {

using Words = std::vector<std::string>;

// A channel file as xfconf writes it, with the given properties under /screensavers/quorvain.
std::string Channel(const std::vector<std::string>& properties, const char* name = "quorvain") {
    // The saver/mode property lies outside the screensaver's own branch, a neighbour the reader
    // has to pass over. The screensaver's name is spliced in, so a test can file the same
    // properties under another name.
    std::string xml = "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n\n<channel name=\"xfce4-screensaver\" "
                      "version=\"1.0\">\n  <property name=\"saver\" type=\"empty\">\n    <property name=\"mode\" "
                      "type=\"int\" value=\"2\"/>\n  </property>\n  <property name=\"screensavers\" type=\"empty\">\n"
                      "    <property name=\"" + std::string(name) + "\" type=\"empty\">\n";
    // Properties go in verbatim, so a caller has to escape quotes inside a value itself, as the
    // splitting test below does.
    for (const std::string& p : properties) xml += "      " + p + "\n";
    return xml + "    </property>\n  </property>\n</channel>\n";
}

// The order matters to one case below, which takes elements 2 and 4, rabbits and footprints, to
// build a record without arguments. The file and arguments entries disagree about the folder,
// which shows which of them the resulting words come from.
const std::vector<std::string> kWholeRecord = {
    "<property name=\"file\" type=\"string\" value=\"/home/me/My Pictures/cat.png\"/>",
    "<property name=\"arguments\" type=\"string\" value=\"--rabbit-size 120 --delay 20000 --folder None\"/>",
    "<property name=\"rabbits\" type=\"double\" value=\"50\"/>",
    "<property name=\"background\" type=\"string\" value=\"folder\"/>",
    "<property name=\"footprints\" type=\"double\" value=\"0\"/>",
    "<property name=\"rabbitsize\" type=\"double\" value=\"120.000000\"/>",
    "<property name=\"delay\" type=\"double\" value=\"20000\"/>",
    "<property name=\"showfps\" type=\"bool\" value=\"true\"/>",
};

// The record's arguments act as a key: the command line must end with exactly those words, which
// are then replaced by words built from the separate properties. Words before them are kept, so
// --root stays in front.
TEST(XfceDialogRecord, OnlyTheCommandLineTheDialogWroteTakesTheWholeRecord) {
    const std::string record = Channel(kWholeRecord);
    // The words come in an order of their own, not the record's. 120.000000 becomes 120, the path
    // with a space stays one word, and --folder carries the file property rather than the None of
    // the arguments.
    const Words whole = {"--root",       "--no-stored-settings", "--rabbits", "50", "--rabbit-size", "120",
                         "--footprints", "0",     "--delay",     "20000",      "--background",         "folder",
                         "--folder",     "/home/me/My Pictures/cat.png", "--fps"};
    const struct {
        const char* what;
        std::string channel;
        Words args;
        bool taken;
    } cases[] = {
        {"the dialog's arguments after the entry's own", record,
         {"--root", "--rabbit-size", "120", "--delay", "20000", "--folder", "None"}, true},
        {"the dialog's arguments alone", record, {"--rabbit-size", "120", "--delay", "20000", "--folder", "None"},
         true},
        {"a value changed since", record, {"--root", "--rabbit-size", "130", "--delay", "20000", "--folder", "None"},
         false},
        {"only part of them", record, {"--root", "--delay", "20000", "--folder", "None"}, false},
        {"something after them", record,
         {"--root", "--rabbit-size", "120", "--delay", "20000", "--folder", "None", "--fps"}, false},
        {"XScreenSaver's line", record, {"--root", "--rabbits", "40", "--no-stored-settings"}, false},
        {"a line written by hand", record, {"--root"}, false},
        {"no arguments in the record", Channel({kWholeRecord[2], kWholeRecord[4]}), {"--root"}, false},
        {"blank arguments", Channel({"<property name=\"arguments\" type=\"string\" value=\"  \"/>"}), {"--root"},
         false},
        {"another screensaver's record", Channel(kWholeRecord, "glblur"),
         {"--root", "--rabbit-size", "120", "--delay", "20000", "--folder", "None"}, false},
        {"not a channel file", "arguments --root", {"--root"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The placeholder shows whether the output was touched: a refusal must leave it as it was,
        // while a match must replace it entirely.
        Words taken = {"untouched"};
        EXPECT_EQ(TakeXfceDialogRecord(c.channel, "quorvain", c.args, &taken), c.taken);
        if (c.taken) {
            Words want = whole;
            // A command line without --root gets none added; the rest of the expected words stay
            // the same.
            if (c.args.front() != "--root") want.erase(want.begin());
            EXPECT_EQ(taken, want);
        } else {
            EXPECT_EQ(taken, Words{"untouched"});
        }
    }
}

// An unquoted space divides words, quotes of either kind hold them together, and a backslash
// protects the next character. A bare # at the start of a word drops the rest of the line, while a
// quoted one survives.
TEST(XfceDialogRecord, ArgumentsAreSplitAsTheDaemonSplitsThem) {
    const struct {
        const char* arguments;
        Words words;
    } cases[] = {
        {"--folder /home/me/My Pictures", {"--folder", "/home/me/My", "Pictures"}},
        {"--folder '/home/me/My Pictures' --delay 5", {"--folder", "/home/me/My Pictures", "--delay", "5"}},
        {"--folder \"/a \\\"b\\\"\" --fps", {"--folder", "/a \"b\"", "--fps"}},
        {"--folder /a\\ b", {"--folder", "/a b"}},
        {"--fps #a comment", {"--fps"}},
        {"--fps --colour '#FF0000'", {"--fps", "--colour", "#FF0000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string escaped;
        // The text goes into a double-quoted XML attribute, where a raw double quote would end the
        // value early. The reader has to undo these entities before it splits, or the quotes could
        // not group words. Ampersands and angle brackets are not escaped here, so a new case using
        // them needs more branches.
        for (const char ch : std::string(c.arguments)) {
            if (ch == '"') escaped += "&quot;";
            else if (ch == '\'') escaped += "&apos;";
            else escaped += ch;
        }
        Words words;
        ASSERT_TRUE(XfceDialogArguments(
            Channel({"<property name=\"arguments\" type=\"string\" value=\"" + escaped + "\"/>"}), "quorvain",
            &words));
        EXPECT_EQ(words, c.words);
    }
    // The single quote is left open, so the text cannot be split. The call must report that and
    // not hand back a partial list.
    Words untouched = {"x"};
    EXPECT_FALSE(XfceDialogArguments(
        Channel({"<property name=\"arguments\" type=\"string\" value=\"--folder &apos;/a\"/>"}), "quorvain",
        &untouched));
    EXPECT_EQ(untouched, Words{"x"});
}

TEST(XfceDialogRecord, ValuesOurSwitchesWouldRefuseAreLeftToTheirDefaults) {
    // The numbers fail by range or by not being numbers at all; 1e300 is also far beyond an int,
    // so its range has to be checked before any conversion. The false showfps is valid but adds no
    // word. --no-stored-settings comes out even when no property is usable.
    const std::string junk = Channel({
        "<property name=\"rabbits\" type=\"double\" value=\"999\"/>",
        "<property name=\"rabbitsize\" type=\"double\" value=\"big\"/>",
        "<property name=\"footprints\" type=\"double\" value=\"-1\"/>",
        "<property name=\"delay\" type=\"double\" value=\"1e300\"/>",
        "<property name=\"background\" type=\"string\" value=\"desktop\"/>",
        "<property name=\"file\" type=\"string\" value=\"None\"/>",
        "<property name=\"showfps\" type=\"bool\" value=\"false\"/>",
    });
    EXPECT_EQ(XfceDialogWords(junk, "quorvain"), Words{"--no-stored-settings"});
    EXPECT_EQ(XfceDialogWords(Channel({"<property name=\"file\" type=\"string\" value=\"\"/>"}), "quorvain"),
              Words{"--no-stored-settings"});
    // This path has 301 characters with its slash. It is dropped whole, since a shortened path
    // would name a different file.
    EXPECT_EQ(XfceDialogWords(Channel({"<property name=\"file\" type=\"string\" value=\"/" + std::string(300, 'a') +
                                       "\"/>"}),
                              "quorvain"),
              Words{"--no-stored-settings"});
    // A slider the user dragged stops between whole numbers; our switches take the nearest.
    EXPECT_EQ(XfceDialogWords(Channel({"<property name=\"rabbits\" type=\"double\" value=\"49.6\"/>"}), "quorvain"),
              (Words{"--no-stored-settings", "--rabbits", "50"}));
}

// The controls read from the record are our settings description's, each with the switch its argument starts
// with, and every control of the description is among them.
TEST(XfceDialogRecord, TheControlsAreThoseOfOurSettingsDescription) {
    std::ifstream file(std::string(QUORVAIN_SOURCE_DIR) + "/programs/xscreensaver/quorvain.xml");
    std::stringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();
    // A file that cannot be opened also ends up as empty text, so this stops the test before the
    // searches below run over nothing.
    ASSERT_FALSE(xml.empty());
    // The leading space and the closing =" make the name match whole, so asking for arg does not
    // find arg-set. The 3 skips the space, the equals sign and the quote around the name. A
    // missing attribute gives an empty string.
    auto attribute = [](const std::string& tag, const std::string& name) {
        const size_t at = tag.find(" " + name + "=\"");
        if (at == std::string::npos) return std::string();
        const size_t start = at + name.size() + 3;
        return tag.substr(start, tag.find('"', start) - start);
    };
    std::vector<std::string> ids;
    for (const char* element : {"<number ", "<select ", "<file ", "<boolean "}) {
        for (size_t at = xml.find(element); at != std::string::npos; at = xml.find(element, at + 1)) {
            const std::string tag = xml.substr(at, xml.find('>', at) - at);
            const std::string id = attribute(tag, "id");
            ids.push_back(id);
            const XfceDialogControl* control = nullptr;
            for (int i = 0; i < kXfceDialogControlCount; ++i) {
                if (id == kXfceDialogControls[i].id) control = &kXfceDialogControls[i];
            }
            // This has to be an ASSERT, because control is dereferenced further down.
            ASSERT_NE(control, nullptr) << "the record is not read for the control " << id;
            std::string arg = attribute(tag, "arg");
            if (arg.empty()) arg = attribute(tag, "arg-set");
            // A select's switch is not in its own tag but in the options inside it, so the first
            // arg-set after the tag is taken. It must come before the closing tag, or it would
            // belong to a later control.
            if (element == std::string("<select ")) {
                const size_t end = xml.find("</select>", at);
                const size_t set = xml.find("arg-set=\"", at);
                ASSERT_LT(set, end);
                arg = xml.substr(set + 9, xml.find('"', set + 9) - set - 9);
            }
            // Only the switch itself is compared: an argument such as "--delay %" is cut at the
            // space, and one without a space is used whole.
            EXPECT_EQ(arg.substr(0, arg.find(' ')), control->option) << id;
        }
    }
    // Each id was found in the table above, so equal counts also rule out a table entry that the
    // description lacks, as long as no id repeats.
    EXPECT_EQ(static_cast<int>(ids.size()), kXfceDialogControlCount);
}

}  // namespace
