/*
 * Checks the loading, saving and folder search of the settings against real files: a test writes a
 * hive as raw bytes, calls LoadSettings and compares g_settings with what those bytes should give,
 * or fills g_settings, calls SaveSettings and compares the bytes on disk. The code under test
 * finds the hive through the environment and works on state of the whole process, namely
 * g_settings, the open key and the current folder. The test fixture therefore points
 * XDG_CONFIG_HOME at a scratch folder before a test and puts the environment and the current
 * folder back after it, and tests that loop over cases rewrite the hive for each round.
 */
#include "settings/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "settings/folder.h"
#include "settings/registry.h"
#include "tests/files.h"

namespace qv {
namespace {

// Ends in a single line break; the blank line before a key is added where a hive is put together.
// The save tests compare whole files byte for byte, so this must stay equal to the header that
// SaveSettings writes into a new hive.
constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n";
// The key line as a save writes it. Its last part is the name that the key handle tests pass to
// OpenSettingsKey and CreateSettingsKey.
constexpr char kOurKey[] = "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n";

// Callback for nftw. std::remove takes files as well as empty folders, so the walk has to hand
// over a folder's contents before the folder itself. A result other than zero ends the walk early.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

using fixtures::FileText;

// Binary mode and the length of the string carry NUL bytes and \r\n to the disk unchanged. The
// parent folder must exist already; a failed open is not reported here and shows only when the
// test reads the file back.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// lstat looks at the entry itself, so a link that points to nothing still counts as existing.
bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Sorted, because readdir gives entries in no fixed order and the tests compare whole lists. A
// folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The buffer is far larger than the 259 characters GetCurrentFolder accepts, so the tests can
// still name a current folder which that function refuses. An empty result means getcwd failed.
std::string CurrentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : "";
}

// Each test gets its own configuration folder (through XDG_CONFIG_HOME), its own picture folders, a zeroed
// record and, afterwards, the current folder it started in.
class SettingsStoreTest : public ::testing::Test {
protected:
    // The configuration folder is named here but not created, which lets a test see whether
    // loading or saving creates it. The old environment values are saved before setenv replaces
    // them.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // A relative TMPDIR is passed over for /tmp: tests change the current folder, and a
        // relative root would then name a different place.
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quorvain-settings-XXXXXX";
        // mkdtemp writes the chosen name over the X's in the string itself, so root_ can be taken
        // from pattern only after this call.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        config_ = root_ + "/config";
        SaveEnv("XDG_CONFIG_HOME", &savedConfig_, &hadConfig_);
        SaveEnv("HOME", &savedHome_, &hadHome_);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        startFolder_ = CurrentFolder();
        g_settings = Settings();
    }

    // Also runs after a test that stopped at a failed ASSERT, so a key left open or a current
    // folder inside the scratch tree is dealt with here. The process leaves the tree before the
    // tree is removed.
    void TearDown() override {
        CloseSettingsKey();
        ASSERT_EQ(chdir(startFolder_.c_str()), 0);
        RestoreEnv("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
        RestoreEnv("HOME", savedHome_, hadHome_);
        // FTW_DEPTH visits contents before their folder, which RemoveEntry needs. FTW_PHYS keeps
        // the walk from following links, so a link is removed as a link and its target is not
        // entered through it.
        nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Copies the text, since the pointer from getenv may not outlive a later setenv. The flag
    // tells an unset variable from one set to the empty string; when it is unset, value is left as
    // it was.
    static void SaveEnv(const char* name, std::string* value, bool* had) {
        const char* current = std::getenv(name);
        *had = current != nullptr;
        if (*had) *value = current;
    }

    // A variable that was unset before is unset again rather than set to an empty string, which
    // code reading the environment can tell apart.
    static void RestoreEnv(const char* name, const std::string& value, bool had) {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    // Spelt out here independently of the code under test, so a load or save that looks for its
    // hive anywhere else makes the tests fail.
    std::string HiveFolder() const { return config_ + "/quorvain"; }
    std::string HivePath() const { return HiveFolder() + "/registry.reg"; }

    // mkdir makes one level at a time, hence the two calls. Their results are ignored because the
    // folders already exist from the second call on, as in tests that write a new hive for each
    // case.
    void WriteHive(const std::string& bytes) {
        mkdir(config_.c_str(), 0700);
        mkdir(HiveFolder().c_str(), 0700);
        WriteFile(HivePath(), bytes);
    }

    // A hive holding only our key with the given value lines.
    void WriteSettingsKey(const std::string& values) { WriteHive(std::string(kHeader) + "\n" + kOurKey + values); }

    // A folder under the test's root holding the named empty files; names ending in '/' become folders.
    std::string MakeFolder(const std::string& name, const std::vector<std::string>& entries) {
        const std::string folder = root_ + "/" + name;
        mkdir(folder.c_str(), 0700);
        // Entries are made in the order given, so a folder has to come before what it holds:
        // "theme/" before "theme/a.jpg".
        for (const std::string& entry : entries) {
            if (!entry.empty() && entry.back() == '/') {
                mkdir((folder + "/" + entry).c_str(), 0700);
            } else {
                WriteFile(folder + "/" + entry, "");
            }
        }
        return folder;
    }

    // A folder nested deep enough that its path has exactly `length` characters.
    std::string MakeFolderOfLength(size_t length) {
        // Each round adds a separator and a name of at most 100 characters, well within the 255
        // bytes Linux file systems commonly allow for one name. From a root of 29 characters to a
        // length of 300 the path grows to 130, then 231, then 300. Folders left by an earlier call
        // are reused, since a failing mkdir is ignored.
        std::string folder = root_;
        while (folder.size() < length) {
            const size_t room = length - folder.size() - 1;  // less the separator
            size_t part = std::min<size_t>(room, 100);
            // With 102 characters to go, room is 101. Taking 100 would leave one character, enough
            // for a separator and no name. Taking 99 leaves two, so the next round adds "/d" and
            // ends exactly on the length.
            if (room - part == 1) part = room - 2;  // no step may be left with room for its separator only
            folder += "/" + std::string(part, 'd');
            mkdir(folder.c_str(), 0700);
        }
        // Also catches a length shorter than the root itself, for which the loop adds nothing.
        EXPECT_EQ(folder.size(), length);
        return folder;
    }

    std::string root_;           // this test's scratch folder
    std::string config_;         // what XDG_CONFIG_HOME names
    std::string startFolder_;    // the current folder before the test
    // The saved texts count only when the flag beside them is true; otherwise the variable was
    // unset and RestoreEnv removes it again.
    std::string savedConfig_;
    std::string savedHome_;
    bool hadConfig_ = false;
    bool hadHome_ = false;
};

// The values a load must give for whatever the hive does not supply. The scale is not stored: it
// follows from the size, here 100 / 100.
void ExpectDefaults(const Settings& s) {
    EXPECT_EQ(s.NumRabbits, 30);
    EXPECT_EQ(s.NumFootprints, 2000);
    EXPECT_EQ(s.RabbitSize, 100);
    EXPECT_FLOAT_EQ(s.RabbitScale, 1.0f);
    EXPECT_EQ(s.BGType, BGTypeGrabScreen);
    EXPECT_STREQ(s.BGPath, "/usr/share/backgrounds/");
}

// ---- loading --------------------------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, LoadingWithoutAHiveGivesDefaultsAndCreatesNothing) {
    LoadSettings();
    ExpectDefaults(g_settings);
    // SetUp left this folder uncreated, so finding it now would mean that the load made it.
    EXPECT_FALSE(Exists(config_));
    EXPECT_EQ(CurrentFolder(), startFolder_);
}

// Where a case holds a NumRabbits it is 5, not the default 30, so a hive or key that should be
// passed over but is read shows at once.
TEST_F(SettingsStoreTest, HivesWithoutUsableSettingsLoadDefaults) {
    // The length is given because the text holds NUL bytes: two bytes of byte order mark and three
    // characters of two bytes each make 8. Without it the string would end at the first NUL.
    const std::string utf16 = std::string("\xFF\xFEW\0i\0n\0", 8);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"blank lines", "\n\n"},
        {"header only", kHeader},
        {"another key only", std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"NumRabbits\"=dword:00000005\n"},
        {"a subkey only", std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain\\Old]\n\"NumRabbits\"=dword:00000005\n"},
        {"a parent key only", std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Software\\Plinthwork]\n\"NumRabbits\"=dword:00000005\n"},
        {"no header", std::string(kOurKey) + "\"NumRabbits\"=dword:00000005\n"},
        {"binary", std::string(kHeader) + "\n" + kOurKey + "\"NumRabbits\"=dword:00000005\n" + std::string("\0\x01\x02", 3)},
        {"a UTF-16 export", utf16},
        {"over the size limit", std::string(kHeader) + "\n" + kOurKey + "\"NumRabbits\"=dword:00000005\n" +
                                    std::string(5u << 20, ';')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHive(c.bytes);
        // The round before left defaults in the record. Without this reset a load that did nothing
        // at all would pass.
        g_settings = Settings();
        LoadSettings();
        ExpectDefaults(g_settings);
        EXPECT_EQ(FileText(HivePath()), c.bytes) << "loading must leave the file alone";
    }
}

