#include "analytics/delivery/SessionManager.h"

#include <cstdio>
#include <random>

#include "analytics/base/StatvoAppInfo.h"
#include "analytics/base/StatvoApplication.h"
#include "analytics/base/StatvoLocker.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "analytics/base/StatvoSettings.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"

namespace statvo {

namespace {

// What a start hands to the send step: the sender it is meant for, so that
// several senders in one process never take each other's posts.
struct SendDataObject {
    const SessionManager* sender;
    SessionManager::Record record;
};

double nowSeconds() { return static_cast<double>(platform::nowWallMs()) / 1000.0; }

std::uint32_t random32() {
    static std::mutex mu;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mu);
    return gen();
}

}  // namespace

std::shared_ptr<SessionManager> SessionManager::create() {
    auto m = std::shared_ptr<SessionManager>(new SessionManager());
    m->init();
    return m;
}

void SessionManager::init() {
    asyncSocket_ = StatvoAsyncSocket::create(weak_from_this(), platform::DispatchQueue::main());
    std::weak_ptr<SessionManager> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    observer_ = platform::ScopedObserver(center, center.addObserver(kSessionManagerSendDataNotification,
                                                                    [weak](const platform::Notification& n) {
                                                                        if (auto self = weak.lock()) self->sendData(n);
                                                                    }));
}

SessionManager::~SessionManager() {
    observer_.reset();
    if (asyncSocket_) asyncSocket_->disconnect();
}

void SessionManager::setBlockData(DataBlock data, RecordBlock success, RecordBlock fail, ExceptionBlock exception) {
    StatvoLocker locker(theLock_);
    Block_Data_ = std::move(data);
    Block_Succes_ = std::move(success);
    Block_Fail_ = std::move(fail);
    Block_Exception_ = std::move(exception);
}

void SessionManager::setSendMode(bool usePost) {
    StatvoLocker locker(theLock_);
    usePost_ = usePost;
}

void SessionManager::setTimeouts(Timeouts t) {
    StatvoLocker locker(theLock_);
    timeouts_ = t;
}

double SessionManager::intervalFailTime() const {
    StatvoLocker locker(theLock_);
    return intervalFailTime_;
}

std::int64_t SessionManager::failCount() const {
    StatvoLocker locker(theLock_);
    return iFailCount_;
}

bool SessionManager::comCheckByName(const std::string& name) {
    if (!StatvoApplication::isActive()) {
        STATVO_LOG_INFO("Exit %s, App in background", name.c_str());
        return false;
    }
    if (StatvoNetworkInfo::sharedObject()->networkState() == 0) {
        STATVO_LOG_INFO("Exit %s, Statvo No Network", name.c_str());
        return false;
    }
    return true;
}

void SessionManager::sureStart(bool fresh, const Record& record) {
    if (running_.load() || !comCheckByName("sureStart")) return;
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) return;
    bool idle = false;
    {
        StatvoLocker locker(theLock_);
        if (fresh) {
            intervalFailTime_ = 0;
            iFailCount_ = 0;
        } else if (intervalFailTime_ != 0) {
            if (intervalFailTime_ > nowSeconds() - lastFailTime_) {
                running_ = false;
                return;
            }
        }
        idle = !idtag_;
    }
    if (idle) {
        platform::Notification n;
        n.name = kSessionManagerSendDataNotification;
        n.object = SendDataObject{this, record};
        platform::NotificationCenter::defaultCenter().post(n);
    }
}

void SessionManager::unlockerTag() {
    StatvoLocker locker(theLock_);
    idtag_.reset();
    running_ = false;
}

void SessionManager::sendData(const platform::Notification& notification) {
    const auto* object = std::any_cast<SendDataObject>(&notification.object);
    if (!object || object->sender != this) return;
    {
        StatvoLocker locker(theLock_);
        if (idtag_) return;
        std::string url, body, host;
        std::int64_t retry = 0;
        Record r = Block_Data_ ? Block_Data_(object->record, url, body, host, retry) : nullptr;
        idtag_ = r;
        if (!r) {
            running_ = false;
            STATVO_LOG_INFO("发送完毕！");
            return;
        }
        strHost_ = host;
        strBody_ = body;
        strURL_ = url;
        curRetry_ = retry;
    }
    startSocket();
}

void SessionManager::startSocket() {
    std::string url;
    std::chrono::milliseconds connectTimeout;
    {
        StatvoLocker locker(theLock_);
        url = strURL_;
        connectTimeout = timeouts_.connect;
    }
    auto hp = StatvoServerInfo::parseHostPort(url);
    asyncSocket_->disconnect();
    std::string error;
    if (!hp || !asyncSocket_->connectToHost(hp->host, hp->port, connectTimeout, &error)) {
        sendBack(false, error);
    }
}

std::string SessionManager::subStringByKey(const std::string& key, const std::string& query) {
    std::string needle = key + "=";
    size_t at = query.find(needle);
    if (at == std::string::npos || at + needle.size() >= query.size()) return {};
    size_t start = at + needle.size();
    size_t amp = query.find('&', start);
    if (amp == start) return {};
    if (amp == std::string::npos) throw StatvoException{"NSRangeException", "no parameter after " + key, ""};
    return query.substr(start, amp - start);
}

