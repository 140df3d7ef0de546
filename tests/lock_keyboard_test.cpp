// Typing through the compositor's keymap: real layouts compiled by xkbcommon from Debian's XKB rules, sent as text
// the way a compositor sends them, with the modifiers a compositor would report after each key.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "programs/lock/keyboard_xkb.h"
#include "tests/lock_fixtures.h"

namespace {

using qv::Compositor;

struct Stroke {
    uint32_t key;
    uint32_t held = 0;  // a modifier key held around it (0: none)
};

// Strokes the keys; the text they typed, and the action of each stroke's key press.
std::string Type(Compositor& compositor, LockKeyboard& client, const std::vector<Stroke>& strokes,
                 std::vector<KeyAction>* actions = nullptr) {
    std::string typed;
    KeyPress press;
    for (const Stroke& stroke : strokes) {
        if (stroke.held) compositor.Key(client, stroke.held, true, &press);
        const KeyAction action = compositor.Key(client, stroke.key, true, &press);
        if (action == KeyAction::kText) typed.append(press.text, press.length);
        if (actions) actions->push_back(action);
        EXPECT_EQ(compositor.Key(client, stroke.key, false, &press), KeyAction::kNone);
        if (stroke.held) compositor.Key(client, stroke.held, false, &press);
    }
    return typed;
}

TEST(LockKeyboard, TypesThroughTheCompositorsLayoutWithDeadKeys) {
    struct Case {
        const char* layout;
        std::vector<Stroke> strokes;
        const char* expected;
    } cases[] = {
        {"us", {{KEY_A}, {KEY_A, KEY_LEFTSHIFT}, {KEY_2, KEY_LEFTSHIFT}}, "aA@"},
        {"de", {{KEY_Y}, {KEY_Z}, {KEY_MINUS}, {KEY_LEFTBRACE}}, "zy\xC3\x9F\xC3\xBC"},  // z y ß ü
        {"de", {{KEY_Q, KEY_RIGHTALT}}, "@"},                                            // AltGr
        {"de", {{KEY_EQUAL}, {KEY_E}}, "\xC3\xA9"},                                     // dead acute, e: é
        {"de", {{KEY_GRAVE}, {KEY_A}}, "\xC3\xA2"},                                     // dead circumflex, a: â
        {"de", {{KEY_EQUAL, KEY_LEFTSHIFT}, {KEY_E, KEY_LEFTSHIFT}}, "\xC3\x88"},       // dead grave, E: È
        {"de", {{KEY_EQUAL}, {KEY_Q}, {KEY_X}}, "x"},           // a sequence that leads nowhere types nothing
        {"de", {{KEY_EQUAL}, {KEY_BACKSPACE}, {KEY_E}}, "e"},   // BackSpace takes back the dead key alone
        {"fr", {{KEY_Q}, {KEY_2}, {KEY_LEFTBRACE}, {KEY_E}}, "a\xC3\xA9\xC3\xAA"},  // AZERTY: a é, ^ e: ê
    };
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        for (const Case& c : cases) {
            Compositor compositor;
            ASSERT_TRUE(compositor.Make(c.layout)) << c.layout;
            LockKeyboard client;
            ASSERT_TRUE(KeyboardCreate(client, locale));
            ASSERT_TRUE(KeyboardSetKeymap(client, compositor.text.data(), compositor.text.size()));
            EXPECT_TRUE(client.fromCompositor);
            EXPECT_EQ(Type(compositor, client, c.strokes), c.expected) << c.layout << " in " << locale;
            KeyboardRelease(client);
        }
    }
}

