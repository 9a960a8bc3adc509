#pragma once

#include <atomic>

// Receives every formatted transport log line with its numeric level. The
// callback may be called from many threads at once.
class ILoggerCallback {
public:
    virtual ~ILoggerCallback() = default;
    virtual void mediaLog(unsigned int level, const char* line) = 0;
};

// Used from start-up until the transport engine registers itself.
class LoggerCallbackDefault : public ILoggerCallback {
public:
    void mediaLog(unsigned int level, const char* line) override;
};

// The process-wide transport log. A line is "[<thread id>] " followed by the
// formatted message, at most 2047 characters, formatted on the caller's stack.
class Logger {
public:
    static constexpr int kLineSize = 2048;

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void logger(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Null silences the log.
    void setLoggerCallback(ILoggerCallback* callback) { m_callback.store(callback); }
    ILoggerCallback* loggerCallback() const { return m_callback.load(); }

    static Logger m_instance;

private:
    std::atomic<ILoggerCallback*> m_callback;
    LoggerCallbackDefault* m_default;
};
