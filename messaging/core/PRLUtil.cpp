#include "messaging/core/PRLUtil.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <random>

#include <time.h>

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLError.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLLogIdGenerator.h"
#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogger.h"

// ---- errors ----

platform::Error prl_errorWithCode(std::int64_t code, const std::string& text) {
    return platform::Error(PRLErrorDomain, code, text);
}
platform::Error prl_requestErrorWithCode(std::int64_t code, const std::string& text) {
    return platform::Error(PRLServerErrorDomain, code, text);
}
PRLCompletionHandler PRLDefaultCompletionHandler() {
    return [](const PRLError&) {};
}

std::logic_error PRLNotImplementedException(const std::string& selector, const std::string& typeName) {
    return std::logic_error("Called " + selector + " on superclass " + typeName +
                            ", this should only be called on subclasses");
}

// ---- logging ----

PRLLoggerContainer& PRLLoggerContainer::instance() {
    // Never destroyed: the messaging queues' threads may still write a line
    // while the process exits, after its statics are gone.
    static PRLLoggerContainer* c = new PRLLoggerContainer;
    return *c;
}
void PRLLoggerContainer::setLogger(PRLLogger logger) {
    std::lock_guard<std::mutex> g(mu_);
    logger_ = std::move(logger);
}

bool PRLLoggerContainer::log(unsigned level, const std::string& line) {
    // The call runs on its own copy, outside the lock: the logger may log or
    // set another logger from inside its call, and a replacement made
    // meanwhile leaves this call whole.
    PRLLogger call = logger();
    if (!call) return false;
    call(level, line);
    return true;
}
PRLLogger PRLLoggerContainer::logger() const {
    std::lock_guard<std::mutex> g(mu_);
    return logger_;
}

unsigned prl2cwLoggerFlag(unsigned level) {
    switch (level) {
        case 1:
        case 2:
        case 4:
        case 8:
            return level;
        default:
            return 16;
    }
}

namespace {
std::atomic<bool> gLoggerSetUp{false};
std::mutex gLoggerSetUpMu;

// A finished line to the log SDK's module, when the module's mask holds the
// level's flag. The text is handed over whole, never as a format.
void writeToLogModule(unsigned level, const char* module, const std::string& text) {
    if (!gLoggerSetUp.load(std::memory_order_acquire)) PRLSetupLogger();
    const unsigned flag = prl2cwLoggerFlag(level);
    auto found = CWLogModule::name2module(module);
    if (!found || !(found->logLevel() & flag)) return;
    CWLog::sharedInstance().logMessageText(flag, module, "", "Core/Util/PRLLogger", "", __LINE__, text);
}
}  // namespace

void PRLSetupLogger() {
    // Two threads logging before the set-up would both add file loggers; the
    // second waits here and finds the work done.
    std::lock_guard<std::mutex> g(gLoggerSetUpMu);
    if (gLoggerSetUp.load(std::memory_order_acquire)) return;
    auto& log = CWLog::sharedInstance();
    log.setupWithDefaultLogger();
    for (const char* name : {"ZQServiceSDK", "Parlen"})
        log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithLogLevel(log.defaultLogLevel(), name)));
    gLoggerSetUp.store(true, std::memory_order_release);
}

void PRLResetLoggerSetupForTesting() {
    std::lock_guard<std::mutex> g(gLoggerSetUpMu);
    gLoggerSetUp.store(false, std::memory_order_release);
}

void PRLInternalLog(unsigned level, std::string_view tag, const std::string& text) {
    std::string line = std::string(tag) + ": " + text;
    if (PRLLoggerContainer::instance().log(level, line)) return;
    writeToLogModule(level, "Parlen", line);
}

void PRLServiceLog(unsigned level, const std::string& text) {
    if (PRLLoggerContainer::instance().log(PRLLogLevelInfo, text)) return;
    writeToLogModule(level, "ZQServiceSDK", text);
}

