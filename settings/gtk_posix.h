#pragma once
#include <cstddef>

// The few GTK 3 functions the settings dialog uses, looked up in libgtk-3.so.0 the first time the dialog opens,
// so that a run that never shows the dialog neither loads the toolkit nor needs it installed. Widgets, adjustments
// and the other toolkit objects are handed around as untyped pointers; the toolkit's enumerations are plain ints
// with the values below.

namespace qv {

// Values of the toolkit's enumerations that we pass or receive.
enum GtkConstant : int {
    kGtkOrientationHorizontal = 0,
    kGtkOrientationVertical = 1,
    kGtkAlignStart = 1,
    kGtkAlignEnd = 2,
    kGtkAlignCenter = 3,
    kGtkWinPosCenter = 1,
    kGtkShadowIn = 1,
    kPangoEllipsizeMiddle = 2,
    kGtkFileChooserActionSelectFolder = 2,
    kGIoIn = 1,
    kGtkResponseDeleteEvent = -4,
    kGtkResponseAccept = -3,
    kGtkResponseOk = -5,
    kGtkResponseCancel = -6,
};

// GtkScrollType: what a range was asked to do.
enum GtkScrollKind : int {
    kGtkScrollNone = 0,
    kGtkScrollJump = 1,
    kGtkScrollStepBackward = 2,
    kGtkScrollStepForward = 3,
    kGtkScrollPageBackward = 4,
    kGtkScrollPageForward = 5,
    kGtkScrollStepUp = 6,
    kGtkScrollStepDown = 7,
    kGtkScrollPageUp = 8,
    kGtkScrollPageDown = 9,
    kGtkScrollStepLeft = 10,
    kGtkScrollStepRight = 11,
    kGtkScrollPageLeft = 12,
    kGtkScrollPageRight = 13,
    kGtkScrollStart = 14,
    kGtkScrollEnd = 15,
};

// GdkScrollDirection: which way the wheel turned.
enum GdkScrollDirection : int {
    kGdkScrollUp = 0,
    kGdkScrollDown = 1,
    kGdkScrollLeft = 2,
    kGdkScrollRight = 3,
    kGdkScrollSmooth = 4,
};

using GtkCallback = void (*)();

struct GtkApi {
    void* library;  // the dlopen handle of libgtk-3.so.0; kept for the life of the process

    // GLib and GObject (reached through the toolkit's own dependencies)
    unsigned long (*g_signal_connect_data)(void* instance, const char* signal, GtkCallback handler, void* data,
                                           void* destroyData, int flags);
    void (*g_object_unref)(void* object);
    void (*g_free)(void* memory);
    char* (*g_filename_display_name)(const char* filename);
    unsigned (*g_child_watch_add)(int pid, void (*watch)(int pid, int status, void* data), void* data);
    unsigned (*g_unix_fd_add)(int fd, int condition, int (*ready)(int fd, int condition, void* data), void* data);
    int (*g_source_remove)(unsigned source);
    void* (*g_list_append)(void* list, void* data);
    void (*g_list_free)(void* list);

    // GdkPixbuf
    void* (*gdk_pixbuf_loader_new)();
    int (*gdk_pixbuf_loader_write)(void* loader, const unsigned char* bytes, size_t count, void** error);
    int (*gdk_pixbuf_loader_close)(void* loader, void** error);
    void* (*gdk_pixbuf_loader_get_pixbuf)(void* loader);

