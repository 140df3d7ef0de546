// The settings dialog on Linux, driven through its real widgets on a private X server (Xvfb): a GLib timeout,
// run by the dialog's own modal loop, moves the sliders the way the toolkit reports a user's moves, picks list
// entries, answers the folder chooser and clicks the buttons; then the record and the hive file are checked.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "resources/dialog_ids.h"
#include "settings/dialog.h"
#include "settings/gtk_posix.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "tests/files.h"
#include "tests/module_host.h"
#include "tests/private_x_server.h"

// The host's stop descriptor, as a host hands it to the dialog: the read end of a pipe, or -1 for none.
int g_hostStop[2] = {-1, -1};
// C linkage and default visibility let a dynamic symbol lookup find this by its plain name. The
// value is read afresh on each call: -1 until the stop test puts a pipe in g_hostStop, and -1
// again once that test has closed it.
extern "C" __attribute__((visibility("default"))) int QuorvainStopFd() { return g_hostStop[0]; }

namespace qv {
namespace {

// Mirrors GLib's list node, since no toolkit header is included here. The lists walked below are
// allocated by the library, so the order and types of these three fields must stay as they are.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};

// What a test needs of the toolkit beyond what the dialog uses.
struct GtkProbe {
    // BindProbe fills each pointer from the library symbol of the same name. The signatures are
    // written by hand and nothing checks them against the library, so a wrong parameter or return
    // type here would compile and then misbehave at the call.
    GList* (*gtk_window_list_toplevels)();
    // Frees the list nodes and leaves the widgets they point to alone, which is right for both
    // list calls in this struct.
    void (*g_list_free)(GList*);
    GList* (*gtk_container_get_children)(void*);
    const char* (*gtk_widget_get_name)(void*);
    // The second argument is a GType, an integer of pointer width, which unsigned long matches on
    // Linux.
    int (*g_type_check_instance_is_a)(void*, unsigned long);
    unsigned long (*gtk_container_get_type)();
    const char* (*g_type_name_from_instance)(void*);
    double (*gtk_range_get_value)(void*);
    int (*gtk_widget_get_sensitive)(void*);
    const char* (*gtk_button_get_label)(void*);
    void (*gtk_button_clicked)(void*);
    // The variable arguments must match the signal's own parameters in number and type, followed
    // by the address of the return value when the signal has one.
    void (*g_signal_emit_by_name)(void*, const char*, ...);
    // The callback's return value decides its future: nonzero keeps the timeout repeating, zero
    // removes it.
    unsigned (*g_timeout_add)(unsigned, int (*)(void*), void*);
    int (*g_source_remove)(unsigned);
    int (*gtk_file_chooser_set_current_folder)(void*, const char*);
    const char* (*gtk_window_get_title)(void*);
    void* (*gtk_window_get_focus)(void*);
    int (*gtk_combo_box_get_active)(void*);
    void (*gtk_combo_box_set_active)(void*, int);
    void (*gtk_dialog_response)(void*, int);
    int (*gtk_test_widget_send_key)(void*, unsigned, int);
    void (*gtk_widget_grab_focus)(void*);
    void (*gtk_range_get_slider_range)(void*, int*, int*);
};

// GDK's pointer event records as GTK 3 lays them out, for handing a slider the events a pointer would.
struct ButtonEvent {
    // The toolkit's handlers read this memory as their own event record, so the fields must keep
    // this order and these types. Members the helpers do not set stay zero or null.
    int type;  // 4 press, 7 release
    void* window;
    int8_t sendEvent;
    uint32_t time;
    double x, y;  // in the slider's own coordinates
    double* axes;
    unsigned state;
    unsigned button;
    void* device;
    double xRoot, yRoot;
};
struct ScrollEvent {
    int type;  // 31
    void* window;
    int8_t sendEvent;
    uint32_t time;
    double x, y;
    unsigned state;
    int direction;  // GdkScrollDirection
    void* device;
    double xRoot, yRoot;
    double deltaX, deltaY;
    unsigned isStop : 1;
};
constexpr int kButtonPress = 4;
constexpr int kButtonRelease = 7;
constexpr int kScroll = 31;

// Fn is deduced from the member passed in, so the cast takes exactly the type declared in
// GtkProbe. A missing symbol is named on stderr and leaves the pointer null.
template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) std::fprintf(stderr, "the toolkit lacks %s\n", name);
    return fn != nullptr;
}

// Succeeds only if every listed symbol was found; SetUp asserts on that, so no test body runs with
// a null pointer in the probe.
bool BindProbe(void* library, GtkProbe& p) {
    bool ok = true;
// Bind stands left of the && so that it still runs once ok is false: with two symbols missing,
// both are reported in one run. The macro makes the looked-up string and the member from the same
// token, so they cannot drift apart.
#define QV_BIND(name) ok = Bind(library, #name, p.name) && ok
    QV_BIND(gtk_window_list_toplevels);
    QV_BIND(g_list_free);
    QV_BIND(gtk_container_get_children);
    QV_BIND(gtk_widget_get_name);
    QV_BIND(g_type_check_instance_is_a);
    QV_BIND(gtk_container_get_type);
    QV_BIND(g_type_name_from_instance);
    QV_BIND(gtk_range_get_value);
    QV_BIND(gtk_widget_get_sensitive);
    QV_BIND(gtk_button_get_label);
    QV_BIND(gtk_button_clicked);
    QV_BIND(g_signal_emit_by_name);
    QV_BIND(g_timeout_add);
    QV_BIND(g_source_remove);
    QV_BIND(gtk_file_chooser_set_current_folder);
    QV_BIND(gtk_window_get_title);
    QV_BIND(gtk_window_get_focus);
    QV_BIND(gtk_combo_box_get_active);
    QV_BIND(gtk_combo_box_set_active);
    QV_BIND(gtk_dialog_response);
    QV_BIND(gtk_test_widget_send_key);
    QV_BIND(gtk_widget_grab_focus);
    QV_BIND(gtk_range_get_slider_range);
#undef QV_BIND
    return ok;
}

