#include "analytics/base/StatvoLogger.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "analytics/base/FileHelper.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/syslog/SystemLog.h"

namespace statvo {

namespace {

std::mutex& g_classLock = *new std::mutex;
std::shared_ptr<StatvoLogger>& g_shared = *new std::shared_ptr<StatvoLogger>;

std::string localTimeText(const char* pattern, bool millis) {
    std::int64_t ms = platform::nowWallMs();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, pattern, &tm);
    std::string out = buf;
    if (millis) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms % 1000));
        out += frac;
    }
    return out;
}

void consoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleLine(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    platform::systemLogV(platform::SystemLogLevel::Info, "statvo", format, ap);
    va_end(ap);
}

}  // namespace

std::string statvoFormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string statvoFormat(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = statvoFormatV(format, ap);
    va_end(ap);
    return s;
}

std::shared_ptr<StatvoLoggerLevelStringDict> StatvoLoggerLevelStringDict::sharedObject() {
    std::lock_guard<std::mutex> lock(g_classLock);
    static std::shared_ptr<StatvoLoggerLevelStringDict>& instance =
        *new std::shared_ptr<StatvoLoggerLevelStringDict>(std::make_shared<StatvoLoggerLevelStringDict>());
    return instance;
}

std::string StatvoLoggerLevelStringDict::textFor(int level) const {
    auto it = dict_.find(level);
    return it == dict_.end() ? std::string() : it->second;
}

// ---- formatter ----

std::shared_ptr<StatvoLogDefaultFormatter> StatvoLogDefaultFormatter::create() {
    auto f = std::shared_ptr<StatvoLogDefaultFormatter>(new StatvoLogDefaultFormatter());
    f->pname_ = platform::ProcessInfo::processName();
    f->pid_ = platform::ProcessInfo::processIdentifier();
    if (f->pname_.empty()) return nullptr;
    return f;
}

std::optional<std::string> StatvoLogDefaultFormatter::stringForFunc(const char*, const std::string& module,
                                                                    const char* format, va_list args, int level) {
    if (!format) return std::nullopt;
    std::string when;
    {
        std::lock_guard<std::mutex> lock(dateFormatterLock_);
        when = localTimeText("%Y-%m-%d %H:%M:%S", true);
    }
    char thread[32];
    std::snprintf(thread, sizeof thread, "%10p", reinterpret_cast<void*>(pthread_self()));
    char mod[64];
    std::snprintf(mod, sizeof mod, "%-5s", module.c_str());
    std::string message = statvoFormatV(format, args);
    std::string levelText = StatvoLoggerLevelStringDict::sharedObject()->textFor(level);
    std::string line;
    line.reserve(when.size() + message.size() + 48);
    line += when;
    line += " [";
    line += thread;
    line += "][";
    line += levelText;
    line += "][";
    line += module.size() > 5 ? module : std::string(mod);
    line += "] ";
    line += message;
    return line;
}

// ---- writers ----

