#pragma once
#include <wayland-client.h>

#include <cstdint>

// The user's answer to the saver on one output: a key, pointer travel, a button, a wheel or a touch on its
// surface, each after a short grace period, ends the saver there.

struct SeatInput {
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;   // each device taken as the seat gains it, and let go as it loses it
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;
    double graceFrom = 0.0;          // seconds on Now()'s clock: input before the grace period after it is ignored
    bool pointerSeen = false;
    double pointerX = 0.0;           // where pointer travel is measured from, surface units
    double pointerY = 0.0;
    bool used = false;               // the user answered
};

// The version of wl_seat whose pointer events WatchSeat's listeners handle.
constexpr uint32_t kSeatVersion = 7;

// Takes `seat` (bound at kSeatVersion at most) into `input` and follows its devices.
void WatchSeat(SeatInput& input, wl_seat* seat);

// Whether the grace period is still running.
bool InGrace(const SeatInput& input);

// Lets go of the devices and the seat.
void ReleaseSeat(SeatInput& input);
