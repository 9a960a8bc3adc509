#pragma once
// The media proxy's answer to a room member's subscription, as the real
// proxy gives it: the subscription's result for each stream key, then the
// status notice that names the live stream ids behind the keys (a video
// stream with its publisher's uid). A client learns a video stream's id only
// from that notice; until then it holds the stream's packets as pending and
// decodes nothing. An audio stream plays without it, but only the notice
// ties it to its key, and only then does the client measure its speaker's
// level. Each subscription is answered on its own connection, with the
// streams of its own keys; and while it holds, a key whose stream starts
// (it was subscribed before its publication came) or is published anew
// (its publisher left and came back) is told with the new id, as the proxy
// tells its subscribers of a stream's change.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::bot {

class RoomSubscriptions {
public:
    explicit RoomSubscriptions(media::MediaProxy& proxy);
    ~RoomSubscriptions();
    RoomSubscriptions(const RoomSubscriptions&) = delete;
    RoomSubscriptions& operator=(const RoomSubscriptions&) = delete;

    // A video stream a subscription of the stream named `key` is told of: its
    // id and its publisher's media uid. A new id for a key is told to the
    // subscriptions that hold it.
    void setVideoStream(const std::string& key, std::uint64_t streamId, std::uint32_t publisherUid);
    // An audio stream a subscription of the stream named `key` is told of.
    void setAudioStream(const std::string& key, std::uint64_t streamId);
    // Subscriptions answered, and status notices sent with a stream in them.
    std::size_t answered() const;
    std::size_t notices() const;

private:
    struct Stream {
        std::uint64_t id = 0;
        bool video = false;
        std::uint32_t publisher = 0;
    };
    void onPacket(const media::Frame& f, bool udp, int connId);
    void setStream(const std::string& key, const Stream& stream);
    // The status notice of streams by the keys a subscription named them by.
    static std::string notice(const std::map<std::string, Stream>& byKey);

    media::MediaProxy& m_proxy;
    media::MediaProxy::HookId m_hook = 0;
    mutable std::mutex m_mu;
    std::map<std::string, Stream> m_streams;
    // The subscriptions holding a stream: its key here, the connection and
    // the key the subscription named it by.
    std::map<std::string, std::map<int, std::string>> m_holders;
    std::size_t m_answered = 0, m_notices = 0;
};

}  // namespace orvane::testing::bot