void StatvoStdoutLogWriter::logMessage(const std::string& line, int) {
    std::lock_guard<std::mutex> lock(lock_);
    std::string out = line;
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

std::shared_ptr<StatvoFileLogWriter> StatvoFileLogWriter::fileLogWriterWithFilePrefix(const std::string& prefix,
                                                                                      const std::string& folder) {
    auto w = std::shared_ptr<StatvoFileLogWriter>(new StatvoFileLogWriter(prefix, folder));
    std::weak_ptr<StatvoFileLogWriter> weak = w;
    // The clean-up is queued first, so it runs before any line is written.
    w->logQueue->async([weak] {
        if (auto self = weak.lock()) self->cleanLogFiles();
    });
    return w;
}

StatvoFileLogWriter::StatvoFileLogWriter(std::string prefix, std::string folder)
    : logFolder_(std::move(folder)), logFilePrefix_(std::move(prefix)) {
    logDateString = currentDateString();
    logQueue = platform::DispatchQueue::createSerial("com.zq.statvo.logger");
}

StatvoFileLogWriter::~StatvoFileLogWriter() {
    if (fileHandle >= 0) ::close(fileHandle);
}

std::string StatvoFileLogWriter::currentDateString() const { return localTimeText("%Y%m%d", false); }

std::optional<std::filesystem::path> StatvoFileLogWriter::calculateLogFolder() const {
    std::filesystem::path caches = platform::Bundle::cachesDirectory();
    if (caches.empty()) {
        consoleLine("failed to get cache directory");
        return std::nullopt;
    }
    std::string folder = caches.string();
    if (!logFolder_.empty() && logFolder_.front() == '/')
        folder += logFolder_;
    else
        folder += "/" + logFolder_;
    std::filesystem::path path(folder);
    std::error_code ec;
    // Made, or tightened when an older version left it open to others: the
    // lines name the user and his meetings.
    if (!platform::Bundle::createPrivateDirectory(path, ec) || !std::filesystem::is_directory(path)) {
        consoleLine("failed to create path:%s", path.c_str());
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> StatvoFileLogWriter::calculateLogFilePath() const {
    auto folder = calculateLogFolder();
    if (!folder) return std::nullopt;
    return *folder / (logFilePrefix_ + "_" + logDateString + ".log");
}

void StatvoFileLogWriter::openLogFile(const std::optional<std::filesystem::path>& path) {
    if (!path) return;
    consoleLine("log file name is:%s", path->c_str());
    fileHandle = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void StatvoFileLogWriter::writeLine(const std::string& line) {
    if (fileHandle >= 0) {
        std::string today = currentDateString();
        if (today != logDateString) {
            ::close(fileHandle);
            fileHandle = -1;
            logDateString = today;
            openLogFile(calculateLogFilePath());
        }
    } else {
        logDateString = currentDateString();
        openLogFile(calculateLogFilePath());
    }
    if (fileHandle < 0) return;  // the line is dropped; the next line tries again
    std::string out = line + "\n";
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
        ssize_t n = ::write(fileHandle, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void StatvoFileLogWriter::logMessage(const std::string& line, int) {
    std::weak_ptr<StatvoFileLogWriter> weak = weak_from_this();
    logQueue->async([weak, line] {
        if (auto self = weak.lock()) self->writeLine(line);
    });
}

void StatvoFileLogWriter::flush() {
    logQueue->sync([] {});
}

void StatvoFileLogWriter::cleanLogFiles() {
    auto folder = calculateLogFolder();
    if (!folder) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec);
    if (ec) {
        consoleLine("failed to get log files array:%s", ec.message().c_str());
        return;
    }
    double limit = static_cast<double>(platform::nowWallMs()) / 1000.0 - 172800.0;
    for (const auto& entry : it) {
        auto created = FileHelper::birthTime(entry.path());
        if (!created) continue;
        if (*created < limit) {
            std::string name = entry.path().filename().string();
            consoleLine("%s will be deleted", name.c_str());
            int err = ::unlink(entry.path().c_str()) == 0 ? 0 : errno;
            consoleLine("%s was deleted, error number is %ld", entry.path().c_str(), static_cast<long>(err));
        }
    }
}

StatvoCompositLogWriter::StatvoCompositLogWriter(std::vector<std::shared_ptr<StatvoLogWriter>> writers)
    : writers_(std::move(writers)) {}

void StatvoCompositLogWriter::logMessage(const std::string& line, int level) {
    for (const auto& w : writers()) {
        if (w) w->logMessage(line, level);
    }
}

std::vector<std::shared_ptr<StatvoLogWriter>> StatvoCompositLogWriter::writers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writers_;
}

void StatvoCompositLogWriter::setWriters(std::vector<std::shared_ptr<StatvoLogWriter>> writers) {
    std::lock_guard<std::mutex> lock(mu_);
    writers_ = std::move(writers);
}

// ---- logger ----

std::shared_ptr<StatvoLogger> StatvoLogger::sharedLogger() {
    std::lock_guard<std::mutex> lock(g_classLock);
    if (!g_shared) g_shared = loggerWithFilePrefix("statvo", "/statvologs");
    return g_shared;
}

void StatvoLogger::setSharedLogger(std::shared_ptr<StatvoLogger> logger) {
    std::lock_guard<std::mutex> lock(g_classLock);
    g_shared = std::move(logger);
}

std::shared_ptr<StatvoLogger> StatvoLogger::standardLogger() {
    return std::make_shared<StatvoLogger>(std::make_shared<StatvoStdoutLogWriter>(),
                                          StatvoLogDefaultFormatter::create(),
                                          std::make_shared<StatvoLogDefaultFilter>());
}

std::shared_ptr<StatvoLogger> StatvoLogger::loggerWithFilePrefix(const std::string& prefix, const std::string& folder) {
    std::vector<std::shared_ptr<StatvoLogWriter>> writers{
        std::make_shared<StatvoStdoutLogWriter>(), StatvoFileLogWriter::fileLogWriterWithFilePrefix(prefix, folder)};
    return std::make_shared<StatvoLogger>(std::make_shared<StatvoCompositLogWriter>(std::move(writers)),
                                          StatvoLogDefaultFormatter::create(),
                                          std::make_shared<StatvoLogDefaultFilter>());
}

StatvoLogger::StatvoLogger(std::shared_ptr<StatvoLogWriter> writer, std::shared_ptr<StatvoLogFormatter> formatter,
                           std::shared_ptr<StatvoLogFilter> filter)
    : filter_(std::move(filter)), writer_(std::move(writer)), format_(std::move(formatter)) {}

std::shared_ptr<StatvoLogWriter> StatvoLogger::writer() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writer_;
}
std::shared_ptr<StatvoLogFormatter> StatvoLogger::format() const {
    std::lock_guard<std::mutex> lock(mu_);
    return format_;
}
std::shared_ptr<StatvoLogFilter> StatvoLogger::filter() const {
    std::lock_guard<std::mutex> lock(mu_);
    return filter_;
}
void StatvoLogger::setWriter(std::shared_ptr<StatvoLogWriter> w) {
    std::lock_guard<std::mutex> lock(mu_);
    writer_ = std::move(w);
}
void StatvoLogger::setFormat(std::shared_ptr<StatvoLogFormatter> f) {
    std::lock_guard<std::mutex> lock(mu_);
    format_ = std::move(f);
}
void StatvoLogger::setFilter(std::shared_ptr<StatvoLogFilter> f) {
    std::lock_guard<std::mutex> lock(mu_);
    filter_ = std::move(f);
}

std::optional<std::filesystem::path> StatvoLogger::currentLogFilePath() const {
    auto composite = std::dynamic_pointer_cast<StatvoCompositLogWriter>(writer());
    if (!composite) return std::nullopt;
    for (const auto& w : composite->writers()) {
        if (auto file = std::dynamic_pointer_cast<StatvoFileLogWriter>(w)) return file->calculateLogFilePath();
    }
    return std::nullopt;
}

void StatvoLogger::logInternalFunc(const char* func, const std::string& module, const char* format, va_list args,
                                   int level) {
    auto f = this->format();
    if (!f) return;
    auto line = f->stringForFunc(func, module, format, args, level);
    if (!line) return;
    auto flt = filter();
    if (flt && !flt->filterAllowsMessage(*line, level)) return;
    if (auto w = writer()) w->logMessage(*line, level);
}

#define STATVO_LOG_LEVEL_BODY(level)                  \
    va_list ap;                                       \
    va_start(ap, format);                             \
    logInternalFunc(func, module, format, ap, level); \
    va_end(ap)

void StatvoLogger::logFuncDebug(const char* func, const std::string& module, const char* format, ...) {
    STATVO_LOG_LEVEL_BODY(kStatvoLogDebug);
}
void StatvoLogger::logFuncInfo(const char* func, const std::string& module, const char* format, ...) {
    STATVO_LOG_LEVEL_BODY(kStatvoLogInfo);
}
void StatvoLogger::logFuncWarn(const char* func, const std::string& module, const char* format, ...) {
    STATVO_LOG_LEVEL_BODY(kStatvoLogWarn);
}
void StatvoLogger::logFuncError(const char* func, const std::string& module, const char* format, ...) {
    STATVO_LOG_LEVEL_BODY(kStatvoLogError);
}

}  // namespace statvo
