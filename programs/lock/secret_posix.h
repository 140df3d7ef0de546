#pragma once
// programs/lock/: the session lock's core, the same under every display system: the password as it is typed, the
// check with PAM in a helper process, typing through the compositor's keymap, and the prompt over the scene with
// its drawing. The display system's code (the lock surfaces, the seat, the frame loop) includes these files.
#include <cstddef>

// The password while the user types it: UTF-8 text in one page of its own, mapped privately, locked in memory so
// that it never reaches swap, left out of core dumps, wiped whenever it is cleared and when it is released. It is
// never copied into a std::string or any other buffer that outlives a call; the bytes leave the page only towards
// the PAM helper (auth_pam.h).
//
// Order of calls: SecretCreate once, at start; SecretAppend / SecretBackspace / SecretClear as keys arrive;
// SecretRelease at the end (the page is wiped before it is unmapped).

// The most text a secret holds, in bytes. With its terminator it is the longest answer Linux-PAM passes on to
// its modules (PAM_MAX_RESP_SIZE is 512): a longer password could never be right.
constexpr size_t kSecretCapacity = 511;

struct Secret {
    char* text = nullptr;    // the page: `length` bytes of UTF-8, then zero bytes; null before SecretCreate
    size_t mapped = 0;       // bytes mapped, a whole page
    size_t length = 0;       // bytes of text
    size_t characters = 0;   // UTF-8 characters in the text, what the prompt shows as dots
    bool locked = false;     // mlock succeeded: the page never goes to swap (see SecretCreate)
};

// Maps the page, leaves it out of core dumps and out of any child forked later, and locks it. False (nothing
// mapped) only when no page can be had at all. A page that cannot be locked (RLIMIT_MEMLOCK at 0, a container
// without the right) is still used, with `locked` false so that the caller says so once: refusing to lock the
// session over it would leave the desk open, which is worse than a page of an active process that is dump-free,
// wiped after each attempt and unlikely to be swapped out.
bool SecretCreate(Secret& secret);

// Wipes and unmaps the page. Safe on a secret never created or already released.
void SecretRelease(Secret& secret);

enum class SecretAppendResult {
    kTaken,    // all of the text was added
    kFull,     // it would pass kSecretCapacity: nothing was added, the text stays as it was
    kInvalid,  // not whole characters of valid UTF-8, or a control character: nothing was added
};

// Adds `bytes` bytes of UTF-8 (one key's text) at the end, all of them or none.
SecretAppendResult SecretAppend(Secret& secret, const char* utf8, size_t bytes);

// Removes the last character (all of its bytes) and wipes them. False when the text was empty.
bool SecretBackspace(Secret& secret);

// Wipes the text.
void SecretClear(Secret& secret);

// Zeroes `bytes` bytes in a way the compiler cannot leave out (explicit_bzero): for every buffer that held any
// part of a password, however briefly (a key's text, a message to or from the helper).
void WipeBytes(void* memory, size_t bytes);

// Keeps this process's memory, and that of every child forked later, out of core dumps and away from other
// processes of the same user: no core file (RLIMIT_CORE 0) and not dumpable (PR_SET_DUMPABLE 0, which also
// refuses ptrace and /proc/PID/mem to processes without CAP_SYS_PTRACE). For the lock process and its helper,
// before any password exists. False when either setting was refused.
bool KeepProcessOutOfDumps();
