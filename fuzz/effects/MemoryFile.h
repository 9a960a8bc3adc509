#pragma once
// A file of this process's own that lives in memory (a memfd) and is opened
// again by its path under /proc, for readers that take a file by its path.
// A target rewrites it for every input; a file on disk, truncated and
// written again, would have the file system write it back on every close,
// which took a fifth of a font target's run.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
        if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Empty when no memfd could be made.
    const std::string& path() const { return path_; }

    // The file's whole content becomes these bytes.
    bool write(const std::uint8_t* data, std::size_t size) const {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

private:
    int fd_;
    std::string path_;
};
