/*
 * Ties together the keyboard, the password buffer, the prompt and the PAM helper, which share one
 * LockInput. A key press changes the secret first, and the prompt is then told the new character
 * count, so the dots follow the buffer. Return hands the secret to the helper; LockInputPoll later
 * collects the answer and passes a refusal to the prompt. That poll also clears the secret when
 * the prompt hides.
 */
#include "programs/lock/lock_input_pam.h"

#include <cstdio>

bool LockInputStart(LockInput& input, const AuthConfig& config) {
    if (!KeepProcessOutOfDumps()) {
        std::fprintf(stderr, "quorvain: cannot keep the lock out of core dumps\n");
        return false;
    }
    std::string login;
    if (!RealUser(&login, &input.prompt.name)) {
        std::fprintf(stderr, "quorvain: this process's user has no account entry\n");
        return false;
    }
    if (!SecretCreate(input.secret)) {
        std::fprintf(stderr, "quorvain: no memory for the password\n");
        return false;
    }
    if (!input.secret.locked) {
        std::fprintf(stderr,
                     "quorvain: the password's memory cannot be locked (RLIMIT_MEMLOCK); it is kept out of core "
                     "dumps and wiped after use, but could be swapped out\n");
    }
    // The helper comes last, so its failure has just one thing to undo here, the secret made
    // above.
    if (!AuthStart(input.auth, config)) {
        SecretRelease(input.secret);
        return false;
    }
    return true;
}

bool LockInputKeyboard(LockInput& input, const char* locale) { return KeyboardCreate(input.keyboard, locale); }

void LockInputKey(LockInput& input, uint32_t key, bool pressed, double now) {
    KeyPress press;
    if (KeyboardKey(input.keyboard, key, pressed, &press) == KeyAction::kNone) return;
    Prompt& prompt = input.prompt;
    // The key that brings a hidden prompt up submits nothing: a tap on Return to wake the screen must not count
    // as a failed attempt where PAM counts failures. Typing goes into the field at once.
    const bool wasShown = prompt.shown;
    switch (press.action) {
        case KeyAction::kText:
            // A full field changes neither the secret nor the dots; the prompt shows a notice
            // instead.
            if (SecretAppend(input.secret, press.text, press.length) == SecretAppendResult::kFull) {
                PromptRefused(prompt, now);
            } else {
                PromptField(prompt, now, input.secret.characters);
            }
            break;
        case KeyAction::kBackspace:
            SecretBackspace(input.secret);
            PromptField(prompt, now, input.secret.characters);
            break;
        case KeyAction::kClear:
            SecretClear(input.secret);
            PromptField(prompt, now, 0);
            break;
        case KeyAction::kEscape:
            // Escape works in two steps: with text in the field it clears the text, and on an
            // empty field it dismisses the prompt. On a hidden prompt it clears the field and
            // shows the prompt.
            if (wasShown && input.secret.length == 0) {
                PromptDismiss(prompt, now);
            } else {
                SecretClear(input.secret);
                PromptField(prompt, now, 0);
            }
            break;
        case KeyAction::kSubmit:
            PromptActivity(prompt, now);
            // While an attempt is out, another Return just keeps the prompt up, so two attempts
            // never overlap.
            if (!wasShown || input.auth.waiting) break;
            if (AuthSubmit(input.auth, input.secret, now)) {
                PromptChecking(prompt, now);
            } else {
                PromptField(prompt, now, 0);
                PromptCheckGone(prompt);
            }
            break;
        case KeyAction::kActivity:
        case KeyAction::kNone:
            PromptActivity(prompt, now);
            break;
    }
    // The press can hold typed text, so the cases above leave by break, not return, to reach this
    // wipe.
    WipeBytes(&press, sizeof press);
}

void LockInputModifiers(LockInput& input, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    KeyboardModifiers(input.keyboard, depressed, latched, locked, group);
    // Caps Lock is read after the keyboard has taken the new modifiers; the other order would show
    // the previous state.
    PromptCapsLock(input.prompt, input.keyboard.capsLock);
}

void LockInputPointer(LockInput& input, double now) { PromptActivity(input.prompt, now); }

LockOutcome LockInputPoll(LockInput& input, double now) {
    // Read before AuthPoll, which may end the wait: a helper that breaks during an attempt counts
    // as a refused attempt, otherwise just the notice changes.
    const bool waiting = input.auth.waiting;
    switch (AuthPoll(input.auth, now)) {
        case AuthAnswer::kYes:
            return LockOutcome::kUnlock;
        case AuthAnswer::kNo:
            PromptRefusedAttempt(input.prompt, now, false);
            break;
        case AuthAnswer::kBroken:
            if (waiting) {
                PromptRefusedAttempt(input.prompt, now, true);
            } else {
                PromptCheckGone(input.prompt);
            }
            break;
        case AuthAnswer::kIdle:
        case AuthAnswer::kPending:
            break;
    }
    if (PromptTick(input.prompt, now)) SecretClear(input.secret);
    return LockOutcome::kLocked;
}

void LockInputEnd(LockInput& input) {
    AuthStop(input.auth);
    SecretRelease(input.secret);
    KeyboardRelease(input.keyboard);
}