// Opening a pipe for reading normally waits until someone opens it for writing, so a load that
// opens whatever it finds would hang the test instead of failing it.
TEST_F(SettingsStoreTest, AFolderOrPipeInPlaceOfTheHiveLoadsDefaults) {
    mkdir(config_.c_str(), 0700);
    mkdir(HiveFolder().c_str(), 0700);
    mkdir(HivePath().c_str(), 0700);
    LoadSettings();
    ExpectDefaults(g_settings);
    // The pipe is made at the same path, which has to be free first.
    rmdir(HivePath().c_str());

    ASSERT_EQ(mkfifo(HivePath().c_str(), 0600), 0);
    g_settings = Settings();
    LoadSettings();  // must not wait for a writer
    ExpectDefaults(g_settings);
}

TEST_F(SettingsStoreTest, StoredNumbersLoadAsStored) {
    // Dwords are taken as signed 32-bit numbers and are not limited to a sensible range: ffffffff
    // loads as -1, and the background type 7 stays 7. The scale is the size divided by 100, so
    // 0x96 is 150 and gives 1.5, and ffffff9c is -100 and gives -1.0.
    const struct {
        const char* values;
        int32_t numRabbits, numFootprints, rabbitSize;
        float rabbitScale;
        int32_t bgType;
    } cases[] = {
        {"\"RabbitSize\"=dword:00000096\n", 30, 2000, 150, 1.5f, 0},
        {"\"RabbitSize\"=dword:00000000\n", 30, 2000, 0, 0.0f, 0},
        {"\"RabbitSize\"=dword:00000032\n", 30, 2000, 50, 0.5f, 0},
        {"\"NumRabbits\"=dword:000001f4\n", 500, 2000, 100, 1.0f, 0},
        {"\"NumRabbits\"=dword:ffffffff\n\"NumFootprints\"=dword:00004e20\n", -1, 20000, 100, 1.0f, 0},
        {"\"BGType\"=dword:00000007\n", 30, 2000, 100, 1.0f, 7},
        {"\"BGType\"=dword:00000001\n\"RabbitSize\"=dword:ffffff9c\n", 30, 2000, -100, -1.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        WriteSettingsKey(c.values);
        // The record is not reset between cases, so this also checks that a value missing from the
        // hive goes back to its default: the -1 rabbits of one case must be 30 again in the next.
        LoadSettings();
        EXPECT_EQ(g_settings.NumRabbits, c.numRabbits);
        EXPECT_EQ(g_settings.NumFootprints, c.numFootprints);
        EXPECT_EQ(g_settings.RabbitSize, c.rabbitSize);
        EXPECT_FLOAT_EQ(g_settings.RabbitScale, c.rabbitScale);
        EXPECT_EQ(g_settings.BGType, c.bgType);
    }
}

// A number is whatever fits a 4-byte read: a dword, or exactly four bytes of binary data.
TEST_F(SettingsStoreTest, OnlyFourByteDataReadsAsANumber) {
    // Binary data is read lowest byte first, so 2a,00,00,00 is 42, also when a backslash carries
    // it over two lines. Two or five bytes are refused, as is a byte of one digit. A dword may
    // have fewer than eight digits but not nine. Text such as "42" is not converted. Whatever is
    // refused gives the default 30.
    const struct {
        const char* data;
        int32_t numRabbits;
    } cases[] = {
        {"dword:0000002a", 42},
        {"dword:2a", 42},
        {"DWORD:0000002A", 42},
        {"dword: 0000002a ", 42},
        {"hex:2a,00,00,00", 42},
        {"hex(4):2a,00,00,00", 42},
        {"hex:2a,00,\\\n  00,00", 42},
        {"hex:2a,00,00,00,00", 30},
        {"hex:2a,00", 30},
        {"hex:", 30},
        {"hex:2a,0", 30},
        {"\"42\"", 30},
        {"\"abc\"", 30},
        {"dword:123456789", 30},
        {"dword:", 30},
        {"dword:zz", 30},
        {"-", 30},
        {"", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        WriteSettingsKey(std::string("\"NumRabbits\"=") + c.data + "\n\"NumFootprints\"=dword:00000007\n");
        LoadSettings();
        EXPECT_EQ(g_settings.NumRabbits, c.numRabbits);
        EXPECT_EQ(g_settings.NumFootprints, 7) << "the value after it is still found";
    }
}

TEST_F(SettingsStoreTest, KeyAndValueNamesIgnoreCase) {
    // Case is ignored in the names of keys and values, while the path itself is kept as written.
    WriteHive(std::string(kHeader) + "\n[hkey_current_user\\SOFTWARE\\plinthwork\\QUORVAIN]\n\"numrabbits\"=dword:0000000c\n"
              "\"BGPATH\"=\"/srv/x/\"\n");
    LoadSettings();
    EXPECT_EQ(g_settings.NumRabbits, 12);
    EXPECT_STREQ(g_settings.BGPath, "/srv/x/");
}

TEST_F(SettingsStoreTest, TheLastOfRepeatedValuesCounts) {
    // Our key appears twice, with another key between its two blocks. Both blocks count as one key
    // and the later line wins, so of 1, 2 and 3 the result is 3; the 9 belongs to the other key
    // and has no say.
    WriteHive(std::string(kHeader) + "\n" + kOurKey + "\"NumRabbits\"=dword:00000001\n\"NumRabbits\"=dword:00000002\n\n" +
              "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"NumRabbits\"=dword:00000009\n\n" + kOurKey +
              "\"NumRabbits\"=dword:00000003\n");
    LoadSettings();
    EXPECT_EQ(g_settings.NumRabbits, 3);
}

TEST_F(SettingsStoreTest, BGPathAlwaysEndsInTheSeparator) {
    // Only a slash counts as the separator: a path with backslashes still gets a slash at its end.
    // An empty text becomes "/", which is the root folder and not the current one.
    const struct {
        const char* stored;  // as written in the file
        const char* loaded;
    } cases[] = {
        {"\"/srv/pics\"", "/srv/pics/"},
        {"\"/srv/pics/\"", "/srv/pics/"},
        {"\"\"", "/"},
        {"\"D:\\\\Pics\"", "D:\\Pics/"},
        {"\"pics\"", "pics/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSettingsKey(std::string("\"BGPath\"=") + c.stored + "\n");
        LoadSettings();
        EXPECT_STREQ(g_settings.BGPath, c.loaded);
    }
}

TEST_F(SettingsStoreTest, BGPathTextForms) {
    // A backslash before a quote or another backslash is dropped on reading. After the closing
    // quote blanks are allowed, but other text makes the whole value unusable, and so does a type
    // other than plain text, even hex(1) data. An unusable value gives the default path, not an
    // empty one.
    const struct {
        const char* line;    // the BGPath line, as written in the file
        const char* loaded;
    } cases[] = {
        {"\"BGPath\"=\"/srv/a \\\"b\\\" c\\\\d/\"\n", "/srv/a \"b\" c\\d/"},
        {"\"BGPath\"=\"C:\\Pics\"\n", "C:\\Pics/"},  // a lone backslash stands for itself
        {"\"BGPath\"=\"/srv/pics\n", "/srv/pics/"},        // no closing quote: the text runs to the end of the line
        {"\"BGPath\"=\"/srv/pics\r\n", "/srv/pics/"},
        {"\"BGPath\"=\"/srv/pics", "/srv/pics/"},
        {"\"BGPath\" = \"/srv/pics/\"  \n", "/srv/pics/"},
        {"\"BGPath\"=\"/srv/pics/\" trailing\n", "/usr/share/backgrounds/"},
        {"\"BGPath\"=dword:00000001\n", "/usr/share/backgrounds/"},
        {"\"BGPath\"=hex(1):2f,00,61,00,00,00\n", "/usr/share/backgrounds/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteSettingsKey(c.line);
        LoadSettings();
        EXPECT_STREQ(g_settings.BGPath, c.loaded);
    }
}

// A stored text and its terminator get 259 bytes, as the registry's reader offers them.
TEST_F(SettingsStoreTest, BGPathLongerThanTheReadOfferLoadsTheDefault) {
    // The terminator counts: 258 characters and their terminator fill the 259 bytes, and one
    // character more is refused whole, not cut short.
    const struct {
        size_t length;
        bool fits;
    } cases[] = {{258, true}, {259, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The two slashes are part of the length, hence the 2 taken off. As the text already ends
        // in a slash, the load adds nothing and only the stored length is tested.
        const std::string text = "/" + std::string(c.length - 2, 'p') + "/";
        WriteSettingsKey("\"BGPath\"=\"" + text + "\"\n");
        LoadSettings();
        EXPECT_STREQ(g_settings.BGPath, c.fits ? text.c_str() : "/usr/share/backgrounds/");
        EXPECT_EQ(g_settings.NumRabbits, 30);
    }
}

// The longest text the store offers, without its separator, still has room for one.
TEST_F(SettingsStoreTest, TheLongestBGPathWithoutItsSeparatorGetsOne) {
    // This is 258 characters, the most that loads. The added separator makes 259, and with the
    // terminator BGPath has to hold 260 bytes.
    const std::string text = "/" + std::string(257, 'p');
    WriteSettingsKey("\"BGPath\"=\"" + text + "\"\n");
    LoadSettings();
    EXPECT_STREQ(g_settings.BGPath, (text + "/").c_str());
}

// ---- the picture folder check ---------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, RandomImageNeedsAPictureOfAKindWeDecodeInTheFolder) {
    // A match goes by the ending of the name, in either case, so a folder called holiday.jpg
    // counts as a picture. Subfolders are searched too: a picture one level down is found, one
    // four levels down is not. Without a match the type changes from random image to wallpaper
    // while the path stays as stored.
    const struct {
        const char* what;
        std::vector<std::string> entries;
        int32_t bgType;
    } cases[] = {
        {"only png and webp, which Linux decodes too", {"a.png", "b.WEBP"}, BGTypeRandomImage},
        {"only webp", {"b.WEBP"}, BGTypeRandomImage},
        {"only png", {"a.Png"}, BGTypeRandomImage},
        {"only tiff", {"a.tif", "b.TIFF"}, BGTypeWallpaper},
        {"empty", {}, BGTypeWallpaper},
        {"jpeg in capitals", {"A.JPG"}, BGTypeRandomImage},
        {"only gif", {"a.gif"}, BGTypeRandomImage},
        {"only bmp", {"a.Bmp", "b.png"}, BGTypeRandomImage},
        {"a folder named like a picture", {"holiday.jpg/"}, BGTypeRandomImage},
        {"jpeg spelt out", {"a.jpeg", "b.tif"}, BGTypeRandomImage},
        {"pictures only in a subfolder", {"theme/", "theme/a.jpg"}, BGTypeRandomImage},
        {"pictures only too deep", {"a/", "a/b/", "a/b/c/", "a/b/c/d/", "a/b/c/d/e.jpg"}, BGTypeWallpaper},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number gives every case a folder of its own; in a shared one the pictures of earlier
        // cases would still be there.
        const std::string folder = MakeFolder("pictures" + std::to_string(number++), c.entries) + "/";
        WriteSettingsKey("\"BGType\"=dword:00000002\n\"BGPath\"=\"" + folder + "\"\n");
        LoadSettings();
        EXPECT_EQ(g_settings.BGType, c.bgType);
        EXPECT_STREQ(g_settings.BGPath, folder.c_str());
        EXPECT_EQ(CurrentFolder(), startFolder_) << "the process's current folder stays where it was";
    }
}

TEST_F(SettingsStoreTest, RandomImageFromAMissingFolderTakesTheCurrentFolder) {
    // Two things change together when the folder is missing: the type becomes wallpaper and the
    // path becomes the current folder. The stored path and its separator are dropped, so this is a
    // way for BGPath to end without a slash.
    WriteSettingsKey("\"BGType\"=dword:00000002\n\"BGPath\"=\"" + root_ + "/missing\"\n");
    LoadSettings();
    EXPECT_EQ(g_settings.BGType, BGTypeWallpaper);
    EXPECT_EQ(std::string(g_settings.BGPath), startFolder_) << "no separator is added";
    EXPECT_EQ(CurrentFolder(), startFolder_);
}

// A current folder too long to name cannot stand in, so the stored path stays.
TEST_F(SettingsStoreTest, RandomImageFromAMissingFolderKeepsThePathWhenTheCurrentFolderIsTooLong) {
    // 300 characters is over the 259 that a current folder may have to be named. The type still
    // changes to wallpaper, and the stored path still gets its separator.
    const std::string deep = MakeFolderOfLength(300);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    WriteSettingsKey("\"BGType\"=dword:00000002\n\"BGPath\"=\"/missing/pictures\"\n");
    LoadSettings();
    EXPECT_EQ(g_settings.BGType, BGTypeWallpaper);
    EXPECT_STREQ(g_settings.BGPath, "/missing/pictures/");
}

TEST_F(SettingsStoreTest, OtherBackgroundsLeaveTheFolderAlone) {
    const std::string folder = MakeFolder("pictures", {"a.jpg"}) + "/";
    for (const int32_t bgType : {0, 1, 3, -1}) {
        SCOPED_TRACE(bgType);
        char stored[16];
        // The cast makes -1 print as ffffffff, the way a negative number is stored in a dword.
        std::snprintf(stored, sizeof(stored), "%08x", static_cast<unsigned>(bgType));
        WriteSettingsKey(std::string("\"BGType\"=dword:") + stored + "\n\"BGPath\"=\"" + folder + "\"\n");
        LoadSettings();
        EXPECT_EQ(g_settings.BGType, bgType);
        EXPECT_EQ(CurrentFolder(), startFolder_);
    }
    // The folder is missing, yet the path stays: the folder is checked only for the random image
    // type, 2.
    WriteSettingsKey("\"BGType\"=dword:00000001\n\"BGPath\"=\"" + root_ + "/missing/\"\n");
    LoadSettings();
    EXPECT_EQ(std::string(g_settings.BGPath), root_ + "/missing/");
}

// ---- folder search ----------------------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, FolderSearchMatchesLikeTheWindowsFileSearch) {
    // Nine entries, which is what "*" has to count, folders and the name with a leading dot
    // included.
    const std::string folder =
        MakeFolder("mixed", {"A.JPG", "b.jpg", "c.Jpg.png", "d.jpeg", ".e.jpg", "f.gif", "[g].bmp", "x.jpg/", "sub/"}) +
        "/";
    // The whole name must match, whatever its case: "*.jpg" takes neither d.jpeg nor c.Jpg.png.
    // Unlike in a shell, a wildcard also matches a leading dot. "?" stands for exactly one
    // character, so "?.jpg" finds A.JPG, b.jpg and x.jpg but not .e.jpg. An empty pattern matches
    // nothing.
    const struct {
        const char* pattern;
        int32_t count;
    } cases[] = {
        {"*.jpg", 4},  // A.JPG b.jpg .e.jpg and the folder x.jpg
        {"*.JPG", 4},
        {"?.jpg", 3},
        {"*", 9},      // everything but . and ..
        {"*.png", 1},
        {"*.gif", 1},
        {"[g].bmp", 1},  // brackets are plain characters
        {"*.tif", 0},
        {"b*", 1},
        {"sub", 1},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(CountFolderMatches(folder.c_str(), c.pattern), c.count);
    }
}

TEST_F(SettingsStoreTest, FindNthMatchWalksTheSameEntriesItCounts) {
    const std::string folder = MakeFolder("mixed", {"A.JPG", "b.jpg", "c.png", ".e.jpg", "x.jpg/"}) + "/";
    const int32_t count = CountFolderMatches(folder.c_str(), "*.jpg");
    ASSERT_EQ(count, 4);
    std::vector<std::string> names;
    // Numbers run from 0 to count - 1. Which entry gets which number is up to the file system, so
    // the names are sorted before they are compared; asking again for the same number must give
    // the same entry.
    for (int32_t n = 0; n < count; ++n) {
        char name[kPathCapacity] = {};
        ASSERT_TRUE(FindNthMatch(folder.c_str(), "*.jpg", n, name)) << n;
        names.push_back(name);
        char again[kPathCapacity] = {};
        ASSERT_TRUE(FindNthMatch(folder.c_str(), "*.jpg", n, again));
        EXPECT_STREQ(again, name) << "the same n gives the same entry";
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".e.jpg", "A.JPG", "b.jpg", "x.jpg"}));

    char name[kPathCapacity] = "unchanged";
    // count is the first number past the end. Negative numbers must be refused as well, down to
    // the smallest there is.
    for (const int32_t n : {count, count + 1, -1, INT32_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(FindNthMatch(folder.c_str(), "*.jpg", n, name));
    }
    EXPECT_FALSE(FindNthMatch(folder.c_str(), "*.gif", 0, name));
    EXPECT_FALSE(FindNthMatch((root_ + "/missing/").c_str(), "*.jpg", 0, name));
}

