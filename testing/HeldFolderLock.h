#pragma once
// Header only: while a HeldFolderLock lives, a thread of its own holds a
// folder's exclusive lock (flock), as another program of the user's holding
// a store open would, until letGo() or its bound runs out; whoever takes the
// same lock meanwhile waits.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace orvane::testing {

class HeldFolderLock {
public:
    HeldFolderLock(const std::filesystem::path& folder, std::chrono::seconds most) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) return;
        held_ = true;
        holder_ = std::thread([this, most, told = letGo_.get_future()] {
            letGoInTime_ = told.wait_for(most) == std::future_status::ready;
            ::close(fd_);
        });
    }
    ~HeldFolderLock() {
        letGo();
        if (!held_ && fd_ >= 0) ::close(fd_);
    }
    HeldFolderLock(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(const HeldFolderLock&) = delete;

    // The lock was taken.
    bool held() const { return held_; }
    // Lets go of the lock and waits for its thread; true when that came
    // before the bound ran out (nobody's wait outlasted it).
    bool letGo() {
        if (holder_.joinable()) {
            letGo_.set_value();
            holder_.join();
        }
        return letGoInTime_;
    }

private:
    int fd_ = -1;
    bool held_ = false;
    bool letGoInTime_ = false;
    std::promise<void> letGo_;
    std::thread holder_;
};

}  // namespace orvane::testing
