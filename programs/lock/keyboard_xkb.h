#pragma once
#include <cstddef>
#include <cstdint>

// Typing through the compositor's keymap with xkbcommon: any layout the user has, with its modifiers, its
// layout switches and its dead keys (through the compose table of the user's locale, as every Wayland client does
// its own composing). A key press becomes one KeyPress: a character to add to the password or one of the few keys
// the prompt reacts to.
//
// Order of calls: KeyboardCreate once (a default keymap, until the compositor sends its own); KeyboardSetKeymap
// with each keymap the compositor sends (wl_keyboard.keymap: the integration maps the fd and passes the text);
// KeyboardModifiers with each wl_keyboard.modifiers; KeyboardKey with each wl_keyboard.key (and with each repeat
// the integration makes of a held key); KeyboardRelease at the end.

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

// The largest keymap text taken from a compositor, bytes. A keymap of four layouts is about 100 kB; anything far
// beyond is not a keymap, and compiling it would only hold up the lock.
constexpr size_t kKeymapMostBytes = size_t{4} << 20;

enum class KeyAction {
    kNone,       // a release, or a key that does nothing at all
    kActivity,   // a key that types nothing (a modifier, an arrow, a dead key waiting for the next key, a control
                 // combination): it only shows the prompt
    kText,       // typed `text`
    kBackspace,  // BackSpace: the last character goes
    kClear,      // Ctrl+U or Ctrl+BackSpace: the whole field goes
    kEscape,     // Escape: the field goes, and the prompt too when the field was empty
    kSubmit,     // Return or the keypad's Enter
};

// What one key press did. The text is part of a password: the caller wipes it (WipeBytes) once it is used.
struct KeyPress {
    KeyAction action = KeyAction::kNone;
    char text[64] = {};  // UTF-8, `length` bytes and a terminating zero, when action is kText
    size_t length = 0;
};

struct LockKeyboard {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;           // the compositor's, or the default one until it sends its own
    xkb_state* state = nullptr;             // the modifiers and layout the compositor last said
    xkb_compose_table* composeTable = nullptr;  // the locale's dead keys and compose sequences; null: none
    xkb_compose_state* compose = nullptr;   // where a sequence stands
    bool fromCompositor = false;            // the keymap is the compositor's
    bool capsLock = false;                  // Caps Lock is locked on
    bool control = false;                   // a Control key is held (or latched)
};

// The locale whose compose table the user expects, as C programs find it: LC_ALL, LC_CTYPE, LANG, else "C".
const char* ComposeLocale();

// Makes the context, a default keymap (the layout the XKB_DEFAULT_* variables name, else plain "us"), so that
// typing works before the compositor's keymap arrives or when it is broken, and the compose table of `locale`
// (the UTF-8 table when that locale has none). False when no keymap at all can be made: then no key types anything
// and the session stays locked.
bool KeyboardCreate(LockKeyboard& keyboard, const char* locale);

// Takes the keymap text the compositor sent (`bytes` long; trailing zero bytes are ignored). False, and the keymap
// in use stays as it was, when it is empty, longer than kKeymapMostBytes, or does not compile. The modifiers start
// afresh with a new keymap, as they do in the protocol.
bool KeyboardSetKeymap(LockKeyboard& keyboard, const char* text, size_t bytes);

// The modifiers and layout the compositor says are in force. True when Caps Lock changed (the prompt shows it).
bool KeyboardModifiers(LockKeyboard& keyboard, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group);

// One key, by its Linux input code as wl_keyboard.key gives it, pressed or released: fills `press` (the caller's
// one buffer for a key's text, which it wipes after use) and answers its action.
KeyAction KeyboardKey(LockKeyboard& keyboard, uint32_t key, bool pressed, KeyPress* press);

// Whether a held key repeats in this keymap (BackSpace and letters do, modifiers do not): the integration repeats
// KeyboardKey for it at the rate wl_keyboard.repeat_info gives.
bool KeyboardKeyRepeats(const LockKeyboard& keyboard, uint32_t key);

// Frees everything. Safe on a keyboard never created or already released.
void KeyboardRelease(LockKeyboard& keyboard);
