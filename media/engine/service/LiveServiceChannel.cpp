#include "media/engine/service/LiveServiceChannel.h"

#include <atomic>
#include <chrono>

#include "media/engine/base/LiveEngineData.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/service/ILiveServiceChannelSink.h"
#include "signalling/service/core/ZQServiceCore.h"

namespace {
constexpr const char* kTag = "service";
constexpr const char* kEngineName = "LiveEngine";
constexpr const char* kSvcLogServer = "svcLog";
}  // namespace

LiveServiceChannel* LiveServiceChannel::m_instance = nullptr;
MediaMutex LiveServiceChannel::m_lock;

void LiveServiceChannel::create() {
    if (!m_instance) m_instance = new LiveServiceChannel;
}

LiveServiceChannel* LiveServiceChannel::instance() { return m_instance; }

void LiveServiceChannel::destory() {
    LiveServiceChannel* channel = m_instance;
    m_instance = nullptr;
    delete channel;
}

LiveServiceChannel::LiveServiceChannel() {
    m_thread = std::thread([this] { deliveryLoop(); });
}

LiveServiceChannel::~LiveServiceChannel() {
    stopServiceChannel();
    {
        std::lock_guard<std::mutex> g(m_queueMu);
        m_exit = true;
    }
    m_queueCv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

uint32_t LiveServiceChannel::hashString(const std::string& text) {
    uint32_t hash = 0xF1E2D3C4u;
    for (char c : text) hash = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) + hash * 2u;
    return hash;
}

Service::BroadcastGroup LiveServiceChannel::channelGroup(uint32_t appId, const std::string& channelId) {
    return Service::BroadcastGroup(kGroupType, hashString(std::to_string(appId) + "-" + channelId));
}

int LiveServiceChannel::mapLinkStatus(int channelStatus) {
    switch (channelStatus) {
        case Service::ST_CONNECTED:
        case Service::ST_BOUND:
            return 1;
        case Service::ST_CONNECT_TIMEOUT:
        case Service::ST_DISCONNECTED:
        case Service::ST_CLOSED:
            return 2;
        default:
            return 0;
    }
}

void LiveServiceChannel::setSink(ILiveServiceChannelSink* sink) {
    std::lock_guard<std::mutex> g(m_deliverMu);
    m_sink = sink;
    m_msgHandler.setSink(sink);
}

// ---- start and stop ----

namespace {
std::atomic<bool> g_enabled{true};
}  // namespace

void LiveServiceChannel::setEnabledForTesting(bool enabled) { g_enabled = enabled; }

void LiveServiceChannel::startServiceChannel(uint32_t appId) {
    if (!g_enabled) return;
    std::lock_guard<std::mutex> g(m_channelMu);
    if (m_pChannel) return;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startServiceChannel, appid %u", appId);
    Service::setUseTrans(false);
    const std::string name = kEngineName;
    const std::string version = LiveEngineData::instance()->getAppVer();
    m_pChannel =
        Service::initSDK(Service::CString(name), Service::CString(version), this, appId, Service::CString(), this);
    if (!m_pChannel) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "startServiceChannel, no service channel for appid %u", appId);
        return;
    }
    m_pChannel->RegistBroadcastListener(true, this);
    // The core may already be running for another kit of the process, its
    // link long up: ask it to tell its current status again, or the engine
    // would not learn it until the next change.
    if (auto* impl = dynamic_cast<Service::ChannelImpl*>(m_pChannel)) impl->NotifyStatus();
}

void LiveServiceChannel::stopServiceChannel() {
    {
        std::lock_guard<std::mutex> g(m_channelMu);
        if (!m_pChannel) return;
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopServiceChannel");
        m_pChannel->RegistBroadcastListener(false, this);
        m_pChannel = nullptr;
        Service::deInitSDK();
    }
    {
        MutexStackLock lock(m_lock);
        m_groups.clear();
    }
    // What the closed channel left queued is not delivered.
    std::lock_guard<std::mutex> g(m_queueMu);
    m_delivered += m_queue.size();
    m_queue.clear();
    m_queueCv.notify_all();
}

bool LiveServiceChannel::isStarted() {
    std::lock_guard<std::mutex> g(m_channelMu);
    return m_pChannel != nullptr;
}

// ---- subscriptions ----

void LiveServiceChannel::subscribeBroadcast(const std::string& channelId, const std::string& uid) {
    std::lock_guard<std::mutex> g(m_channelMu);
    if (!m_pChannel) return;
    const Service::BroadcastGroup group = channelGroup(LiveEngineData::instance()->getAppid(), channelId);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "subscribeBroadcast, channelid %s, uid %s, hash %u", channelId.c_str(),
            uid.c_str(), static_cast<uint32_t>(group.groupId));
    std::vector<Service::BroadcastGroup> all;
    {
        MutexStackLock lock(m_lock);
        if (!m_groups.insert(group).second) return;
        all.assign(m_groups.begin(), m_groups.end());
    }
    // Every subscription names every group the engine is in.
    sendScribe(true, std::move(all));
    sendSvcLogRpc();
}

