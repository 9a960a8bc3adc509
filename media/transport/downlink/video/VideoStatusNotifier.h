#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class NotifyEvent;

// Where the notifier finds a stream's text key.
class IVideoStreamKeySource {
public:
    virtual ~IVideoStreamKeySource() = default;
    virtual bool getVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) = 0;
    // The key a stream had before the server's list changed it.
    virtual bool getChangedVideoStreamKeyByStreamId(uint64_t streamId, std::string& key) = 0;
};

// Tells the application when a video stream arrives and when it closes, at
// most once each: it remembers the streams it announced, with whether the
// application subscribed each. Used from the transport thread only.
class VideoStatusNotifier {
public:
    using Meta = std::map<uint16_t, uint32_t>;
    static constexpr uint32_t kArrived = 1;
    static constexpr uint32_t kClosed = 3;

    explicit VideoStatusNotifier(IVideoStreamKeySource* parent) : m_parent(parent) {}

    void notifyAppStreamInfoInLive(uint64_t streamId, const Meta& metaData);
    // deleted: the module deletes the streams itself (true) rather than the
    // server's list dropping them (false, which tries the changed key first).
    void tryNotifrIvoduStreamCloseInLive(const std::set<uint64_t>& streamIds, bool deleted);
    void tryNotifrIvoduStreamClose(uint64_t groupId, const std::set<uint64_t>& streamIds);
    void setAppSubcribeStatus(uint64_t streamId, bool flag);
    bool getStreamAppSubStatus(uint64_t streamId) const;
    bool isAnnounced(uint64_t streamId) const { return m_streams.count(streamId) != 0; }
    void reset() { m_streams.clear(); }

private:
    IVideoStreamKeySource* m_parent;
    std::map<uint64_t, bool> m_streams;
};
