#pragma once
#include <cstddef>
#include <string>

// The password prompt over the scene, as a state and the events that change it, apart from any drawing and any
// display system: hidden while nobody is at the keyboard, shown by a key or the pointer with the user's name, the
// typed length as dots, Caps Lock, the outcome of the last attempt and a "checking" state while PAM decides. It
// fades out after a while without input. Time is the host's clock, in seconds.
//
// Order of calls: set `name`; then the Prompt* event functions as input and answers arrive, and PromptTick once a
// frame (or on a timer) before drawing with PromptOpacity. `version` tells the drawing when to draw the picture
// again; the fade needs no new picture.

// Seconds without input before the prompt fades, and how long the fade takes. Fifteen seconds leaves time to read
// a failure and type a long password slowly; XScreenSaver's dialog waits thirty, which is long to keep a panel
// over the scene when nobody is there. The fade is short enough not to be mistaken for an answer.
constexpr double kPromptIdleSeconds = 15.0;
constexpr double kPromptFadeSeconds = 1.0;

enum class PromptNotice {
    kNone,
    kWrong,        // the last attempt failed
    kTooLong,      // a key was refused: the field is full
    kUnavailable,  // the password check is gone: no attempt can succeed (stays until the end)
};

struct Prompt {
    std::string name;         // the user's name as shown (UTF-8; the drawing copes with anything)
    bool shown = false;       // drawn at all, fading included
    double lastInput = 0.0;   // when the last key, pointer motion or answer came, seconds
    size_t dots = 0;          // characters in the field
    bool capsLock = false;    // Caps Lock is on
    bool checking = false;    // an attempt is out and PAM has not answered
    PromptNotice notice = PromptNotice::kNone;
    int failures = 0;         // wrong attempts since the last one that was not
    unsigned long version = 1;  // goes up with every change to what the picture shows
};

// A key or the pointer: shows the prompt (or keeps it shown) and starts the idle time afresh.
void PromptActivity(Prompt& prompt, double now);

// The field now holds `characters` characters (after a key added or removed some, or cleared it). A change
// clears the outcome of the last attempt, which the user has read by then.
void PromptField(Prompt& prompt, double now, size_t characters);

// A key was refused because the field is full.
void PromptRefused(Prompt& prompt, double now);

// Escape on an empty field: the prompt fades out at once.
void PromptDismiss(Prompt& prompt, double now);

// An attempt went out (the field was sent and cleared).
void PromptChecking(Prompt& prompt, double now);

// The attempt was refused; `checkGone` when no attempt can be made any more.
void PromptRefusedAttempt(Prompt& prompt, double now, bool checkGone);

// The password check went away while no attempt was out.
void PromptCheckGone(Prompt& prompt);

// Caps Lock as the keyboard says.
void PromptCapsLock(Prompt& prompt, bool on);

// Advances the prompt's clock. True when it has just gone hidden: the caller clears the field, so that a password
// typed halfway is not left behind for the next person.
bool PromptTick(Prompt& prompt, double now);

// How opaque the prompt is now, from 1 (shown) to 0 (hidden), fading linearly.
float PromptOpacity(const Prompt& prompt, double now);
