#pragma once
// A file read whole, the one way the tests read one.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv {
namespace fixtures {

// The file's bytes into *bytes: false, and *bytes empty, when it cannot be opened.
inline bool ReadWholeFile(const std::string& path, std::string* bytes) {
    bytes->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The same as text, or as bytes: empty when the file cannot be opened.
inline std::string FileText(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, &bytes);
    return bytes;
}
inline std::vector<uint8_t> FileBytes(const std::string& path) {
    const std::string bytes = FileText(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace fixtures
}  // namespace qv
