#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/borrow_posix.h"
#include "platform/gl.h"
#include "platform/host_functions.h"
#include "platform/x_errors_posix.h"
#include "picture/background.h"
#include "picture/decode_posix.h"
#include "picture/picture_texture.h"
#include "settings/registry.h"
#include "settings/settings.h"

extern char** environ;

namespace qv {
namespace {

// --- The screen ---------------------------------------------------------------------------------------------

int MaskBits(unsigned long mask, int* shift) {
    *shift = 0;
    if (mask == 0) return 0;
    while (((mask >> *shift) & 1ul) == 0) ++*shift;
    int bits = 0;
    while (bits < 32 && ((mask >> (*shift + bits)) & 1ul) != 0) ++bits;
    return bits;
}

uint8_t ScaleChannel(unsigned long pixel, unsigned long mask, int shift, int bits) {
    if (bits == 0) return 0;
    const uint64_t value = (pixel & mask) >> shift;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * 255u + top / 2) / top);
}

// Copies a true-colour image of the screen into image (top row first).
bool ImageToRgba(XImage* x, RgbaImage* image) {
    if (!AllocateRgbaImage(image, x->width, x->height)) return false;
    int rs = 0, gs = 0, bs = 0;
    const int rb = MaskBits(x->red_mask, &rs);
    const int gb = MaskBits(x->green_mask, &gs);
    const int bb = MaskBits(x->blue_mask, &bs);
    if (rb == 0 || gb == 0 || bb == 0) {
        FreeRgbaImage(image);
        return false;
    }
    const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst && rb == 8 && gb == 8 && bb == 8;
    uint8_t* out = image->rgba;
    for (int y = 0; y < x->height; ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(x->data) + static_cast<size_t>(y) * x->bytes_per_line;
        for (int col = 0; col < x->width; ++col, out += 4) {
            unsigned long pixel;
            if (direct) {
                const uint8_t* p = row + static_cast<size_t>(col) * 4;
                pixel = static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
                        (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
            } else {
                pixel = XGetPixel(x, col, y);
            }
            out[0] = ScaleChannel(pixel, x->red_mask, rs, rb);
            out[1] = ScaleChannel(pixel, x->green_mask, gs, gb);
            out[2] = ScaleChannel(pixel, x->blue_mask, bs, bb);
            out[3] = 255;
        }
    }
    return true;
}

// What the root window of the display we run on shows right now.
bool PhotographRootWindow(RgbaImage* image) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool taken = false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, root, &attributes) && attributes.visual &&
        (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor) &&
        PictureSizeAllowed(attributes.width, attributes.height)) {
        // A request the server refuses only fails the grab.
        const XErrorTrap trap = BeginXErrorTrap(display);
        XImage* x = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        const bool accepted = EndXErrorTrap(trap);
        if (x) {
            taken = accepted && x->width == attributes.width && x->height == attributes.height &&
                    ImageToRgba(x, image);
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return taken;
}

// The desktop as the host saw it before its window covered the screen (a screensaver daemon's saved screenshot).
bool HostDesktopPicture(RgbaImage* image) {
    const auto picture = BorrowFromHost<HostFunctionType::QuorvainDesktopPicture>("QuorvainDesktopPicture");
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = picture ? picture(&width, &height) : nullptr;
    if (!pixels || !PictureSizeAllowed(width, height) || !AllocateRgbaImage(image, width, height)) return false;
    std::memcpy(image->rgba, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    return true;
}

// A host that draws offscreen (and the tests) may name a picture that stands in for the screen.
bool PhotographScreen(RgbaImage* image) {
    const auto standIn = BorrowFromHost<HostFunctionType::QuorvainStandInScreen>("QuorvainStandInScreen");
    if (standIn) {
        if (const char* path = standIn()) return DecodePictureFile(path, image);
    }
    if (HostDesktopPicture(image)) return true;
    // Someone else's window covers the desktop and may not be moved aside: a photograph would show that window.
    if (HostWindowIsForeign()) return false;
    return PhotographRootWindow(image);
}

// --- The desktop's own wallpaper setting ----------------------------------------------------------------------

constexpr int kSettingsToolMilliseconds = 2000;  // gsettings answers in a few milliseconds; never wait long
constexpr size_t kSettingsToolOutput = 2048;       // a picture-uri longer than this is not one we could use

long long MillisecondsNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs `gsettings get org.gnome.desktop.background picture-uri` (found on PATH, no shell) and collects at most
// capacity - 1 bytes of its output within the time bound. False when it cannot run, fails or says too much.
bool RunSettingsTool(char* output, size_t capacity) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char tool[] = "gsettings";
    char verb[] = "get";
    char schema[] = "org.gnome.desktop.background";
    char key[] = "picture-uri";
    char* argv[] = {tool, verb, schema, key, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    size_t used = 0;
    bool complete = false;
    const long long deadline = MillisecondsNow() + kSettingsToolMilliseconds;
    for (;;) {
        const long long left = deadline - MillisecondsNow();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (used + 1 >= capacity) break;
        const ssize_t n = read(fds[0], output + used, capacity - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
            complete = true;
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fds[0]);
    output[used] = '\0';
    // The tool closes its output as it exits; give it what is left of the time to be gone, then end it.
    int status = 0;
    pid_t waited = 0;
    for (;;) {
        waited = waitpid(child, &status, WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        if (waited != 0 || MillisecondsNow() >= deadline) break;
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    if (waited == 0) {
        kill(child, SIGKILL);
        complete = false;
        while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    // A host that ignores SIGCHLD has the child reaped for it; its output is all we have then.
    const bool succeeded = waited == child ? (WIFEXITED(status) && WEXITSTATUS(status) == 0) : true;
    return complete && succeeded;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EndsWithFolded(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[length - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

// The tool prints a quoted text such as 'file:///home/me/Pictures/Lake%20view.jpg'. Only a local file URI that
// decodes to a path of at most 259 characters is taken.
bool ParseDesktopPictureUri(const char* output, char* path) {
    if (!output || !path) return false;
    size_t length = std::strlen(output);
    while (length > 0 && (output[length - 1] == '\n' || output[length - 1] == '\r' || output[length - 1] == ' '))
        --length;
    if (length < 2 || output[0] != '\'' || output[length - 1] != '\'') return false;
    // The text between the quotes, with the tool's backslash escapes undone.
    char uri[kSettingsToolOutput];
    size_t u = 0;
    for (size_t i = 1; i + 1 < length; ++i) {
        char c = output[i];
        if (c == '\\') {
            if (i + 2 >= length) return false;
            c = output[++i];
        } else if (c == '\'') {
            return false;
        }
        if (u + 1 >= sizeof uri) return false;
        uri[u++] = c;
    }
    uri[u] = '\0';
    const char kScheme[] = "file://";
    if (std::strncmp(uri, kScheme, sizeof kScheme - 1) != 0) return false;
    const char* from = uri + sizeof kScheme - 1;
    if (*from != '/') return false;  // a file on another host
    size_t p = 0;
    while (*from != '\0') {
        char c = *from++;
        if (c == '%') {
            const int high = HexValue(from[0]);
            const int low = high < 0 ? -1 : HexValue(from[1]);
            if (low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            from += 2;
            if (c == '\0') return false;
        }
        if (p + 1 >= static_cast<size_t>(kPathCapacity)) return false;
        path[p++] = c;
    }
    path[p] = '\0';
    return true;
}

bool GrabScreen(uint32_t* slot) {
    RgbaImage screen;
    if (!PhotographScreen(&screen)) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int32_t width = GrabTextureSide(screen.width, maxSize);
    const int32_t height = GrabTextureSide(screen.height, maxSize);
    uint8_t* pixels = (width > 0 && height > 0)
                          ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u))
                          : nullptr;
    const bool stretched = pixels && StretchToBottomUpRgba(screen, width, height, pixels);
    FreeRgbaImage(&screen);
    if (!stretched) {
        std::free(pixels);
        return false;
    }
    if (*slot != 0) glDeleteTextures(1, slot);
    *slot = UploadGrabTexture(width, height, pixels);
    std::free(pixels);
    return true;
}

bool ReadWallpaperPath(char* buffer) {
    if (!buffer) return false;
    if (ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", buffer, kPathCapacity - 1)) return true;
    // No value in our hive: the desktop's own setting, when it names a picture file we can show. A setting that
    // names anything else (a missing file, a format we do not decode) counts as no wallpaper, so that set-up goes
    // on to the picture folder rather than to an empty floor.
    char output[kSettingsToolOutput];
    char path[kPathCapacity];
    if (!RunSettingsTool(output, sizeof output) || !ParseDesktopPictureUri(output, path)) return false;
    const size_t length = std::strlen(path);
    if (!EndsWithFolded(path, length, ".jpg") && !EndsWithFolded(path, length, ".jpeg") &&
        !EndsWithFolded(path, length, ".gif") && !EndsWithFolded(path, length, ".bmp"))
        return false;
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

}  // namespace qv
