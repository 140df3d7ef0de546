// The settings file as the store meets it: any bytes as the hive, read the way a load reads it, then saved with
// values the input chooses and read back. Every value a save writes must read back as written, and a file the
// save sets aside must be the input byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/registry.h"
#include "settings/settings.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

std::string g_root;  // what XDG_CONFIG_HOME names: a private folder, on tmpfs where there is one
std::string g_hive;  // the hive file in it

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void RemoveAll() {
    unlink(g_hive.c_str());
    for (int n = 1; n <= 3; ++n) unlink((g_hive + ".unreadable-" + std::to_string(n)).c_str());
}

void Cleanup() {
    RemoveAll();
    rmdir((g_root + "/quorvain").c_str());
    rmdir(g_root.c_str());
}

uint32_t Hash(const uint8_t* data, size_t size, uint32_t seed) {
    uint32_t hash = 2166136261u ^ seed;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/quorvain-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    g_root = pattern;
    setenv("XDG_CONFIG_HOME", g_root.c_str(), 1);
    if (mkdir((g_root + "/quorvain").c_str(), 0700) != 0) std::abort();
    g_hive = g_root + "/quorvain/registry.reg";
    std::atexit(Cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qv::fuzz::CpuTimeLimit limit;
    RemoveAll();
    {
        std::ofstream out(g_hive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // Read as a load reads (without the picture folder's check, which would change the current folder).
    char text[qv::kPathCapacity];
    qv::OpenSettingsKey(qv::kRegistryName);
    for (const char* name : {"NumRabbits", "NumFootprints", "RabbitSize", "BGType"}) qv::ReadSettingDword(name, 7);
    qv::ReadSettingString("BGPath", "default", text);
    Check(std::strlen(text) < sizeof(text));
    qv::CloseSettingsKey();
    qv::ReadUserRegistryString("Control Panel\\Desktop", "Wallpaper", text, 259);

    // Save values the input chooses; the folder is some of its bytes, less what a stored text cannot hold. A read
    // offers 259 bytes, terminator included, so a folder of 259 characters is saved but loads as the default, on
    // Windows as here; the folder is kept to the 258 characters that come back.
    qv::Settings& s = qv::g_settings;
    s.RabbitSize = static_cast<int32_t>(Hash(data, size, 1));
    s.NumRabbits = static_cast<int32_t>(Hash(data, size, 2));
    s.NumFootprints = static_cast<int32_t>(Hash(data, size, 3));
    s.BGType = static_cast<int32_t>(Hash(data, size, 4));
    size_t length = 0;
    for (size_t i = size / 2; i < size && length < 258; ++i) {
        if (data[i] != 0 && data[i] != '\r' && data[i] != '\n') s.BGPath[length++] = static_cast<char>(data[i]);
    }
    s.BGPath[length] = '\0';
    const qv::Settings saved = s;
    qv::SaveSettings();

    // Everything written reads back.
    Check(qv::OpenSettingsKey(qv::kRegistryName));
    Check(qv::ReadSettingDword("RabbitSize", 0) == static_cast<uint32_t>(saved.RabbitSize));
    Check(qv::ReadSettingDword("NumRabbits", 0) == static_cast<uint32_t>(saved.NumRabbits));
    Check(qv::ReadSettingDword("NumFootprints", 0) == static_cast<uint32_t>(saved.NumFootprints));
    Check(qv::ReadSettingDword("BGType", 0) == static_cast<uint32_t>(saved.BGType));
    qv::ReadSettingString("BGPath", "\x01not stored", text);
    Check(std::strcmp(text, saved.BGPath) == 0);
    qv::CloseSettingsKey();

    // A file set aside is the input as it was; there is only one.
    const std::string aside = g_hive + ".unreadable-1";
    if (Exists(aside)) {
        std::ifstream in(aside, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Check(kept == std::string(reinterpret_cast<const char*>(data), size));
    }
    Check(!Exists(g_hive + ".unreadable-2"));
    return 0;
}
