#pragma once
#include <cstddef>
#include <string>

// Reading a file that someone else wrote (a daemon's preferences, a desktop's settings, our settings hive, a
// picture): only a regular file is read, never a pipe or a device that could block the host, and never more than
// a bound the caller gives. The one reader of outside files on Linux.

namespace qv {

enum class FileRead {
    kMissing,     // no such file (or a folder on the way is missing)
    kRead,        // the whole file is in the bytes
    kUnreadable,  // it exists but is not a regular file, cannot be read, or is larger than the bound
};

// Appends the file's bytes to `bytes`; on kUnreadable they may hold part of them. When `why` is given, a failure
// writes the reason there in words a user understands.
FileRead ReadBoundedFile(const std::string& path, size_t mostBytes, std::string* bytes, std::string* why = nullptr);

}  // namespace qv
