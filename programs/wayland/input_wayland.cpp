/*
 * Turns the seat's events into either the saver's end or the lock's input. WatchSeat registers the
 * seat's listener, whose capability events create and drop the devices; their handlers share one
 * SeatInput. While lockActive is false, activity goes through UserInput and sets used once the
 * grace period is over; when it is true, keys go to LockInputKey and other activity to
 * LockInputPointer. Held keys need the caller's help: KeyboardKey only schedules the first repeat,
 * and RepeatHeldKey must be called to produce it.
 */
#include "programs/wayland/input_wayland.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include "programs/loop/loop.h"

namespace {

// Input in the first moments after the surface shows is not the user's answer to it: a key still being
// released, the pointer settling.
constexpr double kGraceSeconds = 0.5;
// Pointer travel (surface units) that counts as the user moving it; a desk's tremor does not.
constexpr double kPointerSlack = 10.0;

// The grace period holds back only the saver's answer: with the lock active, input passes on at
// once. lockActive may be true only with lock set, as the pointer is dereferenced here.
void UserInput(SeatInput& s) {
    if (s.lockActive) {
        LockInputPointer(*s.lock, Now());
    } else if (!InGrace(s)) {
        s.used = true;
    }
}

// Every event is handled, as libwayland aborts on one without a handler.

void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);  // no cursor over the saver or the lock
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
    // Travel is the straight distance from the resting place, which motion after the grace period
    // does not move, so slow drift adds up. From (100, 100), a move to (106, 108) is exactly 10
    // and does not count; (107, 108) is about 10.6 and does.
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

// The compositor's keymap, for the lock; the saver needs none. Only an XKB keymap of a sane size is read.
void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    if (s.lock && format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kKeymapMostBytes) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The mapping is gone right after this call, so KeyboardSetKeymap has to finish with
            // the text before it returns.
            KeyboardSetKeymap(s.lock->keyboard, static_cast<const char*>(text), size);
            munmap(text, size);
        }
    }
    // The descriptor is ours to close whether or not the keymap was used; skipping this would leak
    // one with each keymap event.
    close(fd);
}
void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    s.focused = true;
}
void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    s.focused = false;
    s.unfocusedSince = Now();
    // The release of a held key goes unseen once focus is gone, so the repeat is stopped here or
    // it would run on.
    s.repeatKey = 0;
}
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    if (!s.lockActive) {
        // A press or a release alike: a virtual keyboard's first key may arrive as its release only.
        UserInput(s);
        return;
    }
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    const double now = Now();
    LockInputKey(*s.lock, key, pressed, now);
    // The latest repeating key takes over from an earlier one, and releasing some other key leaves
    // the repeat alone. With a delay of 600 ms, a press at 10.0 s first repeats at 10.6 s.
    if (pressed && s.repeatRate > 0 && KeyboardKeyRepeats(s.lock->keyboard, key)) {
        s.repeatKey = key;
        s.repeatAt = now + s.repeatDelay / 1000.0;
    } else if (!pressed && key == s.repeatKey) {
        s.repeatKey = 0;
    }
}
void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    if (s.lock) LockInputModifiers(*s.lock, depressed, latched, locked, group);
}
void KeyboardRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
    SeatInput& s = *static_cast<SeatInput*>(data);
    // A rate of 0 turns repeating off; the cap of 1000 keeps the scheduled step at 1 ms or more.
    s.repeatRate = rate < 0 ? 0 : rate > 1000 ? 1000 : rate;
    s.repeatDelay = delay < 0 ? 0 : delay > 10000 ? 10000 : delay;
}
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

// Capabilities can be announced again at any time; a device already held is left alone, so none is
// taken twice.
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
        // A new keyboard has no focus until its enter event, so the unfocused time starts now.
        s.focused = false;
        s.unfocusedSince = Now();
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
        s.focused = false;
        s.repeatKey = 0;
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

// The address of input becomes the listener data, so input must stay where it is until
// ReleaseSeat.
void WatchSeat(SeatInput& input, wl_seat* seat) {
    input.seat = seat;
    wl_seat_add_listener(seat, &kSeatListener, &input);
}

double RepeatHeldKey(SeatInput& input, double now) {
    if (!input.lockActive || input.repeatKey == 0 || input.repeatRate <= 0) return -1.0;
    if (now >= input.repeatAt) {
        LockInputKey(*input.lock, input.repeatKey, true, now);
        input.repeatAt = std::fmax(input.repeatAt + 1.0 / input.repeatRate, now);
    }
    return input.repeatAt;
}

// Devices go before their seat, and the cleared pointers make a second call do nothing.
void ReleaseSeat(SeatInput& input) {
    if (input.pointer) wl_pointer_destroy(input.pointer);
    if (input.keyboard) wl_keyboard_destroy(input.keyboard);
    if (input.touch) wl_touch_destroy(input.touch);
    if (input.seat) wl_seat_destroy(input.seat);
    input.pointer = nullptr;
    input.keyboard = nullptr;
    input.touch = nullptr;
    input.seat = nullptr;
}
