#include "framework/logging/ATHLogger.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "framework/logging/ATHLogCache.h"
#include "framework/logging/ATHLogCompressFileManager.h"
#include "framework/logging/ATHLogDiagnostics.h"
#include "framework/logging/ATHLogFileAppender.h"
#include "framework/logging/ATHLogQueueFormatter.h"
#include "framework/logging/ATHLogTTYAppender.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/objc/Class.h"
#include "platform/objc/ImageSections.h"
#include "platform/objc/Protocol.h"

// The logging service is found by protocol: the component registry reads
// this entry at start-up, and the class answers "classObject" with the
// service object.
ORVANE_SECTION_ENTRY(ATHBridgeServ, "ATHLogger#IATHLoggerService");
// A program keeps this file (and so its entry) with
// ORVANE_USE_LINK_ANCHOR(ath_logger).
ORVANE_LINK_ANCHOR(ath_logger);
ORVANE_REGISTER_PROTOCOL("IATHLoggerService");
[[maybe_unused]] static platform::Class* const gATHLoggerClass = platform::Class::registerClass(platform::ClassSpec{
    .name = "ATHLogger",
    .protocols = {"IATHLoggerService"},
    .operations = {{"classObject", [](const std::vector<std::any>&) -> std::any { return ATHLogger::service(); }},
                   {"sharedInstance",
                    [](const std::vector<std::any>&) -> std::any { return ATHLogger::sharedInstance(); }}},
});

namespace {

platform::QueueSpecificKey<bool> GlobalLoggingQueueIdentityKey;

struct LoggingGlobals {
    std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<platform::DispatchGroup> group;
    long numProcessors = 1;
    std::atomic<bool> release{false};
};

LoggingGlobals& globals() {
    static LoggingGlobals* g = [] {
        auto* created = new LoggingGlobals;
        ATHLogDiagnostic("ATHLog: Using grand central dispatch");
        created->queue = platform::DispatchQueue::createSerial("ath.logger");
        created->queue->setSpecific<bool>(GlobalLoggingQueueIdentityKey, true);
        created->group = platform::DispatchGroup::create();
        created->numProcessors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
        ATHLogDiagnosticf("ATHLog: numProcessors = %ld", created->numProcessors);
        return created;
    }();
    return *g;
}

std::shared_ptr<ATHLogger>& rawInstance() {
    static auto* instance = [] {
        auto* p = new std::shared_ptr<ATHLogger>(std::make_shared<ATHLogger>());
        // Deliver every queued line and flush the appenders at normal exit.
        // Exit handlers run after the main thread's thread-local state is
        // gone, so the flush is handed to the logging queue rather than run
        // through a synchronous hop from here.
        std::atexit([] {
            auto done = std::make_shared<platform::DispatchSemaphore>();
            auto self = rawInstance();
            globals().queue->async([self, done] {
                self->flushAppendersOnLoggingQueue();
                done->signal();
            });
            done->wait(std::chrono::seconds(10));
        });
        return p;
    }();
    return *instance;
}

std::once_flag classInitOnce;

void ensureClassInit() {
    std::call_once(classInitOnce, [] {
        globals();
        ATHLogger::setIsRelease(true);
        rawInstance()->startDefaultAppenders();
    });
}

}  // namespace

std::shared_ptr<ATHAppenderNode> ATHAppenderNode::nodeWithAppender(std::shared_ptr<ATHLogAppender> appender,
                                                                   std::shared_ptr<platform::DispatchQueue> queue,
                                                                   uint64_t level) {
    auto node = std::make_shared<ATHAppenderNode>();
    node->appender = std::move(appender);
    node->loggingQueue = std::move(queue);
    node->level = level;
    return node;
}

ATHLogger::ATHLogger() : snapshot_(std::make_shared<std::vector<std::shared_ptr<ATHAppenderNode>>>()) {}

std::shared_ptr<ATHLogger> ATHLogger::sharedInstance() {
    ensureClassInit();
    return rawInstance();
}

std::shared_ptr<IATHLoggerService> ATHLogger::service() { return sharedInstance(); }

std::shared_ptr<platform::DispatchQueue> ATHLogger::loggingQueue() { return globals().queue; }

