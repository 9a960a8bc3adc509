#include "framework/logging/ATHLogCompressFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/logging/ATHLogDiagnostics.h"
#include "framework/logging/ATHLogPrivateFiles.h"
#include "framework/logging/ATHLogger.h"

namespace fs = std::filesystem;

ATHLogCompressFileManager::ATHLogCompressFileManager(std::optional<std::string> logsDirectory)
    : ATHLogDefaultFileManager(std::move(logsDirectory)) {}

std::shared_ptr<ATHLogCompressFileManager> ATHLogCompressFileManager::create(std::optional<std::string> logsDirectory,
                                                                             std::chrono::milliseconds firstScanDelay) {
    auto manager = std::make_shared<ATHLogCompressFileManager>(std::move(logsDirectory));
    // The first scan belongs to the creating thread's run loop. Only the main
    // thread has one here (the main queue); a manager made on any other thread
    // has its first scan on the logging queue, where the later scans run.
    manager->scheduleScan(firstScanDelay, platform::DispatchQueue::isMainThread() ? platform::DispatchQueue::main()
                                                                                  : ATHLogger::loggingQueue());
    return manager;
}

ATHLogCompressFileManager::~ATHLogCompressFileManager() {
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (scanTimer_) scanTimer_->cancel();
}

void ATHLogCompressFileManager::scheduleScan(std::chrono::milliseconds delay,
                                             std::shared_ptr<platform::DispatchQueue> queue) {
    std::weak_ptr<ATHLogCompressFileManager> weak = weak_from_this();
    auto timer = platform::DispatchTimer::create(std::move(queue));
    timer->setEventHandler([weak] {
        if (auto self = weak.lock()) self->compressNext();
    });
    timer->schedule(delay);
    timer->resume();
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (scanTimer_) scanTimer_->cancel();
    scanTimer_ = std::move(timer);
}

ATHLogCompressFn ATHLogCompressFileManager::compressBlock() {
    std::lock_guard<std::mutex> lock(blockMutex_);
    return compressBlock_;
}

void ATHLogCompressFileManager::setCompressBlock(ATHLogCompressFn block) {
    std::lock_guard<std::mutex> lock(blockMutex_);
    compressBlock_ = std::move(block);
}

void ATHLogCompressFileManager::didArchiveLogFile(const std::string& path) {
    ATHLogDiagnosticf("ATHLogCompressFileManager: didArchiveLogFile: %s", fs::path(path).filename().c_str());
    onArchived(path);
}

void ATHLogCompressFileManager::didRollAndArchiveLogFile(const std::string& path) {
    ATHLogDiagnosticf("ATHLogCompressFileManager: didRollAndArchiveLogFile: %s", fs::path(path).filename().c_str());
    onArchived(path);
}

void ATHLogCompressFileManager::onArchived(const std::string& path) {
    if (on_ && upToDate_ && !inProgress_) compressLogFile(ATHLogFileInfo::logFileWithPath(path));
}

void ATHLogCompressFileManager::compressNext() {
    if (!on_ || inProgress_) return;
    ATHLogDiagnostic("ATHLogCompressFileManager: compressNextLogFile");
    upToDate_ = false;
    auto sorted = sortedLogFileInfos();
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if ((*it)->isArchived() && !(*it)->ath_isCompressed()) {
            compressLogFile(*it);
            break;
        }
    }
    upToDate_ = true;
}

void ATHLogCompressFileManager::compressLogFile(const ATHLogFileInfoPtr& info) {
    bool expected = false;
    if (!inProgress_.compare_exchange_strong(expected, true)) return;  // one at a time
    std::weak_ptr<ATHLogCompressFileManager> weak = weak_from_this();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Background)->async([weak, info] {
        if (auto self = weak.lock()) self->compressInBackground(info);
    });
}

