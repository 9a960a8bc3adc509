#include "analytics/sdk/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>

#include "analytics/base/StatvoDeviceInfoHelper.h"
#include "analytics/base/StatvoLocker.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoUtils.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonFile.h"
#include "platform/foundation/ProcessInfo.h"

namespace statvo {

namespace {

constexpr int kMonitoredSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

// What the signal handler needs, prepared beforehand: it may not allocate,
// lock or format through the C library.
char g_crashDir[PATH_MAX];
char g_header[8192];
std::size_t g_headerLen = 0;
long g_utcOffset = 0;
std::atomic<bool> g_signalArmed{false};
std::terminate_handler g_previousTerminate = nullptr;

// ---- async-signal-safe text helpers ----

struct Out {
    char buf[1024];
    std::size_t n = 0;
    void put(const char* s) {
        while (*s && n < sizeof buf) buf[n++] = *s++;
    }
    void putDec(long long v, int width = 0) {
        char tmp[24];
        int i = 0;
        bool neg = v < 0;
        unsigned long long u = neg ? static_cast<unsigned long long>(-(v + 1)) + 1 : static_cast<unsigned long long>(v);
        do {
            tmp[i++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        while (i < width) tmp[i++] = '0';
        if (neg && n < sizeof buf) buf[n++] = '-';
        while (i > 0 && n < sizeof buf) buf[n++] = tmp[--i];
    }
    void putHex(unsigned long long v) {
        put("0x");
        char tmp[20];
        int i = 0;
        do {
            tmp[i++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        while (i > 0 && n < sizeof buf) buf[n++] = tmp[--i];
    }
};

void writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Days since 1970 to year, month, day (proleptic Gregorian).
void civil(long long days, int& y, int& m, int& d) {
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

void putDate(Out& o, long long secs, bool compact) {
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    long long rem = secs - days * 86400;
    int y, m, d;
    civil(days, y, m, d);
    o.putDec(y, 4);
    if (!compact) o.put("-");
    o.putDec(m, 2);
    if (!compact) o.put("-");
    o.putDec(d, 2);
    o.put(compact ? "_" : " ");
    o.putDec(rem / 3600, 2);
    if (!compact) o.put(":");
    o.putDec(rem / 60 % 60, 2);
    if (!compact) o.put(":");
    o.putDec(rem % 60, 2);
}

// The crash folder and its parents, made with mkdir alone (a cache cleaner
// may have taken the folder made at installation), the user's alone as the
// folder made at installation is; false when one cannot be made.
bool makeCrashDirSignalSafe() {
    char path[PATH_MAX];
    std::size_t n = 0;
    while (g_crashDir[n] != '\0' && n + 1 < sizeof path) {
        path[n] = g_crashDir[n];
        ++n;
    }
    path[n] = '\0';
    for (std::size_t i = 1; i <= n; ++i) {
        if (path[i] != '/' && path[i] != '\0') continue;
        const char keep = path[i];
        path[i] = '\0';
        const bool made = ::mkdir(path, 0700) == 0 || errno == EEXIST;
        path[i] = keep;
        if (!made) return false;
    }
    return true;
}

// Opens the crash file of this second; -1 when the folder is unusable.
int openCrashFileSignalSafe() {
    // Without a folder the file's name alone would land in the root.
    if (g_crashDir[0] == '\0') {
        Out e;
        e.put("get nil when calling getCrashDirectory()\n");
        writeAll(2, e.buf, e.n);
        return -1;
    }
    struct stat st {};
    const bool present = ::stat(g_crashDir, &st) == 0;
    if (present && !S_ISDIR(st.st_mode)) {
        Out e;
        e.put(g_crashDir);
        e.put(" is a file not a directory\n");
        writeAll(2, e.buf, e.n);
        return -1;
    }
    if (!present && !makeCrashDirSignalSafe()) {
        Out e;
        e.put("failed to create directory:");
        e.put(g_crashDir);
        e.put(", error:");
        e.putDec(errno);
        e.put("\n");
        writeAll(2, e.buf, e.n);
        return -1;
    }
    Out path;
    path.put(g_crashDir);
    path.put("/");
    putDate(path, static_cast<long long>(::time(nullptr)) + g_utcOffset, true);
    path.put(".crash");
    if (path.n >= sizeof path.buf) return -1;
    path.buf[path.n] = '\0';
    return ::open(path.buf, O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
}

void writeCreateTime(int fd) {
    Out o;
    o.put("create time:    ");
    putDate(o, static_cast<long long>(::time(nullptr)), false);
    o.put(" +0000\n");
    writeAll(fd, o.buf, o.n);
}

void restoreDefaultsSignalSafe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kMonitoredSignals) ::sigaction(s, &sa, nullptr);
    g_signalArmed = false;
}

void my_signal_handler(int signal, siginfo_t* info, void* context) {
    CrashHandler::sharedObject()->handleSignal(signal, info, context);
}

void my_exception_handler() {
    std::string description = "std::terminate called without an active exception";
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            description = std::string("uncaught exception: ") + ex.what();
        } catch (...) {
            description = "uncaught exception of an unknown type";
        }
    }
    void* frames[128];
    int n = ::backtrace(frames, 128);
    std::string stack;
    if (char** symbols = ::backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; ++i) {
            if (i) stack += "\n";
            stack += symbols[i];
        }
        std::free(symbols);
    }
    CrashHandler::sharedObject()->handleException(description, stack);
}

bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 2) return false;
        }
        i += static_cast<std::size_t>(len);
    }
    return true;
}