TEST_F(SettingsStoreTest, FolderSearchFailsQuietly) {
    const std::string file = root_ + "/plain.jpg";
    WriteFile(file, "");
    EXPECT_EQ(CountFolderMatches((root_ + "/missing/").c_str(), "*.jpg"), 0);
    // The path names a regular file with a slash after it. That is no folder, so even "*" finds
    // nothing.
    EXPECT_EQ(CountFolderMatches((file + "/").c_str(), "*"), 0);

    // An empty folder is the current one.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // Only plain.jpg lies in the root, as this test writes no hive and so no configuration folder
    // exists.
    EXPECT_EQ(CountFolderMatches("", "*.jpg"), 1);
}

// Folder and pattern together may take 259 characters.
TEST_F(SettingsStoreTest, FolderSearchRefusesAJoinedPathOver259Characters) {
    const std::string pattern = "*.jpg";
    for (const size_t joined : {258u, 259u, 260u}) {
        SCOPED_TRACE(joined);
        // The folder takes the joined length less the five characters of the pattern and one for
        // the slash: for 259 that is 253, and 253 + 1 + 5 is 259 again. The file name a.jpg is as
        // long as the pattern, so its full path has the same length.
        const std::string folder = MakeFolderOfLength(joined - pattern.size() - 1) + "/";
        WriteFile(folder + "a.jpg", "");
        ASSERT_EQ(folder.size() + pattern.size(), joined);
        EXPECT_EQ(CountFolderMatches(folder.c_str(), pattern.c_str()), joined <= 259 ? 1 : 0);
        // Clears the tree so that no round meets the folders of the one before. The walk removes
        // the root as well, so it has to be made again.
        nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        mkdir(root_.c_str(), 0700);
    }
}