    // GDK and GTK
    void* (*gdk_display_get_default)();
    void (*gtk_disable_setlocale)();
    int (*gtk_init_check)(int* argc, char*** argv);
    int (*gtk_events_pending)();
    int (*gtk_main_iteration_do)(int blocking);
    void* (*gtk_dialog_new)();
    void* (*gtk_dialog_get_content_area)(void* dialog);
    int (*gtk_dialog_run)(void* dialog);
    void (*gtk_dialog_response)(void* dialog, int response);
    void (*gtk_window_set_title)(void* window, const char* title);
    void (*gtk_window_set_resizable)(void* window, int resizable);
    void (*gtk_window_set_position)(void* window, int position);
    void (*gtk_widget_show_all)(void* widget);
    void (*gtk_widget_destroy)(void* widget);
    void (*gtk_widget_set_sensitive)(void* widget, int sensitive);
    void (*gtk_widget_set_name)(void* widget, const char* name);
    void (*gtk_widget_set_halign)(void* widget, int align);
    void (*gtk_widget_set_valign)(void* widget, int align);
    void (*gtk_widget_set_size_request)(void* widget, int width, int height);
    void (*gtk_widget_set_can_default)(void* widget, int canDefault);
    void (*gtk_widget_grab_default)(void* widget);
    void (*gtk_widget_grab_focus)(void* widget);
    void (*gtk_widget_set_tooltip_text)(void* widget, const char* text);
    void (*gtk_container_add)(void* container, void* child);
    void (*gtk_container_set_border_width)(void* container, unsigned width);
    void (*gtk_container_set_focus_chain)(void* container, void* widgets);
    void* (*gtk_box_new)(int orientation, int spacing);
    void (*gtk_box_pack_start)(void* box, void* child, int expand, int fill, unsigned padding);
    void (*gtk_box_pack_end)(void* box, void* child, int expand, int fill, unsigned padding);
    void (*gtk_box_set_homogeneous)(void* box, int homogeneous);
    void* (*gtk_label_new)(const char* text);
    void (*gtk_label_set_xalign)(void* label, float xalign);
    void (*gtk_label_set_ellipsize)(void* label, int mode);
    void (*gtk_label_set_max_width_chars)(void* label, int chars);
    void* (*gtk_combo_box_text_new)();
    void (*gtk_combo_box_text_append_text)(void* combo, const char* text);
    void (*gtk_combo_box_set_active)(void* combo, int index);
    int (*gtk_combo_box_get_active)(void* combo);
    void* (*gtk_button_new_with_label)(const char* label);
    void (*gtk_button_set_label)(void* button, const char* label);
    void* (*gtk_bin_get_child)(void* bin);
    void* (*gtk_adjustment_new)(double value, double lower, double upper, double stepIncrement,
                                double pageIncrement, double pageSize);
    void* (*gtk_scale_new)(int orientation, void* adjustment);
    void (*gtk_scale_set_draw_value)(void* scale, int drawValue);
    void (*gtk_range_set_value)(void* range, double value);
    double (*gtk_range_get_value)(void* range);
    void (*gtk_range_get_slider_range)(void* range, int* start, int* end);
    int (*gdk_event_get_button)(const void* event, unsigned* button);
    int (*gdk_event_get_coords)(const void* event, double* x, double* y);
    int (*gdk_event_get_scroll_direction)(const void* event, int* direction);
    int (*gdk_event_get_scroll_deltas)(const void* event, double* dx, double* dy);
    void* (*gtk_frame_new)(const char* label);
    void (*gtk_frame_set_shadow_type)(void* frame, int type);
    void* (*gtk_image_new)();
    void* (*gtk_image_new_from_pixbuf)(void* pixbuf);
    void* (*gtk_file_chooser_native_new)(const char* title, void* parent, int action, const char* acceptLabel,
                                         const char* cancelLabel);
    void (*gtk_native_dialog_set_modal)(void* dialog, int modal);
    int (*gtk_native_dialog_run)(void* dialog);
    void (*gtk_native_dialog_hide)(void* dialog);
    char* (*gtk_file_chooser_get_filename)(void* chooser);
};

// The toolkit, loaded and looked up on the first call. Null when the library or one of the functions is missing;
// then *problem (when given) says what, in words for a person.
const GtkApi* LoadGtk(const char** problem);

}  // namespace qv
