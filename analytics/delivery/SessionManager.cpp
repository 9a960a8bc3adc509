#include "analytics/delivery/SessionManager.h"

#include <cctype>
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
    static std::mutex& mu = *new std::mutex;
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
    asyncSocket = StatvoAsyncSocket::create(weak_from_this(), platform::DispatchQueue::main());
    std::weak_ptr<SessionManager> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    observer = platform::ScopedObserver(
        center, center.addObserver(kSessionManagerSendDataNotification, [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->sendData(n);
        }));
}

SessionManager::~SessionManager() {
    observer.reset();
    if (asyncSocket) asyncSocket->disconnect();
}

void SessionManager::setBlockData(DataBlock data, RecordBlock success, RecordBlock fail, ExceptionBlock exception) {
    StatvoLocker locker(theLock);
    Block_Data = std::move(data);
    Block_Succes = std::move(success);
    Block_Fail = std::move(fail);
    Block_Exception = std::move(exception);
}

void SessionManager::setSendMode(bool usePost) {
    StatvoLocker locker(theLock);
    this->usePost = usePost;
}

void SessionManager::setTimeouts(Timeouts t) {
    StatvoLocker locker(theLock);
    timeouts = t;
}

double SessionManager::backOffInterval() const {
    StatvoLocker locker(theLock);
    return intervalFailTime;
}

std::int64_t SessionManager::failCount() const {
    StatvoLocker locker(theLock);
    return iFailCount;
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
        StatvoLocker locker(theLock);
        if (fresh) {
            intervalFailTime = 0;
            iFailCount = 0;
        } else if (intervalFailTime != 0) {
            if (intervalFailTime > nowSeconds() - lastFailTime) {
                running_ = false;
                return;
            }
        }
        idle = !idtag;
    }
    if (idle) {
        platform::Notification n;
        n.name = kSessionManagerSendDataNotification;
        n.object = SendDataObject{this, record};
        platform::NotificationCenter::defaultCenter().post(n);
    }
}

void SessionManager::unlockerTag() {
    StatvoLocker locker(theLock);
    idtag.reset();
    running_ = false;
}

void SessionManager::sendData(const platform::Notification& notification) {
    // Our own starts name the sender they are meant for; a post from anyone
    // else carries the record to send or nothing (then the queue's head goes).
    Record given;
    if (const auto* own = std::any_cast<SendDataObject>(&notification.object)) {
        if (own->sender != this) return;
        given = own->record;
    } else if (const auto* record = std::any_cast<Record>(&notification.object)) {
        given = *record;
    }
    {
        StatvoLocker locker(theLock);
        if (idtag) return;
        std::string url, body, host;
        std::int64_t retry = 0;
        Record r = Block_Data ? Block_Data(given, url, body, host, retry) : nullptr;
        idtag = r;
        if (!r) {
            running_ = false;
            STATVO_LOG_INFO("发送完毕！");
            return;
        }
        strHost = host;
        strBody = body;
        strURL = url;
        curRetry = retry;
    }
    startSocket();
}