constexpr unsigned kKeyLeft = 0xff51;   // GDK_KEY_Left
constexpr unsigned kKeyRight = 0xff53;  // GDK_KEY_Right
constexpr unsigned kKeyPageDown = 0xff56;  // GDK_KEY_Page_Down
constexpr unsigned kKeyEnd = 0xff57;    // GDK_KEY_End

using fixtures::FileText;

// True for a file, folder or anything else stat can reach; any failure of stat counts as absent.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// One X server serves the whole suite. SetUpTestSuite starts it, TearDownTestSuite stops it, and
// SetUp skips the test when its pid shows that it is not running.
PrivateXServer g_display;
bool g_displayTried = false;
std::string g_displayProblem;

// One scripted run of the dialog: `script` runs once the dialog is up, inside its modal loop.
struct DialogRun {
    // The function table the dialog itself uses, as LoadGtk returns it. SetUp fills this and the
    // probe before a test may call Run.
    const GtkApi* gtk = nullptr;
    GtkProbe probe = {};
    // Has to end with the dialog closing, by a button or by some event it sets off; otherwise Run
    // stays blocked until the watchdog cancels the dialog.
    std::function<void(DialogRun&)> script;
    void* window = nullptr;  // the open dialog, found by its name
    bool scriptRan = false;
    // Set by Watchdog. It fails the run, and also tells Run that the watchdog's source is already
    // gone.
    bool timedOut = false;

    // Depth-first search that tests the widget itself before its children and returns the first
    // match, or null. The result is borrowed from the widget tree and must not be freed.
    void* FindIn(void* widget, const char* name) {
        if (std::strcmp(probe.gtk_widget_get_name(widget), name) == 0) return widget;
        // Asking for children is valid only on a container, so a leaf such as a slider ends the
        // search here.
        if (!probe.g_type_check_instance_is_a(widget, probe.gtk_container_get_type())) return nullptr;
        GList* children = probe.gtk_container_get_children(widget);
        void* found = nullptr;
        // The loop stops at the first match but still falls through to freeing the list, which the
        // toolkit allocated for this call.
        for (GList* c = children; c != nullptr && found == nullptr; c = c->next) found = FindIn(c->data, name);
        probe.g_list_free(children);
        return found;
    }
    // Matches on the widget name or on the type name, because the two windows sought are known in
    // different ways: the settings dialog by the name "2003", the folder chooser by its type
    // "GtkFileChooserDialog". Null means no such window exists at the moment.
    void* Toplevel(const char* nameOrType) {
        GList* all = probe.gtk_window_list_toplevels();
        void* found = nullptr;
        for (GList* w = all; w != nullptr && found == nullptr; w = w->next) {
            if (std::strcmp(probe.gtk_widget_get_name(w->data), nameOrType) == 0 ||
                std::strcmp(probe.g_type_name_from_instance(w->data), nameOrType) == 0) {
                found = w->data;
            }
        }
        probe.g_list_free(all);
        return found;
    }
    // The dialog's widgets carry their control id in decimal as their name, so id 1 is looked up
    // as "1". It needs `window`, which RunScript sets. A miss records a test failure but still
    // returns null to the caller.
    void* Control(int id) {
        char name[16];
        // Sixteen bytes hold any 32-bit id: the longest, -2147483648, takes eleven characters and
        // the terminator.
        std::snprintf(name, sizeof name, "%d", id);
        void* widget = window != nullptr ? FindIn(window, name) : nullptr;
        EXPECT_NE(widget, nullptr) << "no control " << id;
        return widget;
    }
    // A slider asked to move, as the toolkit asks when the user presses a key, clicks or drags.
    void Scroll(int id, int kind, double position) {
        int handled = 0;
        // Emitting the signal runs the dialog's handler before this returns, so a test can read
        // the thumb on the next line. `position` is only the toolkit's proposal; the dialog may
        // settle elsewhere, as when a page left proposes 1000 and the slider ends at 1990.
        probe.g_signal_emit_by_name(Control(id), "change-value", kind, position, &handled);
    }
    // The value the slider shows, which may differ from the setting: 500 stored rabbits show as
    // 50, and during a drag the setting lags behind.
    double Thumb(int id) { return probe.gtk_range_get_value(Control(id)); }
    // Where the slider's thumb lies along it, in its own coordinates.
    std::pair<int, int> ThumbSpan(int id) {
        int start = 0, end = 0;
        probe.gtk_range_get_slider_range(Control(id), &start, &end);
        return {start, end};
    }
    // Hands the slider a press or release directly as a signal, without the X server, so its
    // effect is complete on return. The result tells whether a handler claimed the event.
    bool Button(int id, int type, double x, unsigned button = 1) {
        ButtonEvent e{};
        e.type = type;
        e.x = x;
        e.y = 5;
        e.button = button;
        int handled = 0;
        probe.g_signal_emit_by_name(Control(id), type == kButtonPress ? "button-press-event" : "button-release-event",
                                    &e, &handled);
        return handled != 0;
    }
    // deltaY matters for the smooth direction, where the amount of turning replaces a plain up or
    // down; the other calls leave it at zero.
    void Wheel(int id, int direction, double deltaY = 0) {
        ScrollEvent e{};
        e.type = kScroll;
        e.direction = direction;
        e.deltaY = deltaY;
        int handled = 0;
        probe.g_signal_emit_by_name(Control(id), "scroll-event", &e, &handled);
    }
    // Key presses reach a widget through the X server: lets the loop run until done() holds or a while passes.
    bool RunLoopUntil(const std::function<bool()>& done) {
        // At most 300 rounds with a 10 ms pause each, so an unmet condition gives up after roughly
        // three seconds. Pending events are handled without blocking, and the condition is tested
        // again before each pause to avoid a needless wait.
        for (int i = 0; i < 300 && !done(); ++i) {
            while (gtk->gtk_events_pending()) gtk->gtk_main_iteration_do(0);
            if (!done()) usleep(10 * 1000);
        }
        // Asks once more, so a condition met by the very last round still counts.
        return done();
    }
    // The key goes out as an X event and has not arrived when this returns, so the caller must
    // follow with RunLoopUntil before reading the slider. Focus is taken first because the toolkit
    // passes keys to the focused widget.
    void PressKey(int id, unsigned key) {
        void* widget = Control(id);
        probe.gtk_widget_grab_focus(widget);
        EXPECT_TRUE(probe.gtk_test_widget_send_key(widget, key, 0));
    }
    // Runs the button's handler before returning. For the folder button that includes the
    // chooser's whole modal loop, so whatever is to answer the chooser must be scheduled before
    // this call.
    void Click(int id) { probe.gtk_button_clicked(Control(id)); }
    bool Enabled(int id) { return probe.gtk_widget_get_sensitive(Control(id)) != 0; }
    std::string Label(int id) {
        const char* text = probe.gtk_button_get_label(Control(id));
        return text != nullptr ? text : "";
    }

