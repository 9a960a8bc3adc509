#include "analytics/delivery/Transport.h"

#include <random>

#include "analytics/base/StatvoLocker.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"

namespace statvo {

namespace {
std::mutex& g_sharedMutex = *new std::mutex;

// The Host header names the server (also when a fallback address is used),
// with the port when the URL names one other than 80.
std::string hostHeader(const StatvoServerInfo& info) {
    auto hp = StatvoServerInfo::parseHostPort(info.serverUrl());
    if (!hp) return {};
    std::string host = hp->host.find(':') != std::string::npos ? "[" + hp->host + "]" : hp->host;
    return hp->port == 80 ? host : host + ":" + std::to_string(hp->port);
}

std::shared_ptr<Transport>& g_shared = *new std::shared_ptr<Transport>;
}  // namespace

std::shared_ptr<Transport> Transport::sharedObject() {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (!g_shared) g_shared = create(PersistencePipeHelper::share());
    return g_shared;
}

void Transport::resetSharedObject() {
    std::shared_ptr<Transport> old;
    {
        std::lock_guard<std::mutex> lock(g_sharedMutex);
        old.swap(g_shared);
    }
    if (old) old->flush(std::chrono::seconds(5));
    PersistencePipeHelper::resetShare();
}

std::shared_ptr<Transport> Transport::create(std::shared_ptr<PersistencePipeHelper> pipe) {
    auto t = std::shared_ptr<Transport>(new Transport(std::move(pipe)));
    t->init();
    return t;
}

Transport::Transport(std::shared_ptr<PersistencePipeHelper> pipe) : pipe_(std::move(pipe)) {
    TransportQueue = platform::DispatchQueue::createSerial("");
    random_ = [] {
        static std::mutex& mu = *new std::mutex;
        static std::mt19937 gen{std::random_device{}()};
        std::lock_guard<std::mutex> lock(mu);
        return static_cast<std::uint32_t>(gen());
    };
}

void Transport::init() {
    std::weak_ptr<Transport> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    reachabilityObserver_ = platform::ScopedObserver(
        center, center.addObserver(kStatvoNetworkStateNotification, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->handleReachabilityChangedNotification();
        }));
    manager_ = SessionManager::create();
    sendNextEvent();
    dispatch_available(false, false);
}

Transport::~Transport() { reachabilityObserver_.reset(); }

void Transport::setRandomSource(std::function<std::uint32_t()> source) {
    std::lock_guard<std::mutex> lock(QueueLock);
    random_ = std::move(source);
}

void Transport::setServerInfo(std::shared_ptr<StatvoServerInfo> info) {
    StatvoLocker locker(QueueLock);
    serverInfo_ = std::move(info);
}

void Transport::addEvent(StatvoBaseEvent& event, const StatvoAppInfo& appInfo, bool isFirst) {
    std::string text = event.getHttpRequest(appInfo);
    addOneString(text, isFirst);
    STATVO_LOG_INFO("Statvo Add To Queue %s", event.act.c_str());
}

void Transport::addOneString(const std::string& text, bool isFirst) {
    // The add goes to the transport queue and the start runs at once here on
    // the caller's thread, so the start may find the queue without the new
    // report; that report then waits for the next trigger (a delay only: it
    // is stored and goes out with a later start).
    auto pipe = pipe_;
    TransportQueue->async([pipe, text, isFirst] { pipe->addOneString(text, isFirst); });
    dispatch_available(true, false);
}

void Transport::dispatch_available(bool start, bool fresh) {
    if (start) manager_->sureStart(fresh, nullptr);
}

void Transport::setSendMode(bool usePost) { manager_->setSendMode(usePost); }

void Transport::sendNextEvent() { statrNetWork(); }

void Transport::statrNetWork() {
    std::weak_ptr<Transport> weak = weak_from_this();
    manager_->setBlockData(
        [weak](const SessionManager::Record& given, std::string& url, std::string& body, std::string& host,
               std::int64_t& retry) -> SessionManager::Record {
            auto self = weak.lock();
            if (!self) return nullptr;
            SessionManager::Record r = given ? given : self->pipe_->getOneObj();
            if (!r) return nullptr;
            std::shared_ptr<StatvoServerInfo> info;
            {
                StatvoLocker locker(self->QueueLock);
                info = self->serverInfo_;
            }
            url = self->getUrl(info, r->retry_count);
            body = r->persistenceString;
            host = info ? hostHeader(*info) : std::string();
            retry = r->retry_count;
            return r;
        },
        [weak](const SessionManager::Record& r) {
            if (auto self = weak.lock()) self->sendDataOK(r);
        },
        [weak](const SessionManager::Record& r) {
            if (auto self = weak.lock()) self->sendDatafinally(r);
        },
        [](const StatvoException& e) {
            STATVO_LOG_INFO("Statvo NSException:%s \r\n %s \r\n %s", e.name.c_str(), e.reason.c_str(),
                            e.userInfo.c_str());
        });
}

