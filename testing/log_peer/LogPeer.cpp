#include "testing/log_peer/LogPeer.h"

#include "testing/signalling_peer/ServicePeer.h"

namespace orvane::testing {

std::string LogPeer::payload(const nlohmann::json& object, bool pretty) {
    const std::string text = object.dump(pretty ? 2 : -1);
    std::string out;
    out.push_back(static_cast<char>(text.size() & 0xFF));
    out.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
    return out + text;
}

std::optional<nlohmann::json> LogPeer::parse(const std::string& p) {
    if (p.size() <= 2) return std::nullopt;
    const std::size_t declared = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
    if (declared != p.size() - 2) return std::nullopt;  // the peer is strict about the length
    auto j = nlohmann::json::parse(p.begin() + 2, p.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

void LogPeer::install(ServicePeer& peer) {
    peer.setRpcHandler(kService, "PullNotifyResponse", [this](const RpcCall& c) {
        std::lock_guard<std::mutex> l(mu_);
        acks_.push_back(parse(c.requestData).value_or(nlohmann::json()));
        RpcAnswer a;
        a.data = payload({{"code", 0}, {"msg", "succ"}});
        return a;
    });
    for (const char* fn : {"PullResult", "ManuallyUploadResult"}) {
        peer.setRpcHandler(kService, fn, [this, fn](const RpcCall& c) {
            std::lock_guard<std::mutex> l(mu_);
            results_.push_back({fn, parse(c.requestData).value_or(nlohmann::json())});
            RpcAnswer a;
            a.data = payload({{"code", 0}, {"msg", "succ"}});
            return a;
        });
    }
    peer.setRpcHandler(kService, "GetOssToken", [this](const RpcCall&) {
        std::lock_guard<std::mutex> l(mu_);
        ++tokenRequests_;
        TokenAnswer t;
        if (!script_.empty()) {
            t = script_.front();
            script_.pop_front();
        }
        RpcAnswer a;
        a.answer = t.answer;
        a.resCode = t.resCode;
        a.data = t.rawBody ? *t.rawBody : payload(t.record.value_or(credentials_));
        return a;
    });
}

void LogPeer::setCredentials(nlohmann::json record) {
    std::lock_guard<std::mutex> l(mu_);
    credentials_ = std::move(record);
}

void LogPeer::scriptToken(TokenAnswer answer) {
    std::lock_guard<std::mutex> l(mu_);
    script_.push_back(std::move(answer));
}

std::size_t LogPeer::pushPullNotify(ServicePeer& peer, std::uint64_t uid, std::uint64_t taskId) {
    return pushRaw(peer, uid, kService, "PullNotify", payload({{"taskId", taskId}}));
}

std::size_t LogPeer::pushRaw(ServicePeer& peer, std::uint64_t uid, const std::string& service,
                             const std::string& function, const std::string& body) {
    PushFields f;
    f.serverName = service;
    f.functionName = function;
    f.protoType = "";
    f.data = body;
    return peer.unicast(uid, f);
}

std::vector<nlohmann::json> LogPeer::acks() const {
    std::lock_guard<std::mutex> l(mu_);
    return acks_;
}

std::vector<LogPeer::Report> LogPeer::results() const {
    std::lock_guard<std::mutex> l(mu_);
    return results_;
}

std::size_t LogPeer::tokenRequests() const {
    std::lock_guard<std::mutex> l(mu_);
    return tokenRequests_;
}

}  // namespace orvane::testing
