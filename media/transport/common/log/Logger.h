#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
    // Null silences the log. Returns once no line is still being handed to
    // the callback it replaced, so that callback may be destroyed then even
    // while other threads log; a callback must not call it itself.
    void setLoggerCallback(ILoggerCallback* callback);
    ILoggerCallback* loggerCallback() const { return m_callback.load(); }

    static Logger m_instance;

private:
    std::atomic<ILoggerCallback*> m_callback;
    LoggerCallbackDefault* m_default;
    // Lines being handed to a callback, counted in the slot of the epoch
    // they started in; a swap moves the epoch on twice and waits each time
    // for the slot it left to empty. Lines that start meanwhile count in
    // the other slot, so a steady stream of lines cannot hold a swap up.
    std::atomic<uint32_t> m_epoch{0};
    std::atomic<uint32_t> m_inFlight[2] = {0, 0};
    std::mutex m_swapMutex;
};