TEST_F(SettingsStoreTest, OnlyFoldersCanBeEnteredAndTheCurrentFolderIsNamedWhereItFits) {
    const std::string folder = MakeFolder("here", {"a.jpg"});
    EXPECT_TRUE(CanEnterFolder(folder.c_str()));
    EXPECT_TRUE(CanEnterFolder((folder + "/").c_str()));
    EXPECT_FALSE(CanEnterFolder((folder + "/a.jpg").c_str()));
    EXPECT_FALSE(CanEnterFolder((root_ + "/missing").c_str()));
    // An empty name is refused here, although the folder search takes an empty folder for the
    // current one.
    EXPECT_FALSE(CanEnterFolder(""));
    EXPECT_FALSE(CanEnterFolder(nullptr));
    EXPECT_EQ(CurrentFolder(), startFolder_) << "asking enters nothing";

    char buffer[kPathCapacity];

    // 259 characters and the terminator make 260 bytes; a path one character longer is reported as
    // a failure.
    for (const size_t length : {259u, 260u}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(chdir(MakeFolderOfLength(length).c_str()), 0);
        EXPECT_EQ(GetCurrentFolder(buffer), length <= 259);
        ASSERT_EQ(chdir(startFolder_.c_str()), 0);
    }
}

// ---- saving -----------------------------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, SaveWritesTheFiveValuesInOrderIntoANewHive) {
    // The scale deliberately disagrees with the size: 150 would give 1.5. If saving worked the
    // scale out again, the 0.25 would be gone afterwards.
    g_settings.RabbitSize = 150;
    g_settings.RabbitScale = 0.25f;
    g_settings.NumRabbits = 500;
    g_settings.NumFootprints = -1;
    g_settings.BGType = 2;
    // A quote and a backslash each get a backslash in front when stored, the reverse of what a
    // load undoes. The -1 above is stored as ffffffff.
    std::strcpy(g_settings.BGPath, "/srv/a \"b\"\\c/");
    SaveSettings();
    EXPECT_EQ(FileText(HivePath()), std::string(kHeader) + "\n" + kOurKey +
                                        "\"RabbitSize\"=dword:00000096\n"
                                        "\"NumRabbits\"=dword:000001f4\n"
                                        "\"NumFootprints\"=dword:ffffffff\n"
                                        "\"BGType\"=dword:00000002\n"
                                        "\"BGPath\"=\"/srv/a \\\"b\\\"\\\\c/\"\n");
    EXPECT_FLOAT_EQ(g_settings.RabbitScale, 0.25f) << "saving neither writes nor recomputes the scale";
    EXPECT_EQ(FolderNames(HiveFolder()), std::vector<std::string>{"registry.reg"}) << "no temporary left behind";
}

