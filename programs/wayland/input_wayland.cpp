#include "programs/wayland/input_wayland.h"

#include <unistd.h>

#include <cmath>

#include "programs/loop/loop.h"

namespace {

// Input in the first moments after the surface shows is not the user's answer to it: a key still being
// released, the pointer settling.
constexpr double kGraceSeconds = 0.5;
// Pointer travel (surface units) that counts as the user moving it; a desk's tremor does not.
constexpr double kPointerSlack = 10.0;

void UserInput(SeatInput& s) {
    if (!InGrace(s)) s.used = true;
}

// Every event of the seat version bound is handled, as libwayland aborts on one without a handler.

void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);  // no cursor over the saver
    s.pointerSeen = true;
    s.pointerX = wl_fixed_to_double(x);
    s.pointerY = wl_fixed_to_double(y);
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    const double px = wl_fixed_to_double(x), py = wl_fixed_to_double(y);
    if (!s.pointerSeen || InGrace(s)) {
        // Where the pointer rests once the saver shows is where travel is measured from.
        s.pointerSeen = true;
        s.pointerX = px;
        s.pointerY = py;
        return;
    }
    if (std::hypot(px - s.pointerX, py - s.pointerY) > kPointerSlack) UserInput(s);
}
void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {
    UserInput(*static_cast<SeatInput*>(data));
}
void PointerAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) { UserInput(*static_cast<SeatInput*>(data)); }
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
// Filled by name: a newer libwayland's listener has slots for events of seat versions above kSeatVersion (1.23
// added axis_relative_direction, version 9), which stay empty, as a compositor sends no event newer than the
// version bound.
wl_pointer_listener PointerListener() {
    wl_pointer_listener l{};
    l.enter = PointerEnter;
    l.leave = PointerLeave;
    l.motion = PointerMotion;
    l.button = PointerButton;
    l.axis = PointerAxis;
    l.frame = PointerFrame;
    l.axis_source = PointerAxisSource;
    l.axis_stop = PointerAxisStop;
    l.axis_discrete = PointerAxisDiscrete;
    l.axis_value120 = PointerAxisValue120;
    return l;
}
const wl_pointer_listener kPointerListener = PointerListener();

void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A press or a release alike: a virtual keyboard's first key may arrive as its release only.
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {
    UserInput(*static_cast<SeatInput*>(data));
}
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeatInfo};

void TouchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
    UserInput(*static_cast<SeatInput*>(data));
}
void TouchUp(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
void TouchMotion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchFrame(void*, wl_touch*) {}
void TouchCancel(void*, wl_touch*) {}
void TouchShape(void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchOrientation(void*, wl_touch*, int32_t, wl_fixed_t) {}
const wl_touch_listener kTouchListener = {TouchDown,   TouchUp,    TouchMotion,     TouchFrame,
                                          TouchCancel, TouchShape, TouchOrientation};

void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    // A headless seat has no devices until a virtual one appears: devices are taken as they come and go.
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &kPointerListener, &s);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && s.pointer) {
        wl_pointer_destroy(s.pointer);
        s.pointer = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s.keyboard) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &kKeyboardListener, &s);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !s.touch) {
        s.touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(s.touch, &kTouchListener, &s);
    } else if (!(caps & WL_SEAT_CAPABILITY_TOUCH) && s.touch) {
        wl_touch_destroy(s.touch);
        s.touch = nullptr;
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

}  // namespace

bool InGrace(const SeatInput& input) { return Now() - input.graceFrom < kGraceSeconds; }

void WatchSeat(SeatInput& input, wl_seat* seat) {
    input.seat = seat;
    wl_seat_add_listener(seat, &kSeatListener, &input);
}

void ReleaseSeat(SeatInput& input) {
    if (input.pointer) wl_pointer_destroy(input.pointer);
    if (input.keyboard) wl_keyboard_destroy(input.keyboard);
    if (input.touch) wl_touch_destroy(input.touch);
    if (input.seat) wl_seat_destroy(input.seat);
}