bool endsWithCrash(const std::string& name) {
    return name.size() >= 6 && name.compare(name.size() - 6, 6, ".crash") == 0;
}

}  // namespace

// ---- file writer ----

CrashFileWriter::CrashFileWriter() {
    appIdentifier = StatvoUtils::defaultAppId();
    appVersion = StatvoUtils::defaultAppVersion();
    appShortVersion = platform::Bundle::shortVersion();
    auto model = StatvoDeviceInfoHelper::readHardwareModel();
    devName = devModel = model.value_or("(null)");
    devOsName = platform::ProcessInfo::operatingSystemName();
    devOsVersion = platform::ProcessInfo::operatingSystemVersion();
}

std::optional<std::string> CrashFileWriter::getCrashDirectory() {
    auto caches = platform::Bundle::cachesDirectory();
    if (caches.empty()) {
        STATVO_LOG_ERROR("failed to get cache directory");
        return std::nullopt;
    }
    return caches.string() + "/crashes";
}

bool CrashFileWriter::createCrashDirectory() {
    auto dir = getCrashDirectory();
    if (!dir) {
        STATVO_LOG_ERROR("get nil when calling getCrashDirectory()");
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(*dir, ec) && !std::filesystem::is_directory(*dir, ec)) {
        STATVO_LOG_ERROR("%s is a file not a directory", dir->c_str());
        return false;
    }
    // Made, or tightened when an older version left it open to others.
    if (!platform::Bundle::createPrivateDirectory(*dir, ec)) {
        STATVO_LOG_ERROR("failed to create directory:%s, error:%s", dir->c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

std::string CrashFileWriter::crashContextString() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return identityLines() + "create time:    " + when + "\n";
}

std::string CrashFileWriter::identityLines() {
    return "app identifier: " + appIdentifier + "\n" + "app version:    " + appVersion + "\n" +
           "app short ver:  " + appShortVersion + "\n" + "dev name:       " + devName + "\n" +
           "dev model:      " + devModel + "\n" + "dev os:         " + devOsName + "\n" +
           "dev os version: " + devOsVersion + "\n";
}

void CrashFileWriter::writeCrashFile(const std::string& text) {
    if (!createCrashDirectory()) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d_%H%M%S", &tm);
    std::string path = *getCrashDirectory() + "/" + name + ".crash";
    STATVO_LOG_INFO("crash file is:%s", path.c_str());
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        STATVO_LOG_ERROR("failed to open file %s", path.c_str());
        return;
    }
    std::string header = crashContextString();
    writeAll(fd, header.data(), header.size());
    writeAll(fd, text.data(), text.size());
    ::close(fd);
}

void CrashFileWriter::enumerateCrashFiles(const std::function<void(const std::vector<std::string>&)>& handler) {
    std::vector<std::string> paths;
    auto dir = getCrashDirectory();
    std::error_code ec;
    if (dir) {
        std::filesystem::directory_iterator it(*dir, ec);
        if (ec) {
            STATVO_LOG_INFO("there is no crash files:%s", ec.message().c_str());
        } else {
            for (const auto& e : it) {
                std::string name = e.path().filename().string();
                if (endsWithCrash(name)) paths.push_back(*dir + "/" + name);
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    handler(paths);
}

std::vector<std::string> CrashFileWriter::loadCrashMessages(const std::vector<std::string>& paths) {
    std::vector<std::string> messages;
    for (const auto& p : paths) {
        auto bytes = platform::JsonFile::readFile(p);
        if (!bytes) {
            STATVO_LOG_ERROR("failed to read crash file:%s, error:%s", p.c_str(), std::strerror(errno));
            continue;
        }
        if (isValidUtf8(*bytes)) messages.push_back(*bytes);
    }
    return messages;
}

std::vector<std::string> CrashFileWriter::loadPendingCrashMessages() {
    std::vector<std::string> messages;
    enumerateCrashFiles([&](const std::vector<std::string>& paths) { messages = loadCrashMessages(paths); });
    return messages;
}

void CrashFileWriter::purgePendingCrashFile(const std::optional<std::vector<std::string>>& only) {
    auto remove = [](const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            std::error_code ec;
            std::filesystem::remove(p, ec);
            STATVO_LOG_INFO("removed crash file:%s, error:%s", p.c_str(), ec ? ec.message().c_str() : "(null)");
        }
    };
    if (only)
        remove(*only);
    else
        enumerateCrashFiles(remove);
}

// ---- handler ----

std::shared_ptr<CrashHandler> CrashHandler::sharedObject() {
    static std::shared_ptr<CrashHandler>& instance = *new std::shared_ptr<CrashHandler>(new CrashHandler());
    return instance;
}

void CrashHandler::setDelegate(std::weak_ptr<CrashHandlerDelegate> delegate) {
    platform::DispatchQueue::main()->async([this, delegate] { delegate_ = delegate; });
}

std::shared_ptr<CrashHandlerDelegate> CrashHandler::delegate() const { return delegate_.lock(); }

bool CrashHandler::isEnabled() const { return g_signalArmed.load(); }

void CrashHandler::prepareSignalPath() {
    auto dir = writer_.getCrashDirectory().value_or("");
    std::strncpy(g_crashDir, dir.c_str(), sizeof g_crashDir - 1);
    writer_.createCrashDirectory();
    std::string header = writer_.identityLines();
    g_headerLen = std::min(header.size(), sizeof g_header);
    std::memcpy(g_header, header.data(), g_headerLen);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    g_utcOffset = tm.tm_gmtoff;
    void* warm[4];
    ::backtrace(warm, 4);  // loads the unwinder now, not inside the handler
}

bool CrashHandler::install() {
    prepareSignalPath();
    // Pending are the files of earlier runs, listed before the handlers go
    // in: a crash of this run, written while the hand-over runs, stays for
    // the next one.
    std::vector<std::string> pending;
    writer_.enumerateCrashFiles([&](const std::vector<std::string>& paths) { pending = paths; });
    g_previousTerminate = std::set_terminate(my_exception_handler);
    struct sigaction sa {};
    sa.sa_sigaction = my_signal_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int s : kMonitoredSignals) {
        if (::sigaction(s, &sa, nullptr) != 0) return false;
    }
    g_signalArmed = true;
    auto self = sharedObject();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Low)->async([self, pending] {
        auto messages = self->writer_.loadCrashMessages(pending);
        platform::DispatchQueue::main()->async([self, messages] {
            if (auto d = self->delegate()) d->onCrashMessagesReceived(messages);
        });
        self->writer_.purgePendingCrashFile(pending);
    });
    return true;
}

bool CrashHandler::uninstall() {
    std::set_terminate(g_previousTerminate);
    g_signalArmed = false;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kMonitoredSignals) {
        if (::sigaction(s, &sa, nullptr) != 0) return false;
    }
    return true;
}

