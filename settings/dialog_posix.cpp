// The settings dialog as a GTK 3 dialog. The toolkit is loaded when the dialog first opens (settings/gtk_posix.h).
// Every widget carries the id of its Windows counterpart as its widget name ("2003" for the dialog, "1005" for
// the rabbits bar, ...), so the two dialogs are one dialog to talk about and to test.

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/borrow_posix.h"
#include "resources/dialog_ids.h"
#include "resources/resource.h"
#include "settings/dialog.h"
#include "settings/gtk_posix.h"
#include "settings/settings.h"

extern char** environ;

namespace qv {
namespace {

constexpr char kCaption[] = "Dastrel Settings";
constexpr int kDialogId = kDialogTemplateId;
constexpr int kPictureWidth = 270;   // pixels, the product picture's own size
constexpr int kPictureHeight = 300;  // pixels
constexpr int kFolderButtonChars = 40;  // widest folder name the button shows whole
constexpr char kOpener[] = "xdg-open";
// Where an installation keeps the read-me, beside the module, and where a source tree's build finds it.
constexpr const char* kReadmePlaces[] = {"readme.htm", "docs/readme.htm"};

struct BarTexts {
    int id;                // the bar's control id
    const char* title;     // above the bar
    const char* leftEnd;   // under its left end
    const char* rightEnd;  // under its right end
};

constexpr BarTexts kBarTexts[kScrollBarControlCount] = {
    {QV_IDC_RABBITS_BAR, "Maximum Number Of Bunny Rabbits", "Small Group", "Plague"},
    {QV_IDC_SIZE_BAR, "Bunny Size", "Small", "Big"},
    {QV_IDC_FOOTPRINTS_BAR, "Amount of Footprints", "None", "Muddy Paws"},
};

// The open dialog: the widgets the event handlers update. The dialog is modal, so there is one at a time.
struct OpenDialog {
    const GtkApi* gtk = nullptr;      // the loaded toolkit
    void* window = nullptr;           // the GtkDialog
    void* backgroundList = nullptr;   // combo box 1016
    void* folderButton = nullptr;     // button 1017
    void* chooser = nullptr;          // the folder chooser while it is open
    unsigned stopWatch = 0;           // the toolkit's watch on the host's stop descriptor; 0 when none
    std::string readme;               // the read-me Help opens, found before anything moves the current folder
    int draggedBar = 0;               // the bar whose thumb the pointer holds; 0 when none
};

OpenDialog g_open;
bool g_toolkitStarted = false;

void* IdData(int id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }
int IdFromData(void* data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }

void NameWidget(void* widget, int id) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", id);
    g_open.gtk->gtk_widget_set_name(widget, name);
}

template <typename Handler>
void Connect(void* widget, const char* signal, Handler handler, void* data) {
    g_open.gtk->g_signal_connect_data(widget, signal, reinterpret_cast<GtkCallback>(handler), data, nullptr, 0);
}

// ---- the read-me ---------------------------------------------------------------------------------------------

std::string FindReadme() {
    Dl_info self = {};
    if (dladdr(reinterpret_cast<void*>(&RunSettingsDialog), &self) == 0 || self.dli_fname == nullptr) return "";
    std::string folder = self.dli_fname;
    const size_t slash = folder.rfind('/');
    folder = (slash == std::string::npos) ? std::string("./") : folder.substr(0, slash + 1);
    char resolved[4096];
    if (realpath(folder.c_str(), resolved) != nullptr) folder = std::string(resolved) + "/";
    for (const char* place : kReadmePlaces) {
        const std::string path = folder + place;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
    }
    // None there: the opener gets the installed place and says itself that nothing is there.
    return folder + kReadmePlaces[0];
}

void ReapOpener(int, int, void*) {}

void OpenReadme() {
    if (g_open.readme.empty()) return;
    // The path goes to the opener as one argument, never through a shell.
    char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(g_open.readme.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, kOpener, nullptr, nullptr, argv, environ) != 0) return;
    // The opener may stay with the document for a long while; the toolkit's loop collects it when it ends.
    g_open.gtk->g_child_watch_add(child, ReapOpener, nullptr);
}

// ---- event handlers ------------------------------------------------------------------------------------------

