#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Unpack.h"

class ILiveServiceChannelSink;

// Reads the media packet header at the front of a broadcast's data and hands
// the body to the handler registered for its URI; each handler unmarshals its
// message and passes it to the sink.
class LiveServiceMsgHandler {
public:
    using Handler = void (LiveServiceMsgHandler::*)(const mediaSox::Unpack& body);

    LiveServiceMsgHandler();
    virtual ~LiveServiceMsgHandler();

    void setSink(ILiveServiceChannelSink* sink) { m_sink.store(sink); }
    // False when the data is ignored: no header, an unknown URI, or a header
    // length outside what was received.
    bool onResolveServiceMsg(const std::string& data);

    void onPS3ChannelPushMsg(const mediaSox::Unpack& body);
    void onPRTMPStreamNotify2Service(const mediaSox::Unpack& body);

private:
    std::map<uint32_t, Handler> m_handlers;
    std::atomic<ILiveServiceChannelSink*> m_sink{nullptr};
};
