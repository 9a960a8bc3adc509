#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class IPlayModuleParent;
class AudioStreamHandler;

struct VideoIdInfo {
    uint32_t appId = 0;
    uint64_t streamId = 0;
    bool operator==(const VideoIdInfo& o) const { return appId == o.appId && streamId == o.streamId; }
    void reset() { appId = 0, streamId = 0; }
};

// The video streams subscribed from each speaker, in the order they came.
class AVSyncIdInfo {
public:
    virtual ~AVSyncIdInfo() = default;
    void addStreamInfo(uint32_t uid, uint32_t appId, uint64_t streamId);
    void deleteStreamInfo(uint32_t uid, uint32_t appId, uint64_t streamId);
    bool getStreamInfo(uint32_t uid, VideoIdInfo& out);
    bool isStreamInfosEmpty();
    void reset();

private:
    std::recursive_mutex m_mutex;
    std::map<uint32_t, std::vector<VideoIdInfo>> m_infos;
};

// Ties a speaker's audio playout to his first subscribed video stream (lip
// sync), and unties it when that stream goes.
class AudioVideoConnector {
public:
    explicit AudioVideoConnector(IPlayModuleParent* parent) : m_parent(parent) {}
    virtual ~AudioVideoConnector() = default;

    virtual void resetAudioVideoConnector() { m_info.reset(); }
    virtual bool onStartSubscribeVideo(uint32_t appId, uint64_t streamId);
    virtual bool onStopSubscribeVideo(uint32_t appId, uint64_t streamId);
    virtual bool onAddAudioSpeaker(uint32_t uid);
    virtual bool hasVideoSpeaker() { return !m_info.isStreamInfosEmpty(); }

private:
    // Runs f with the speaker's audio handler and the video stream's sync
    // figures; false when either is missing.
    template <class F>
    bool withHandlers(uint32_t uid, uint64_t streamId, F f);
    bool connectAudioVideo(uint32_t uid, uint32_t appId, uint64_t streamId);
    bool disconnectAudioVideo(uint32_t uid, uint32_t appId, uint64_t streamId);

    IPlayModuleParent* m_parent;
    AVSyncIdInfo m_info;
};
