#pragma once
#include <cstddef>
#include <string>

// Reading a small text file that someone else wrote (a daemon's preferences, a desktop's settings): only a regular
// file is read, never a pipe or a device that could block the host, and never more than a bound the caller gives.

namespace qv {

enum class TextFileRead {
    kMissing,     // no such file (or a folder on the way is missing)
    kRead,        // the whole file is in the text
    kUnreadable,  // it exists but is not a regular file, cannot be read, or is larger than the bound
};

// Appends the file's bytes to text; on kUnreadable the text may hold part of them.
TextFileRead ReadTextFile(const std::string& path, size_t mostBytes, std::string* text);

}  // namespace qv