TEST(LockKeyboard, ThePromptsKeys) {
    Compositor compositor;
    ASSERT_TRUE(compositor.Make("us"));
    LockKeyboard client;
    ASSERT_TRUE(KeyboardCreate(client, "C"));
    ASSERT_TRUE(KeyboardSetKeymap(client, compositor.text.data(), compositor.text.size()));
    std::vector<KeyAction> actions;
    const std::string typed =
        Type(compositor, client,
             {{KEY_ENTER}, {KEY_KPENTER}, {KEY_BACKSPACE}, {KEY_BACKSPACE, KEY_LEFTCTRL}, {KEY_ESC},
              {KEY_U, KEY_LEFTCTRL}, {KEY_A, KEY_RIGHTCTRL}, {KEY_LEFTSHIFT}, {KEY_F1}, {KEY_LEFT}, {KEY_TAB}},
             &actions);
    const std::vector<KeyAction> expected = {
        KeyAction::kSubmit,   KeyAction::kSubmit,   KeyAction::kBackspace, KeyAction::kClear,
        KeyAction::kEscape,   KeyAction::kClear,    KeyAction::kActivity,  KeyAction::kActivity,
        KeyAction::kActivity, KeyAction::kActivity, KeyAction::kActivity};
    EXPECT_EQ(actions, expected);
    EXPECT_EQ(typed, "");  // no control character was typed, Tab's included
    EXPECT_TRUE(KeyboardKeyRepeats(client, KEY_BACKSPACE));
    EXPECT_TRUE(KeyboardKeyRepeats(client, KEY_A));
    EXPECT_FALSE(KeyboardKeyRepeats(client, KEY_LEFTSHIFT));
    KeyboardRelease(client);
}

// Ctrl+U clears the field in a layout without Latin letters too, by the key's letter in the first layout.
TEST(LockKeyboard, ShortcutsAndTextInASecondLayout) {
    Compositor compositor;
    ASSERT_TRUE(compositor.Make("us,ru"));
    LockKeyboard client;
    ASSERT_TRUE(KeyboardCreate(client, "C"));
    ASSERT_TRUE(KeyboardSetKeymap(client, compositor.text.data(), compositor.text.size()));
    compositor.Layout(client, 1);
    std::vector<KeyAction> actions;
    EXPECT_EQ(Type(compositor, client, {{KEY_Q}, {KEY_U, KEY_LEFTCTRL}}, &actions), "\xD0\xB9");  // й
    EXPECT_EQ(actions.back(), KeyAction::kClear);
    KeyboardRelease(client);
}

TEST(LockKeyboard, CapsLockIsReportedAndTypes) {
    Compositor compositor;
    ASSERT_TRUE(compositor.Make("us"));
    LockKeyboard client;
    ASSERT_TRUE(KeyboardCreate(client, "C"));
    ASSERT_TRUE(KeyboardSetKeymap(client, compositor.text.data(), compositor.text.size()));
    KeyPress press;
    bool changed = false;
    compositor.Key(client, KEY_CAPSLOCK, true, &press, &changed);
    EXPECT_TRUE(changed);
    compositor.Key(client, KEY_CAPSLOCK, false, &press, &changed);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(client.capsLock);
    EXPECT_EQ(Type(compositor, client, {{KEY_A}}), "A");
    // A locked modifier comes off on the release of its second press.
    compositor.Key(client, KEY_CAPSLOCK, true, &press);
    compositor.Key(client, KEY_CAPSLOCK, false, &press, &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(client.capsLock);
    KeyboardRelease(client);
}

// What a compositor sends is not trusted: a keymap that is not one leaves the one in use, and before any keymap
// arrives the default one types.
TEST(LockKeyboard, ABrokenKeymapLeavesTheOneInUse) {
    LockKeyboard client;
    ASSERT_TRUE(KeyboardCreate(client, "C"));
    EXPECT_FALSE(client.fromCompositor);
    Compositor us;
    ASSERT_TRUE(us.Make("us"));
    EXPECT_EQ(Type(us, client, {{KEY_A}, {KEY_1, KEY_LEFTSHIFT}}), "a!");

    Compositor de;
    ASSERT_TRUE(de.Make("de"));
    ASSERT_TRUE(KeyboardSetKeymap(client, de.text.data(), de.text.size() + 0));
    std::string withZeroInside = de.text;
    withZeroInside[withZeroInside.size() / 2] = '\0';
    const std::string broken[] = {
        "",
        std::string(64, '\0'),
        "xkb_keymap { this is not a keymap };",
        de.text.substr(0, de.text.size() / 2),
        withZeroInside,
        std::string(kKeymapMostBytes + 1, ' '),
    };
    for (const std::string& text : broken) {
        EXPECT_FALSE(KeyboardSetKeymap(client, text.data(), text.size())) << text.substr(0, 40);
        EXPECT_EQ(Type(de, client, {{KEY_Y}}), "z");  // still the German keymap
    }
    EXPECT_FALSE(KeyboardSetKeymap(client, nullptr, 10));
    KeyboardRelease(client);
    KeyboardRelease(client);
}

}  // namespace
