/*
 * Loads the GTK 3 library at run time and fills one process-wide table of function pointers from
 * it. LoadGtk opens the library on its first call and passes the handle to ResolveAll, which looks
 * up each table entry through Resolve. The outcome, good or bad, stays in file-level state, so
 * later calls repeat the first answer without trying again. Callers get either a completely filled
 * table or null with a message.
 */
#include "settings/gtk_posix.h"

#include <dlfcn.h>

#include <cstdio>

namespace qv {
namespace {

constexpr char kGtkLibrary[] = "libgtk-3.so.0";

GtkApi g_gtk;
bool g_gtkTried = false;
// Stays null until every lookup has succeeded; g_gtk itself may be partly filled after a failure,
// so callers are only given this pointer.
const GtkApi* g_gtkLoaded = nullptr;
// Static because LoadGtk hands out its address; the text outlives the call and the caller must not
// free it.
char g_gtkProblem[512] = "";

// Fn is deduced from the table member, so the cast takes whatever signature GtkApi declares. dlsym
// checks the name only: a wrong declaration there would still resolve and then fail when called.
template <typename Fn>
bool Resolve(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    // Only the first missing function is named; later ones find the buffer already filled and
    // leave it alone.
    if (fn == nullptr && g_gtkProblem[0] == '\0') {
        std::snprintf(g_gtkProblem, sizeof g_gtkProblem, "%s lacks %s", kGtkLibrary, name);
    }
    return fn != nullptr;
}

bool ResolveAll(void* library, GtkApi& api) {
    bool ok = true;
// The member name doubles as the symbol name, so both must be spelled alike. Resolve stands before
// "&& ok" so that it still runs after an earlier failure. A function added to GtkApi needs a line
// here too, or its pointer stays null while loading still succeeds.
#define QV_RESOLVE(name) ok = Resolve(library, #name, api.name) && ok
    QV_RESOLVE(g_signal_connect_data);
    QV_RESOLVE(g_object_unref);
    QV_RESOLVE(g_free);
    QV_RESOLVE(g_filename_display_name);
    QV_RESOLVE(g_child_watch_add);
    QV_RESOLVE(g_unix_fd_add);
    QV_RESOLVE(g_source_remove);
    QV_RESOLVE(g_list_append);
    QV_RESOLVE(g_list_free);
    QV_RESOLVE(gdk_pixbuf_loader_new);
    QV_RESOLVE(gdk_pixbuf_loader_write);
    QV_RESOLVE(gdk_pixbuf_loader_close);
    QV_RESOLVE(gdk_pixbuf_loader_get_pixbuf);
    QV_RESOLVE(gdk_display_get_default);
    QV_RESOLVE(gtk_disable_setlocale);
    QV_RESOLVE(gtk_init_check);
    QV_RESOLVE(gtk_events_pending);
    QV_RESOLVE(gtk_main_iteration_do);
    QV_RESOLVE(gtk_dialog_new);
    QV_RESOLVE(gtk_dialog_get_content_area);
    QV_RESOLVE(gtk_dialog_run);
    QV_RESOLVE(gtk_dialog_response);
    QV_RESOLVE(gtk_window_set_title);
    QV_RESOLVE(gtk_window_set_resizable);
    QV_RESOLVE(gtk_window_set_position);
    QV_RESOLVE(gtk_widget_show_all);
    QV_RESOLVE(gtk_widget_destroy);
    QV_RESOLVE(gtk_widget_set_sensitive);
    QV_RESOLVE(gtk_widget_set_name);
    QV_RESOLVE(gtk_widget_set_halign);
    QV_RESOLVE(gtk_widget_set_valign);
    QV_RESOLVE(gtk_widget_set_size_request);
    QV_RESOLVE(gtk_widget_set_can_default);
    QV_RESOLVE(gtk_widget_grab_default);
    QV_RESOLVE(gtk_widget_grab_focus);
    QV_RESOLVE(gtk_widget_set_tooltip_text);
    QV_RESOLVE(gtk_container_add);
    QV_RESOLVE(gtk_container_set_border_width);
    QV_RESOLVE(gtk_container_set_focus_chain);
    QV_RESOLVE(gtk_box_new);
    QV_RESOLVE(gtk_box_pack_start);
    QV_RESOLVE(gtk_box_pack_end);
    QV_RESOLVE(gtk_box_set_homogeneous);
    QV_RESOLVE(gtk_label_new);
    QV_RESOLVE(gtk_label_set_xalign);
    QV_RESOLVE(gtk_label_set_ellipsize);
    QV_RESOLVE(gtk_label_set_max_width_chars);
    QV_RESOLVE(gtk_combo_box_text_new);
    QV_RESOLVE(gtk_combo_box_text_append_text);
    QV_RESOLVE(gtk_combo_box_set_active);
    QV_RESOLVE(gtk_combo_box_get_active);
    QV_RESOLVE(gtk_button_new_with_label);
    QV_RESOLVE(gtk_button_set_label);
    QV_RESOLVE(gtk_bin_get_child);
    QV_RESOLVE(gtk_adjustment_new);
    QV_RESOLVE(gtk_scale_new);
    QV_RESOLVE(gtk_scale_set_draw_value);
    QV_RESOLVE(gtk_range_set_value);
    QV_RESOLVE(gtk_range_get_value);
    QV_RESOLVE(gtk_range_get_slider_range);
    QV_RESOLVE(gdk_event_get_button);
    QV_RESOLVE(gdk_event_get_coords);
    QV_RESOLVE(gdk_event_get_scroll_direction);
    QV_RESOLVE(gdk_event_get_scroll_deltas);
    QV_RESOLVE(gtk_frame_new);
    QV_RESOLVE(gtk_frame_set_shadow_type);
    QV_RESOLVE(gtk_image_new);
    QV_RESOLVE(gtk_image_new_from_pixbuf);
    QV_RESOLVE(gtk_file_chooser_native_new);
    QV_RESOLVE(gtk_native_dialog_set_modal);
    QV_RESOLVE(gtk_native_dialog_run);
    QV_RESOLVE(gtk_native_dialog_hide);
    QV_RESOLVE(gtk_file_chooser_get_filename);
#undef QV_RESOLVE
    return ok;
}

}  // namespace

const GtkApi* LoadGtk(const char** problem) {
    if (!g_gtkTried) {
        g_gtkTried = true;
        // The toolkit registers types and handlers for the whole process and cannot be unloaded, so the handle is
        // kept; a second dialog finds it loaded.
        void* library = dlopen(kGtkLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // Reading dlerror also clears it, so the result is kept for both the null test and the
            // message.
            const char* why = dlerror();
            std::snprintf(g_gtkProblem, sizeof g_gtkProblem, "cannot load %s: %s", kGtkLibrary,
                          why != nullptr ? why : "unknown error");
        } else {
            g_gtk.library = library;
            if (ResolveAll(library, g_gtk)) g_gtkLoaded = &g_gtk;
        }
    }
    // On success *problem is left untouched, so the returned pointer is what tells the outcome.
    if (g_gtkLoaded == nullptr && problem != nullptr) *problem = g_gtkProblem;
    return g_gtkLoaded;
}

}  // namespace qv