TEST_F(SettingsStoreTest, SavedSettingsLoadBack) {
    g_settings.RabbitSize = 75;
    g_settings.NumRabbits = 12;
    g_settings.NumFootprints = 9000;
    g_settings.BGType = 1;
    std::strcpy(g_settings.BGPath, "/srv/my \"odd\" \\ folder/");
    const Settings saved = g_settings;
    SaveSettings();
    // Empties the record so that the values compared below can only have come from the file. The
    // scale was never set, and 0.75 has to follow from the loaded size of 75.
    g_settings = Settings();
    LoadSettings();
    EXPECT_EQ(g_settings.RabbitSize, saved.RabbitSize);
    EXPECT_FLOAT_EQ(g_settings.RabbitScale, 0.75f);
    EXPECT_EQ(g_settings.NumRabbits, saved.NumRabbits);
    EXPECT_EQ(g_settings.NumFootprints, saved.NumFootprints);
    EXPECT_EQ(g_settings.BGType, saved.BGType);
    EXPECT_STREQ(g_settings.BGPath, saved.BGPath);
}

TEST_F(SettingsStoreTest, SaveChangesOnlyItsOwnValues) {
    // The key holds one of our values under another spelling and spread over two lines, a foreign
    // value, and a line that is no value at all. The last line has no line ending, and another key
    // has a BGPath of its own.
    const std::string before =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
        "\"Wallpaper\"=\"C:\\\\Users\\\\me\\\\wall.bmp\"\r\n"
        "\"Blob\"=hex:01,02,03,\\\r\n"
        "  04,05\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\r\n"
        "\"Other\"=\"kept\"\r\n"
        "\"numrabbits\"=hex:01,\\\r\n"
        "  00,00,00\r\n"
        "something we do not understand\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Another]\r\n"
        "\"BGPath\"=\"not ours\"";
    WriteHive(before);
    g_settings.RabbitSize = 100;
    g_settings.NumRabbits = 30;
    g_settings.NumFootprints = 2000;
    g_settings.BGType = 0;
    std::strcpy(g_settings.BGPath, "/srv/pics/");
    SaveSettings();
    // The old NumRabbits gives way in its own place, with its continuation line and its spelling;
    // a leftover "00,00,00" line would be garbage in the key. The values the key lacked follow its
    // last value, in the order a save writes them and with \r\n like the rest of the file. Every
    // other byte is the same, down to the missing last line ending.
    EXPECT_EQ(FileText(HivePath()),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "; written by hand\r\n"
              "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
              "\"Wallpaper\"=\"C:\\\\Users\\\\me\\\\wall.bmp\"\r\n"
              "\"Blob\"=hex:01,02,03,\\\r\n"
              "  04,05\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\r\n"
              "\"Other\"=\"kept\"\r\n"
              "\"NumRabbits\"=dword:0000001e\r\n"
              "\"RabbitSize\"=dword:00000064\r\n"
              "\"NumFootprints\"=dword:000007d0\r\n"
              "\"BGType\"=dword:00000000\r\n"
              "\"BGPath\"=\"/srv/pics/\"\r\n"
              "something we do not understand\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Another]\r\n"
              "\"BGPath\"=\"not ours\"");
    char wallpaper[kPathCapacity];
    // A value of another key still reads back after the save, with its doubled backslashes made
    // single.
    ASSERT_TRUE(ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", wallpaper, 259));
    EXPECT_STREQ(wallpaper, "C:\\Users\\me\\wall.bmp");
}

// Lines keep their own endings, and a last line without one gets one before anything goes after it.
TEST_F(SettingsStoreTest, SaveKeepsLineEndingsAsTheyWere) {
    WriteHive(std::string(kHeader) + "\n" + kOurKey + "\"BGType\"=dword:00000001\r\n\"NumRabbits\"=dword:00000001");
    g_settings.RabbitSize = 100;
    g_settings.NumRabbits = 30;
    g_settings.NumFootprints = 2000;
    g_settings.BGType = 0;
    std::strcpy(g_settings.BGPath, "/srv/pics/");
    SaveSettings();
    // BGType keeps its \r\n. The line that had no ending gets \n, as the header has, not the \r\n
    // of the line before it, and the added lines end the same way.
    EXPECT_EQ(FileText(HivePath()), std::string(kHeader) + "\n" + kOurKey +
                                        "\"BGType\"=dword:00000000\r\n"
                                        "\"NumRabbits\"=dword:0000001e\n"
                                        "\"RabbitSize\"=dword:00000064\n"
                                        "\"NumFootprints\"=dword:000007d0\n"
                                        "\"BGPath\"=\"/srv/pics/\"\n");
}

TEST_F(SettingsStoreTest, SaveKeepsAnUnreadableHiveAside) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no header", "NumRabbits=12\n"},
        {"binary", std::string(kHeader) + std::string("\0\xff\x10", 3)},
        {"a UTF-16 export", std::string("\xFF\xFEW\0i\0n\0", 8)},
        {"over the size limit", std::string(kHeader) + std::string(5u << 20, ';')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the round before set aside, so that numbering starts at 1 again. In the
        // first round there is nothing to remove and the failure does not matter.
        nftw(config_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        WriteHive(c.bytes);
        g_settings = Settings();
        LoadSettings();
        g_settings.NumRabbits = 44;
        SaveSettings();
        // The old file is kept whole under a new name, even when it is over the size limit, and
        // the save starts a new hive in its place.
        EXPECT_EQ(FileText(HivePath() + ".unreadable-1"), c.bytes);
        g_settings = Settings();
        LoadSettings();
        EXPECT_EQ(g_settings.NumRabbits, 44);

        // A readable hive is simply updated; nothing more is set aside.
        SaveSettings();
        EXPECT_EQ(FolderNames(HiveFolder()), (std::vector<std::string>{"registry.reg", "registry.reg.unreadable-1"}));
    }
}

TEST_F(SettingsStoreTest, SaveOverAnEmptyHiveSetsNothingAside) {
    // An empty file has no header either, but it holds nothing worth keeping, so no copy is made.
    WriteHive("");
    SaveSettings();
    EXPECT_EQ(FolderNames(HiveFolder()), std::vector<std::string>{"registry.reg"});
}

TEST_F(SettingsStoreTest, SaveThroughALinkedHiveKeepsTheLink) {
    // The hive will be a link to this file in another folder. A save that replaced the path it was
    // given would turn the link into a regular file and leave this one out of date.
    const std::string kept = MakeFolder("dotfiles", {}) + "/registry.reg";
    WriteFile(kept, std::string(kHeader) + "\n" + kOurKey + "\"NumRabbits\"=dword:0000000c\n");
    mkdir(config_.c_str(), 0700);
    mkdir(HiveFolder().c_str(), 0700);
    ASSERT_EQ(symlink(kept.c_str(), HivePath().c_str()), 0);
    // The mode of a newly created file depends on the umask, so it is set outright to a value that
    // can be recognised after the save.
    chmod(kept.c_str(), 0640);
    LoadSettings();
    EXPECT_EQ(g_settings.NumRabbits, 12);
    g_settings.NumRabbits = 44;
    SaveSettings();
    struct stat info;
    // lstat looks at the link, the stat below at the file it leads to.
    ASSERT_EQ(lstat(HivePath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the file keeps its permissions";
    EXPECT_NE(FileText(kept).find("\"NumRabbits\"=dword:0000002c"), std::string::npos);
    // Nothing may be left beside the target either, in case the new content was first written next
    // to it.
    EXPECT_EQ(FolderNames(root_ + "/dotfiles"), std::vector<std::string>{"registry.reg"});
}

TEST_F(SettingsStoreTest, SaveNeverWritesOverAnEarlierSetAsideHive) {
    // Without the header line this file is unreadable. As the name ending in 1 is taken, the next
    // number is used and the older file stays as it was.
    WriteHive("first\n");
    WriteFile(HivePath() + ".unreadable-1", "older");
    SaveSettings();
    EXPECT_EQ(FileText(HivePath() + ".unreadable-1"), "older");
    EXPECT_EQ(FileText(HivePath() + ".unreadable-2"), "first\n");
}

TEST_F(SettingsStoreTest, SaveThatCannotMakeTheFolderWritesNothing) {
    WriteFile(root_ + "/blocker", "a file where a folder should be");
    // Below a regular file no folder can be made, whatever the permissions, so the save has to
    // give up.
    setenv("XDG_CONFIG_HOME", (root_ + "/blocker/config").c_str(), 1);
    g_settings.NumRabbits = 44;
    SaveSettings();
    EXPECT_EQ(FileText(root_ + "/blocker"), "a file where a folder should be");
    // The load finds no hive and puts the default 30 over the 44, which shows that the number was
    // stored nowhere.
    LoadSettings();
    EXPECT_EQ(g_settings.NumRabbits, 30);
}

TEST_F(SettingsStoreTest, ATextWithALineBreakIsNotStored) {
    WriteSettingsKey("\"BGPath\"=\"/srv/old/\"\n");
    g_settings.NumRabbits = 44;
    // Written out as it stands, the part after the line break would be a line of its own and load
    // as a background type of 9. The save leaves this one value out: the path stored before
    // remains, and the other values are saved.
    std::strcpy(g_settings.BGPath, "/srv/new\n\"BGType\"=dword:00000009/");
    SaveSettings();
    LoadSettings();
    EXPECT_EQ(g_settings.NumRabbits, 44);
    EXPECT_EQ(g_settings.BGType, 0);
    EXPECT_STREQ(g_settings.BGPath, "/srv/old/");
}

// The base directory rules ignore a relative XDG_CONFIG_HOME.
TEST_F(SettingsStoreTest, ARelativeConfigHomeFallsBackToHome) {
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // This folder does not exist yet, so the save must make it and .config as well as the last
    // folder.
    setenv("HOME", (root_ + "/home").c_str(), 1);
    g_settings.NumRabbits = 44;
    SaveSettings();
    EXPECT_TRUE(Exists(root_ + "/home/.config/quorvain/registry.reg"));
    // With the variable unset the same hive must be found as with a relative one.
    unsetenv("XDG_CONFIG_HOME");
    g_settings = Settings();
    LoadSettings();
    EXPECT_EQ(g_settings.NumRabbits, 44);
}

// ---- the key handle -----------------------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, TheKeyHandleServesOnlyBetweenOpenAndClose) {
    WriteSettingsKey("\"NumRabbits\"=dword:0000000c\n");
    const std::string before = FileText(HivePath());
    char text[kPathCapacity];

    EXPECT_EQ(ReadSettingDword("NumRabbits", 5), 5u) << "not open yet";
    ReadSettingString("NumRabbits", "fallback", text);
    EXPECT_STREQ(text, "fallback");

    // Opening succeeds because the key is in the hive; with a key name that is missing it fails,
    // as checked below.
    ASSERT_TRUE(OpenSettingsKey("Quorvain"));
    EXPECT_EQ(ReadSettingDword("NumRabbits", 5), 12u);
    // The write is dropped without a sign. The file is compared only after the key is closed, so a
    // change held back until closing would show too.
    WriteSettingDword("NumRabbits", 99);  // opened for reading only
    CloseSettingsKey();
    EXPECT_EQ(ReadSettingDword("NumRabbits", 5), 5u) << "closed";
    EXPECT_EQ(FileText(HivePath()), before);

    WriteSettingDword("NumRabbits", 99);  // nothing open
    CloseSettingsKey();
    EXPECT_EQ(FileText(HivePath()), before);

    EXPECT_FALSE(OpenSettingsKey("Elsewhere"));
    // A failed open leaves no key open, so reads give the caller's default and not the 12 of the
    // key opened earlier.
    EXPECT_EQ(ReadSettingDword("NumRabbits", 5), 5u);
}

TEST_F(SettingsStoreTest, CreatingTheKeyStoresItEvenWithoutValues) {
    // The key line must be in the file once the key is closed, though no value was written. After
    // that, opening it for reading works as well.
    ASSERT_TRUE(CreateSettingsKey("Quorvain"));
    CloseSettingsKey();
    EXPECT_EQ(FileText(HivePath()), std::string(kHeader) + "\n" + kOurKey);
    EXPECT_TRUE(OpenSettingsKey("Quorvain"));
    CloseSettingsKey();
}

// ---- other keys of the hive -----------------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, ReadUserRegistryStringOffersOnlyTheGivenBytes) {
    WriteHive(std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n" +
              "\"Wallpaper\"=\"/home/me/wall.jpg\"\n\"Empty\"=\"\"\n\"Number\"=dword:00000001\n\"Long\"=\"" +
              std::string(258, 'w') + "\"\n\"Longer\"=\"" + std::string(259, 'w') + "\"\n");
    // The offered size includes the terminator. The wallpaper path has 17 characters, so 18 bytes
    // are enough and 17 are not; likewise 258 characters fit into 259 bytes and 259 do not. A text
    // that does not fit is refused and not cut, and a number is not turned into text.
    const struct {
        const char* key;
        const char* value;
        uint32_t offered;
        bool ok;
        const char* text;  // when ok, or null to skip
    } cases[] = {
        {"Control Panel\\Desktop", "Wallpaper", 259, true, "/home/me/wall.jpg"},
        {"control panel\\desktop", "WALLPAPER", 259, true, "/home/me/wall.jpg"},
        {"Control Panel\\Desktop", "Wallpaper", 18, true, "/home/me/wall.jpg"},
        {"Control Panel\\Desktop", "Wallpaper", 17, false, nullptr},
        {"Control Panel\\Desktop", "Empty", 259, true, ""},
        {"Control Panel\\Desktop", "Long", 259, true, nullptr},
        {"Control Panel\\Desktop", "Longer", 259, false, nullptr},
        {"Control Panel\\Desktop", "Number", 259, false, nullptr},
        {"Control Panel\\Desktop", "Missing", 259, false, nullptr},
        {"Control Panel\\Colors", "Wallpaper", 259, false, nullptr},
        {"Control Panel\\Desktop", "Wallpaper", 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value + " " + std::to_string(c.offered));
        char buffer[kPathCapacity + 1];
        EXPECT_EQ(ReadUserRegistryString(c.key, c.value, buffer, c.offered), c.ok);
        // After a refusal the buffer is not looked at, as nothing is expected of its content.
        if (c.ok && c.text != nullptr) {
            EXPECT_STREQ(buffer, c.text);
        }
    }
}

TEST_F(SettingsStoreTest, ReadUserRegistryStringFindsNothingInAnUnreadableHive) {
    char buffer[kPathCapacity];
    EXPECT_FALSE(ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", buffer, 259)) << "no hive";
    // The value itself is well formed, but without the header the whole file is refused, for this
    // key as for our own.
    WriteHive("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Wallpaper\"=\"/home/me/wall.jpg\"\n");
    EXPECT_FALSE(ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", buffer, 259)) << "no header";
}


// ---- what fuzzing found -------------------------------------------------------------------------------------------

// A hive whose last line is a binary value still going on (a backslash at its end): the values a save appends after
// it must read back as values of their own, not as more of its data. The old bytes stay as they were.
TEST_F(SettingsStoreTest, ASaveAfterAnUnfinishedBinaryValueReadsBack) {
    std::string found;
    ASSERT_TRUE(fixtures::ReadWholeFile(
        QUORVAIN_SOURCE_DIR "/tests/fuzz/regressions/settings/settings-trailing-hex-continuation.reg", &found));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"the file as found", found},
        {"without its last line ending", found.substr(0, found.size() - 1)},
        {"going on over two lines", std::string(kHeader) + "\n" + kOurKey + "\"D\"=hex:01,\\\n  02,\\\n"},
        {"in another key, after ours", std::string(kHeader) + "\n" + kOurKey + "\"NumRabbits\"=dword:00000001\n\n" +
                                           "[HKEY_CURRENT_USER\\Other]\n\"D\"=hex:01,\\\n"},
        {"in another key, with ours missing", std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Other]\n\"D\"=hex:01,\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHive(c.bytes);
        // Fills the settings not named below with what the hive gives or with their defaults. The
        // three set next differ from the defaults 100, 30 and 0, so a lost value cannot pass
        // unnoticed.
        LoadSettings();
        g_settings.RabbitSize = 77;
        g_settings.NumRabbits = 12;
        g_settings.BGType = 1;
        SaveSettings();
        const std::string saved = FileText(HivePath());
        // Compares everything from the name "D" to the end of the old file, the trailing backslash
        // included. Every case must therefore contain "D": otherwise find gives npos and substr
        // throws.
        EXPECT_NE(saved.find(c.bytes.substr(c.bytes.find("\"D\""))), std::string::npos) << "the old value is kept";
        g_settings = Settings();
        LoadSettings();
        EXPECT_EQ(g_settings.RabbitSize, 77) << saved;
        EXPECT_EQ(g_settings.NumRabbits, 12);
        EXPECT_EQ(g_settings.BGType, 1);
    }
}

// A save replaces only a regular file. With a pipe, a folder or a link to something that is no regular file where
// the hive should be, the save is refused and everything stays as it was; a link to a regular file is followed.
TEST_F(SettingsStoreTest, ASaveNeverMovesOrReplacesWhatIsNoRegularFile) {
    mkdir(config_.c_str(), 0700);
    mkdir(HiveFolder().c_str(), 0700);
    const std::string elsewhere = MakeFolder("elsewhere", {});
    const struct {
        const char* what;
        bool link;  // the hive is a link to the thing; otherwise the thing is at the hive's own path
        int (*make)(const std::string& path);
    } cases[] = {
        {"a link to a pipe", true, [](const std::string& p) { return mkfifo(p.c_str(), 0600); }},
        {"a link to a folder", true, [](const std::string& p) { return mkdir(p.c_str(), 0700); }},
        {"a link to nothing", true, [](const std::string&) { return 0; }},
        {"a pipe", false, [](const std::string& p) { return mkfifo(p.c_str(), 0600); }},
        {"a folder", false, [](const std::string& p) { return mkdir(p.c_str(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string thing = c.link ? elsewhere + "/target" : HivePath();
        ASSERT_EQ(c.make(thing), 0);
        if (c.link) ASSERT_EQ(symlink(thing.c_str(), HivePath().c_str()), 0);
        struct stat before {};
        // Taken before the save; inode and mode are compared afterwards, since a thing moved away
        // and made anew would have the same name but normally another inode.
        const bool thingExists = lstat(thing.c_str(), &before) == 0;

        g_settings.NumRabbits = 44;
        SaveSettings();

        EXPECT_EQ(FolderNames(HiveFolder()), std::vector<std::string>{"registry.reg"}) << "nothing set aside or left";
        struct stat after {};
        ASSERT_EQ(lstat(HivePath().c_str(), &after), 0);
        if (c.link) {
            EXPECT_TRUE(S_ISLNK(after.st_mode));
            // A link to nothing must still lead to nothing: the save may not create its target.
            EXPECT_EQ(lstat(thing.c_str(), &after) == 0, thingExists);
        }
        if (thingExists) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "the same thing, where it was";
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        EXPECT_EQ(FolderNames(elsewhere), thingExists && c.link ? std::vector<std::string>{"target"}
                                                               : std::vector<std::string>{});
        g_settings = Settings();
        LoadSettings();
        // The 44 was not stored, and none of these things reads as a hive, so the default comes
        // back.
        EXPECT_EQ(g_settings.NumRabbits, 30);

        // unlink removes links and pipes, rmdir removes folders; calling both covers every case,
        // and the one that does not apply simply fails. Without a link, thing is the hive path
        // itself and the last two calls find nothing left.
        unlink(HivePath().c_str());
        rmdir(HivePath().c_str());
        unlink(thing.c_str());
        rmdir(thing.c_str());
    }
}

}  // namespace
}  // namespace qv