void ATHLogger::log(bool asynchronous, uint64_t level, uint64_t flag, const char* file, const char* function,
                    uint64_t line, const std::string& tag, const char* format, ...) {
    if (format == nullptr) return;
    auto self = sharedInstance();
    char stackBuf[1024];
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, ap);
    va_end(ap);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof stackBuf) {
        text.assign(stackBuf, static_cast<size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    self->log(asynchronous, level, flag, file, function, line, tag, text);
}

void ATHLogger::log(bool asynchronous, uint64_t level, uint64_t flag, const char* file, const char* function,
                    uint64_t line, const std::string& tag, const std::string& text) {
    auto message = std::make_shared<const ATHLogMessage>(text, level, flag, file, function ? function : "", line, tag);
    queueLogMessage(std::move(message), asynchronous);
}

void ATHLogger::directlogMessage(bool asynchronous, const std::string& tag, const std::string& message) {
    sharedInstance()->directlog(asynchronous, tag, message);
}

void ATHLogger::directlog(bool asynchronous, const std::string& tag, const std::string& message) {
    queueLogMessage(std::make_shared<const ATHLogMessage>(message, tag), asynchronous);
}

void ATHLogger::queueLogMessage(ATHLogMessagePtr message, bool asynchronously) {
    // Every line is queued: which appenders take it is decided when it is
    // delivered, by the registrations and switches of that moment.
    auto self = rawInstance();
    ATHLogCache::sharedCache().enqueue(std::move(message));
    auto job = [self] { self->deliverOldest(); };
    if (asynchronously) {
        globals().queue->async(job);
    } else {
        globals().queue->sync(job);
    }
}

void ATHLogger::deliverOldest() {
    // A job delivers the oldest line in the cache, which need not be the one
    // its submitter put in: lines go out in the order they entered the cache.
    // A job finds the cache empty when the crash path has taken its line.
    // Every job that ran before an appender change took a line that entered
    // the cache before the change was asked for, so a line logged after the
    // change meets the list as changed.
    auto message = ATHLogCache::sharedCache().dequeue();
    if (!message) return;
    auto& g = globals();
    for (const auto& node : appenders_) {
        if (!(node->level & message->flag)) continue;
        auto deliver = [node, message] { node->appender->logMessage(*message); };
        if (g.numProcessors == 1)
            node->loggingQueue->sync(deliver);
        else
            g.group->async(node->loggingQueue, deliver);
    }
    // The line is done with everywhere before the next one goes to anyone.
    if (g.numProcessors > 1) g.group->wait();
}

void ATHLogger::publishNodes() {
    auto copy = std::make_shared<const std::vector<std::shared_ptr<ATHAppenderNode>>>(appenders_);
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    snapshot_ = std::move(copy);
}

void ATHLogger::addAppender(std::shared_ptr<ATHLogAppender> appender, uint64_t level) {
    if (!appender) return;
    if (!appender->logFormatter()) appender->setLogFormatter(std::make_shared<ATHLogQueueFormatter>(1));
    ATHLogger* self = rawInstance().get();
    globals().queue->async([self, appender, level] {
        for (const auto& node : self->appenders_)
            if (node->appender == appender && node->level == level) return;
        auto queue = appender->loggingQueue();
        if (!queue) queue = platform::DispatchQueue::createSerial(appender->appenderName());
        self->appenders_.push_back(ATHAppenderNode::nodeWithAppender(appender, queue, level));
        self->publishNodes();
        queue->async([appender, queue] { appender->didAddAppenderInQueue(queue); });
    });
}

void ATHLogger::removeAppender(const std::shared_ptr<ATHLogAppender>& appender) {
    if (!appender) return;
    ATHLogger* self = rawInstance().get();
    globals().queue->async([self, appender] {
        for (auto it = self->appenders_.begin(); it != self->appenders_.end(); ++it) {
            if ((*it)->appender != appender) continue;
            auto node = *it;
            node->loggingQueue->async([appender] { appender->willRemoveAppender(); });
            self->appenders_.erase(it);
            self->publishNodes();
            return;
        }
        ATHLogDiagnostic("ATHLog: Request to remove appender which wasn't added");
    });
}

void ATHLogger::removeAllAppenders() {
    ATHLogger* self = rawInstance().get();
    globals().queue->async([self] {
        for (const auto& node : self->appenders_) {
            auto appender = node->appender;
            node->loggingQueue->async([appender] { appender->willRemoveAppender(); });
        }
        self->appenders_.clear();
        self->publishNodes();
    });
}

std::vector<std::shared_ptr<ATHLogAppender>> ATHLogger::allAppenders() {
    std::vector<std::shared_ptr<ATHLogAppender>> out;
    globals().queue->sync([&] {
        for (const auto& node : appenders_) out.push_back(node->appender);
    });
    return out;
}

void ATHLogger::flushLog() {
    globals().queue->sync([this] { flushAppendersOnLoggingQueue(); });
}

void ATHLogger::flushAppendersOnLoggingQueue() {
    auto& g = globals();
    for (const auto& node : appenders_) {
        auto appender = node->appender;
        g.group->async(node->loggingQueue, [appender] { appender->flush(); });
    }
    g.group->wait();
}

void ATHLogger::flushUnsafely() {
    // Crash path: hand every pending line straight to the appenders on this
    // thread. The cache lock is only ever held for a few instructions, so
    // taking it cannot stall a crash report.
    auto pending = ATHLogCache::sharedCache().dequeueAll(true);
    std::shared_ptr<const std::vector<std::shared_ptr<ATHAppenderNode>>> nodes;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        nodes = snapshot_;
    }
    for (const auto& message : pending)
        for (const auto& node : *nodes)
            if (node->level & message->flag) node->appender->logMessage(*message);
}