    // Polls every 50 ms until the dialog exists, then runs the script once and removes itself by
    // returning 0. The script may run nested loops from in here: GLib does not dispatch a source
    // again while its callback is still active, so the script is not started twice.
    static int RunScript(void* data) {
        DialogRun& run = *static_cast<DialogRun*>(data);
        run.window = run.Toplevel("2003");
        if (run.window == nullptr) return 1;  // not up yet: ask again
        run.scriptRan = true;
        run.script(run);
        return 0;
    }
    // Cancels a dialog the script left open, so that a broken test fails after 20 seconds instead
    // of hanging. It looks the window up itself, since `window` may not have been set yet.
    static int Watchdog(void* data) {
        DialogRun& run = *static_cast<DialogRun*>(data);
        run.timedOut = true;
        if (void* open = run.Toplevel("2003")) run.probe.gtk_dialog_response(open, kGtkResponseCancel);
        return 0;
    }

    // Opens the dialog with `open` (RunSettingsDialog by default) and runs the script in it.
    void Run(const std::function<void()>& open = [] { RunSettingsDialog(nullptr, nullptr); }) {
        // Both timeouts must be in place before open(), which blocks in the dialog's modal loop
        // until the dialog closes; that loop is what fires them.
        const unsigned scriptSource = probe.g_timeout_add(50, RunScript, this);
        const unsigned watchdogSource = probe.g_timeout_add(20000, Watchdog, this);
        open();
        // A source that returned 0 has already been removed, and removing it again would make GLib
        // complain about an unknown id. Hence each is removed here only if its callback has not
        // finished with it.
        if (!scriptRan) probe.g_source_remove(scriptSource);
        if (!timedOut) probe.g_source_remove(watchdogSource);
        EXPECT_TRUE(scriptRan) << "the dialog never came up";
        EXPECT_FALSE(timedOut) << "the script did not close the dialog";
        // The widget is gone with the dialog; clearing the pointer makes a late Control() report a
        // failure instead of searching a dead window.
        window = nullptr;
    }
};

class SettingsDialogGtkTest : public ::testing::Test {
protected:
    // The toolkit reads these variables when it starts, so they are set before any test loads it.
    static void SetUpTestSuite() {
        if (!g_displayTried) {
            // Set before the attempt, so a failed start is not repeated; each test then skips with
            // g_displayProblem as its reason.
            g_displayTried = true;
            unsetenv("WAYLAND_DISPLAY");
            setenv("GDK_BACKEND", "x11", 1);
            setenv("NO_AT_BRIDGE", "1", 1);          // no accessibility bus to look for
            setenv("GSETTINGS_BACKEND", "memory", 1);  // the chooser keeps its preferences to itself
            // Key presses are sent to the window as core X events, which the toolkit reads only in this mode.
            setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
            if (g_display.Start(1024, 768, &g_displayProblem)) setenv("DISPLAY", g_display.name.c_str(), 1);
        }
    }
    static void TearDownTestSuite() { g_display.Stop(); }

