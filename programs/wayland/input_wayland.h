#pragma once
#include <wayland-client.h>

#include <cstdint>

#include "programs/lock/lock_input_pam.h"

// The seat, for every output's surface at once. As the saver: a key, pointer travel, a button, a wheel or a touch,
// each after a short grace period, is the user's answer, which ends the saver. As the lock: keys go through the
// compositor's keymap into the password (lock_input_pam.h), held keys repeat as the compositor says, and the
// pointer only wakes the prompt. Either way it follows whether one of our surfaces has the keyboard, which tells
// the saver that another program (a screen locker) has taken it.

struct SeatInput {
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;   // each device taken as the seat gains it, and let go as it loses it
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;
    double graceFrom = 0.0;          // seconds on Now()'s clock: input before the grace period after it is ignored
    bool pointerSeen = false;
    double pointerX = 0.0;           // where pointer travel is measured from, surface units
    double pointerY = 0.0;
    bool used = false;               // the user answered (as the saver)

    // Keyboard focus: whether one of our surfaces has it, and since when it has not.
    bool focused = false;
    double unfocusedSince = 0.0;     // seconds on Now()'s clock

    // As the lock: where the keymap and modifiers go whenever there is a lock to come, where the keys and the
    // pointer go once it is active (before: the saver's answer), and the held key that repeats.
    LockInput* lock = nullptr;
    bool lockActive = false;
    int32_t repeatRate = 25;         // repeats a second (0: none), as the compositor says
    int32_t repeatDelay = 600;       // milliseconds before the first repeat
    uint32_t repeatKey = 0;          // the key held (0: none)
    double repeatAt = 0.0;           // when it next repeats, seconds on Now()'s clock
};

// The version of wl_seat whose pointer events WatchSeat's listeners handle.
constexpr uint32_t kSeatVersion = 7;

// Takes `seat` (bound at kSeatVersion at most) into `input` and follows its devices.
void WatchSeat(SeatInput& input, wl_seat* seat);

// Whether the grace period is still running.
bool InGrace(const SeatInput& input);

// As the lock: repeats the held key when its time has come. The time it next repeats, or a negative number when
// no key repeats.
double RepeatHeldKey(SeatInput& input, double now);

// Lets go of the devices and the seat.
void ReleaseSeat(SeatInput& input);
