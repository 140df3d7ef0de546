// A user's keyboard and mouse for the tests of a wlroots compositor: a virtual keyboard (the virtual keyboard
// protocol) and a virtual pointer (the wlr virtual pointer protocol) made at start and kept until the end, as real
// devices are there before a screensaver starts. A device made just before its first event reaches a busy client
// late or not at all; these are already known to every client when a command comes.
//
// Reads one command a line from standard input and answers each with "done" (or "failed") once the compositor
// has handled it:
//   key               presses and releases Q
//   move STEPS DX DY  the pointer travels STEPS steps of DX,DY pixels, 20 ms apart
//   click             presses and releases the left button
//   home X Y          the pointer to X,Y of the layout (pushed into its top-left corner first)
// Prints "ready" once both devices exist. Exits 0 at the end of its input, 1 when the compositor offers neither
// device or the connection fails.
//   usage: virtual_input

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

// The virtual keyboard protocol (zwp_virtual_keyboard_v1) has no description among the packages this build reads,
// and the tests use three of its requests: their interface tables, as wayland-scanner would write them.
extern const wl_interface kVirtualKeyboard;
const wl_interface* const kCreateTypes[] = {&wl_seat_interface, &kVirtualKeyboard};
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message kManagerRequests[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(kCreateTypes)}};
const wl_interface kVirtualKeyboardManager = {"zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};
const wl_message kKeyboardRequests[] = {{"keymap", "uhu", const_cast<const wl_interface**>(kNoTypes)},
                                        {"key", "uuu", const_cast<const wl_interface**>(kNoTypes)},
                                        {"modifiers", "uuuu", const_cast<const wl_interface**>(kNoTypes)},
                                        {"destroy", "", const_cast<const wl_interface**>(kNoTypes)}};
const wl_interface kVirtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0, nullptr};
enum : uint32_t { kKeymapRequest = 0, kKeyRequest = 1, kDestroyRequest = 3 };
constexpr uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard's keymap format
constexpr uint32_t kEvdevQ = 16;            // KEY_Q
constexpr uint32_t kLeftButton = 0x110;     // BTN_LEFT

// The compositor compiles this keymap with its own XKB data.
const char kKeymap[] =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
    "};\n";

struct Devices {
    wl_seat* seat = nullptr;
    wl_proxy* keyboardManager = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Devices& d = *static_cast<Devices*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !d.seat) {
        d.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kVirtualKeyboardManager.name) == 0 && !d.keyboardManager) {
        d.keyboardManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualKeyboardManager, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !d.pointerManager) {
        d.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener = {Global, GlobalRemove};

uint32_t Milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

wl_proxy* MakeKeyboard(const Devices& d) {
    wl_proxy* keyboard = wl_proxy_marshal_constructor(d.keyboardManager, 0, &kVirtualKeyboard, d.seat, nullptr);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const size_t size = sizeof kKeymap;  // with its terminating zero, as the keymap format wants
    if (fd < 0 || write(fd, kKeymap, size) != static_cast<ssize_t>(size)) return nullptr;
    wl_proxy_marshal(keyboard, kKeymapRequest, kKeymapFormatXkbV1, fd, static_cast<uint32_t>(size));
    close(fd);
    return keyboard;
}

void Move(zwlr_virtual_pointer_v1* pointer, wl_display* display, int steps, double dx, double dy) {
    for (int i = 0; i < steps; ++i) {
        zwlr_virtual_pointer_v1_motion(pointer, Milliseconds(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        if (i + 1 < steps) usleep(20000);
    }
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_input: no Wayland compositor\n");
        return 1;
    }
    Devices d;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &d);
    wl_display_roundtrip(display);
    if (!d.seat || !d.keyboardManager || !d.pointerManager) {
        std::fprintf(stderr, "virtual_input: the compositor offers no virtual keyboard or pointer\n");
        return 1;
    }
    wl_proxy* keyboard = MakeKeyboard(d);
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(d.pointerManager, d.seat);
    if (!keyboard || wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtual_input: the devices could not be made\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        int steps = 0;
        double dx = 0.0, dy = 0.0;
        bool known = true;
        if (std::strncmp(line, "key", 3) == 0) {
            for (const uint32_t state : {1u, 0u}) {
                wl_proxy_marshal(keyboard, kKeyRequest, Milliseconds(), kEvdevQ, state);
                wl_display_roundtrip(display);
            }
        } else if (std::strncmp(line, "click", 5) == 0) {
            for (const uint32_t state : {1u, 0u}) {
                zwlr_virtual_pointer_v1_button(pointer, Milliseconds(), kLeftButton, state);
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
            }
        } else if (std::sscanf(line, "move %d %lf %lf", &steps, &dx, &dy) == 3 && steps > 0) {
            Move(pointer, display, steps, dx, dy);
        } else if (std::sscanf(line, "home %lf %lf", &dx, &dy) == 2) {
            Move(pointer, display, 1, -100000.0, -100000.0);
            Move(pointer, display, 1, dx, dy);
        } else {
            known = false;
        }
        const bool alive = wl_display_roundtrip(display) >= 0;
        std::printf("%s\n", known && alive ? "done" : "failed");
        std::fflush(stdout);
        if (!alive) return 1;
    }
    wl_proxy_marshal(keyboard, kDestroyRequest);
    wl_proxy_destroy(keyboard);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