std::string Transport::getUrl(const std::shared_ptr<StatvoServerInfo>& info, std::int32_t retryCount) {
    if (!info) return {};
    std::string url = info->serverUrl();
    auto ips = info->fallbackIpArray();
    if (retryCount >= 3 && retryCount % 3 != 1 && !ips.empty()) {
        std::uint32_t r;
        {
            std::lock_guard<std::mutex> lock(QueueLock);
            r = random_();
        }
        const std::string& ip = ips[r % ips.size()];
        std::string host = info->getHost();
        if (!host.empty()) {
            size_t pos = 0;
            while ((pos = url.find(host, pos)) != std::string::npos) {
                url.replace(pos, host.size(), ip);
                pos += ip.size();
            }
        }
    }
    return url;
}

void Transport::onOutcome(const SessionManager::Record& record, std::function<void(Transport&)> step) {
    // Every outcome first frees the sender; without a record nothing else happens.
    std::weak_ptr<Transport> weak = weak_from_this();
    TransportQueue->async([weak, record, step = std::move(step)] {
        auto self = weak.lock();
        if (!self) return;
        self->manager_->unlockerTag();
        if (record) step(*self);
    });
}

void Transport::sendDataOK(const SessionManager::Record& record) {
    onOutcome(record, [record](Transport& self) {
        self.pipe_->removeOneObj(record, true);
        self.manager_->sureStart(false, nullptr);
    });
}

void Transport::sendDatafinally(const SessionManager::Record& record) {
    onOutcome(record, [record](Transport& self) {
        record->retry_count += 1;
        if (record->retry_count >= kMaxRetry) {
            STATVO_LOG_ERROR("ObjID:%f Too Many retry count:%d remove it!!!!!!!", record->persistenceObjId,
                             record->retry_count);
            self.pipe_->removeOneObj(record, false);
            return;
        }
        self.pipe_->updateOneObj(record);
        if (record->retry_count <= 3) self.manager_->sureStart(false, record);
        STATVO_LOG_INFO("ObjID:%f retry count:%d", record->persistenceObjId, record->retry_count);
    });
}

void Transport::handleReachabilityChangedNotification() {
    if (StatvoStaticInfos::currentNetworkType() != 0) {
        STATVO_LOG_INFO("Statvo Has  Network, try start send");
        dispatch_available(true, true);
    } else {
        STATVO_LOG_INFO("Statvo lost Network");
    }
}

bool Transport::flush(std::chrono::milliseconds bound) {
    auto sem = platform::DispatchSemaphore::create(0);
    TransportQueue->async([sem] { sem->signal(); });
    return sem->wait(bound);
}

StatvoUploaderInQueue::StatvoUploaderInQueue(std::shared_ptr<StatvoAppInfo> appInfo,
                                             std::shared_ptr<StatvoServerInfo> sevInfo)
    : AppInfo(std::move(appInfo)), SevInfo(std::move(sevInfo)), transport(Transport::sharedObject()) {
    transport->setServerInfo(SevInfo);
}

std::shared_ptr<StatvoUploaderInQueue> StatvoUploaderInQueue::initByappInfo(std::shared_ptr<StatvoAppInfo> appInfo,
                                                                            std::shared_ptr<StatvoServerInfo> sevInfo) {
    return std::make_shared<StatvoUploaderInQueue>(std::move(appInfo), std::move(sevInfo));
}

void StatvoUploaderInQueue::addEventIntoQueue(StatvoBaseEvent& event) { addEventIntoQueue(event, false); }

void StatvoUploaderInQueue::addEventIntoQueueAtFirstPosition(StatvoBaseEvent& event) { addEventIntoQueue(event, true); }

void StatvoUploaderInQueue::addEventIntoQueue(StatvoBaseEvent& event, bool isFirst) {
    transport->addEvent(event, *AppInfo, isFirst);
}

void StatvoUploaderInQueue::setSendMode(bool usePost) {
    transport->setSendMode(usePost);
    transport->setServerInfo(SevInfo);
}

}  // namespace statvo
