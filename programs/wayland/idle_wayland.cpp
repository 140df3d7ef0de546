// `quorvain --idle SECONDS`: the saver as its own idle daemon in a Wayland session. It asks the compositor to
// say when the seat has been idle that long (ext-idle-notify-v1, else KDE's idle protocol), or else GNOME's idle
// monitor on the session bus, shows the saver then, and waits again once the user has ended it.

#include <gio/gio.h>
#include <glib-unix.h>
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ext-idle-notify-v1-client.h"
#include "kde-idle-client.h"
#include "programs/linux/hosts_posix.h"
#include "programs/wayland/connection_wayland.h"

namespace {

struct IdleWatch {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    bool idle = false;  // the seat has been idle for the time asked, and has not been used since
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    IdleWatch& w = *static_cast<IdleWatch*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !w.seat) {
        w.seat = BindGlobal<wl_seat>(registry, name, &wl_seat_interface, 1, 1);
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !w.notifier) {
        w.notifier = BindGlobal<ext_idle_notifier_v1>(registry, name, &ext_idle_notifier_v1_interface, 1, 1);
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !w.kdeIdle) {
        w.kdeIdle = BindGlobal<org_kde_kwin_idle>(registry, name, &org_kde_kwin_idle_interface, 1, 1);
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void Idled(void* data, ext_idle_notification_v1*) { static_cast<IdleWatch*>(data)->idle = true; }
void Resumed(void* data, ext_idle_notification_v1*) { static_cast<IdleWatch*>(data)->idle = false; }
const ext_idle_notification_v1_listener kNotificationListener = {Idled, Resumed};
void KdeIdle(void* data, org_kde_kwin_idle_timeout*) { static_cast<IdleWatch*>(data)->idle = true; }
void KdeResumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<IdleWatch*>(data)->idle = false; }
const org_kde_kwin_idle_timeout_listener kKdeTimeoutListener = {KdeIdle, KdeResumed};

// Until the seat is idle (true), a stop signal or the compositor's end (false; *lost says which).
bool WaitIdle(IdleWatch& w, const HostHandOver& h, bool* lost) {
    while (!w.idle) {
        if (StopRequested()) return false;
        if (!PumpCompositor(w.display, &h.wakeFd, 1, -1)) {
            *lost = true;
            return false;
        }
    }
    return true;
}

// --- GNOME: org.gnome.Mutter.IdleMonitor on the session bus ------------------------------------------------------

struct GnomeWatch {
    GMainLoop* loop = nullptr;
    guint32 watch = 0;
    bool fired = false;
};

void WatchFired(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
    GnomeWatch& g = *static_cast<GnomeWatch*>(data);
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    if (id != g.watch) return;
    g.fired = true;
    g_main_loop_quit(g.loop);
}

gboolean StopWoke(gint, GIOCondition, gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
}

// The idle monitor's watch fires each time the idle time reaches the interval, so one watch serves every round.
// 1 when there is no such monitor either.
int RunWithGnomeMonitor(HostHandOver& h, long seconds) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GVariant* reply = bus ? g_dbus_connection_call_sync(bus, "org.gnome.Mutter.IdleMonitor",
                                                        "/org/gnome/Mutter/IdleMonitor/Core",
                                                        "org.gnome.Mutter.IdleMonitor", "AddIdleWatch",
                                                        g_variant_new("(t)", static_cast<guint64>(seconds) * 1000u),
                                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                        &error)
                          : nullptr;
    if (!reply) {
        std::fprintf(stderr,
                     "quorvain: --idle: the compositor offers no idle notification (ext-idle-notify-v1 or KDE's), "
                     "nor GNOME's idle monitor\n");
        if (error) g_error_free(error);
        if (bus) g_object_unref(bus);
        return 1;
    }
    GnomeWatch g;
    g_variant_get(reply, "(u)", &g.watch);
    g_variant_unref(reply);
    g.loop = g_main_loop_new(nullptr, FALSE);
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, "org.gnome.Mutter.IdleMonitor", "org.gnome.Mutter.IdleMonitor", "WatchFired",
        "/org/gnome/Mutter/IdleMonitor/Core", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, WatchFired, &g, nullptr);
    const guint stopSource = g_unix_fd_add(h.wakeFd, G_IO_IN, StopWoke, g.loop);
    int status = 0;
    while (!StopRequested()) {
        g.fired = false;
        g_main_loop_run(g.loop);
        if (!g.fired) break;
        status = RunWaylandSaver(h);
        if (status != 0) break;
    }
    g_source_remove(stopSource);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_dbus_connection_call_sync(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                "org.gnome.Mutter.IdleMonitor", "RemoveWatch", g_variant_new("(u)", g.watch), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_main_loop_unref(g.loop);
    g_object_unref(bus);
    return status;
}

}  // namespace

int RunIdleSaver(HostHandOver& h) {
    const long seconds = h.options->idleSeconds;
    IdleWatch w;
    w.display = ConnectToCompositor();
    if (!w.display) return 1;
    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &kRegistryListener, &w);
    wl_display_roundtrip(w.display);
    const uint32_t milliseconds = static_cast<uint32_t>(seconds * 1000);
    if (w.seat && w.notifier) {
        w.notification = ext_idle_notifier_v1_get_idle_notification(w.notifier, milliseconds, w.seat);
        ext_idle_notification_v1_add_listener(w.notification, &kNotificationListener, &w);
    } else if (w.seat && w.kdeIdle) {
        w.kdeTimeout = org_kde_kwin_idle_get_idle_timeout(w.kdeIdle, w.seat, milliseconds);
        org_kde_kwin_idle_timeout_add_listener(w.kdeTimeout, &kKdeTimeoutListener, &w);
    }
    int status = 0;
    if (w.notification || w.kdeTimeout) {
        bool lost = false;
        while (WaitIdle(w, h, &lost)) {
            status = RunWaylandSaver(h);
            if (status != 0 || StopRequested()) break;
            // The input that ended the saver made the seat busy again; the next idle period starts from it. A
            // compositor that sends that news late must not show the saver again at once.
            w.idle = false;
            wl_display_roundtrip(w.display);
        }
        if (lost) {
            std::fprintf(stderr, "quorvain: the connection to the Wayland compositor was lost\n");
            status = 1;
        }
    } else {
        status = RunWithGnomeMonitor(h, seconds);
    }
    if (w.notification) ext_idle_notification_v1_destroy(w.notification);
    if (w.kdeTimeout) org_kde_kwin_idle_timeout_release(w.kdeTimeout);
    if (w.notifier) ext_idle_notifier_v1_destroy(w.notifier);
    if (w.kdeIdle) org_kde_kwin_idle_destroy(w.kdeIdle);
    if (w.seat) wl_seat_destroy(w.seat);
    wl_registry_destroy(w.registry);
    wl_display_disconnect(w.display);
    return status;
}