bool SessionManager::isSuccessHead(const std::string& head) {
    // "HTTP/1.x 200 ..." on the first line; "200 OK" elsewhere in a head
    // (a reason phrase, a header) is no success.
    if (head.compare(0, 5, "HTTP/") != 0) return false;
    size_t sp = head.find(' ');
    size_t eol = head.find("\r\n");
    if (sp == std::string::npos || (eol != std::string::npos && sp > eol)) return false;
    return head.compare(sp + 1, 3, "200") == 0 && (head.size() == sp + 4 || head[sp + 4] == ' ' || head[sp + 4] == '\r');
}

bool SessionManager::checkSecKeyRef() {
    if (!SecKeyRef_) {
        std::string keyText = StatvoSettings::shared().rsaPublicKey;
        if (!keyText.empty()) SecKeyRef_ = EcryptHelper::addPublicKey("YcqeqiETJ", keyText);
        if (!SecKeyRef_) return false;
    }
    if (EcryptHelper::keyBlockSize(SecKeyRef_) == 0) SecKeyRef_.reset();
    return SecKeyRef_ != nullptr;
}

std::string SessionManager::buildRequest() {
    StatvoLocker locker(theLock_);
    auto hp = StatvoServerInfo::parseHostPort(strURL_);
    if (!hp) return {};
    // The path starts after the URL's host and port.
    size_t scheme = strURL_.find("://");
    size_t slash = strURL_.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::string path = slash == std::string::npos ? "/" : strURL_.substr(slash);
    size_t q = path.find('?');
    if (q != std::string::npos) path.resize(q);

    if (usePost_ && checkSecKeyRef()) {
        try {
            long length = static_cast<long>(strBody_.size());
            std::string appkey = subStringByKey("appkey", strBody_);
            std::uint32_t r = random32();
            char k[8];
            std::snprintf(k, sizeof k, "%02x%02x", r & 0xff, (r >> 8) & 0xff);
            auto z = EcryptHelper::RSAEncryptData(k, SecKeyRef_);
            char lenText[16];
            std::snprintf(lenText, sizeof lenText, "%08lu", static_cast<unsigned long>(std::strlen(k)));
            std::string s = std::string(lenText) + (z ? EcryptHelper::toHexString(*z) : std::string());
            auto e = EcryptHelper::AES128EncryptWithKey(k, Bytes(strBody_.begin(), strBody_.end()));
            std::string b = e ? EcryptHelper::base64EncodedStringFrom(*e) : std::string();
            std::string target = path + "?act=mbsdkdata&smkdata=" + s + "&EC=" + std::to_string(curRetry_) +
                                 "&appkey=" + appkey + "&enc=b64";
            char bodyLen[32];
            std::snprintf(bodyLen, sizeof bodyLen, "%08ld", length);
            return "POST " + target + " HTTP/1.1\r\nHost: " + strHost_ + " \r\nAccept: text/html\r\nContent-Length: " +
                   std::to_string(b.size() + 8) + "\r\n\r\n" + bodyLen + b;
        } catch (const StatvoException& ex) {
            auto block = Block_Exception_;
            theLock_.unlock();
            if (block) block(ex);
            theLock_.lock();
        }
    }
    return "GET " + path + "?" + strBody_ + " HTTP/1.1\r\nHost: " + strHost_ + " \r\nAccept: text/html\r\n\r\n";
}

void SessionManager::socketDidConnectToHost(const std::string&, unsigned) {
    std::string request = buildRequest();
    if (request.empty()) {
        sendBack(false, "no host in URL");
        return;
    }
    Timeouts t;
    {
        StatvoLocker locker(theLock_);
        t = timeouts_;
    }
    asyncSocket_->writeData(request, t.write, 0);
    asyncSocket_->readDataToData("\r\n\r\n", t.read, 0);
}

void SessionManager::socketDidReadData(const std::string& data, long) {
    httpResponse_ = data;
    sendBack(isSuccessHead(data), "");
}

void SessionManager::socketDidDisconnectWithError(int error) {
    std::string head = httpResponse_;
    httpResponse_.clear();
    if (error == StatvoAsyncSocket::kConnectTimeout || head.empty()) sendBack(false, "");
}

void SessionManager::sendBack(bool success, const std::string&) {
    RecordBlock block;
    Record record;
    {
        StatvoLocker locker(theLock_);
        record = idtag_;
        if (success) {
            iFailCount_ = 0;
            lastFailTime_ = 0;
            block = Block_Succes_;
        } else {
            if (iFailCount_++ >= 3) {
                lastFailTime_ = nowSeconds();
                if (intervalFailTime_ < 180) intervalFailTime_ = 10 + 2 * intervalFailTime_;
            }
            block = Block_Fail_;
        }
    }
    if (block) block(record);
}

}  // namespace statvo