int ScrollNotificationFor(int scrollKind) {
    switch (scrollKind) {
        case kGtkScrollStepBackward:
        case kGtkScrollStepLeft: return ScrollLineLeft;
        case kGtkScrollStepForward:
        case kGtkScrollStepRight: return ScrollLineRight;
        case kGtkScrollPageBackward:
        case kGtkScrollPageLeft: return ScrollPageLeft;
        case kGtkScrollPageForward:
        case kGtkScrollPageRight: return ScrollPageRight;
        // A jump to a position outside a drag (a middle click, which warps the thumb there) counts as the thumb
        // let go there; trough clicks, the wheel and drags are handled before they become jumps.
        case kGtkScrollJump: return ScrollThumbPosition;
        case kGtkScrollStart: return ScrollToLeft;
        case kGtkScrollEnd: return ScrollToRight;
        default: return -1;
    }
}

int32_t WholePosition(double position, const ScrollBarControl& bar) {
    if (!(position >= bar.minimum)) return bar.minimum;
    if (position > bar.maximum) return bar.maximum;
    return static_cast<int32_t>(std::lround(position));
}

// Moves the bar as the scroll bar notification would, and the slider to where the setting is.
void StepBar(void* range, int id, int notification, int32_t position) {
    int32_t thumb = 0;
    if (ScrollSettingsBar(id, notification, position, &thumb)) g_open.gtk->gtk_range_set_value(range, thumb);
}

int OnBarChangeValue(void* range, int scrollKind, double position, void* data) {
    const int id = IdFromData(data);
    const ScrollBarControl* bar = FindScrollBarControl(id);
    if (bar == nullptr) return 1;
    // While the thumb is dragged the slider follows the pointer but the setting waits for the release, as a
    // scroll bar's thumb tracking changes nothing.
    if (scrollKind == kGtkScrollJump && g_open.draggedBar == id) return 0;
    StepBar(range, id, ScrollNotificationFor(scrollKind), WholePosition(position, *bar));
    return 1;  // the slider goes only where the setting puts it
}

// A click in the trough pages towards it by the page step; a press on the slider starts a drag.
int OnBarButtonPress(void* range, const void* event, void* data) {
    const GtkApi& gtk = *g_open.gtk;
    unsigned button = 0;
    double x = 0.0, y = 0.0;
    int start = 0, end = 0;
    gtk.gtk_range_get_slider_range(range, &start, &end);
    if (!gtk.gdk_event_get_button(event, &button) || !gtk.gdk_event_get_coords(event, &x, &y)) return 0;
    if (button == 1 && (x < start || x >= end)) {
        StepBar(range, IdFromData(data), x < start ? ScrollPageLeft : ScrollPageRight, 0);
        return 1;
    }
    g_open.draggedBar = IdFromData(data);
    return 0;
}

// The end of a drag: the setting takes the place the thumb was let go at.
int OnBarButtonRelease(void* range, const void*, void* data) {
    const int id = IdFromData(data);
    const ScrollBarControl* bar = FindScrollBarControl(id);
    if (g_open.draggedBar != id || bar == nullptr) return 0;
    g_open.draggedBar = 0;
    StepBar(range, id, ScrollThumbPosition, WholePosition(g_open.gtk->gtk_range_get_value(range), *bar));
    return 0;
}

// The wheel steps by one, as the arrows do, whatever the toolkit would make of it.
int OnBarScroll(void* range, const void* event, void* data) {
    const GtkApi& gtk = *g_open.gtk;
    int direction = kGdkScrollSmooth;
    double dx = 0.0, dy = 0.0;
    int notification = -1;
    if (gtk.gdk_event_get_scroll_direction(event, &direction)) {
        notification = (direction == kGdkScrollUp || direction == kGdkScrollLeft) ? ScrollLineLeft : ScrollLineRight;
    } else if (gtk.gdk_event_get_scroll_deltas(event, &dx, &dy)) {
        const double amount = dy != 0.0 ? dy : dx;
        if (amount != 0.0) notification = amount < 0.0 ? ScrollLineLeft : ScrollLineRight;
    }
    if (notification >= 0) StepBar(range, IdFromData(data), notification, 0);
    return 1;
}

void OnBackgroundChanged(void* list, void*) {
    const GtkApi& gtk = *g_open.gtk;
    gtk.gtk_widget_set_sensitive(g_open.folderButton, SelectBackground(gtk.gtk_combo_box_get_active(list)));
}

