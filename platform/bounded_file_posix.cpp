#include "platform/bounded_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

FileRead ReadBoundedFile(const std::string& path, size_t mostBytes, std::string* bytes, std::string* why) {
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    // Non-blocking, so that a pipe put where the file should be cannot hang the host; it is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return errno == ENOENT || errno == ENOTDIR ? FileRead::kMissing : FileRead::kUnreadable;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) reason = "it is not a file";
    if (ok && static_cast<unsigned long long>(info.st_size) > mostBytes) {
        reason = "the file is too large";
        ok = false;
    }
    // Read to the end rather than trusting the measured size: the file may change while it is read.
    const size_t start = bytes->size();
    while (ok) {
        char chunk[16384];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = "it cannot be read";
            ok = false;
        } else if (bytes->size() - start + static_cast<size_t>(got) > mostBytes) {
            reason = "the file is too large";
            ok = false;
        }
        if (got <= 0 || !ok) break;
        bytes->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ok ? FileRead::kRead : FileRead::kUnreadable;
}

}  // namespace qv
