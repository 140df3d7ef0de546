// Photographs one of KWin's screens through its screenshot service (org.kde.KWin.ScreenShot2 on the session bus)
// into a binary PPM file: the tests' grim for a compositor without screencopy. KWin must run with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1. Exits 1 with a line on standard error when it cannot.
//   usage: kwin_screenshot SCREEN OUT.ppm

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kwin_screenshot SCREEN OUT.ppm\n");
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "kwin_screenshot: no session bus: %s\n", error->message);
        return 1;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&pipeFds[1], 1);  // the list owns the write end now
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
        g_variant_new("(sa{sv}h)", argv[1], &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000,
        fds, nullptr, nullptr, &error);
    g_object_unref(fds);
    if (!reply) {
        std::fprintf(stderr, "kwin_screenshot: %s\n", error->message);
        return 1;
    }
    GVariant* results = g_variant_get_child_value(reply, 0);
    guint32 width = 0, height = 0, stride = 0, format = 0;
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    g_variant_lookup(results, "format", "u", &format);
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    // QImage's Format_RGB32 (4) and Format_ARGB32(_Premultiplied) (5, 6): 32-bit words 0xAARRGGBB.
    if (width == 0 || height == 0 || stride < width * 4 || bytes.size() < size_t{stride} * height ||
        (format != 4 && format != 5 && format != 6)) {
        std::fprintf(stderr, "kwin_screenshot: an unexpected picture (%ux%u, stride %u, format %u, %zu bytes)\n",
                     width, height, stride, format, bytes.size());
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%u %u\n255\n", width, height);
    for (guint32 y = 0; y < height; ++y) {
        for (guint32 x = 0; x < width; ++x) {
            const unsigned char* p = &bytes[size_t{y} * stride + size_t{x} * 4];
            const unsigned char rgb[3] = {p[2], p[1], p[0]};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
