// The lock's input from key to answer, as a display system drives it: a German keymap sent by a "compositor",
// keys typed through it into the password, Return to the PAM helper on the real PAM path, the answers back to the
// prompt, and the prompt's clock clearing what was left half typed.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "programs/lock/lock_input_pam.h"
#include "tests/lock_fixtures.h"

namespace {

struct Stroke {
    uint32_t key;
    uint32_t held = 0;  // a modifier key held around it (0: none)
};

class LockInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        AuthConfig config;
        config.configFolder = folder.path.c_str();
        config.service = "script";
        ASSERT_TRUE(LockInputStart(input, config));
        ASSERT_TRUE(LockInputKeyboard(input, "C"));
        ASSERT_TRUE(compositor.Make("de"));
        ASSERT_TRUE(KeyboardSetKeymap(input.keyboard, compositor.text.data(), compositor.text.size()));
    }
    void TearDown() override { LockInputEnd(input); }

    void Key(uint32_t key, bool pressed) {
        LockInputKey(input, key, pressed, now);
        compositor.Update(key, pressed);
        uint32_t depressed, latched, locked, group;
        compositor.Modifiers(&depressed, &latched, &locked, &group);
        LockInputModifiers(input, depressed, latched, locked, group);
    }
    void Type(const std::vector<Stroke>& strokes) {
        for (const Stroke& stroke : strokes) {
            if (stroke.held) Key(stroke.held, true);
            Key(stroke.key, true);
            Key(stroke.key, false);
            if (stroke.held) Key(stroke.held, false);
        }
    }
    // Polls as a frame loop would until the attempt is answered; the last outcome.
    LockOutcome AwaitAnswer() {
        LockOutcome outcome = LockOutcome::kLocked;
        for (int i = 0; i < 3000 && input.auth.waiting; ++i) {
            outcome = LockInputPoll(input, now);
            if (outcome == LockOutcome::kUnlock) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return outcome;
    }

    qv::ServiceFolder folder;
    qv::Compositor compositor;
    LockInput input;
    double now = 100.0;  // the host's clock, seconds
};

// "Grüße" on a German keyboard.
const std::vector<Stroke> kRightPassword = {
    {KEY_G, KEY_LEFTSHIFT}, {KEY_R}, {KEY_LEFTBRACE}, {KEY_MINUS}, {KEY_E}};

TEST_F(LockInputTest, OnlyTheRightPasswordUnlocks) {
    const Prompt& prompt = input.prompt;
    EXPECT_FALSE(prompt.name.empty());

    // Return on the hidden prompt only brings it up: a wake-up key is no failed attempt.
    Type({{KEY_ENTER}});
    EXPECT_TRUE(prompt.shown);
    EXPECT_FALSE(input.auth.waiting);
    EXPECT_EQ(input.auth.sequence, 0u);

    Type({{KEY_X}, {KEY_ENTER}});
    EXPECT_TRUE(prompt.checking);
    EXPECT_EQ(input.secret.length, 0u);  // sent, and gone from the lock process
    EXPECT_EQ(AwaitAnswer(), LockOutcome::kLocked);
    EXPECT_FALSE(prompt.checking);
    EXPECT_EQ(prompt.notice, PromptNotice::kWrong);
    EXPECT_EQ(prompt.failures, 1);

    // Typing clears the failure; Escape clears the field and, on an empty field, sends the prompt away.
    Type(kRightPassword);
    EXPECT_EQ(prompt.dots, 5u);
    EXPECT_EQ(prompt.notice, PromptNotice::kNone);
    Type({{KEY_ESC}});
    EXPECT_EQ(prompt.dots, 0u);
    EXPECT_EQ(input.secret.length, 0u);
    EXPECT_TRUE(prompt.shown);
    Type({{KEY_ESC}});
    now += kPromptFadeSeconds + 0.01;
    LockInputPoll(input, now);
    EXPECT_FALSE(prompt.shown);

    // A dead key and BackSpace on the way, then the right password.
    Type({{KEY_EQUAL}, {KEY_BACKSPACE}});
    Type(kRightPassword);
    Type({{KEY_A}, {KEY_BACKSPACE}, {KEY_ENTER}});
    EXPECT_EQ(AwaitAnswer(), LockOutcome::kUnlock);
}

// A password left half typed goes with the prompt when nobody comes back to it.
TEST_F(LockInputTest, AnIdlePromptTakesTheHalfTypedPasswordAway) {
    Type({{KEY_A}, {KEY_B}});
    EXPECT_EQ(input.secret.characters, 2u);
    now += kPromptIdleSeconds;
    EXPECT_EQ(LockInputPoll(input, now), LockOutcome::kLocked);
    EXPECT_TRUE(input.prompt.shown);
    EXPECT_EQ(input.secret.characters, 2u);
    now += kPromptFadeSeconds;
    LockInputPoll(input, now);
    EXPECT_FALSE(input.prompt.shown);
    EXPECT_EQ(input.secret.length, 0u);
    EXPECT_EQ(input.secret.text[0], 0);
}

TEST_F(LockInputTest, CapsLockAndAFullFieldShowOnThePrompt) {
    Type({{KEY_CAPSLOCK}});
    EXPECT_TRUE(input.prompt.capsLock);
    for (size_t i = 0; i < kSecretCapacity + 5; ++i) Type({{KEY_A}});
    EXPECT_EQ(input.secret.length, kSecretCapacity);
    EXPECT_EQ(input.prompt.dots, kSecretCapacity);
    EXPECT_EQ(input.prompt.notice, PromptNotice::kTooLong);
    Type({{KEY_BACKSPACE, KEY_LEFTCTRL}});
    EXPECT_EQ(input.secret.length, 0u);
    EXPECT_EQ(input.prompt.notice, PromptNotice::kNone);
    Type({{KEY_CAPSLOCK}});
    EXPECT_FALSE(input.prompt.capsLock);
}

// With the helper gone the prompt says so, and nothing typed afterwards unlocks.
TEST_F(LockInputTest, WithoutThePasswordCheckTheSessionStaysLocked) {
    AuthStop(input.auth);
    EXPECT_EQ(LockInputPoll(input, now), LockOutcome::kLocked);
    EXPECT_EQ(input.prompt.notice, PromptNotice::kUnavailable);
    Type(kRightPassword);
    Type({{KEY_ENTER}});
    EXPECT_FALSE(input.prompt.checking);
    EXPECT_EQ(input.secret.length, 0u);
    EXPECT_EQ(LockInputPoll(input, now), LockOutcome::kLocked);
    EXPECT_EQ(input.prompt.notice, PromptNotice::kUnavailable);
}

}  // namespace