void ShowFolder() {
    const GtkApi& gtk = *g_open.gtk;
    // The button shows the folder in the toolkit's text encoding, whatever bytes the stored name holds.
    char* shown = gtk.g_filename_display_name(g_settings.BGPath);
    gtk.gtk_button_set_label(g_open.folderButton, shown);
    gtk.gtk_widget_set_tooltip_text(g_open.folderButton, shown);
    void* label = gtk.gtk_bin_get_child(g_open.folderButton);
    if (label != nullptr) {
        // A long folder name is shortened in the middle rather than widening the dialog.
        gtk.gtk_label_set_ellipsize(label, kPangoEllipsizeMiddle);
        gtk.gtk_label_set_max_width_chars(label, kFolderButtonChars);
    }
    gtk.g_free(shown);
}

void OnFolderClicked(void*, void*) {
    const GtkApi& gtk = *g_open.gtk;
    void* chooser = gtk.gtk_file_chooser_native_new(nullptr, g_open.window, kGtkFileChooserActionSelectFolder,
                                                    nullptr, nullptr);
    if (chooser == nullptr) return;
    // Modal over the settings dialog: closing the settings while the chooser's own loop runs would leave the
    // chooser's answer to land after the settings were saved.
    gtk.gtk_native_dialog_set_modal(chooser, 1);
    g_open.chooser = chooser;
    const int response = gtk.gtk_native_dialog_run(chooser);
    g_open.chooser = nullptr;
    if (response == kGtkResponseAccept) {
        char* path = gtk.gtk_file_chooser_get_filename(chooser);
        if (path != nullptr && ChooseFolder(path)) ShowFolder();
        gtk.g_free(path);
    }
    gtk.g_object_unref(chooser);
}

void OnOkClicked(void*, void*) {
    const GtkApi& gtk = *g_open.gtk;
    ConfirmSettings(gtk.gtk_combo_box_get_active(g_open.backgroundList));
    gtk.gtk_dialog_response(g_open.window, kGtkResponseOk);
}

void OnCancelClicked(void*, void*) { g_open.gtk->gtk_dialog_response(g_open.window, kGtkResponseCancel); }

void OnHelpClicked(void*, void*) { OpenReadme(); }

// The host was asked to end (SIGTERM, Ctrl+C in a terminal, a closed session): the dialog goes as by Cancel, and
// an open chooser first, since its own loop would otherwise hold everything until someone answered it.
int OnHostStop(int, int, void*) {
    const GtkApi& gtk = *g_open.gtk;
    g_open.stopWatch = 0;
    if (g_open.chooser != nullptr) gtk.gtk_native_dialog_hide(g_open.chooser);
    gtk.gtk_dialog_response(g_open.window, kGtkResponseCancel);
    return 0;  // the watch ends here: the descriptor stays readable
}

void WatchHostStop() {
    const auto stopFd = BorrowFromHost<HostFunctionType::QuorvainStopFd>("QuorvainStopFd");
    const int fd = stopFd != nullptr ? stopFd() : -1;
    if (fd >= 0) g_open.stopWatch = g_open.gtk->g_unix_fd_add(fd, kGIoIn, OnHostStop, nullptr);
}

// ---- building the dialog -------------------------------------------------------------------------------------

void* LeftLabel(const char* text) {
    void* label = g_open.gtk->gtk_label_new(text);
    g_open.gtk->gtk_label_set_xalign(label, 0.0f);
    return label;
}

void* ProductPicture() {
    const GtkApi& gtk = *g_open.gtk;
    void* image = nullptr;
    uint32_t size = 0;
    const unsigned char* bytes = LockModuleResource(kProductBitmapId, "BITMAP", &size);
    if (bytes != nullptr && size > 0) {
        void* loader = gtk.gdk_pixbuf_loader_new();
        const bool written = gtk.gdk_pixbuf_loader_write(loader, bytes, size, nullptr) != 0;
        const bool closed = gtk.gdk_pixbuf_loader_close(loader, nullptr) != 0;
        void* pixbuf = (written && closed) ? gtk.gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        if (pixbuf != nullptr) image = gtk.gtk_image_new_from_pixbuf(pixbuf);
        gtk.g_object_unref(loader);
    }
    // Without the picture the frame keeps its place, and the rest of the dialog works the same.
    if (image == nullptr) image = gtk.gtk_image_new();
    gtk.gtk_widget_set_size_request(image, kPictureWidth, kPictureHeight);
    NameWidget(image, QV_IDC_PRODUCT_PICTURE);
    void* frame = gtk.gtk_frame_new(nullptr);
    gtk.gtk_frame_set_shadow_type(frame, kGtkShadowIn);
    gtk.gtk_widget_set_valign(frame, kGtkAlignStart);
    gtk.gtk_container_add(frame, image);
    return frame;
}

