/*
 * Opens a file without blocking, checks type and size on the open descriptor, then appends its
 * bytes chunk by chunk.
 */
#include "platform/text_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

TextFileRead ReadTextFile(const std::string& path, size_t mostBytes, std::string* text) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer before fstat could reject it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TextFileRead::kMissing : TextFileRead::kUnreadable;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<unsigned long long>(info.st_size) <= mostBytes;
    const size_t start = text->size();
    while (ok) {
        char chunk[16384];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // The file may grow after fstat, so the bound is checked again; text present beforehand is
        // not counted.
        if (got < 0 || text->size() - start + static_cast<size_t>(got) > mostBytes) ok = false;
        if (got <= 0) break;
        text->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ok ? TextFileRead::kRead : TextFileRead::kUnreadable;
}

}  // namespace qv
