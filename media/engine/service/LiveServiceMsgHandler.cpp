#include "media/engine/service/LiveServiceMsgHandler.h"

#include "media/engine/base/PlatLog.h"
#include "media/engine/service/ILiveServiceChannelSink.h"
#include "media/engine/service/LiveServiceMsgs.h"
#include "media/transport/common/protocol/Request.h"

namespace {
constexpr const char* kTag = "service";
}

LiveServiceMsgHandler::LiveServiceMsgHandler() {
    m_handlers[PS3ChannelPushMsg::uri] = &LiveServiceMsgHandler::onPS3ChannelPushMsg;
    m_handlers[PRTMPStreamNotify2Service::uri] = &LiveServiceMsgHandler::onPRTMPStreamNotify2Service;
}

LiveServiceMsgHandler::~LiveServiceMsgHandler() = default;

bool LiveServiceMsgHandler::onResolveServiceMsg(const std::string& data) {
    mediaCore::Request request(data.data(), static_cast<uint32_t>(data.size()));
    request.head();
    if (request.up().hasError()) return false;
    const auto it = m_handlers.find(request.getUri());
    if (it == m_handlers.end()) return false;
    // The body is what the header's length leaves after the normal header.
    // A length that does not cover the header or runs past the received
    // bytes marks a broken push: it is dropped rather than cut or over-read.
    const uint32_t length = request.getLength();
    if (length < mediaCore::kMediaHeaderSize || length > data.size()) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "service msg uri %u dropped: length %u, received %zu", request.getUri(),
                length, data.size());
        return false;
    }
    mediaSox::Unpack body(data.data() + mediaCore::kMediaHeaderSize, length - mediaCore::kMediaHeaderSize);
    (this->*(it->second))(body);
    return true;
}

void LiveServiceMsgHandler::onPS3ChannelPushMsg(const mediaSox::Unpack& body) {
    PS3ChannelPushMsg msg;
    msg.unmarshal(body);
    if (ILiveServiceChannelSink* sink = m_sink.load()) sink->onPS3ChannelPushMsg(msg);
}

void LiveServiceMsgHandler::onPRTMPStreamNotify2Service(const mediaSox::Unpack& body) {
    PRTMPStreamNotify2Service msg;
    msg.unmarshal(body);
    if (ILiveServiceChannelSink* sink = m_sink.load()) sink->onPRTMPStreamNotify2Service(msg);
}
