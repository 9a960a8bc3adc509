#include "app/sharing/OVVoltaneCaptureManager.h"

#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <thread>
#include <utility>

#include "shared/OVLoggerSetup.h"
#include "platform/xpc/OVCaptureHelperLauncher.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

namespace {

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

#define LOG(text) OVLogInfo(OVVoltaneCaptureManager::kLogTag, text)

std::string call(const std::function<std::string()>& f) { return f ? f() : std::string(); }

}  // namespace

namespace {
std::mutex sharedLock;
std::shared_ptr<OVVoltaneCaptureManager>& sharedSlot() {
    static std::shared_ptr<OVVoltaneCaptureManager> shared;
    return shared;
}
}  // namespace

std::shared_ptr<OVVoltaneCaptureManager> OVVoltaneCaptureManager::sharedManager() {
    std::lock_guard<std::mutex> g(sharedLock);
    auto& shared = sharedSlot();
    if (!shared) shared = create();
    return shared;
}

void OVVoltaneCaptureManager::resetSharedManager() {
    std::shared_ptr<OVVoltaneCaptureManager> old;
    {
        std::lock_guard<std::mutex> g(sharedLock);
        old = std::exchange(sharedSlot(), create());
    }
}

std::shared_ptr<OVVoltaneCaptureManager> OVVoltaneCaptureManager::create() {
    return std::shared_ptr<OVVoltaneCaptureManager>(new OVVoltaneCaptureManager());
}

OVVoltaneCaptureManager::OVVoltaneCaptureManager()
    : queue_(platform::DispatchQueue::createSerial(std::string(kServiceName) + ".connection")),
      helperPath_(OVCaptureHelperLauncher::defaultHelperPath()) {}

OVVoltaneCaptureManager::~OVVoltaneCaptureManager() {
    std::shared_ptr<OVXPCConnection> connection;
    {
        std::lock_guard<std::mutex> g(lock_);
        connection = std::move(connection_);
    }
    if (connection) connection->invalidate();
}

void OVVoltaneCaptureManager::setSources(Sources sources) {
    std::lock_guard<std::mutex> g(lock_);
    sources_ = std::move(sources);
}

void OVVoltaneCaptureManager::setHelperProgram(std::string path, std::vector<std::string> environment) {
    std::lock_guard<std::mutex> g(lock_);
    helperPath_ = std::move(path);
    helperEnvironment_ = std::move(environment);
}

int OVVoltaneCaptureManager::helperProcessId() const {
    std::lock_guard<std::mutex> g(lock_);
    return connection_ ? helperPid_ : -1;
}

// ---- connection ----

std::shared_ptr<OVXPCConnection> OVVoltaneCaptureManager::connectionToService() {
    std::unique_lock<std::mutex> g(lock_);
    if (connection_) return connection_;
    auto process = OVCaptureHelperLauncher::launch(helperPath_, helperEnvironment_);
    if (!process) {
        g.unlock();
        LOG("cannot start " + helperPath_);
        return nullptr;
    }
    connection_ = OVXPCConnection::create(process->fd, queue_);
    helperPid_ = process->pid;
    // The helper ends with its connection; its exit status is collected
    // whenever that happens.
    std::thread([pid = process->pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    std::weak_ptr<OVXPCConnection> weakConnection = connection_;
    const OVXPCConnection* raw = connection_.get();
    std::weak_ptr<OVVoltaneCaptureManager> weak = weak_from_this();
    connection_->setRequestHandler([weak](const OVXPCMessage& request, OVXPCConnection::Answer answer) {
        auto self = weak.lock();
        if (!self || request.method != OVXPCMethod::GetToken) {
            answer({});
            return;
        }
        self->getTokenWithReply([answer](std::string token) { answer({{"token", std::move(token)}}); });
    });
    connection_->setEndHandler([weak, weakConnection, raw](bool byPeer) {
        auto self = weak.lock();
        if (!self) return;
        LOG(byPeer ? "remote XPC Service interrupt" : "remote XPC Service invalidate");
        self->logOutstanding(raw, byPeer ? "the connection to the capture helper was interrupted"
                                         : "the connection to the capture helper was invalidated");
        // Only the connection in use takes the state with it.
        {
            std::lock_guard<std::mutex> g(self->lock_);
            if (self->connection_ != weakConnection.lock()) return;
        }
        self->disableXPCService();
    });
    connection_->resume();
    auto connection = connection_;
    g.unlock();
    LOG("NSXPCConnection setup");
    return connection;
}

std::shared_ptr<OVXPCConnection> OVVoltaneCaptureManager::remoteObject() {
    if (!enabled_) return nullptr;
    return connectionToService();
}

void OVVoltaneCaptureManager::p_enableXPCService() { enabled_ = true; }

void OVVoltaneCaptureManager::p_invalidateXPCService() {
    std::shared_ptr<OVXPCConnection> connection;
    {
        std::lock_guard<std::mutex> g(lock_);
        connection = std::move(connection_);
        connection_ = nullptr;
        helperPid_ = -1;
    }
    // Said here: the connection goes with this call, and its end handler
    // may then never run.
    if (connection) logOutstanding(connection.get(), "the connection to the capture helper was invalidated");
    if (connection) connection->invalidate();
    enabled_ = false;
}

bool OVVoltaneCaptureManager::sendToHelper(const std::shared_ptr<OVXPCConnection>& connection, OVXPCMethod method,
                                           OVXPCConnection::Fields fields, OVXPCConnection::ReplyHandler reply) {
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        id = ++nextRequest_;
        outstanding_[id] = {connection.get(), method};
    }
    std::weak_ptr<OVVoltaneCaptureManager> weak = weak_from_this();
    const bool sent = connection->send(method, std::move(fields), [weak, id, reply](const OVXPCMessage& answer) {
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> g(self->lock_);
            self->outstanding_.erase(id);
        }
        if (reply) reply(answer);
    });
    if (!sent) {
        {
            std::lock_guard<std::mutex> g(lock_);
            outstanding_.erase(id);
        }
        LOG(std::string("error localizedDescription: the capture helper cannot be reached, error: ") +
            OVXPCMethodName(method));
    }
    return sent;
}

