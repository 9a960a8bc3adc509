#include "framework/logging/ATHLogPrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Bundle.h"

namespace {
constexpr mode_t kFileMode = 0600;
}  // namespace

// The program's folders are all made one way: see Bundle::createPrivateDirectory.
bool ATHLogCreatePrivateDirectory(const std::string& path, std::error_code& ec) {
    return platform::Bundle::createPrivateDirectory(path, ec);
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
