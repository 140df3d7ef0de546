#pragma once
// What the lock's tests share: a folder of PAM service files for the real PAM path, and a compositor's side of the
// keyboard (its keymap as text and its state), so that the lock's keyboard is driven as a compositor drives it.
#include <sys/stat.h>
#include <time.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "programs/lock/keyboard_xkb.h"

namespace qv {

inline double Clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A folder of PAM service files, and the script pam_exec runs for the "script" service: it takes the password on
// its standard input and answers by its exit status, or hangs, or kills the worker that runs it.
struct ServiceFolder {
    std::string path;

    ServiceFolder() {
        char pattern[] = "/tmp/quorvain-pam-XXXXXX";
        if (!mkdtemp(pattern)) return;
        path = pattern;
        chmod(path.c_str(), 0755);
        Write("permit", "auth required pam_permit.so\naccount required pam_permit.so\n");
        Write("deny", "auth required pam_deny.so\naccount required pam_permit.so\n");
        Write("closed-account", "auth required pam_permit.so\naccount required pam_deny.so\n");
        Write("delay", "auth optional pam_faildelay.so delay=1000000\nauth required pam_deny.so\n");
        Write("script", "auth required pam_exec.so quiet expose_authtok " + path +
                            "/check.sh\naccount required pam_permit.so\n");
        Write("check.sh",
              "#!/bin/sh\n"
              "IFS= read -r password\n"
              "case \"$password\" in\n"
              "  'Gr\xC3\xBC\xC3\x9F""e') exit 0 ;;\n"
              "  hang) echo $$ > \"$(dirname \"$0\")/hung.pid\"; exec sleep 30 ;;\n"
              "  crash) kill -KILL $PPID; exit 1 ;;\n"
              "  *) exit 1 ;;\n"
              "esac\n");
        chmod((path + "/check.sh").c_str(), 0755);
    }
    ~ServiceFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(path + "/" + name) << text; }
};

// The compositor's side: its own keymap and state, which it serializes into wl_keyboard events.
struct Compositor {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::string text;  // the keymap as the compositor sends it, with its terminating zero

    bool Make(const char* layout, const char* variant = "") {
        context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names = {"evdev", "pc105", layout, variant, ""};
        keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!keymap) return false;
        state = xkb_state_new(keymap);
        char* serialized = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        text.assign(serialized, strlen(serialized) + 1);
        free(serialized);
        return state != nullptr;
    }
    ~Compositor() {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }

    // The compositor's own state after a key, as wl_keyboard.modifiers carries it.
    void Update(uint32_t key, bool pressed) { xkb_state_update_key(state, key + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP); }
    void Modifiers(uint32_t* depressed, uint32_t* latched, uint32_t* locked, uint32_t* group) const {
        *depressed = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
        *latched = xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED);
        *locked = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED);
        *group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    }
    bool SendModifiers(LockKeyboard& client) const {
        uint32_t depressed, latched, locked, group;
        Modifiers(&depressed, &latched, &locked, &group);
        return KeyboardModifiers(client, depressed, latched, locked, group);
    }
    // wl_keyboard.key, then wl_keyboard.modifiers, as compositors send them.
    KeyAction Key(LockKeyboard& client, uint32_t key, bool pressed, KeyPress* press, bool* capsChanged = nullptr) {
        const KeyAction action = KeyboardKey(client, key, pressed, press);
        Update(key, pressed);
        const bool changed = SendModifiers(client);
        if (capsChanged) *capsChanged = changed;
        return action;
    }
    void Layout(LockKeyboard& client, uint32_t layout) {
        xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout);
        SendModifiers(client);
    }
};

}  // namespace qv