void LiveServiceChannel::unSubscribeBroadcast(const std::string& channelId) {
    std::lock_guard<std::mutex> g(m_channelMu);
    if (!m_pChannel) return;
    const Service::BroadcastGroup group = channelGroup(LiveEngineData::instance()->getAppid(), channelId);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "unSubscribeBroadcast, channelid %s, hash %u", channelId.c_str(),
            static_cast<uint32_t>(group.groupId));
    {
        MutexStackLock lock(m_lock);
        if (m_groups.erase(group) == 0) return;
    }
    sendScribe(false, {group});
    sendSvcLogRpc();
}

void LiveServiceChannel::unSubscribeAllBroadcast() {
    std::lock_guard<std::mutex> g(m_channelMu);
    if (!m_pChannel) return;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "unSubscribeAllBroadcast");
    std::vector<Service::BroadcastGroup> all;
    {
        MutexStackLock lock(m_lock);
        all.assign(m_groups.begin(), m_groups.end());
        m_groups.clear();
    }
    if (!all.empty()) sendScribe(false, std::move(all));
}

std::set<Service::BroadcastGroup> LiveServiceChannel::subscribedGroups() {
    MutexStackLock lock(m_lock);
    return m_groups;
}

// Called with m_channelMu held and the channel open.
void LiveServiceChannel::sendScribe(bool subscribe, std::vector<Service::BroadcastGroup> groups) {
    Service::ScribeRequest req;
    req.subscribe = subscribe;
    req.groups = groups.data();
    req.groupsCount = static_cast<int>(groups.size());
    m_pChannel->ScribeBroadcast(req, this);
}

// Tells the service log which user this engine is; the answer is not used.
void LiveServiceChannel::sendSvcLogRpc() {
    const std::string server = kSvcLogServer;
    const std::string uid = LiveEngineData::instance()->getUid();
    Service::RPCRequestParam req;
    req.serverName = Service::CString(server);
    req.functionName = Service::CString(uid);
    m_pChannel->RpcCall(req, this);
}

// ---- the library's callbacks ----

void LiveServiceChannel::OnLog(const char* line) {
    if (!line || !*line) return;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "ServiceLog: %s", line);
}

int LiveServiceChannel::OnStatus(int status) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "OnStatus, %d", status);
    const int linkStatus = mapLinkStatus(status);
    post([this, linkStatus] {
        if (m_sink) m_sink->onServiceLinkStatus(linkStatus);
    });
    return 0;
}

void LiveServiceChannel::OnSyncServiceTime(uint64_t /*serverTime*/) {}

void LiveServiceChannel::OnSuccess(const Service::ScribeRequest& req, uint32_t /*reqId*/,
                                   const Service::ScribeResponse& res) {
    for (int i = 0; req.groups && i < req.groupsCount; ++i) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag,
                "SubOrUnSub BroadcastGroup success: opttype:%hhu, groupId:%lu groupType:%lu, resp %u",
                static_cast<unsigned char>(req.subscribe), static_cast<unsigned long>(req.groups[i].groupId),
                static_cast<unsigned long>(req.groups[i].groupType), static_cast<uint32_t>(res.resCode));
    }
}

void LiveServiceChannel::OnFail(const Service::ScribeRequest& req, uint32_t /*reqId*/, int code,
                                Service::CString desc) {
    const std::string text = desc.str();
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "SubOrUnSub BroadcastGroup fail, opttype %hhu, srvResCode:%d, err %s",
            static_cast<unsigned char>(req.subscribe), code, text.c_str());
}

void LiveServiceChannel::OnRequestSuccess(const Service::RPCRequestParam&, Service::CString,
                                          const Service::RPCResponseParam&) {}

void LiveServiceChannel::OnRequestFail(const Service::RPCRequestParam&, Service::CString, int, Service::CString) {}

void LiveServiceChannel::OnBroadcast(const Service::BroadcastMsg& msg) {
    bool subscribed;
    {
        MutexStackLock lock(m_lock);
        subscribed = m_groups.count(Service::BroadcastGroup(msg.group.groupType, msg.group.groupId)) != 0;
    }
    // The serial text of a broadcast is its trace id.
    if (!subscribed || msg.traceId.str().empty()) return;
    std::string data = msg.data.str();
    post([this, data = std::move(data)] { m_msgHandler.onResolveServiceMsg(data); });
}

// ---- delivery ----

void LiveServiceChannel::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> g(m_queueMu);
        if (m_exit) return;
        m_queue.push_back(std::move(work));
        ++m_posted;
    }
    m_queueCv.notify_all();
}

void LiveServiceChannel::deliveryLoop() {
    std::unique_lock<std::mutex> g(m_queueMu);
    for (;;) {
        m_queueCv.wait(g, [this] { return m_exit || !m_queue.empty(); });
        if (m_queue.empty()) return;  // exit with nothing left
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        g.unlock();
        {
            std::lock_guard<std::mutex> d(m_deliverMu);
            work();
        }
        g.lock();
        ++m_delivered;
        m_queueCv.notify_all();
    }
}

bool LiveServiceChannel::waitDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(m_queueMu);
    const uint64_t target = m_posted;
    return m_queueCv.wait_for(g, timeout, [&] { return m_delivered >= target; });
}