void* SettingsBar(const ScrollBarControl& bar, const BarTexts& texts) {
    const GtkApi& gtk = *g_open.gtk;
    void* group = gtk.gtk_box_new(kGtkOrientationVertical, 0);
    void* title = gtk.gtk_label_new(texts.title);
    gtk.gtk_box_pack_start(group, title, 0, 0, 0);

    const int32_t thumb = ScrollThumbFor(g_settings.*(bar.value), bar.minimum, bar.maximum);
    void* adjustment = gtk.gtk_adjustment_new(thumb, bar.minimum, bar.maximum, kScrollLineStep, kScrollPageStep, 0);
    void* scale = gtk.gtk_scale_new(kGtkOrientationHorizontal, adjustment);
    gtk.gtk_scale_set_draw_value(scale, 0);
    NameWidget(scale, bar.id);
    Connect(scale, "change-value", OnBarChangeValue, IdData(bar.id));
    Connect(scale, "button-press-event", OnBarButtonPress, IdData(bar.id));
    Connect(scale, "button-release-event", OnBarButtonRelease, IdData(bar.id));
    Connect(scale, "scroll-event", OnBarScroll, IdData(bar.id));
    gtk.gtk_box_pack_start(group, scale, 0, 0, 0);

    void* ends = gtk.gtk_box_new(kGtkOrientationHorizontal, 0);
    gtk.gtk_box_pack_start(ends, gtk.gtk_label_new(texts.leftEnd), 0, 0, 0);
    gtk.gtk_box_pack_end(ends, gtk.gtk_label_new(texts.rightEnd), 0, 0, 0);
    gtk.gtk_box_pack_start(group, ends, 0, 0, 0);
    return group;
}

void* ActionButton(const char* text, int id, void (*clicked)(void*, void*)) {
    void* button = g_open.gtk->gtk_button_new_with_label(text);
    NameWidget(button, id);
    Connect(button, "clicked", clicked, nullptr);
    return button;
}

void BuildDialog() {
    const GtkApi& gtk = *g_open.gtk;
    void* window = gtk.gtk_dialog_new();
    g_open.window = window;
    NameWidget(window, kDialogId);
    gtk.gtk_window_set_title(window, kCaption);
    gtk.gtk_window_set_resizable(window, 0);
    gtk.gtk_window_set_position(window, kGtkWinPosCenter);

    void* row = gtk.gtk_box_new(kGtkOrientationHorizontal, 12);
    gtk.gtk_container_set_border_width(row, 10);
    gtk.gtk_box_pack_start(gtk.gtk_dialog_get_content_area(window), row, 1, 1, 0);
    gtk.gtk_box_pack_start(row, ProductPicture(), 0, 0, 0);

    void* column = gtk.gtk_box_new(kGtkOrientationVertical, 4);
    gtk.gtk_box_pack_start(row, column, 1, 1, 0);

    void* listRow = gtk.gtk_box_new(kGtkOrientationHorizontal, 6);
    gtk.gtk_box_pack_start(listRow, LeftLabel("Background Image:"), 0, 0, 0);
    void* list = gtk.gtk_combo_box_text_new();
    g_open.backgroundList = list;
    NameWidget(list, QV_IDC_BACKGROUND_LIST);
    gtk.gtk_box_pack_start(listRow, list, 1, 1, 0);
    gtk.gtk_box_pack_start(column, listRow, 0, 0, 0);

    gtk.gtk_box_pack_start(column, LeftLabel("Path To Load Random Background Images From:"), 0, 0, 0);
    void* folderButton = gtk.gtk_button_new_with_label("Button1");
    g_open.folderButton = folderButton;
    NameWidget(folderButton, QV_IDC_FOLDER_BUTTON);
    gtk.gtk_box_pack_start(column, folderButton, 0, 0, 0);

    for (int i = 0; i < kScrollBarControlCount; ++i) {
        gtk.gtk_box_pack_start(column, SettingsBar(kScrollBarControls[i], kBarTexts[i]), 0, 0, 4);
    }

    void* actions = gtk.gtk_box_new(kGtkOrientationHorizontal, 6);
    gtk.gtk_box_set_homogeneous(actions, 1);
    gtk.gtk_widget_set_halign(actions, kGtkAlignEnd);
    void* ok = ActionButton("OK", QV_IDC_OK, OnOkClicked);
    gtk.gtk_box_pack_start(actions, ok, 1, 1, 0);
    gtk.gtk_box_pack_start(actions, ActionButton("Cancel", QV_IDC_CANCEL, OnCancelClicked), 1, 1, 0);
    gtk.gtk_box_pack_start(actions, ActionButton("Help", QV_IDC_HELP, OnHelpClicked), 1, 1, 0);
    gtk.gtk_box_pack_end(column, actions, 0, 0, 0);

    // Tab goes OK, Cancel, Help, the list, the folder button; the sliders are reached with the mouse.
    void* chain = gtk.g_list_append(nullptr, actions);
    chain = gtk.g_list_append(chain, listRow);
    chain = gtk.g_list_append(chain, folderButton);
    gtk.gtk_container_set_focus_chain(column, chain);
    gtk.g_list_free(chain);

    gtk.gtk_widget_set_can_default(ok, 1);
    gtk.gtk_widget_grab_default(ok);
    gtk.gtk_widget_grab_focus(ok);
}

