#pragma once
// The live service of the loopback media access point as a meeting's
// clients meet it: it keeps each media room's anchors (the streams its
// members publish, started and stopped by their live requests), answers a
// client's query for a room's streams with them, and can push a room's
// list to the clients in that room (as the service tells the members of a
// room when somebody starts or stops publishing). A client is in the room
// it last asked about or published in; one that asked about none hears no
// list, as a client that has not joined yet: its engine would take any
// list for its own join and refuse the join it is about to make.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/UplinkLiveVgPeer.h"

namespace orvane::testing::bot {

class RoomStreams {
public:
    static constexpr std::uint32_t kLiveVg = 10;
    static constexpr std::uint32_t kQueryStreams = 1019u << 8 | 80, kQueryStreamsRes = 1020u << 8 | 80;

    // Becomes the access point's live service.
    void install(media::MediaAccessPoint& ap);
    // The anchors' streams known in a media room, by stream name.
    std::map<std::string, media::LiveVgStream> anchors(const std::string& room) const;
    // A stream the service knows otherwise (a publication the proxy saw),
    // or one that ended.
    void setStream(const std::string& room, const std::string& name, const media::LiveVgStream& stream);
    void removeStream(const std::string& room, const std::string& name);
    // Live requests answered so far: a mark to take a member's leave at.
    std::uint64_t liveRequests() const;
    // Takes a member's streams out of the room as his leave does, but for
    // the names a live request of his after `liveRequestsBefore` requests
    // named (he came back before the leave was wired: they are his new
    // ones). Gives the names it took out.
    std::vector<std::string> removeStreamsOf(const std::string& room, std::uint64_t uid,
                                             std::uint64_t liveRequestsBefore);
    // The text uid a publisher's streams name (by default his media uid as
    // text): the client learns the media uid of a text uid from the list.
    void setTextUid(std::uint64_t uid, std::string text);
    // Sends the room's list to the clients in the room, for the application
    // `appId`; `uid` is the receiving client's media uid.
    void push(media::MediaAccessPoint& ap, const std::string& room, std::uint64_t appId, std::uint32_t uid) const;
    // The room's list as the service answers a query.
    std::string streamsAnswer(const std::string& room, std::uint64_t appId,
                              const std::map<std::string, media::LiveVgStream>& list) const;

private:
    std::string answer(const media::RouteRequest& r);

    mutable std::mutex m_mu;
    std::map<std::string, std::map<std::string, media::LiveVgStream>> m_anchors;
    std::map<std::uint64_t, std::string> m_textUids;
    // For each name a live request put in the list: the number of that
    // request (the first is 1).
    std::map<std::string, std::map<std::string, std::uint64_t>> m_namedBy;
    std::uint64_t m_liveRequests = 0;
    // The room each client connection of the access point is in.
    std::map<int, std::string> m_roomOf;
};

}  // namespace orvane::testing::bot
