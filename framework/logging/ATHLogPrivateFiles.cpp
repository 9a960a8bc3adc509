#include "framework/logging/ATHLogPrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
}  // namespace

bool ATHLogCreatePrivateDirectory(const std::string& path, std::error_code& ec) {
    ec.clear();
    if (path.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Parents first, each missing one made private as it is created; the
    // existing ones (the home folder, ~/.cache) are left as they are.
    fs::path built;
    for (const auto& part : fs::path(path)) {
        built /= part;
        if (::mkdir(built.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            ec = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kDirectoryMode &&
        ::chmod(path.c_str(), kDirectoryMode) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    return true;
}

int ATHLogOpenPrivateFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, kFileMode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != kFileMode)
        ::fchmod(fd, kFileMode);
    return fd;
}

bool ATHLogTouchPrivateFile(const std::string& path) {
    const int fd = ATHLogOpenPrivateFile(path, O_WRONLY | O_CREAT);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
