#include "framework/logging/ATHLogFileAppender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/logging/ATHLogDefaultFileManager.h"
#include "framework/logging/ATHLogDiagnostics.h"
#include "framework/logging/ATHLogIdentity.h"
#include "framework/logging/ATHLogPrivateFiles.h"
#include "framework/logging/ATHLogger.h"

namespace {
std::atomic<int> gWriteFailures{0};

std::string dateText(const std::optional<std::chrono::system_clock::time_point>& t) {
    if (!t) return "(null)";
    return ATHLogDateText(*t);
}
}  // namespace

ATHLogFileAppender::ATHLogFileAppender(std::shared_ptr<ATHLogFileManager> manager)
    : ATHLogAbstractAppender(ATHLogReverseDomainPrefix() + "athlog.fileLogger"),
      manager_(manager ? std::move(manager) : std::make_shared<ATHLogDefaultFileManager>()) {}

ATHLogFileAppender::~ATHLogFileAppender() {
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
    }
    if (vnode_) vnode_->cancel();
    if (rollingTimer_) rollingTimer_->cancel();
}

uint64_t ATHLogFileAppender::maximumFileSize() {
    uint64_t v = 0;
    ATHLogger::loggingQueue()->sync([&] { queue_->sync([&] { v = maximumFileSize_; }); });
    return v;
}

void ATHLogFileAppender::setMaximumFileSize(uint64_t bytes) {
    auto self = std::static_pointer_cast<ATHLogFileAppender>(shared_from_this());
    ATHLogger::loggingQueue()->async([self, bytes] {
        self->queue_->async([self, bytes] {
            self->maximumFileSize_ = bytes;
            self->maybeRollLogFileDueToSize();
        });
    });
}

double ATHLogFileAppender::rollingFrequency() {
    double v = 0;
    ATHLogger::loggingQueue()->sync([&] { queue_->sync([&] { v = rollingFrequency_; }); });
    return v;
}

void ATHLogFileAppender::setRollingFrequency(double seconds) {
    auto self = std::static_pointer_cast<ATHLogFileAppender>(shared_from_this());
    ATHLogger::loggingQueue()->async([self, seconds] {
        self->queue_->async([self, seconds] {
            self->rollingFrequency_ = seconds;
            self->maybeRollLogFileDueToAge();
        });
    });
}

void ATHLogFileAppender::rollLogFile() { rollLogFileWithCompletionBlock(nullptr); }

void ATHLogFileAppender::rollLogFileWithCompletionBlock(std::function<void()> completion) {
    auto self = std::static_pointer_cast<ATHLogFileAppender>(shared_from_this());
    auto roll = [self, completion] {
        self->rollLogFileNow();
        if (completion) platform::DispatchQueue::global()->async(completion);
    };
    if (isOnInternalLoggerQueue()) {
        roll();
    } else {
        ATHLogger::loggingQueue()->async([self, roll] { self->queue_->async(roll); });
    }
}

ATHLogFileInfoPtr ATHLogFileAppender::currentLogFileInfo() {
    if (currentInfo_) return currentInfo_;
    auto sorted = manager_->sortedLogFileInfos();
    if (!sorted.empty()) {
        auto newest = sorted.front();
        const bool archived = newest->isArchived();
        bool shouldArchive = false;
        if (!archived) {
            if (maximumFileSize_ > 0 && newest->fileSize() >= maximumFileSize_) shouldArchive = true;
            if (rollingFrequency_ > 0 && newest->age() >= rollingFrequency_) shouldArchive = true;
            if (shouldArchiveRecentLogFileInfo(newest)) shouldArchive = true;
        }
        if (!doNotReuse_ && !archived && !shouldArchive) {
            ATHLogDiagnosticf("ATHLogFileAppender: Resuming logging with file %s", newest->fileName().c_str());
            currentInfo_ = newest;
            resumedInfo_ = true;
        } else if (shouldArchive) {
            newest->setIsArchived(true);
            manager_->didArchiveLogFile(newest->filePath());
        }
    }
    if (!currentInfo_) {
        auto path = manager_->createNewLogFile();
        if (path) currentInfo_ = ATHLogFileInfo::logFileWithPath(*path);
        resumedInfo_ = false;
    }
    return currentInfo_;
}

