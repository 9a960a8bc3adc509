#pragma once
// The analytics SDK's own diagnostic log, kept apart from the application's
// logging service: every line goes to standard output and to one file per
// local day under the caches folder ("statvologs/statvo_YYYYMMDD.log"),
// files older than two days are removed when a file writer starts.
//
// A logger is three exchangeable parts: a formatter turns format and
// arguments into a line, a filter decides whether it is written, a writer
// writes it. Each part can be swapped while other threads log.

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class DispatchQueue;
}

namespace statvo {

enum StatvoLogLevel : int { kStatvoLogDebug = 0, kStatvoLogInfo = 1, kStatvoLogWarn = 2, kStatvoLogError = 3 };

// The five-character text of each level.
class StatvoLoggerLevelStringDict {
public:
    static std::shared_ptr<StatvoLoggerLevelStringDict> sharedObject();
    const std::map<int, std::string>& dict() const { return dict_; }
    std::string textFor(int level) const;

private:
    std::map<int, std::string> dict_{{0, "DEBUG"}, {1, "INFO "}, {2, "WARN "}, {3, "ERROR"}};
};

class StatvoLogWriter {
public:
    virtual ~StatvoLogWriter() = default;
    virtual void logMessage(const std::string& line, int level) = 0;
};

class StatvoLogFormatter {
public:
    virtual ~StatvoLogFormatter() = default;
    // A line, or nothing when no line can be made.
    virtual std::optional<std::string> stringForFunc(const char* func, const std::string& module, const char* format,
                                                     va_list args, int level) = 0;
};

class StatvoLogFilter {
public:
    virtual ~StatvoLogFilter() = default;
    virtual bool filterAllowsMessage(const std::string& line, int level) = 0;
};

// "<yyyy-MM-dd HH:mm:ss.SSS> [<thread>][<LEVEL>][<module>] <message>"
class StatvoLogDefaultFormatter : public StatvoLogFormatter {
public:
    // Nothing when the process name cannot be had.
    static std::shared_ptr<StatvoLogDefaultFormatter> create();
    std::optional<std::string> stringForFunc(const char* func, const std::string& module, const char* format,
                                             va_list args, int level) override;
    const std::string& pname() const { return pname_; }
    std::int32_t pid() const { return pid_; }

private:
    std::mutex dateFormatterLock_;
    std::string pname_;
    std::int32_t pid_ = 0;
};

class StatvoLogDefaultFilter : public StatvoLogFilter {
public:
    bool filterAllowsMessage(const std::string&, int) override { return true; }
};

class StatvoStdoutLogWriter : public StatvoLogWriter {
public:
    void logMessage(const std::string& line, int level) override;

private:
    std::mutex lock_;
};

// Writes lines to "<caches><folder>/<prefix>_<yyyyMMdd>.log" on its own
// serial queue, so callers never wait for the disk.
class StatvoFileLogWriter : public StatvoLogWriter, public std::enable_shared_from_this<StatvoFileLogWriter> {
public:
    static std::shared_ptr<StatvoFileLogWriter> fileLogWriterWithFilePrefix(const std::string& prefix,
                                                                            const std::string& folder);
    ~StatvoFileLogWriter() override;

    void logMessage(const std::string& line, int level) override;

    // The log folder (created when missing), or nothing when it cannot be had.
    std::optional<std::filesystem::path> calculateLogFolder() const;
    std::optional<std::filesystem::path> calculateLogFilePath() const;
    std::string currentDateString() const;
    const std::string& logFolder() const { return logFolder_; }
    const std::string& logFilePrefix() const { return logFilePrefix_; }
    // Waits until every line handed over so far is written (tests, exit).
    void flush();

private:
    StatvoFileLogWriter(std::string prefix, std::string folder);
    void cleanLogFiles();
    void openLogFile(const std::optional<std::filesystem::path>& path);
    void writeLine(const std::string& line);

    std::string logFolder_;
    std::string logFilePrefix_;
    std::string logDateString;  // touched on logQueue only
    int fileHandle = -1;        // touched on logQueue only
    std::shared_ptr<platform::DispatchQueue> logQueue;
};

class StatvoCompositLogWriter : public StatvoLogWriter {
public:
    explicit StatvoCompositLogWriter(std::vector<std::shared_ptr<StatvoLogWriter>> writers);
    void logMessage(const std::string& line, int level) override;
    std::vector<std::shared_ptr<StatvoLogWriter>> writers() const;
    void setWriters(std::vector<std::shared_ptr<StatvoLogWriter>> writers);

private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<StatvoLogWriter>> writers_;
};

class StatvoLogger {
public:
    static std::shared_ptr<StatvoLogger> sharedLogger();
    static void setSharedLogger(std::shared_ptr<StatvoLogger> logger);
    static std::shared_ptr<StatvoLogger> standardLogger();
    static std::shared_ptr<StatvoLogger> loggerWithFilePrefix(const std::string& prefix, const std::string& folder);

    StatvoLogger(std::shared_ptr<StatvoLogWriter> writer, std::shared_ptr<StatvoLogFormatter> formatter,
                 std::shared_ptr<StatvoLogFilter> filter);

    std::shared_ptr<StatvoLogWriter> writer() const;
    std::shared_ptr<StatvoLogFormatter> format() const;
    std::shared_ptr<StatvoLogFilter> filter() const;
    void setWriter(std::shared_ptr<StatvoLogWriter> w);
    void setFormat(std::shared_ptr<StatvoLogFormatter> f);
    void setFilter(std::shared_ptr<StatvoLogFilter> f);

    // Path of the first file writer of a composite writer; nothing otherwise.
    std::optional<std::filesystem::path> currentLogFilePath() const;

    void logFuncDebug(const char* func, const std::string& module, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void logFuncInfo(const char* func, const std::string& module, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void logFuncWarn(const char* func, const std::string& module, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void logFuncError(const char* func, const std::string& module, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void logInternalFunc(const char* func, const std::string& module, const char* format, va_list args, int level)
        __attribute__((format(printf, 4, 0)));

private:
    mutable std::mutex mu_;  // atomic access to the three parts
    std::shared_ptr<StatvoLogFilter> filter_;
    std::shared_ptr<StatvoLogWriter> writer_;
    std::shared_ptr<StatvoLogFormatter> format_;
};

// printf-style text of the arguments.
std::string statvoFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string statvoFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace statvo

// Every line of the SDK carries the module tag "statvo".
#define STATVO_LOG_DEBUG(...) ::statvo::StatvoLogger::sharedLogger()->logFuncDebug(__func__, "statvo", __VA_ARGS__)
#define STATVO_LOG_INFO(...) ::statvo::StatvoLogger::sharedLogger()->logFuncInfo(__func__, "statvo", __VA_ARGS__)
#define STATVO_LOG_WARN(...) ::statvo::StatvoLogger::sharedLogger()->logFuncWarn(__func__, "statvo", __VA_ARGS__)
#define STATVO_LOG_ERROR(...) ::statvo::StatvoLogger::sharedLogger()->logFuncError(__func__, "statvo", __VA_ARGS__)
