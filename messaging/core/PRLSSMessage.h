#pragma once
// A short application-defined signal message (between two users, or to a
// channel) and how it is to be sent.

#include <map>
#include <memory>
#include <string>

#include "messaging/core/PRLChannel.h"
#include "messaging/proto/PRLPB.h"
#include <optional>

class PRLSSMessage {
public:
    PRLSSMessage(std::string type, PRLBytes data) : type_(std::move(type)), data_(std::move(data)) {}
    static std::shared_ptr<PRLSSMessage> messageWithType(std::string type, PRLBytes data) {
        return std::make_shared<PRLSSMessage>(std::move(type), std::move(data));
    }
    const std::string& type() const { return type_; }
    const PRLBytes& data() const { return data_; }
    // Seconds since 1970 when the server accepted it; 0 before.
    double serverAcceptedTs() const { return serverAcceptedTs_; }
    void setServerAcceptedTs(double t) { serverAcceptedTs_ = t; }
    const std::map<std::string, std::string>& appExtras() const { return appExtras_; }
    void setAppExtras(std::map<std::string, std::string> e) { appExtras_ = std::move(e); }
    // Sizes only: the payload may be private.
    std::string description() const {
        return "SSMessage{type: '" + type_ + "', data: " + std::to_string(data_.size()) + " bytes}";
    }

private:
    std::string type_;
    PRLBytes data_;
    double serverAcceptedTs_ = 0;
    std::map<std::string, std::string> appExtras_;
};
using PRLSSMessagePtr = std::shared_ptr<PRLSSMessage>;

// Unreliable unless set otherwise.
struct PRLSSSendingOptions {
    bool unreliable = true;
};

// A received signal body: the message (accepted at the given time) and the
// sender's id; none when the body does not decode.
inline std::optional<std::pair<PRLSSMessagePtr, std::uint64_t>> PRLSSMessageFromSignal(const std::string& body,
                                                                                       double seconds) {
    PRLPBSignalMessage m;
    if (!m.ParseFromString(body)) return std::nullopt;
    auto message = PRLSSMessage::messageWithType(m.type(), PRLBytes(m.content().begin(), m.content().end()));
    message->setServerAcceptedTs(seconds);
    message->setAppExtras(std::map<std::string, std::string>(m.extensions().begin(), m.extensions().end()));
    return std::make_pair(message, std::uint64_t(m.from_uid()));
}