    void SetUp() override {
        // Skipping comes before anything is created. TearDown still runs after a skip, which is
        // why it checks both strings for being empty.
        if (g_display.pid <= 0) GTEST_SKIP() << g_displayProblem;
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/quorvain-dialog-gtk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Gives each test its own empty configuration folder, so the hive starts out absent and
        // the user's own settings stay untouched.
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        hive_ = root_ + "/config/quorvain/registry.reg";
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        startFolder_ = here;
        const char* problem = "";
        run_.gtk = LoadGtk(&problem);
        ASSERT_NE(run_.gtk, nullptr) << problem;
        ASSERT_TRUE(BindProbe(run_.gtk->library, run_.probe));
        // The settings record is global to the process; without this reset, values from the
        // preceding test would still be in it.
        g_settings = Settings();
    }
    void TearDown() override {
        // A random-picture kind makes loading the settings enter the picture folder.
        if (!startFolder_.empty()) EXPECT_EQ(chdir(startFolder_.c_str()), 0);
        // The working folder has been restored by now, so the tree is not deleted from under the
        // process. An empty root_ means there is nothing to delete.
        if (root_.empty()) return;
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // A hive holding these lines under the settings key.
    void Store(const std::string& lines) {
        // The result is ignored on purpose: a test that stores several times finds both folders
        // already there.
        mkdir((root_ + "/config").c_str(), 0700);
        mkdir((root_ + "/config/quorvain").c_str(), 0700);
        // Opening truncates, so each call replaces the whole hive, and the temporary stream is
        // closed by the end of the statement. Empty `lines` leave the key without values, and the
        // dialog then starts from its defaults.
        std::ofstream(hive_) << "Windows Registry Editor Version 5.00\n\n"
                             << "[HKEY_CURRENT_USER\\Software\\Plinthwork\\Quorvain]\n"
                             << lines;
    }
    uint32_t Stored(const char* name) {
        EXPECT_TRUE(OpenSettingsKey(kRegistryName));
        // The fallback marks a value that is missing from the hive; no test expects this number,
        // so an absent value cannot pass for a stored one.
        const uint32_t value = ReadSettingDword(name, 0xdeadbeef);
        CloseSettingsKey();
        return value;
    }
    std::string StoredText(const char* name) {
        EXPECT_TRUE(OpenSettingsKey(kRegistryName));
        char text[kPathCapacity];
        ReadSettingString(name, "", text);
        CloseSettingsKey();
        return text;
    }

    std::string root_;
    std::string hive_;
    std::string startFolder_;
    DialogRun run_;
};

TEST_F(SettingsDialogGtkTest, OpensWithTheDefaultsWhenNothingIsStored) {
    std::string caption;
    double rabbits = 0, size = 0, footprints = 0;
    // The starting values here differ from the expected ones, so a script that never ran could not
    // pass. -2 is used because -1 is what the toolkit answers for no selection.
    int selection = -2;
    bool folderEnabled = true;
    std::string folder, focus;
    run_.script = [&](DialogRun& d) {
        caption = d.probe.gtk_window_get_title(d.window);
        rabbits = d.Thumb(QV_IDC_RABBITS_BAR);
        size = d.Thumb(QV_IDC_SIZE_BAR);
        footprints = d.Thumb(QV_IDC_FOOTPRINTS_BAR);
        selection = d.probe.gtk_combo_box_get_active(d.Control(QV_IDC_BACKGROUND_LIST));
        folderEnabled = d.Enabled(QV_IDC_FOLDER_BUTTON);
        folder = d.Label(QV_IDC_FOLDER_BUTTON);
        void* focused = d.probe.gtk_window_get_focus(d.window);
        focus = focused != nullptr ? d.probe.gtk_widget_get_name(focused) : "";
        d.Click(QV_IDC_CANCEL);
    };
    run_.Run();
    EXPECT_EQ(caption, "Dastrel Settings");
    EXPECT_EQ(rabbits, 30);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(footprints, 2000);
    EXPECT_EQ(selection, 0);
    EXPECT_FALSE(folderEnabled);
    EXPECT_EQ(folder, kDefaultBGPath);
    EXPECT_EQ(focus, "1");  // OK, the first tab stop
    EXPECT_FALSE(Exists(hive_)) << "opening and cancelling created the hive";
}

// Each row stores a hive, reports one move and compares both the thumb and the saved number. The
// slider steps by 1 and pages by 10 within its range: 45 plus 10 is 55, held at 50; 9995 plus 10
// is 10005, held at 10000; 2000 minus 10 is 1990.
TEST_F(SettingsDialogGtkTest, SlidersStepLikeTheScrollBarsAndOkStoresWhereTheyStopped) {
    struct Move {
        const char* what;
        // Empty for rows that start from the defaults, 100 for the size and 2000 for the
        // footprints.
        const char* stored;  // hive lines
        int id;
        int kind;            // how the toolkit reports the move
        // Often differs from `thumb`, which shows that the dialog works out the step itself and
        // does not just accept the toolkit's proposal.
        double position;     // where the toolkit would put the slider
        double thumb;        // where it must end up
        const char* name;    // the setting
        uint32_t saved;
    };
    const Move moves[] = {
        {"left arrow at 10 stays 10", "\"NumRabbits\"=dword:0000000a\n", QV_IDC_RABBITS_BAR, kGtkScrollStepBackward,
         9, 10, "NumRabbits", 10},
        {"page right at 45 gives 50", "\"NumRabbits\"=dword:0000002d\n", QV_IDC_RABBITS_BAR, kGtkScrollPageForward,
         55, 50, "NumRabbits", 50},
        {"footprints page right at 9995 gives 10000", "\"NumFootprints\"=dword:0000270b\n", QV_IDC_FOOTPRINTS_BAR,
         kGtkScrollPageForward, 10000, 10000, "NumFootprints", 10000},
        {"footprints page left is 10, not the slider's own page", "", QV_IDC_FOOTPRINTS_BAR,
         kGtkScrollPageBackward, 1000, 1990, "NumFootprints", 1990},
        {"thumb let go at 137", "", QV_IDC_SIZE_BAR, kGtkScrollJump, 137.3, 137, "RabbitSize", 137},
        {"thumb dragged past the end", "", QV_IDC_SIZE_BAR, kGtkScrollJump, 400, 150, "RabbitSize", 150},
        {"Home goes to the left end", "", QV_IDC_SIZE_BAR, kGtkScrollStart, 50, 50, "RabbitSize", 50},
        {"End goes to the right end", "", QV_IDC_RABBITS_BAR, kGtkScrollEnd, 50, 50, "NumRabbits", 50},
    };
    for (const Move& m : moves) {
        // Replaces what the preceding row saved, so the rows do not depend on their order.
        Store(m.stored);
        double thumb = -1;
        run_.script = [&](DialogRun& d) {
            d.Scroll(m.id, m.kind, m.position);
            thumb = d.Thumb(m.id);
            d.Click(QV_IDC_OK);
        };
        run_.Run();
        // Exact comparison of doubles is fine here, since every expected thumb is a whole number.
        EXPECT_EQ(thumb, m.thumb) << m.what;
        EXPECT_EQ(Stored(m.name), m.saved) << m.what;
    }
}

TEST_F(SettingsDialogGtkTest, KeysOnAFocusedSliderStepLikeTheScrollBarArrowsAndTrough) {
    // Hexadecimal 14 and 64 are 20 rabbits and 100 percent. The size bar then goes 100, 101, 111
    // and finally 150, its right end.
    Store("\"NumRabbits\"=dword:00000014\n\"RabbitSize\"=dword:00000064\n");
    bool left = false, right = false, pageDown = false, end = false;
    run_.script = [&](DialogRun& d) {
        d.PressKey(QV_IDC_RABBITS_BAR, kKeyLeft);
        // Each key is waited for before the next is sent, because later steps start from the value
        // and the focus the earlier ones left.
        left = d.RunLoopUntil([&] { return d.Thumb(QV_IDC_RABBITS_BAR) == 19; });
        d.PressKey(QV_IDC_SIZE_BAR, kKeyRight);
        right = d.RunLoopUntil([&] { return d.Thumb(QV_IDC_SIZE_BAR) == 101; });
        d.PressKey(QV_IDC_SIZE_BAR, kKeyPageDown);
        // The toolkit binds Page Down on a horizontal slider to a page towards the right end.
        pageDown = d.RunLoopUntil([&] { return d.Thumb(QV_IDC_SIZE_BAR) == 111; });
        d.PressKey(QV_IDC_SIZE_BAR, kKeyEnd);
        end = d.RunLoopUntil([&] { return d.Thumb(QV_IDC_SIZE_BAR) == 150; });
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    EXPECT_TRUE(left) << "Left on the rabbits bar at 20";
    EXPECT_TRUE(right) << "Right on the size bar at 100";
    EXPECT_TRUE(pageDown) << "Page Down on the size bar at 101";
    EXPECT_TRUE(end) << "End on the size bar";
    EXPECT_EQ(Stored("NumRabbits"), 19u);
    EXPECT_EQ(Stored("RabbitSize"), 150u);
}

TEST_F(SettingsDialogGtkTest, PointerMovesFollowTheScrollBarTable) {
    Store("\"RabbitSize\"=dword:00000064\n");
    // Pairing each value with the name of its move lets a failed comparison show which move went
    // wrong.
    std::vector<std::pair<std::string, double>> seen;  // what each move left the thumb at
    int32_t duringDrag = 0;
    run_.script = [&](DialogRun& d) {
        const int bar = QV_IDC_SIZE_BAR;
        auto note = [&](const char* what) { seen.emplace_back(what, d.Thumb(bar)); };
        // Trough clicks are placed relative to the thumb, whose pixel position depends on the
        // theme and the value, so the span is read again after each move that matters.
        auto [start, end] = d.ThumbSpan(bar);
        d.Button(bar, kButtonPress, end + 4);  // a click in the trough right of the thumb
        d.Button(bar, kButtonRelease, end + 4);
        note("trough right");
        std::tie(start, end) = d.ThumbSpan(bar);
        d.Button(bar, kButtonPress, start - 4);
        d.Button(bar, kButtonRelease, start - 4);
        note("trough left");
        d.Wheel(bar, kGdkScrollDown);
        note("wheel down");
        // Two notches up from 101 give 99; the smooth turn that follows then counts as a single
        // step to 100, although its delta is 1.5.
        d.Wheel(bar, kGdkScrollUp);
        d.Wheel(bar, kGdkScrollUp);
        note("wheel up twice");
        d.Wheel(bar, kGdkScrollSmooth, 1.5);
        note("smooth wheel");
        // A drag: the slider follows the pointer, the setting waits for the release.
        std::tie(start, end) = d.ThumbSpan(bar);
        // Pressing on the middle of the thumb starts a drag rather than a page step. The two jumps
        // after it stand for the pointer's motion.
        d.Button(bar, kButtonPress, (start + end) / 2.0);
        d.Scroll(bar, kGtkScrollJump, 120.4);
        d.Scroll(bar, kGtkScrollJump, 137.2);
        // Read straight from the live record while the button is still down. It must still be 100,
        // although the slider already shows 137.2.
        duringDrag = g_settings.RabbitSize;
        note("dragged");
        // The release makes the setting final: 137.2 becomes the whole number 137, on the slider
        // and in the record.
        d.Button(bar, kButtonRelease, (start + end) / 2.0);
        note("let go");
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    const std::vector<std::pair<std::string, double>> expected = {
        {"trough right", 110}, {"trough left", 100}, {"wheel down", 101}, {"wheel up twice", 99},
        {"smooth wheel", 100}, {"dragged", 137.2},   {"let go", 137}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(duringDrag, 100) << "the setting changed while the thumb was still held";
    EXPECT_EQ(Stored("RabbitSize"), 137u);
}

TEST_F(SettingsDialogGtkTest, CancelAfterMovingEverythingWritesNothing) {
    Store("\"NumRabbits\"=dword:00000014\n\"BGType\"=dword:00000001\n");
    // The whole text is compared, so a changed value, an added one or a rewrite in another form
    // would all show.
    const std::string before = FileText(hive_);
    run_.script = [&](DialogRun& d) {
        d.Scroll(QV_IDC_RABBITS_BAR, kGtkScrollPageForward, 0);
        d.Scroll(QV_IDC_SIZE_BAR, kGtkScrollJump, 66);
        d.Scroll(QV_IDC_FOOTPRINTS_BAR, kGtkScrollEnd, 0);
        d.probe.gtk_combo_box_set_active(d.Control(QV_IDC_BACKGROUND_LIST), 2);
        d.Click(QV_IDC_CANCEL);
    };
    run_.Run();
    EXPECT_EQ(FileText(hive_), before);
}

TEST_F(SettingsDialogGtkTest, AStoredKindOutsideTheListShowsNoSelectionAndOkStoresNone) {
    // Kind 7 has no entry in the list, so the toolkit reports -1. OK stores that selection as it
    // is, and -1 in an unsigned 32-bit value reads back as 0xffffffff.
    Store("\"BGType\"=dword:00000007\n");
    int selection = 0;
    run_.script = [&](DialogRun& d) {
        selection = d.probe.gtk_combo_box_get_active(d.Control(QV_IDC_BACKGROUND_LIST));
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    EXPECT_EQ(selection, -1);
    EXPECT_EQ(Stored("BGType"), 0xffffffffu);
}

TEST_F(SettingsDialogGtkTest, OutOfRangeNumbersShowAtTheNearerEndAndAreKeptUnlessMoved) {
    // 500 rabbits, -5 percent and 4294967295 (-1) footprints; only the size bar is touched.
    Store("\"NumRabbits\"=dword:000001f4\n\"RabbitSize\"=dword:fffffffb\n\"NumFootprints\"=dword:ffffffff\n");
    double rabbits = 0, size = 0, footprints = 0, sizeAfter = 0;
    run_.script = [&](DialogRun& d) {
        rabbits = d.Thumb(QV_IDC_RABBITS_BAR);
        size = d.Thumb(QV_IDC_SIZE_BAR);
        footprints = d.Thumb(QV_IDC_FOOTPRINTS_BAR);
        // The step starts from the shown 50, not from the stored -5, and the left end holds it
        // there. Having been moved, the size is saved as 50, while the two untouched bars keep 500
        // and 0xffffffff.
        d.Scroll(QV_IDC_SIZE_BAR, kGtkScrollStepBackward, 0);
        sizeAfter = d.Thumb(QV_IDC_SIZE_BAR);
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    EXPECT_EQ(rabbits, 50);
    EXPECT_EQ(size, 50);
    EXPECT_EQ(footprints, 0);
    EXPECT_EQ(sizeAfter, 50);
    EXPECT_EQ(Stored("NumRabbits"), 500u);
    EXPECT_EQ(Stored("NumFootprints"), 0xffffffffu);
    EXPECT_EQ(Stored("RabbitSize"), 50u);
}

TEST_F(SettingsDialogGtkTest, AFolderNameThatIsNoTextIsShownReadablyAndKeptByteForByte) {
    // The label must be valid UTF-8 but the path on disk is just bytes. A replacement character
    // takes three bytes where the odd byte took one, so the label outgrows the 13-byte name, while
    // the hive must get the original bytes back.
    const std::string folder = "/tmp/caf\xe9-\xff\xfe/";  // Latin-1 bytes, not UTF-8
    Store("\"BGPath\"=\"" + folder + "\"\n");
    std::string shown;
    run_.script = [&](DialogRun& d) {
        shown = d.Label(QV_IDC_FOLDER_BUTTON);
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    EXPECT_EQ(shown.substr(0, 8), "/tmp/caf");
    EXPECT_GT(shown.size(), folder.size()) << "the odd bytes are shown as replacement characters";
    EXPECT_EQ(StoredText("BGPath"), folder);
}

TEST_F(SettingsDialogGtkTest, OnlyRandomPicturesEnableTheFolderButton) {
    // Both flags start opposite to what is expected. Entry 2 is the random pictures and entry 1
    // the wallpaper, so the button is seen to switch on and then off again.
    bool afterRandom = false, afterWallpaper = true;
    run_.script = [&](DialogRun& d) {
        void* list = d.Control(QV_IDC_BACKGROUND_LIST);
        d.probe.gtk_combo_box_set_active(list, 2);
        afterRandom = d.Enabled(QV_IDC_FOLDER_BUTTON);
        d.probe.gtk_combo_box_set_active(list, 1);
        afterWallpaper = d.Enabled(QV_IDC_FOLDER_BUTTON);
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    EXPECT_TRUE(afterRandom);
    EXPECT_FALSE(afterWallpaper);
    EXPECT_EQ(Stored("BGType"), 1u);
}

// Passed by address to a timeout, so it has to stay alive until AnswerChooser returns 0; the test
// keeps it on its stack across the whole run.
struct ChooserAnswer {
    DialogRun* run;       // the run whose chooser to answer
    std::string folder;   // the folder to pick
    int ticks = 0;        // timeouts since the chooser was told the folder
    bool answered = false;
};

// Opens the folder in the chooser, waits for the chooser to have taken it (it reads folders in the background)
// and accepts.
int AnswerChooser(void* data) {
    ChooserAnswer& a = *static_cast<ChooserAnswer*>(data);
    void* chooser = a.run->Toplevel("GtkFileChooserDialog");
    if (chooser == nullptr) return 1;  // not open yet
    // The first tick that finds the chooser only names the folder; later ticks look whether it has
    // been taken.
    if (a.ticks++ == 0) {
        a.run->probe.gtk_file_chooser_set_current_folder(chooser, a.folder.c_str());
        return 1;
    }
    // The caller owns the returned string, so it is freed on every tick; it may be null while the
    // chooser has no folder yet, which g_free accepts.
    char* now = a.run->gtk->gtk_file_chooser_get_filename(chooser);
    const bool taken = now != nullptr && a.folder == now;
    a.run->gtk->g_free(now);
    // After 100 ticks, about five seconds, the chooser is accepted anyway, so the modal loop ends
    // and the test fails on the folder instead of hanging.
    if (!taken && a.ticks < 100) return 1;
    a.run->probe.gtk_dialog_response(chooser, kGtkResponseAccept);
    a.answered = true;
    return 0;
}

// Once the chooser is open, the host is told to stop.
int StopWhenChooserOpens(void* data) {
    DialogRun& run = *static_cast<DialogRun*>(data);
    if (run.Toplevel("GtkFileChooserDialog") == nullptr) return 1;
    const char byte = 1;
    EXPECT_EQ(write(g_hostStop[1], &byte, 1), 1);
    return 0;
}

TEST_F(SettingsDialogGtkTest, AStopFromTheHostClosesTheChooserAndTheDialogAndSavesNothing) {
    // The pipe must exist before the dialog opens, so that QuorvainStopFd has a real descriptor to
    // give it.
    ASSERT_EQ(pipe(g_hostStop), 0);
    Store("\"NumRabbits\"=dword:00000014\n\"BGType\"=dword:00000002\n\"BGPath\"=\"" + root_ + "\"\n");
    const std::string before = FileText(hive_);
    bool chooserClosed = false;
    run_.script = [&](DialogRun& d) {
        // Moves a slider first, so that a save caused by the stop would change the hive and be
        // noticed. The script presses neither OK nor Cancel: the stop alone has to end the dialog,
        // or the watchdog fails the run.
        d.Scroll(QV_IDC_RABBITS_BAR, kGtkScrollEnd, 0);
        d.probe.g_timeout_add(50, StopWhenChooserOpens, &d);
        d.Click(QV_IDC_FOLDER_BUTTON);  // returns once the chooser has gone
        chooserClosed = d.Toplevel("GtkFileChooserDialog") == nullptr;
    };
    run_.Run();
    // By reference, so that both ends go back to -1 and later dialogs in this process see no stop
    // descriptor.
    for (int& end : g_hostStop) {
        close(end);
        end = -1;
    }
    EXPECT_TRUE(chooserClosed);
    EXPECT_EQ(FileText(hive_), before);
}

TEST_F(SettingsDialogGtkTest, TheFolderChooserSetsTheFolderWithItsSeparator) {
    const std::string pictures = root_ + "/pictures";
    const std::string picked = root_ + "/picked";
    ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(picked.c_str(), 0700), 0);
    std::ofstream(pictures + "/one.jpg") << "x";
    // Stored without a closing slash, yet the button must show it with one; the picked folder
    // likewise gains a slash, both on the button and in the hive.
    Store("\"BGType\"=dword:00000002\n\"BGPath\"=\"" + pictures + "\"\n");

    ChooserAnswer answer{&run_, picked};
    bool enabled = false;
    std::string shownBefore, shownAfter;
    run_.script = [&](DialogRun& d) {
        enabled = d.Enabled(QV_IDC_FOLDER_BUTTON);
        shownBefore = d.Label(QV_IDC_FOLDER_BUTTON);
        // Scheduled before the click, because the click does not return until the chooser has
        // closed.
        d.probe.g_timeout_add(50, AnswerChooser, &answer);
        d.Click(QV_IDC_FOLDER_BUTTON);  // returns when the chooser has been answered
        shownAfter = d.Label(QV_IDC_FOLDER_BUTTON);
        d.Click(QV_IDC_OK);
    };
    run_.Run();
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shownBefore, pictures + "/");
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(shownAfter, picked + "/");
    EXPECT_EQ(StoredText("BGPath"), picked + "/");
    EXPECT_EQ(Stored("BGType"), 2u);  // picking a folder does not check it or change the kind
}

TEST_F(SettingsDialogGtkTest, HelpHandsTheReadmeToTheDesktopOpenerWithoutAShell) {
    // A stand-in opener first on the path records the arguments it was given.
    const std::string bin = root_ + "/bin";
    const std::string record = root_ + "/opened";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    {
        std::ofstream opener(bin + "/xdg-open");
        // Writes the argument count and then one argument per line. The text goes to a .part file
        // that is renamed when complete, so once `record` exists it can be read in full.
        opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part'\nmv '" << record << ".part' '"
               << record << "'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0700);
    const char* oldPath = std::getenv("PATH");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);

    run_.script = [&](DialogRun& d) {
        d.Click(QV_IDC_HELP);
        d.Click(QV_IDC_CANCEL);
    };
    run_.Run();
    // The opener runs as a separate process and may finish after the dialog has closed, so its
    // record is awaited for up to five seconds. The search path is restored only after that.
    for (int i = 0; i < 100 && !Exists(record); ++i) usleep(50 * 1000);
    setenv("PATH", savedPath.c_str(), 1);

    std::istringstream lines(FileText(record));
    std::string count, path;
    std::getline(lines, count);
    std::getline(lines, path);
    // A count of 1 shows that the path arrived as a single argument, not split into words.
    EXPECT_EQ(count, "1");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(path.substr(path.size() - std::strlen("readme.htm")), "readme.htm");
    EXPECT_FALSE(Exists(hive_));
}

TEST_F(SettingsDialogGtkTest, TheModuleExportOpensTheDialogAndAnswersOne) {
    ModuleExports module;
    ASSERT_TRUE(module.Load());
    int32_t answer = 0;
    run_.script = [&](DialogRun& d) {
        d.Scroll(QV_IDC_RABBITS_BAR, kGtkScrollPageForward, 0);
        d.Click(QV_IDC_OK);
    };
    // Opens the dialog through the module's export instead of calling it directly; the script
    // still runs inside that dialog's loop. With no hive the bar starts at 30, so one page right
    // saves 40.
    run_.Run([&] { answer = module.DisplayDialog(nullptr, module.handle, 0x55); });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Stored("NumRabbits"), 40u);

    run_.script = [&](DialogRun& d) { d.Click(QV_IDC_CANCEL); };
    // Cancelling also answers 1, so the result does not tell whether anything was saved.
    run_.Run([&] { answer = module.DisplayDialog(nullptr, module.handle, 0); });
    EXPECT_EQ(answer, 1);
}

// These start from a process of their own, where nothing has loaded or started the toolkit yet.
TEST(SettingsDialogWithoutToolkit, LoadingTheModuleDoesNotLoadTheToolkit) {
    // The threadsafe style starts the test program anew for the child, so a toolkit loaded by
    // earlier tests in this process is not present there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the check does
    // not load what it looks for. The child reports on stderr, where the pattern is matched.
    EXPECT_EXIT(
        {
            ModuleExports module;
            const bool loaded = module.Load();
            char name[64];
            if (loaded) module.GetModuleName(name);
            const bool toolkit = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            std::fprintf(stderr, "loaded=%d toolkit=%d\n", loaded, toolkit);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "loaded=1 toolkit=0");
}

TEST(SettingsDialogWithoutToolkit, WhereTheToolkitCannotBeLoadedTheDialogSaysSoAndReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process starts with a library path whose first libgtk-3.so.0 is no library at all.
    char folder[] = "/tmp/quorvain-no-toolkit-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fake = std::string(folder) + "/libgtk-3.so.0";
    std::ofstream(fake) << "not a library";
    const char* old = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = old != nullptr ? old : "";
    // The dynamic loader reads this variable when a process starts, so it must be set before the
    // child is launched; setting it inside the child's block would come too late. The parent's own
    // library search does not change.
    setenv("LD_LIBRARY_PATH", folder, 1);
    // The message must come first and "returned" after it, with other lines allowed between them,
    // which shows that the call reports the problem and comes back instead of ending the process.
    EXPECT_EXIT(
        {
            RunSettingsDialog(nullptr, nullptr);
            std::fprintf(stderr, "returned\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "quorvain: the settings dialog needs GTK 3: cannot load libgtk-3.so.0[^\n]*\n(.*\n)*returned");
    // An unset variable and an empty one are different states, so the earlier one is restored
    // exactly.
    if (old != nullptr) {
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(fake.c_str());
    rmdir(folder);
}

TEST(SettingsDialogWithoutToolkit, WithoutADisplayTheDialogSaysSoAndReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The environment is changed inside the child, so the parent keeps its display for other
    // tests. Both display variables are removed, leaving the toolkit no display to fall back on.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("GDK_BACKEND", "x11", 1);
            RunSettingsDialog(nullptr, nullptr);
            std::fprintf(stderr, "returned\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "quorvain: the settings dialog cannot open[^\n]*\n(.*\n)*returned");
}

}  // namespace
}  // namespace qv