void OVVoltaneCaptureManager::logOutstanding(const OVXPCConnection* connection, const std::string& why) {
    std::vector<OVXPCMethod> dropped;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = outstanding_.begin(); it != outstanding_.end();) {
            if (it->second.first != connection) {
                ++it;
                continue;
            }
            dropped.push_back(it->second.second);
            it = outstanding_.erase(it);
        }
    }
    for (OVXPCMethod method : dropped)
        LOG("error localizedDescription: " + why + ", error: " + OVXPCMethodName(method));
}

void OVVoltaneCaptureManager::disableXPCService() {
    LOG("disableXPCService");
    recordStatus_ = 0;
    p_invalidateXPCService();
}

// ---- requests ----

OVXPCVoltaneRequiredInfo OVVoltaneCaptureManager::xpcVoltaneRequiredInfo() {
    Sources sources;
    {
        std::lock_guard<std::mutex> g(lock_);
        sources = sources_;
    }
    OVXPCVoltaneRequiredInfo info{call(sources.token), call(sources.subUid), call(sources.roomId)};
    {
        std::lock_guard<std::mutex> g(lock_);
        requiredInfo_ = info;
    }
    LOG("xpcVoltaneRequiredInfo: " + info.description());
    return info;
}

void OVVoltaneCaptureManager::startScreenRecordWithRegion(const OVXPCRect& region, BoolReply reply) {
    LOG("region: " + region.description());
    unsigned idle = 0;
    if (!recordStatus_.compare_exchange_strong(idle, 1)) {
        LOG(format("current recordStatus is %u, can't Record", idle));
        if (reply) reply(false);
        return;
    }
    p_enableXPCService();
    OVXPCMessage start;
    start.setInfo(xpcVoltaneRequiredInfo());
    start.fields["region"] = region;
    auto connection = remoteObject();
    std::weak_ptr<OVVoltaneCaptureManager> weak = weak_from_this();
    const bool sent =
        connection &&
        sendToHelper(connection, OVXPCMethod::StartScreenRecord, start.fields,
                     [weak, reply](const OVXPCMessage& answer) {
                         const bool ok = answer.boolField("result").value_or(false);
                         LOG(format("startScreenRecordWithRequiredInfo on reply, result: %d", ok ? 1 : 0));
                         if (auto self = weak.lock()) {
                             unsigned starting = 1;
                             self->recordStatus_.compare_exchange_strong(starting, ok ? 2 : 0);
                         }
                         if (reply) reply(ok);
                     });
    if (!sent) {
        // No helper to ask: as if its connection had failed at once.
        if (!connection)
            LOG(std::string("error localizedDescription: the capture helper cannot be reached, error: ") +
                OVXPCMethodName(OVXPCMethod::StartScreenRecord));
        disableXPCService();
        if (reply) reply(false);
        return;
    }
    p_setCaptureHelperLogDirectory();
}

void OVVoltaneCaptureManager::closeScreenRecord() {
    const unsigned status = recordStatus_.load();
    if (status == 0) {
        LOG(format("current recordStatus is %u, can't close Record", status));
        return;
    }
    if (auto connection = remoteObject())
        sendToHelper(connection, OVXPCMethod::CloseScreenRecord, {},
                     [](const OVXPCMessage&) { LOG("closeScreenRecordWithReply on reply"); });
    recordStatus_ = 0;
}

void OVVoltaneCaptureManager::sendBoolRequest(OVXPCMethod method, OVXPCConnection::Fields fields, const char* logFormat,
                                              BoolReply reply) {
    auto connection = recordStatus_.load() == 2 ? remoteObject() : nullptr;
    if (!connection) {
        if (reply) reply(false);
        return;
    }
    const std::string line = logFormat;
    // One that cannot be sent (the connection has just ended) is, like one
    // the connection ends under, never answered: the end handler returns the
    // state to idle.
    sendToHelper(connection, method, std::move(fields), [line, reply](const OVXPCMessage& answer) {
        const bool ok = answer.boolField("result").value_or(false);
        LOG(format(line.c_str(), ok ? 1 : 0));
        if (reply) reply(ok);
    });
}