// The values go in before the handlers are connected, so that showing a setting does not count as changing it.
void ShowSettings() {
    const GtkApi& gtk = *g_open.gtk;
    gtk.gtk_widget_set_sensitive(g_open.folderButton, FolderButtonEnabled());
    for (const char* choice : kBackgroundChoices) gtk.gtk_combo_box_text_append_text(g_open.backgroundList, choice);
    gtk.gtk_combo_box_set_active(g_open.backgroundList, InitialBackgroundSelection());
    Connect(g_open.backgroundList, "changed", OnBackgroundChanged, nullptr);
    ShowFolder();
    Connect(g_open.folderButton, "clicked", OnFolderClicked, nullptr);
}

bool StartToolkit(const GtkApi& gtk) {
    // A host that runs the toolkit itself has it started already, locale and all.
    if (gtk.gdk_display_get_default() != nullptr) return true;
    if (!g_toolkitStarted) {
        // The host's locale stays as the host set it: our texts are fixed, and numbers elsewhere in the process
        // must keep reading and printing the same way.
        gtk.gtk_disable_setlocale();
        g_toolkitStarted = true;
    }
    return gtk.gtk_init_check(nullptr, nullptr) != 0;
}

}  // namespace

void RunSettingsDialog(void*, void*) {
    const char* problem = nullptr;
    const GtkApi* gtk = LoadGtk(&problem);
    if (gtk == nullptr) {
        std::fprintf(stderr, "quorvain: the settings dialog needs GTK 3: %s\n", problem);
        return;
    }
    if (!StartToolkit(*gtk)) {
        std::fprintf(stderr, "quorvain: the settings dialog cannot open: no display could be opened\n");
        return;
    }
    g_open = OpenDialog();
    g_open.gtk = gtk;
    g_open.readme = FindReadme();
    // Always from the stored values, with their defaults and the picture-folder check applied.
    LoadSettings();
    BuildDialog();
    ShowSettings();
    gtk->gtk_widget_show_all(g_open.window);
    WatchHostStop();
    // OK has saved by the time the loop ends; Cancel, Escape, the window's close button and a stop save nothing.
    gtk->gtk_dialog_run(g_open.window);
    if (g_open.stopWatch != 0) gtk->g_source_remove(g_open.stopWatch);
    gtk->gtk_widget_destroy(g_open.window);
    // Let the window go from the screen before the host carries on without the toolkit's loop.
    while (gtk->gtk_events_pending()) gtk->gtk_main_iteration_do(0);
    g_open = OpenDialog();
    g_open.gtk = gtk;
}

}  // namespace qv
