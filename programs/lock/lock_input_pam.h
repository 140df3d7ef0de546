#pragma once
#include <cstdint>

#include "programs/lock/auth_pam.h"
#include "programs/lock/keyboard_xkb.h"
#include "programs/lock/prompt.h"
#include "programs/lock/secret_posix.h"

// The lock's input from key to answer, joining the pieces of this folder the way every display system needs them:
// a key goes through the keymap into the password, the prompt follows, Return sends the password to the PAM
// helper, the helper's answer comes back to the prompt, and a yes is the one way out.
//
// Order of calls, in the lock program:
//   1. LockInputStart, first thing in main: before any thread, GL context or display connection, as it forks the
//      PAM helper. False: the program says so and exits without locking.
//   2. LockInputKeyboard once the display connection is up (a default keymap until the compositor's arrives), then
//      KeyboardSetKeymap(input.keyboard, ...) for each keymap the compositor sends.
//   3. The events as they come: LockInputKey, LockInputModifiers, LockInputPointer.
//   4. Once a frame (or when input.auth.socket is readable): LockInputPoll. When it answers kUnlock the program
//      unlocks the session and ends; nothing else ever unlocks it.
//   5. Drawing: DrawPrompt when the picture is not PromptPictureCurrent, then DrawPromptOverlay with
//      PromptOpacity(input.prompt, now).
//   6. LockInputEnd on the way out.

struct LockInput {
    AuthHelper auth;
    Secret secret;
    LockKeyboard keyboard;
    Prompt prompt;
};

enum class LockOutcome {
    kLocked,  // stay locked
    kUnlock,  // PAM said yes
};

// Keeps the process out of core dumps, forks the PAM helper, maps the password page and finds the user's name.
// False, saying why on standard error, when any of it fails (a page that cannot be locked is said once and used).
bool LockInputStart(LockInput& input, const AuthConfig& config);

// The keyboard, with the compose table of `locale` (ComposeLocale() in the program). False when no keymap can be
// made: then no key types and the session stays locked, as it must.
bool LockInputKeyboard(LockInput& input, const char* locale);

// A key pressed or released (its Linux input code), at `now` seconds.
void LockInputKey(LockInput& input, uint32_t key, bool pressed, double now);

// The compositor's modifiers.
void LockInputModifiers(LockInput& input, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

// The pointer moved or a button or wheel was used.
void LockInputPointer(LockInput& input, double now);

// Takes the helper's answer, if one came, and advances the prompt's clock (a prompt that goes hidden takes the
// half-typed password with it).
LockOutcome LockInputPoll(LockInput& input, double now);

// Ends the helper, wipes and unmaps the password, frees the keyboard.
void LockInputEnd(LockInput& input);
