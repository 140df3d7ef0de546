/*
 * Turns Wayland key events into prompt actions and password text, using xkbcommon for layouts and
 * a compose table for dead keys. All state lives in the caller's LockKeyboard, and a new keymap
 * and its state are installed as a pair by UseKeymap, so the two always match. Key presses never
 * change the modifier state: KeyboardModifiers feeds it, and KeyboardKey only reads it. A press is
 * tested first for keys with their own meaning, then for modifiers and Control combinations, then
 * goes through compose, and only what is left is typed directly from the keymap.
 */
#include "programs/lock/keyboard_xkb.h"

#include <stdlib.h>
#include <string.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <initializer_list>

namespace {

// The keysyms X calls modifier keys: they change what other keys type and type nothing themselves.
bool IsModifier(xkb_keysym_t sym) {
    // Keysym values are contiguous here: the first range also holds Control, Caps Lock, Meta, Alt
    // and Super, the second the ISO level and group switches.
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock;
}

// Whether the key is the letter `lower` in the current layout or, for the shortcuts of layouts without Latin
// letters, in the first one.
bool KeyIsLetter(const LockKeyboard& keyboard, xkb_keysym_t sym, xkb_keycode_t code, xkb_keysym_t lower) {
    // Lowercasing makes the match hold under Shift or Caps Lock too: U becomes u.
    if (xkb_keysym_to_lower(sym) == lower) return true;
    const xkb_keysym_t* syms = nullptr;
    // Layout 0, level 0 is the key's unshifted symbol in the first layout. On a "us,ru" keymap
    // with Russian active, the key gives a Cyrillic letter above but u here. The array belongs to
    // the keymap and is not freed.
    const int count = xkb_keymap_key_get_syms_by_level(keyboard.keymap, code, 0, 0, &syms);
    return count == 1 && xkb_keysym_to_lower(syms[0]) == lower;
}

// Takes over the caller's references to both objects and drops the old ones, so call it only once
// both exist. The flags go back to false because a fresh state has no modifiers set. The compose
// table stays, since it depends on the locale and not on the keymap, but a half-typed sequence is
// dropped.
void UseKeymap(LockKeyboard& keyboard, xkb_keymap* keymap, xkb_state* state) {
    xkb_state_unref(keyboard.state);
    xkb_keymap_unref(keyboard.keymap);
    keyboard.keymap = keymap;
    keyboard.state = state;
    keyboard.capsLock = false;
    keyboard.control = false;
    if (keyboard.compose) xkb_compose_state_reset(keyboard.compose);
}

KeyAction Action(KeyPress* press, KeyAction action) {
    press->action = action;
    return action;
}

// Makes `press` the text xkbcommon wrote into it (`length` as it answered), or a key that types nothing when that
// is empty, cut short, or a control character, which has no place in a password.
KeyAction Typed(KeyPress* press, int length) {
    const auto first = static_cast<unsigned char>(press->text[0]);
    // xkbcommon answers the length the whole text needs, without the terminating zero, so with a
    // 64-byte buffer 63 still fits and 64 means the text was cut.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof press->text || first < 0x20 || first == 0x7F) {
        explicit_bzero(press->text, sizeof press->text);
        return Action(press, KeyAction::kActivity);
    }
    press->length = static_cast<size_t>(length);
    return Action(press, KeyAction::kText);
}

}  // namespace

const char* ComposeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(name);
        // A variable set to nothing counts as unset: an empty LC_ALL with LANG=de_DE.UTF-8 gives
        // the latter. The pointer is into the environment, so it must be used before that changes.
        if (value && value[0]) return value;
    }
    return "C";
}

