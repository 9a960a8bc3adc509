#pragma once
// One media room on loopback for tests: the media access point and the
// audio/video proxy started, the proxy listed at the access point, and the
// client's link settings (media host names, access-point port, timers)
// pointed at them for the room's lifetime. The peers stay public so a test
// adds its own (relay, uplink, downlink) on the room's proxy and drives the
// access point as it needs.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

// How the client's links are pointed at the room.
struct RoomLinks {
    bool loopbackHosts = true;  // every media host name becomes 127.0.0.1
    uint32_t tickMs = 100;      // the access-point link's timer
    uint32_t pingMs = 100;      // the links' ping period; 0 leaves it as it is
};

// The link settings alone: the access point at apPort on loopback, and the
// settings put back to their defaults.
void pointLinksAt(uint16_t apPort, const RoomLinks& links = {});
void resetLinks(const RoomLinks& links = {});

// A member's stream as the live service lists it, with what its publisher
// described of it (0: not described, left out of the list).
struct RoomStream {
    std::string key;
    uint64_t uid = 0;
    uint32_t type = 0;  // 1 video, 2 audio
    std::string strUid;
    uint32_t codeRate = 0;  // kbit/s
    uint32_t codec = 0;     // the encode type
    // A video's picture.
    uint32_t frameRate = 0, width = 0, height = 0;
};

constexpr uint32_t kLiveVgService = 10;
constexpr uint32_t kRoomAppId = 15;

// The live service's answer to a channel query: the room's streams, each
// with its string uid.
std::string channelStreamsAnswer(const std::string& room, const std::vector<RoomStream>& streams,
                                 uint32_t appId = kRoomAppId);

class MediaRoom {
public:
    MediaRoom() = default;
    ~MediaRoom() { stop(); }
    MediaRoom(const MediaRoom&) = delete;
    MediaRoom& operator=(const MediaRoom&) = delete;

    // Starts the access point and the proxy, lists the proxy and points the
    // links at the access point. False when a peer did not start.
    [[nodiscard]] bool start(const RoomLinks& links = {});
    // Puts the link settings back and stops the proxy and the access point;
    // again does nothing.
    void stop();

    // Pushes the room's stream list to uid, as the live service tells the
    // members of a room, and keeps it as the room's list: a client's channel
    // query for a room listed so far is answered with its last list, as the
    // live service answers it (a push that met the client's access-point
    // link while it reconnected is otherwise lost with its join). A query
    // for a room never listed has no answer; a live service the test put on
    // the access point before the room started answers instead.
    void listStreams(const std::string& room, uint32_t toUid, const std::vector<RoomStream>& streams,
                     uint32_t appId = kRoomAppId);
    // The room's list as the service knows it, told to nobody (as it stands
    // after a member left: the list the next query is answered with).
    void setStreams(const std::string& room, const std::vector<RoomStream>& streams);

    MediaAccessPoint ap;
    MediaProxy proxy;

private:
    std::string answerQuery(const RouteRequest& r) const;

    RoomLinks m_links;
    bool m_pointed = false;
    mutable std::mutex m_mu;
    std::map<std::string, std::vector<RoomStream>> m_lists;
};

}  // namespace orvane::testing::media
