/*
 * Keeps typed text in an anonymous page of its own and edits it by whole UTF-8 characters.
 * Appending checks the entire input before copying a byte, which lets removal step back to a lead
 * byte and keeps the character count true. The bytes after the text stay zero, because the page
 * starts zeroed and whatever is cut off gets wiped.
 */
#include "programs/lock/secret_posix.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The length of the UTF-8 character that starts at `text` (at most `bytes` long), or 0 when it is not a whole,
// shortest-form encoding of a scalar value.
size_t CharacterLength(const unsigned char* text, size_t bytes) {
    const unsigned char lead = text[0];
    size_t length = 0;
    unsigned long value = 0;
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass 0x10FFFF; they end in
    // the last branch with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the input when a character is cut
    // short.
    if (length > bytes) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    // Indexed by length: E0 9F BF decodes to 0x7FF, below 0x800, so it is refused as overlong.
    const unsigned long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < shortest[length] || value > 0x10FFFF) return 0;
    // UTF-16 surrogates are no scalar values: ED A0 80 decodes to 0xD800.
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    return length;
}

}  // namespace

bool SecretCreate(Secret& secret) {
    SecretRelease(secret);
    const long page = sysconf(_SC_PAGESIZE);
    // Either size exceeds kSecretCapacity, so a zero byte follows even a full text.
    const size_t size = page > 0 && static_cast<size_t>(page) > kSecretCapacity ? static_cast<size_t>(page) : 4096;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    // Both are refused only by kernels too old for them (before 3.4 and 4.14); the page is used all the same.
    madvise(memory, size, MADV_DONTDUMP);
    madvise(memory, size, MADV_WIPEONFORK);
    secret.text = static_cast<char*>(memory);
    secret.mapped = size;
    secret.locked = mlock(memory, size) == 0;
    secret.length = 0;
    secret.characters = 0;
    return true;
}

void SecretRelease(Secret& secret) {
    if (secret.text) {
        // Wiped while still locked, so the text cannot reach swap between the two calls.
        WipeBytes(secret.text, secret.mapped);
        if (secret.locked) munlock(secret.text, secret.mapped);
        munmap(secret.text, secret.mapped);
    }
    secret = Secret{};
}

SecretAppendResult SecretAppend(Secret& secret, const char* utf8, size_t bytes) {
    if (!secret.text || bytes == 0) return SecretAppendResult::kInvalid;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    size_t characters = 0;
    for (size_t at = 0; at < bytes; ++characters) {
        const size_t length = CharacterLength(text + at, bytes - at);
        if (length == 0) return SecretAppendResult::kInvalid;
        if (length == 1 && (text[at] < 0x20 || text[at] == 0x7F)) return SecretAppendResult::kInvalid;
        at += length;
    }
    // Subtracting avoids the overflow that length + bytes could have; length stays within the
    // capacity.
    if (bytes > kSecretCapacity - secret.length) return SecretAppendResult::kFull;
    memcpy(secret.text + secret.length, utf8, bytes);
    secret.length += bytes;
    secret.characters += characters;
    return SecretAppendResult::kTaken;
}

bool SecretBackspace(Secret& secret) {
    if (!secret.text || secret.length == 0) return false;
    // For 61 C3 A9, start moves from 2 to 1, two bytes are wiped and length becomes 1.
    size_t start = secret.length - 1;
    // Continuation bytes are 10xxxxxx; the text holds only whole characters, so a lead byte comes first.
    while (start > 0 && (static_cast<unsigned char>(secret.text[start]) & 0xC0) == 0x80) --start;
    WipeBytes(secret.text + start, secret.length - start);
    secret.length = start;
    --secret.characters;
    return true;
}

void SecretClear(Secret& secret) {
    if (secret.text) WipeBytes(secret.text, secret.mapped);
    secret.length = 0;
    secret.characters = 0;
}

void WipeBytes(void* memory, size_t bytes) {
    if (memory && bytes) explicit_bzero(memory, bytes);
}

bool KeepProcessOutOfDumps() {
    const rlimit none = {0, 0};
    const bool noCore = setrlimit(RLIMIT_CORE, &none) == 0;
    // Tried even when the core limit was refused.
    const bool notDumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && notDumpable;
}
