/*
 * Holds the prompt's state and changes it by events, with no drawing. Input and answers restart
 * one idle time, lastInput, from which both the fade and the hiding are worked out. The version
 * rises when the picture has to be drawn again, while a fade leaves it alone.
 */
#include "programs/lock/prompt.h"

namespace {

// The seconds since the last input; a clock that went backwards counts as none.
double Idle(const Prompt& prompt, double now) { return now > prompt.lastInput ? now - prompt.lastInput : 0.0; }

}  // namespace

void PromptActivity(Prompt& prompt, double now) {
    if (!prompt.shown) {
        prompt.shown = true;
        ++prompt.version;
    }
    prompt.lastInput = now;
}

void PromptField(Prompt& prompt, double now, size_t characters) {
    PromptActivity(prompt, now);
    // An unchanged count keeps the notice: Backspace on an empty field leaves "Wrong password"
    // standing.
    if (characters == prompt.dots) return;
    prompt.dots = characters;
    if (prompt.notice == PromptNotice::kWrong || prompt.notice == PromptNotice::kTooLong) {
        prompt.notice = PromptNotice::kNone;
    }
    ++prompt.version;
}

void PromptRefused(Prompt& prompt, double now) {
    PromptActivity(prompt, now);
    if (prompt.notice == PromptNotice::kUnavailable || prompt.notice == PromptNotice::kTooLong) return;
    prompt.notice = PromptNotice::kTooLong;
    ++prompt.version;
}

void PromptDismiss(Prompt& prompt, double now) {
    // Backdates the last input to where the fade begins: dismissed at 100, lastInput becomes 85,
    // and PromptTick hides the prompt from 101 on.
    if (prompt.shown && !prompt.checking) prompt.lastInput = now - kPromptIdleSeconds;
}

void PromptChecking(Prompt& prompt, double now) {
    PromptActivity(prompt, now);
    prompt.checking = true;
    prompt.dots = 0;
    if (prompt.notice != PromptNotice::kUnavailable) prompt.notice = PromptNotice::kNone;
    ++prompt.version;
}

void PromptRefusedAttempt(Prompt& prompt, double now, bool checkGone) {
    PromptActivity(prompt, now);
    prompt.checking = false;
    ++prompt.failures;
    prompt.notice = checkGone ? PromptNotice::kUnavailable : PromptNotice::kWrong;
    ++prompt.version;
}

void PromptCheckGone(Prompt& prompt) {
    if (prompt.notice == PromptNotice::kUnavailable) return;
    prompt.notice = PromptNotice::kUnavailable;
    ++prompt.version;
}

void PromptCapsLock(Prompt& prompt, bool on) {
    if (prompt.capsLock == on) return;
    prompt.capsLock = on;
    ++prompt.version;
}

bool PromptTick(Prompt& prompt, double now) {
    // While PAM decides, the prompt stays: its answer is what the user waits for.
    if (!prompt.shown || prompt.checking) return false;
    // Hiding waits for 15 + 1 = 16 idle seconds, the moment PromptOpacity reaches 0, so the panel
    // never vanishes half faded.
    if (Idle(prompt, now) < kPromptIdleSeconds + kPromptFadeSeconds) return false;
    prompt.shown = false;
    prompt.dots = 0;
    if (prompt.notice != PromptNotice::kUnavailable) prompt.notice = PromptNotice::kNone;
    prompt.failures = 0;
    ++prompt.version;
    return true;
}

float PromptOpacity(const Prompt& prompt, double now) {
    if (!prompt.shown) return 0.0f;
    if (prompt.checking) return 1.0f;
    const double fading = Idle(prompt, now) - kPromptIdleSeconds;
    if (fading <= 0.0) return 1.0f;
    if (fading >= kPromptFadeSeconds) return 0.0f;
    // After 15.25 idle seconds, fading is 0.25 and the opacity 0.75.
    return static_cast<float>(1.0 - fading / kPromptFadeSeconds);
}