void PRLLogEnablePassiveReport(std::uint64_t appId, std::uint64_t uid) {
    CWLog::sharedInstance().setupUploadServiceWithAppid(appId, uid);
}
void PRLLogDisablePassiveReport() {}
void PRLLogUploadManually(std::function<void(const std::optional<platform::Error>&)> completion) {
    CWLog::sharedInstance().uploadLogsManually(
        [completion = std::move(completion)](const std::optional<std::string>&,
                                             const std::optional<platform::Error>& e) {
            if (completion) completion(e);
        });
}

// ---- queues and time ----

namespace {
std::mutex gWorkQueueMutex;
std::shared_ptr<platform::DispatchQueue> gWorkQueue;
}  // namespace

std::shared_ptr<platform::DispatchQueue> PRLWorkQueue() {
    std::lock_guard<std::mutex> lock(gWorkQueueMutex);
    if (!gWorkQueue) gWorkQueue = platform::DispatchQueue::createSerial("com.parlen.work");
    return gWorkQueue;
}

void PRLSetWorkQueue(std::shared_ptr<platform::DispatchQueue> queue) {
    std::lock_guard<std::mutex> lock(gWorkQueueMutex);
    gWorkQueue = std::move(queue);
}

// The answer is about the queue the caller runs on, not its thread: the main
// thread running a block on another queue through sync() is on that queue,
// and main-queue work it starts there must wait for the main queue instead of
// running inside the other queue's block.
bool PRLIsMainQueue() {
    static const platform::QueueSpecificKey<bool> kMainQueueMarker;
    static const bool marked = [] {
        platform::DispatchQueue::main()->setSpecific(kMainQueueMarker, std::optional<bool>(true));
        return true;
    }();
    (void)marked;
    return platform::DispatchQueue::getSpecific(kMainQueueMarker).value_or(false);
}

void PRLExecuteOnMainQueue(std::function<void()> block) {
    if (!block) return;
    if (PRLIsMainQueue()) {
        block();
    } else {
        platform::DispatchQueue::main()->async(std::move(block));
    }
}

namespace {
std::mutex gClockMu;
std::function<double()> gMonotonic;
std::function<double()> gWall;
}  // namespace