bool KeyboardCreate(LockKeyboard& keyboard, const char* locale) {
    KeyboardRelease(keyboard);
    keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!keyboard.context) return false;
    xkb_keymap* keymap = xkb_keymap_new_from_names(keyboard.context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        const xkb_rule_names plain = {"evdev", "pc105", "us", "", ""};
        keymap = xkb_keymap_new_from_names(keyboard.context, &plain, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        // The keymap is not in `keyboard` yet, so KeyboardRelease would not free it.
        xkb_keymap_unref(keymap);
        KeyboardRelease(keyboard);
        return false;
    }
    UseKeymap(keyboard, keymap, state);
    keyboard.fromCompositor = false;
    keyboard.composeTable =
        xkb_compose_table_new_from_locale(keyboard.context, locale && locale[0] ? locale : "C",
                                          XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!keyboard.composeTable) {
        keyboard.composeTable =
            xkb_compose_table_new_from_locale(keyboard.context, "C.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    }
    // Having no compose table is not a failure: `compose` stays null and each key types what the
    // keymap alone gives.
    if (keyboard.composeTable) {
        keyboard.compose = xkb_compose_state_new(keyboard.composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    return true;
}

bool KeyboardSetKeymap(LockKeyboard& keyboard, const char* text, size_t bytes) {
    if (!keyboard.context || !text) return false;
    while (bytes > 0 && text[bytes - 1] == '\0') --bytes;
    // Checked after the trimming, so a text of zero bytes alone counts as empty.
    if (bytes == 0 || bytes > kKeymapMostBytes) return false;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(keyboard.context, text, bytes, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    // Both new objects are made before the old pair is touched, which is what keeps the keyboard
    // usable when either step fails.
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    UseKeymap(keyboard, keymap, state);
    keyboard.fromCompositor = true;
    return true;
}

bool KeyboardModifiers(LockKeyboard& keyboard, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
    if (!keyboard.state) return false;
    // The protocol sends one effective group, so it goes in as the locked layout, with the
    // depressed and latched layouts zero.
    xkb_state_update_mask(keyboard.state, depressed, latched, locked, 0, 0, group);
    // The answer is -1 when the keymap has no such modifier, hence the comparison with 0. Only the
    // locked part is asked for, so holding the key down does not itself count.
    const bool capsLock = xkb_state_mod_name_is_active(keyboard.state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
    keyboard.control = xkb_state_mod_name_is_active(keyboard.state, XKB_MOD_NAME_CTRL,
                                                    static_cast<xkb_state_component>(XKB_STATE_MODS_DEPRESSED |
                                                                                     XKB_STATE_MODS_LATCHED)) > 0;
    const bool changed = capsLock != keyboard.capsLock;
    keyboard.capsLock = capsLock;
    return changed;
}

KeyAction KeyboardKey(LockKeyboard& keyboard, uint32_t key, bool pressed, KeyPress* press) {
    *press = KeyPress{};
    // The upper bound also keeps `key + 8` from wrapping: 0xFFFFFFFF would otherwise become code
    // 7.
    if (!pressed || !keyboard.state || key > 0xFFFF) return KeyAction::kNone;
    // Wayland sends Linux input codes; XKB's key codes start 8 higher, as X's did.
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(keyboard.state, code);
    const bool composing =
        keyboard.compose && xkb_compose_state_get_status(keyboard.compose) == XKB_COMPOSE_COMPOSING;

    // The keys with a meaning of their own also end a dead-key sequence that was under way.
    switch (sym) {
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
        case XKB_KEY_ISO_Enter:
            if (keyboard.compose) xkb_compose_state_reset(keyboard.compose);
            return Action(press, KeyAction::kSubmit);
        case XKB_KEY_BackSpace:
            if (composing) {
                xkb_compose_state_reset(keyboard.compose);  // takes back the dead key alone
                return Action(press, KeyAction::kActivity);
            }
            return Action(press, keyboard.control ? KeyAction::kClear : KeyAction::kBackspace);
        case XKB_KEY_Escape:
            if (keyboard.compose) xkb_compose_state_reset(keyboard.compose);
            return Action(press, KeyAction::kEscape);
        default:
            break;
    }
    if (IsModifier(sym)) return Action(press, KeyAction::kActivity);
    if (keyboard.control) {
        // Control combinations type nothing: a control character has no place in a password.
        if (KeyIsLetter(keyboard, sym, code, XKB_KEY_u)) return Action(press, KeyAction::kClear);
        return Action(press, KeyAction::kActivity);
    }

    // Modifiers and Control combinations have returned by now, so neither disturbs a waiting dead
    // key: dead acute, Shift, E still gives É.
    if (keyboard.compose && xkb_compose_state_feed(keyboard.compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(keyboard.compose)) {
            case XKB_COMPOSE_COMPOSING:
                return Action(press, KeyAction::kActivity);
            case XKB_COMPOSE_CANCELLED:
                // A sequence that leads nowhere types nothing, as in other clients.
                xkb_compose_state_reset(keyboard.compose);
                return Action(press, KeyAction::kActivity);
            case XKB_COMPOSE_COMPOSED: {
                const int length = xkb_compose_state_get_utf8(keyboard.compose, press->text, sizeof press->text);
                // Only after the text is read, because the reset discards the composed result.
                xkb_compose_state_reset(keyboard.compose);
                return Typed(press, length);
            }
            case XKB_COMPOSE_NOTHING:
                break;
        }
    }
    // Reached when there is no compose state or the key is not part of a sequence. Arrows give no
    // text and Tab gives 0x09, so Typed turns both into kActivity.
    return Typed(press, xkb_state_key_get_utf8(keyboard.state, code, press->text, sizeof press->text));
}

bool KeyboardKeyRepeats(const LockKeyboard& keyboard, uint32_t key) {
    return keyboard.keymap && key <= 0xFFFF && xkb_keymap_key_repeats(keyboard.keymap, key + 8) > 0;
}

void KeyboardRelease(LockKeyboard& keyboard) {
    xkb_compose_state_unref(keyboard.compose);
    xkb_compose_table_unref(keyboard.composeTable);
    xkb_state_unref(keyboard.state);
    xkb_keymap_unref(keyboard.keymap);
    xkb_context_unref(keyboard.context);
    // Nulls every pointer, and since the unref functions accept null, a second call does nothing.
    keyboard = LockKeyboard{};
}