bool CrashHandler::enableCrashHandler(bool enable) {
    StatvoLocker locker(HandlerLock);
    locker.log();
    if (enable) {
        if (enableAuto) return true;
        enableAuto = true;
        return install();
    }
    if (!enableAuto) return true;
    enableAuto = false;
    return uninstall();
}

void CrashHandler::handleException(const std::string& description, const std::string& stack) {
    writer_.writeCrashFile(description + "\n" + stack);
    enableCrashHandler(false);
    if (g_previousTerminate && g_previousTerminate != my_exception_handler) g_previousTerminate();
    std::abort();
}

void CrashHandler::handleSignal(int signal, const void* siginfo, const void*) {
    // No lock here: the crashing thread may hold it (or the allocator's).
    restoreDefaultsSignalSafe();
    int fd = openCrashFileSignalSafe();
    if (fd >= 0) {
        writeAll(fd, g_header, g_headerLen);
        writeCreateTime(fd);
        if (const auto* info = static_cast<const siginfo_t*>(siginfo)) {
            Out o;
            o.put("siginfo: {\n    pid        ");
            o.putDec(info->si_pid);
            o.put("\n    uid        ");
            o.putDec(info->si_uid);
            o.put("\n    si_signo   ");
            o.putDec(info->si_signo);
            o.put("\n    sicode     ");
            o.putDec(info->si_code);
            o.put("\n    si_addr    ");
            o.putHex(reinterpret_cast<unsigned long long>(info->si_addr));
            o.put("\n}\n");
            writeAll(fd, o.buf, o.n);
        }
        void* frames[128];
        int n = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, n, fd);
        ::close(fd);
    }
    ::raise(signal);
}

}  // namespace statvo