double PRLCurrentTimestamp() {
    {
        std::lock_guard<std::mutex> g(gClockMu);
        if (gWall) return gWall();
    }
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

void PRLSetWallClockForTesting(std::function<double()> clock) {
    std::lock_guard<std::mutex> g(gClockMu);
    gWall = std::move(clock);
}

bool PRLIsValidTimeInterval(double seconds) { return seconds >= 946656000.0; }

double PRLMonotonicNow() {
    {
        std::lock_guard<std::mutex> g(gClockMu);
        if (gMonotonic) return gMonotonic();
    }
    // The boot clock: it runs on while the machine sleeps, which a steady
    // clock does not, so a laptop that slept through a drop counts that time
    // as offline; like the steady clock it ignores the wall clock being set.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

void PRLSetMonotonicClockForTesting(std::function<double()> clock) {
    std::lock_guard<std::mutex> g(gClockMu);
    gMonotonic = std::move(clock);
}

bool PRLScheduleTimingTaskSync(const std::shared_ptr<platform::DispatchQueue>& queue, std::function<void()> block,
                               float seconds) {
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    auto st = std::make_shared<State>();
    queue->async([st, block = std::move(block)] {
        if (block) block();
        std::lock_guard<std::mutex> g(st->mu);
        st->done = true;
        st->cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(st->mu);
    if (seconds <= 0) {
        st->cv.wait(lk, [&] { return st->done; });
        return false;
    }
    return !st->cv.wait_for(lk, std::chrono::duration<float>(seconds), [&] { return st->done; });
}

// ---- texts ----

double PRLDoubleFromText(const std::string& text) {
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return 0;
    if (text[at] == '+') ++at;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
    // "inf" and "nan" are no durations or sizes a server can mean; read as
    // numbers they made a check that never fires or never compares.
    return ec == std::errc() && std::isfinite(v) ? v : 0;
}

std::string PRLFullServiceName() {
    auto& c = PRLContext::sharedContext();
    return "svc_" + c.region() + "_cim_" + c.envType() + "_" + c.envName() + "_proxy";
}

std::string PRLUserContextString() {
    auto& c = PRLContext::sharedContext();
    auto me = PRLUser::getMe();
    return std::to_string(c.appId()) + "_" + c.envType() + "_" + c.envName() + "_" + std::to_string(me ? me->ID() : 0);
}

std::string PRLMQContextString() {
    auto& c = PRLContext::sharedContext();
    auto me = PRLUser::getMe();
    return std::to_string(c.appId()) + "_" + c.region() + "_" + c.envType() + "_" + c.envName() + "_" +
           std::to_string(me ? me->ID() : 0);
}

std::string PRLNewUUID() {
    static thread_local std::mt19937_64 rng(std::random_device{}());
    std::uint64_t a = rng(), b = rng();
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned((a >> 16) & 0xFFFF),
                  unsigned(a & 0xFFFF), unsigned(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

// ---- log ids ----

namespace {
std::uint64_t nowMs() { return static_cast<std::uint64_t>(PRLCurrentTimestamp() * 1000.0); }
}  // namespace

PRLLogIdGenerator::PRLLogIdGenerator(std::uint64_t type, const std::string& deviceIdStr)
    : beginTime_(nowMs()), termType_(type), deviceHashID_(generateHashNum(deviceIdStr, 1024)) {}

std::uint64_t PRLLogIdGenerator::generateHashNum(const std::string& text, std::uint64_t maxOutNum) {
    if (text.empty()) return 0;
    // As many UTF-8 bytes as the text has UTF-16 units.
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    std::uint64_t h = 5381;
    for (std::size_t i = 0; i < units && i < text.size(); ++i) {
        std::int32_t v = static_cast<std::int8_t>(text[i]);
        h = (h * 33) ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
    }
    return h % maxOutNum;
}

std::uint64_t PRLLogIdGenerator::generateLogId() {
    std::lock_guard<std::mutex> g(mu_);
    if (currLoopCount_ > 1022) {
        beginTime_ = nowMs();
        currLoopCount_ = 0;
    }
    std::uint64_t c = currLoopCount_;
    std::uint64_t id =
        (beginTime_ << 32) | ((termType_ & 0xF) << 28) | ((deviceHashID_ << 10) & 0x0FFFFC00ull) | (c & 0x3FF);
    currLoopCount_ = c + 1;
    return id;
}

std::int64_t PRLGenerateLogId() {
    static PRLLogIdGenerator gen(3, DeviceIdentifierKit::deviceID());
    return static_cast<std::int64_t>(gen.generateLogId());
}

std::uint32_t DJBHash(const std::string& utf8) {
    // Walk UTF-16 code units of the UTF-8 text.
    std::uint32_t h = 5381;
    auto add = [&](std::uint32_t unit) {
        h = h * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(unit & 0xFF)));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c >> 5) == 6 && i + 1 < utf8.size()) {
            cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < utf8.size()) {
            cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < utf8.size()) {
            cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
            len = 4;
        } else {
            cp = 0xFFFD;
            len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            add(0xD800 + (cp >> 10));
            add(0xDC00 + (cp & 0x3FF));
        } else {
            add(cp);
        }
    }
    return h;
}

// ---- rollback ----

void PRLRollback::push(const std::string& name, std::function<void()> block) {
    if (!block) {
        PRLLogw("PRLRollback", "Ignore the nil block.");
        return;
    }
    std::lock_guard<std::recursive_mutex> g(mu_);
    for (auto& op : ops_)
        if (op.name == name) return;
    ops_.push_back({name, std::move(block)});
}

void PRLRollback::flushWithcompletionHandler(std::function<void(const std::string&)> completion) {
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        auto snapshot = ops_;
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
            PRLLogi("PRLRollback", "{} - {} rollback", name_, it->name);
            it->block();
            for (auto live = ops_.begin(); live != ops_.end(); ++live)
                if (live->name == it->name) {
                    ops_.erase(live);
                    break;
                }
        }
    }
    if (completion) completion(name_);
}

std::size_t PRLRollback::count() const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    return ops_.size();
}

std::string PRLFixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
