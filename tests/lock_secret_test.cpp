// The password's page: whole UTF-8 characters in and out, a defined end when it is full, and memory that is
// locked, left out of dumps, wiped, and never handed to a forked child.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "programs/lock/secret_posix.h"

namespace {

// AddressSanitizer turns mlock into a call that does nothing and reports success.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockWorks = false;
#else
constexpr bool kMlockWorks = true;
#endif

std::string Text(const Secret& secret) { return std::string(secret.text, secret.length); }

// Every byte after the text is zero: nothing removed is left behind on the page.
bool RestIsZero(const Secret& secret) {
    for (size_t i = secret.length; i < secret.mapped; ++i) {
        if (secret.text[i] != 0) return false;
    }
    return true;
}

// The kernel's flags for the mapping that holds `address` (VmFlags of /proc/self/smaps) and its locked size.
bool MappingFlags(const void* address, std::string* flags, long* lockedKb) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            inside = at >= start && at < end;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("Locked:", 0) == 0) *lockedKb = std::stol(line.substr(7));
        if (line.rfind("VmFlags:", 0) == 0) {
            *flags = line.substr(8) + " ";
            return true;
        }
    }
    return false;
}

TEST(LockSecret, TakesWholeCharactersAndBackspacesOneCharacterAtATime) {
    Secret secret;
    ASSERT_TRUE(SecretCreate(secret));
    const char* keys[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x90\x87", "Z"};  // a é € 🐇 Z
    for (const char* key : keys) ASSERT_EQ(SecretAppend(secret, key, strlen(key)), SecretAppendResult::kTaken);
    EXPECT_EQ(Text(secret), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x87Z");
    EXPECT_EQ(secret.characters, 5u);
    std::string expected = Text(secret);
    for (int i = 4; i >= 0; --i) {
        ASSERT_TRUE(SecretBackspace(secret));
        expected.resize(expected.size() - strlen(keys[i]));
        EXPECT_EQ(Text(secret), expected);
        EXPECT_EQ(secret.characters, static_cast<size_t>(i));
        EXPECT_TRUE(RestIsZero(secret));
    }
    EXPECT_FALSE(SecretBackspace(secret));
    SecretRelease(secret);
    EXPECT_EQ(secret.text, nullptr);
    SecretRelease(secret);  // twice is harmless
}

TEST(LockSecret, RefusesWhatIsNotWholeValidCharactersAndAddsNothing) {
    Secret secret;
    ASSERT_TRUE(SecretCreate(secret));
    ASSERT_EQ(SecretAppend(secret, "ok", 2), SecretAppendResult::kTaken);
    const std::string refused[] = {
        std::string("\xC0\xAF"),          // an overlong '/'
        std::string("\xED\xA0\x80"),      // a UTF-16 surrogate
        std::string("\xE2\x82"),          // cut short
        std::string("\x80"),              // a continuation byte alone
        std::string("\xF4\x90\x80\x80"),  // beyond U+10FFFF
        std::string("\xFF"),
        std::string("a\nb"),              // a control character
        std::string("\x7F"),
        std::string("x\0y", 3),           // a zero byte would end the password early for PAM
        std::string(),
    };
    for (const std::string& text : refused) {
        EXPECT_EQ(SecretAppend(secret, text.data(), text.size()), SecretAppendResult::kInvalid) << text;
    }
    EXPECT_EQ(Text(secret), "ok");
    EXPECT_EQ(secret.characters, 2u);
    SecretRelease(secret);
}

TEST(LockSecret, AFullFieldRefusesTheNextCharacterWhole) {
    Secret secret;
    ASSERT_TRUE(SecretCreate(secret));
    for (size_t i = 0; i + 1 < kSecretCapacity; ++i) ASSERT_EQ(SecretAppend(secret, "x", 1), SecretAppendResult::kTaken);
    // One byte is left: a two-byte character does not fit and is not split.
    EXPECT_EQ(SecretAppend(secret, "\xC3\xA9", 2), SecretAppendResult::kFull);
    EXPECT_EQ(secret.length, kSecretCapacity - 1);
    EXPECT_EQ(SecretAppend(secret, "y", 1), SecretAppendResult::kTaken);
    EXPECT_EQ(SecretAppend(secret, "z", 1), SecretAppendResult::kFull);
    EXPECT_EQ(secret.length, kSecretCapacity);
    EXPECT_EQ(secret.text[kSecretCapacity], '\0');  // still a C string for PAM
    SecretClear(secret);
    EXPECT_EQ(secret.length, 0u);
    EXPECT_EQ(secret.characters, 0u);
    EXPECT_TRUE(RestIsZero(secret));
    SecretRelease(secret);
}

TEST(LockSecret, ThePageIsLockedLeftOutOfDumpsAndEmptyInAForkedChild) {
    Secret secret;
    ASSERT_TRUE(SecretCreate(secret));
    ASSERT_EQ(SecretAppend(secret, "hunter2", 7), SecretAppendResult::kTaken);
    std::string flags;
    long lockedKb = -1;
    ASSERT_TRUE(MappingFlags(secret.text, &flags, &lockedKb));
    EXPECT_NE(flags.find(" dd "), std::string::npos) << "not left out of core dumps: " << flags;
    EXPECT_NE(flags.find(" wf "), std::string::npos) << "not wiped on fork: " << flags;
    if (secret.locked && kMlockWorks) {
        EXPECT_NE(flags.find(" lo "), std::string::npos) << flags;
        EXPECT_GT(lockedKb, 0);
    }
    const pid_t child = fork();
    if (child == 0) _exit(secret.text[0] == 0 && secret.text[6] == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a forked child saw the password";
    EXPECT_EQ(Text(secret), "hunter2");
    SecretRelease(secret);
}

// Without the right to lock memory the page is still had and used: refusing would leave the desk unlocked.
TEST(LockSecret, APageThatCannotBeLockedIsStillUsed) {
    if (!kMlockWorks) GTEST_SKIP() << "mlock does nothing under AddressSanitizer";
    const pid_t child = fork();
    if (child == 0) {
        // Root may lock memory whatever the limit says, so the child gives root up first.
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
        }
        const rlimit none = {0, 0};
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) _exit(2);
        Secret secret;
        if (!SecretCreate(secret)) _exit(3);
        if (secret.locked) _exit(4);
        if (SecretAppend(secret, "pw", 2) != SecretAppendResult::kTaken) _exit(5);
        std::string flags;
        long lockedKb = -1;
        if (!MappingFlags(secret.text, &flags, &lockedKb) || flags.find(" dd ") == std::string::npos) _exit(6);
        SecretRelease(secret);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LockSecret, TheLockProcessLeavesNoCoreAndCannotBeRead) {
    const pid_t child = fork();
    if (child == 0) {
        if (!KeepProcessOutOfDumps()) _exit(1);
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        if (core.rlim_cur != 0 || core.rlim_max != 0) _exit(2);
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