void SessionManager::startSocket() {
    std::string url;
    std::chrono::milliseconds connectTimeout;
    {
        StatvoLocker locker(theLock);
        url = strURL;
        connectTimeout = timeouts.connect;
    }
    auto hp = StatvoServerInfo::parseHostPort(url);
    asyncSocket->disconnect();
    std::string error;
    if (!hp || !asyncSocket->connectToHost(hp->host, hp->port, connectTimeout, &error)) {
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
    // The collector takes a report with "200 OK". It must stand as the status
    // line's code and reason: the same text in another status's reason or in
    // a header would pass a refused report off as taken, and the report would
    // be dropped from the queue.
    if (head.compare(0, 5, "HTTP/") != 0) return false;
    size_t sp = head.find(' ');
    size_t eol = head.find("\r\n");
    if (sp == std::string::npos || (eol != std::string::npos && sp > eol)) return false;
    return head.compare(sp + 1, 6, "200 OK") == 0;
}

bool SessionManager::checkSecKeyRef() {
    if (!SecKeyRef) {
        std::string keyText = StatvoSettings::shared().rsaPublicKey;
        if (!keyText.empty()) SecKeyRef = EcryptHelper::addPublicKey("YcqeqiETJ", keyText);
        if (!SecKeyRef) return false;
    }
    if (EcryptHelper::keyBlockSize(SecKeyRef) == 0) SecKeyRef.reset();
    return SecKeyRef != nullptr;
}

std::string SessionManager::buildRequest() {
    StatvoLocker locker(theLock);
    auto hp = StatvoServerInfo::parseHostPort(strURL);
    if (!hp) return {};
    // The path is the rest of the URL after its host, past the port when the
    // URL names one (the connect goes to that port).
    size_t at = strURL.find(hp->host);
    if (at == std::string::npos) return {};
    size_t from = at + hp->host.size();
    if (from < strURL.size() && strURL[from] == ']') ++from;
    if (from < strURL.size() && strURL[from] == ':') {
        ++from;
        while (from < strURL.size() && std::isdigit(static_cast<unsigned char>(strURL[from]))) ++from;
    }
    std::string path = strURL.substr(from);

    if (usePost && checkSecKeyRef()) {
        try {
            long length = static_cast<long>(strBody.size());
            std::string appkey = subStringByKey("appkey", strBody);
            std::uint32_t r = random32();
            char k[8];
            std::snprintf(k, sizeof k, "%02x%02x", r & 0xff, (r >> 8) & 0xff);
            auto z = EcryptHelper::RSAEncryptData(k, SecKeyRef);
            char lenText[16];
            std::snprintf(lenText, sizeof lenText, "%08lu", static_cast<unsigned long>(std::strlen(k)));
            std::string s = std::string(lenText) + (z ? EcryptHelper::toHexString(*z) : std::string());
            auto e = EcryptHelper::AES128EncryptWithKey(k, Bytes(strBody.begin(), strBody.end()));
            std::string b = e ? EcryptHelper::base64EncodedStringFrom(*e) : std::string();
            std::string target = path + "?act=mbsdkdata&smkdata=" + s + "&EC=" + std::to_string(curRetry) +
                                 "&appkey=" + appkey + "&enc=b64";
            char bodyLen[32];
            std::snprintf(bodyLen, sizeof bodyLen, "%08ld", length);
            return "POST " + target + " HTTP/1.1\r\nHost: " + strHost +
                   " \r\nAccept: text/html\r\nContent-Length: " + std::to_string(b.size() + 8) + "\r\n\r\n" + bodyLen +
                   b;
        } catch (const StatvoException& ex) {
            auto block = Block_Exception;
            theLock.unlock();
            if (block) block(ex);
            theLock.lock();
        }
    }
    return "GET " + path + "?" + strBody + " HTTP/1.1\r\nHost: " + strHost + " \r\nAccept: text/html\r\n\r\n";
}

void SessionManager::socketDidConnectToHost(const std::string&, unsigned) {
    std::string request = buildRequest();
    if (request.empty()) {
        sendBack(false, "no host in URL");
        return;
    }
    Timeouts t;
    {
        StatvoLocker locker(theLock);
        t = timeouts;
    }
    asyncSocket->writeData(request, t.write, 0);
    asyncSocket->readDataToData("\r\n\r\n", t.read, 0);
}

void SessionManager::socketDidReadData(const std::string& data, long) {
    httpResponse = data;
    sendBack(isSuccessHead(data), "");
}

void SessionManager::socketDidDisconnect(int error) {
    std::string head = httpResponse;
    httpResponse.clear();
    if (error == StatvoAsyncSocket::kConnectTimeout || head.empty()) sendBack(false, "");
}

void SessionManager::sendBack(bool success, const std::string&) {
    RecordBlock block;
    Record record;
    {
        StatvoLocker locker(theLock);
        record = idtag;
        if (success) {
            iFailCount = 0;
            lastFailTime = 0;
            block = Block_Succes;
        } else {
            if (iFailCount++ >= 3) {
                lastFailTime = nowSeconds();
                if (intervalFailTime < 180) intervalFailTime = 10 + 2 * intervalFailTime;
            }
            block = Block_Fail;
        }
    }
    if (block) block(record);
}

}  // namespace statvo