void OVVoltaneCaptureManager::stopScreenRecordWithReply(BoolReply reply) {
    sendBoolRequest(OVXPCMethod::StopScreenRecord, {}, "stopScreenRecordWithReply on reply, result: %d",
                    std::move(reply));
}

void OVVoltaneCaptureManager::pauseScreenRecordWithReply(BoolReply reply) {
    sendBoolRequest(OVXPCMethod::PauseScreenRecord, {}, "pauseScreenRecordWithReply on reply, result: %d",
                    std::move(reply));
}

void OVVoltaneCaptureManager::resumeScreenRecordWithReply(BoolReply reply) {
    sendBoolRequest(OVXPCMethod::ResumeScreenRecord, {}, "resumeScreenRecordWithReply on reply, result: %d",
                    std::move(reply));
}

void OVVoltaneCaptureManager::updateScreenRecordRegion(const OVXPCRect& region, BoolReply reply) {
    LOG("region: " + region.description());
    sendBoolRequest(OVXPCMethod::UpdateScreenRecordRegion, {{"region", region}},
                    "updateScreenRecordRegion on reply, result: %d", std::move(reply));
}

void OVVoltaneCaptureManager::getTokenWithReply(std::function<void(std::string)> reply) {
    LOG("the capture helper asks for the media token");
    if (!reply) return;
    Sources sources;
    {
        std::lock_guard<std::mutex> g(lock_);
        sources = sources_;
    }
    reply(call(sources.token));
}

// ---- log directory ----

std::string OVVoltaneCaptureManager::logDirectoryDefaultsKey() {
    return "kOVUserDefaultsKeyCaptureHelperLogDirectory_" + platform::Bundle::shortVersion();
}

void OVVoltaneCaptureManager::p_setCaptureHelperLogDirectory() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (askedLogDirectory_) return;
        askedLogDirectory_ = true;
    }
    auto connection = remoteObject();
    if (!connection) return;
    std::weak_ptr<OVVoltaneCaptureManager> weak = weak_from_this();
    sendToHelper(connection, OVXPCMethod::GetLogDirectory, {}, [weak](const OVXPCMessage& answer) {
        auto self = weak.lock();
        auto dir = answer.stringField("directory");
        if (self && dir && !dir->empty()) self->setCaptureHelperLogDirectory(*dir);
    });
}

void OVVoltaneCaptureManager::setCaptureHelperLogDirectory(std::string path) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!logDirectory_.empty()) return;
        logDirectory_ = path;
    }
    LOG("setCaptureHelperLogDirectory: " + path);
    auto defaults = platform::UserDefaults::standardUserDefaults();
    defaults->setString(path, logDirectoryDefaultsKey());
    defaults->synchronize();
}

std::string OVVoltaneCaptureManager::captureHelperLogDirectory() const {
    std::lock_guard<std::mutex> g(lock_);
    if (logDirectory_.empty()) {
        logDirectory_ =
            platform::UserDefaults::standardUserDefaults()->stringForKey(logDirectoryDefaultsKey()).value_or("");
        LOG("read captureHelperLogDirectory from NSUserDefaults, captureHelperLogDirectory: " + logDirectory_);
    }
    return logDirectory_;
}

// ---- windows ----

std::vector<OVVoltaneActiveWindowInfo> OVVoltaneCaptureManager::activeWindows() {
    return activeWindowsForFullScreen(false);
}

std::vector<OVVoltaneActiveWindowInfo> OVVoltaneCaptureManager::fullScreenWindows() {
    return activeWindowsForFullScreen(true);
}

std::vector<OVVoltaneActiveWindowInfo> OVVoltaneCaptureManager::activeWindowsForFullScreen(bool fullScreen) {
    std::function<nlohmann::json()> source;
    {
        std::lock_guard<std::mutex> g(lock_);
        source = sources_.windows;
    }
    // The list is the media bridge's (the engine's screen source); before
    // it is set there is none.
    const nlohmann::json list = source ? source() : nlohmann::json::array();
    std::vector<OVVoltaneActiveWindowInfo> out;
    std::string text;
    if (list.is_array()) {
        for (const auto& record : list) {
            auto info = OVVoltaneActiveWindowInfo::fromDictionary(record);
            if (fullScreen && !info.isFullScreen()) continue;
            text += (text.empty() ? "" : ", ") + info.description();
            out.push_back(std::move(info));
        }
    }
    LOG(format("activeWindowsForFullScreen: %d, windows: ", fullScreen ? 1 : 0) + "(" + text + ")");
    return out;
}

void OVVoltaneCaptureManager::upperCaseString(std::function<void(std::string)> done) {
    auto connection = remoteObject();
    if (!connection) {
        if (done) done({});
        return;
    }
    sendToHelper(connection, OVXPCMethod::UpperCaseString, {{"text", std::string("hello")}},
                 [done](const OVXPCMessage& answer) {
                     const std::string text = answer.stringField("text").value_or("");
                     std::printf("Result string was: %s\n", text.c_str());
                     if (done) done(text);
                 });
}
