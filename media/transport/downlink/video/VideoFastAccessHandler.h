#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

// Acknowledges every pushed fast-access message at once, over the kind of
// link it came on, telling the proxy which earlier pushes of the stream
// arrived (a bitmap over the previous 32 send sequences, 8 apart). Every
// pushed message is passed on, of a subscribed stream or not: the streams
// remembered are bounded as well as each stream's sequences.
class VideoFastAccessHandler {
public:
    static constexpr size_t kMaxPerStream = 499;
    // Streams remembered at most; a further one takes the place of the
    // one heard from least recently.
    static constexpr size_t kMaxStreams = 64;
    // uri, message, true to answer over UDP.
    using Sender = std::function<void(uint32_t uri, const mediaSox::Marshallable& msg, bool udp)>;

    VideoFastAccessHandler(Sender sender, std::function<uint32_t()> ownUid, std::function<uint32_t()> appId)
        : m_send(std::move(sender)), m_uid(std::move(ownUid)), m_appId(std::move(appId)) {}

    void onVideoFastAccess(const protocol::media::PLiveVideoFastAccess* msg, bool tcp);
    void onVideoFastAccess(const protocol::media::PLiveVideoSimpFastAccess* msg, bool tcp);
    void resetVideoFastAccessHandler();
    // The streams remembered, for other threads (the map is the transport
    // thread's).
    size_t streams() const { return m_streams.load(); }

private:
    uint32_t bitmap(uint64_t streamId, uint32_t sendSeq) const;
    void remember(uint64_t streamId, uint32_t sendSeq);
    // Fills, sends (the bitmap before this message counts) and remembers.
    template <class Ack>
    void answer(uint32_t uri, Ack& ack, uint64_t streamId, uint32_t sendSeq, bool tcp);

    Sender m_send;
    std::function<uint32_t()> m_uid;
    std::function<uint32_t()> m_appId;
    struct Seen {
        // Sorted, each once, room for one past the cap made with the
        // stream: a set made a node for every push.
        std::vector<uint32_t> sendSeqs;
        uint64_t lastUse = 0;
    };
    std::map<uint64_t, Seen> m_seen;
    std::atomic<size_t> m_streams{0};
    uint64_t m_uses = 0;
};