void ATHLogger::startDefaultAppenders() {
    auto tty = ATHLogTTYAppender::sharedInstance();
    if (!tty) return;
    auto self = rawInstance();
    bool empty = false;
    globals().queue->sync([&] { empty = self->appenders_.empty(); });
    if (!empty) return;
    tty->setLogFormatter(std::make_shared<ATHLogQueueFormatter>(1));
    addAppender(tty, ATHLogLevelAll);
}

bool ATHLogger::configFileLoggerWith(ATHFileLoggerConfig config) { return sharedInstance()->configFileLogger(config); }

bool ATHLogger::configFileLogger(ATHFileLoggerConfig config) {
    {
        std::lock_guard<std::mutex> lock(fileAppenderMutex_);
        if (auto old = fileAppender_.lock()) removeAppender(old);
        fileAppender_.reset();
    }
    std::optional<std::string> directory;
    if (config.logsDirectory) directory = std::string(config.logsDirectory);
    auto manager = ATHLogCompressFileManager::create(directory);
    manager->setMaximumNumberOfLogFiles(config.maximumNumberOfLogFiles);
    manager->setLogFilesDiskQuota(config.logFilesDiskQuota);
    manager->setCompressBlock(compressBlock());
    auto appender = std::make_shared<ATHLogFileAppender>(manager);
    appender->setMaximumFileSize(config.maximumFileSize);
    appender->setRollingFrequency(config.rollingFrequency);
    addAppender(appender, config.level == 0 ? ATHLogLevelAll : config.level);
    std::lock_guard<std::mutex> lock(fileAppenderMutex_);
    fileAppender_ = appender;
    return true;
}

std::shared_ptr<ATHLogFileAppender> ATHLogger::fileAppender() const {
    std::lock_guard<std::mutex> lock(fileAppenderMutex_);
    return fileAppender_.lock();
}

std::optional<std::string> ATHLogger::logDirectory() {
    auto appender = fileAppender();
    if (!appender) return std::nullopt;
    return appender->logFileManager()->logsDirectory();
}

std::optional<std::vector<std::string>> ATHLogger::logFiles() {
    auto appender = fileAppender();
    if (!appender) return std::nullopt;
    return appender->logFileManager()->unsortedLogFilePaths();
}

std::optional<std::vector<std::string>> ATHLogger::sortedLogFiles() {
    auto appender = fileAppender();
    if (!appender) return std::nullopt;
    return appender->logFileManager()->sortedLogFilePaths();
}

void ATHLogger::flushAll() { sharedInstance()->flushLog(); }
void ATHLogger::flushLogAll() { sharedInstance()->flushLog(); }
void ATHLogger::flushUnsafelyAll() { sharedInstance()->flushUnsafely(); }

void ATHLogger::setIsRelease(bool release) {
    globals().release = release;
    ATHLogTTYAppender::setEnable(!release);
}

bool ATHLogger::isRelease() {
    ensureClassInit();
    return globals().release;
}

void ATHLogger::setCompressBlock(ATHLogCompressBlock block) {
    auto self = sharedInstance();
    {
        std::lock_guard<std::mutex> lock(self->compressMutex_);
        self->archiveCompressBlock_ = block;
    }
    if (auto appender = self->fileAppender())
        if (auto manager = std::dynamic_pointer_cast<ATHLogCompressFileManager>(appender->logFileManager()))
            manager->setCompressBlock(block);
}

ATHLogCompressBlock ATHLogger::compressBlock() {
    auto self = sharedInstance();
    std::lock_guard<std::mutex> lock(self->compressMutex_);
    return self->archiveCompressBlock_;
}

void ATHLogger::toggleLogCompress(bool on) {
    if (auto appender = sharedInstance()->fileAppender())
        if (auto manager = std::dynamic_pointer_cast<ATHLogCompressFileManager>(appender->logFileManager()))
            manager->setOn(on);
}