std::optional<std::string> ATHLogCompressFileManager::gzipFile(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::string("cannot open input: ") + std::strerror(errno);
    const int out = ATHLogOpenPrivateFile(target, O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0) {
        const std::string err = std::string("cannot open output: ") + std::strerror(errno);
        ::close(in);
        return err;
    }
    z_stream strm{};
    if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ::close(in);
        ::close(out);
        return std::string("deflateInit2 failed");
    }
    unsigned char inBuf[2048];
    unsigned char outBuf[1024];
    size_t pending = 0;  // unconsumed input at the front of inBuf
    bool inputDone = false;
    bool streamEnd = false;
    std::optional<std::string> error;
    while (!streamEnd && !error) {
        if (!inputDone && pending < sizeof inBuf) {
            const ssize_t n = ::read(in, inBuf + pending, sizeof inBuf - pending);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = std::string("read failed: ") + std::strerror(errno);
                break;
            }
            pending += static_cast<size_t>(n);
            // The stream has no bytes left once a read comes back empty or
            // has reached the file's end: the bytes just read are finished
            // in this pass.
            struct stat st {};
            const off_t at = ::lseek(in, 0, SEEK_CUR);
            if (n == 0 || (::fstat(in, &st) == 0 && at >= 0 && at >= st.st_size)) inputDone = true;
        }
        strm.next_in = inBuf;
        strm.avail_in = static_cast<uInt>(pending);
        strm.next_out = outBuf;
        strm.avail_out = sizeof outBuf;
        const int rc = deflate(&strm, inputDone ? Z_FINISH : Z_SYNC_FLUSH);
        if (rc == Z_STREAM_ERROR) {
            error = std::string("deflate failed");
            break;
        }
        if (rc == Z_STREAM_END) streamEnd = true;
        const size_t produced = sizeof outBuf - strm.avail_out;
        size_t written = 0;
        while (written < produced) {
            const ssize_t w = ::write(out, outBuf + written, produced - written);
            if (w < 0) {
                if (errno == EINTR) continue;
                error = std::string("write failed: ") + std::strerror(errno);
                break;
            }
            written += static_cast<size_t>(w);
        }
        const size_t consumed = pending - strm.avail_in;
        std::memmove(inBuf, inBuf + consumed, strm.avail_in);
        pending = strm.avail_in;
    }
    deflateEnd(&strm);
    ::close(in);
    if (::close(out) != 0 && !error) error = std::string("close failed: ") + std::strerror(errno);
    return error;
}

void ATHLogCompressFileManager::compressInBackground(const ATHLogFileInfoPtr& info) {
    if (!on_) {
        // Switched off meanwhile: end the in-progress state so a later
        // switch-on can compress again.
        inProgress_ = false;
        return;
    }
    const std::string sourcePath = info->filePath();
    std::optional<std::string> finishedPath;
    std::error_code ec;

    if (auto block = compressBlock()) {
        if (auto produced = block(sourcePath)) {
            const std::string target = (fs::path(logsDirectory()) / fs::path(*produced).filename()).string();
            if (target != *produced) {
                if (fs::exists(target, ec) && !fs::remove(target, ec))
                    ATHLogDiagnosticf("CompressLogFile: remove file failed: %s", ec.message().c_str());
                fs::rename(*produced, target, ec);
                if (ec) ATHLogDiagnosticf("CompressLogFile: move file failed: %s", ec.message().c_str());
            }
            if (!fs::remove(sourcePath, ec))
                ATHLogDiagnosticf("Warning: failed to remove original file %s after compression: %s",
                                  sourcePath.c_str(), ec.message().c_str());
            finishedPath = target;
        }
    }

    if (!finishedPath) {
        const std::string temp = info->ath_tempFilePathByAppendingPathExtension("gz");
        if (auto error = gzipFile(sourcePath, temp)) {
            ATHLogDiagnosticf("Compression of %s failed: %s", sourcePath.c_str(), error->c_str());
            if (!fs::remove(temp, ec) && ec)
                ATHLogDiagnosticf("Failed to clean up %s after failed compression: %s", temp.c_str(),
                                  ec.message().c_str());
            std::weak_ptr<ATHLogCompressFileManager> weak = weak_from_this();
            ATHLogger::loggingQueue()->async([weak, info] {
                if (auto self = weak.lock()) self->compressionDidFail(info);
            });
            return;
        }
        if (!fs::remove(sourcePath, ec))
            ATHLogDiagnosticf("Warning: failed to remove original file %s after compression: %s", sourcePath.c_str(),
                              ec.message().c_str());
        finishedPath = temp;
    }

    auto result = ATHLogFileInfo::logFileWithPath(*finishedPath);
    result->setIsArchived(true);
    result->renameFile(info->ath_fileNameByAppendingPathExtension("gz"));
    std::weak_ptr<ATHLogCompressFileManager> weak = weak_from_this();
    ATHLogger::loggingQueue()->async([weak, result] {
        if (auto self = weak.lock()) self->compressionDidSucceed(result);
    });
}

void ATHLogCompressFileManager::compressionDidSucceed(const ATHLogFileInfoPtr& info) {
    ATHLogDiagnosticf("ATHLogCompressFileManager: compressionDidSucceed: %s", info->fileName().c_str());
    inProgress_ = false;
    compressNext();
}

void ATHLogCompressFileManager::compressionDidFail(const ATHLogFileInfoPtr& info) {
    ATHLogDiagnosticf("ATHLogCompressFileManager: compressionDidFail: %s", info->fileName().c_str());
    inProgress_ = false;
    scheduleScan(kRetryAfterFailure, ATHLogger::loggingQueue());
}