int ATHLogFileAppender::currentLogFileHandle() {
    if (fd_ >= 0) return fd_;
    auto info = currentLogFileInfo();
    if (!info) return -1;
    const std::string path = info->filePath();
    fd_ = ATHLogOpenPrivateFile(path, O_WRONLY);
    if (fd_ < 0 && resumedInfo_) {
        // The file found to resume can go between its listing and its opening
        // (the compressor deletes an archived file once its copy is made, and
        // then it reads as not archived): a new file takes the line instead.
        auto fresh = manager_->createNewLogFile();
        currentInfo_ = fresh ? ATHLogFileInfo::logFileWithPath(*fresh) : nullptr;
        resumedInfo_ = false;
        if (currentInfo_) fd_ = ATHLogOpenPrivateFile(currentInfo_->filePath(), O_WRONLY);
    }
    if (fd_ < 0) {
        // Lines are lost until a later line opens a file; choose anew then.
        currentInfo_.reset();
        return -1;
    }
    ::lseek(fd_, 0, SEEK_END);
    scheduleTimerToRollLogFileDueToAge();
    auto weak = std::weak_ptr<ATHLogFileAppender>(std::static_pointer_cast<ATHLogFileAppender>(shared_from_this()));
    vnode_ =
        platform::DispatchFileSource::vnodeForDescriptor(fd_, platform::kVnodeDelete | platform::kVnodeRename, queue_);
    if (vnode_) {
        vnode_->setEventHandler([weak] {
            auto self = weak.lock();
            if (!self) return;
            ATHLogDiagnostic("ATHLogFileAppender: Current logfile was moved. Rolling it and creating a new one");
            self->rollLogFileNow();
        });
        vnode_->resume();
    }
    return fd_;
}

void ATHLogFileAppender::logMessage(const ATHLogMessage& message) {
    auto line = ATHApplyFormatter(currentFormatter().get(), message);
    if (!line) return;
    std::string text = std::move(line->text);
    if ((!line->custom || appendNewline_) && (text.empty() || text.back() != '\n')) text += '\n';

    const int fd = currentLogFileHandle();
    bool failed = fd < 0;
    std::string failure = failed ? "cannot open the log file" : "";
    if (!failed) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                failure = std::strerror(errno);
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    if (failed) {
        const int count = ++gWriteFailures;
        if (count <= 10) {
            ATHLogDiagnosticf("ATHLogFileAppender.logMessage: %s", failure.c_str());
            if (count == 10)
                ATHLogDiagnostic(
                    "ATHLogFileAppender.logMessage: Too many exceptions -- will not log any more of them.");
        }
        return;
    }
    maybeRollLogFileDueToSize();
}

void ATHLogFileAppender::maybeRollLogFileDueToSize() {
    if (maximumFileSize_ == 0 || fd_ < 0) return;
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos >= 0 && static_cast<uint64_t>(pos) >= maximumFileSize_) {
        ATHLogDiagnosticf("ATHLogFileAppender: Rolling log file due to size (%llu)...",
                          static_cast<unsigned long long>(pos));
        rollLogFileNow();
    }
}

void ATHLogFileAppender::maybeRollLogFileDueToAge() {
    if (rollingFrequency_ > 0 && currentInfo_ && currentInfo_->age() >= rollingFrequency_) {
        ATHLogDiagnostic("ATHLogFileAppender: Rolling log file due to age...");
        rollLogFileNow();
    } else {
        scheduleTimerToRollLogFileDueToAge();
    }
}

void ATHLogFileAppender::scheduleTimerToRollLogFileDueToAge() {
    if (rollingTimer_) {
        rollingTimer_->cancel();
        rollingTimer_.reset();
    }
    if (!currentInfo_ || rollingFrequency_ <= 0) return;
    const auto created = currentInfo_->creationDate().value_or(std::chrono::system_clock::now());
    const auto rollAt = created + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(rollingFrequency_));
    ATHLogDiagnostic("ATHLogFileAppender: scheduleTimerToRollLogFileDueToAge");
    ATHLogDiagnosticf("ATHLogFileAppender: logFileCreationDate: %s", dateText(created).c_str());
    ATHLogDiagnosticf("ATHLogFileAppender: logFileRollingDate : %s", dateText(rollAt).c_str());
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(rollAt - std::chrono::system_clock::now());
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    auto weak = std::weak_ptr<ATHLogFileAppender>(std::static_pointer_cast<ATHLogFileAppender>(shared_from_this()));
    rollingTimer_ = platform::DispatchTimer::create(queue_);
    rollingTimer_->setEventHandler([weak] {
        if (auto self = weak.lock()) self->maybeRollLogFileDueToAge();
    });
    rollingTimer_->schedule(delay);
    rollingTimer_->resume();
}

void ATHLogFileAppender::closeAndForget() {
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    currentInfo_.reset();
    if (vnode_) {
        vnode_->cancel();
        vnode_.reset();
    }
    if (rollingTimer_) {
        rollingTimer_->cancel();
        rollingTimer_.reset();
    }
}

void ATHLogFileAppender::rollLogFileNow() {
    ATHLogDiagnostic("ATHLogFileAppender: rollLogFileNow");
    if (fd_ < 0) return;
    auto info = currentInfo_;
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
    if (info) {
        info->setIsArchived(true);
        manager_->didRollAndArchiveLogFile(info->filePath());
    }
    closeAndForget();
}

void ATHLogFileAppender::flush() {
    if (fd_ >= 0) ::fsync(fd_);
}

void ATHLogFileAppender::willRemoveAppender() { rollLogFileNow(); }
