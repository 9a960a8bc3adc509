#pragma once
// The network module log: per-index loggers writing either to an external sink
// or, through a writer thread, to size-rotated files.
#include "signalling/netmod/MutexLock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

namespace BaseNetMod {

enum Level { LOG_LEVEL_DEFAULT = 6 };

constexpr const char* kLogTag = "ZQSDK_S";
extern const char* LOGFILE_PREFIX;
extern const char* LOGFILE_SUFFIX;

class ILog {
public:
    virtual ~ILog() {}
    virtual void Log(const std::string& line) = 0;
};

namespace logdetail {
template <class T>
void put(std::ostringstream& os, const T& v) {
    if constexpr (std::is_enum_v<T>) {
        os << static_cast<long long>(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        os << (v ? "1" : "0");
    } else if constexpr (std::is_pointer_v<T> && !std::is_same_v<std::decay_t<T>, const char*> &&
                         !std::is_same_v<std::decay_t<T>, char*>) {
        // The stream writes a null handle as a bare 0; handles read the same
        // way whatever their value.
        os << "0x" << std::hex << reinterpret_cast<uintptr_t>(v) << std::dec;
    } else {
        os << v;
    }
}
}  // namespace logdetail

class Log {
public:
    explicit Log(int index);
    virtual ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    static Log* newInstance(int index);
    static Log* getInstance(int index);
    static void deleteInstance(int index);

    int index() const { return m_index; }
    void SetFile(std::string dir, std::string name, std::string prefix);
    void RegisterLoger(ILog* sink);
    void UnRegisterLoger();
    void SetOutConsle(bool on) { m_console = on; }
    void outputLog(int level, const char* tag, const std::string& line);
    static bool checkLogPath(const std::string& path);

    std::string currentFileName() const;
    std::string rotatedFileName() const;

    template <class... Args>
    void L(int level, const char* tag, const char* cls, const char* fn, const Args&... args) {
        std::ostringstream os;
        os << "[" << cls << "::" << fn << "]";
        ((os << ' ', logdetail::put(os, args)), ...);
        outputLog(level, tag, os.str());
    }

private:
    void startRun();
    void logRun();
    bool writeLogToFile(const std::string& line);
    bool openLog();
    void rotateFileName();

    int m_index;
    std::atomic<bool> m_stopped{true};
    std::thread m_thread;
    int m_createResult = -1;
    std::list<std::string> m_pending;  // newest at the front
    MutexLock* m_lock;
    FILE* m_file = nullptr;
    uint64_t m_produced = 0;
    uint64_t m_consumed = 0;
    std::atomic<int> m_mode{3};  // read by every logging thread
    bool m_console = false;
    std::string m_dir;
    std::string m_prefix;
    std::string m_name;
    ILog* m_sink = nullptr;
};

class BaseLog {
public:
    explicit BaseLog(Log* log) : m_log(log) {}
    virtual ~BaseLog() { m_log = nullptr; }
    Log* getLog() const { return m_log; }

    template <class... Args>
    void BLOG(const char* cls, const char* fn, const Args&... args) {
        if (m_log) m_log->L(LOG_LEVEL_DEFAULT, kLogTag, cls, fn, args...);
    }
    template <class A, class B>
    void BLOGITAG2(const char* c, const char* f, const A& a, const B& b) {
        BLOG(c, f, a, b);
    }
    template <class A, class B, class C>
    void BLOGITAG3(const char* c, const char* f, const A& a, const B& b, const C& d) {
        BLOG(c, f, a, b, d);
    }
    template <class A, class B, class C, class D>
    void BLOGITAG4(const char* c, const char* f, const A& a, const B& b, const C& d, const D& e) {
        BLOG(c, f, a, b, d, e);
    }
    template <class A, class B, class C, class D, class E>
    void BLOGITAG5(const char* c, const char* f, const A& a, const B& b, const C& d, const D& e, const E& g) {
        BLOG(c, f, a, b, d, e, g);
    }
    template <class A, class B, class C, class D, class E, class F>
    void BLOGITAG6(const char* c, const char* f, const A& a, const B& b, const C& d, const D& e, const E& g,
                   const F& h) {
        BLOG(c, f, a, b, d, e, g, h);
    }

private:
    Log* m_log;
};

// Writes one line through a Log* (null-safe) with the layer's level and tag.
template <class... Args>
inline void NLOG(Log* log, const char* cls, const char* fn, const Args&... args) {
    if (log) log->L(LOG_LEVEL_DEFAULT, kLogTag, cls, fn, args...);
}

}  // namespace BaseNetMod
