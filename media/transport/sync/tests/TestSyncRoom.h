#pragma once

#include <map>
#include <utility>
#include <memory>
#include <set>
#include <vector>

#include "media/transport/sync/IMediaSyncerModuleParent.h"
#include "media/transport/sync/tests/TestAudioStreamHandler.h"

inline uint64_t streamOf(uint32_t uid, uint32_t n) { return (static_cast<uint64_t>(uid) << 32) | n; }

// Stands in for a video play handler: answers from settable fields and
// records what the syncer asks of it.
class TestVideoStreamHandler : public IVideoStreamHandler {
public:
    explicit TestVideoStreamHandler(uint32_t uid) : m_uid(uid) {}
    JitterBufferInfo own;
    JitterBufferInfo partner;
    int32_t overFlow = 0;
    bool highQuality = false;
    uint32_t rejudges = 0;
    std::vector<uint32_t> changes;

    uint32_t getSpeakerUid() override { return m_uid; }
    void getJitterBufferInfo(JitterBufferInfo& out, uint32_t) override { out = own; }
    int32_t getOverFlowBuffer(uint32_t) override { return overFlow; }
    void setCutBufferStatus(bool on) override { own.cutBufferStatus = on; }
    bool isFastPlayHightQualityMode() override { return highQuality; }
    void setAVSync(bool on) override { own.avSync = on; }
    void setVideoSenceSyncIgnoreBadQualityStamp(uint32_t) override {}
    void setRenderSenceSyncIgnoreBadQualityStamp(uint32_t) override {}
    void rejudgeDecodeDelta() override { ++rejudges; }
    void changeDecodeDelta(uint32_t target, bool) override {
        changes.push_back(target);
        own.decodeDelta = target;
    }
    uint32_t getFristNormalCaptureStamp() override { return 0; }
    void resetVideoRenderDelta(uint32_t) override {}
    void setPartnerJitterBuffer(const JitterBufferInfo& info) override { partner = info; }
    int32_t getExternalJitter() override { return 0; }
    uint32_t getReadyPlayTime() override { return readyPlay; }
    uint32_t readyPlay = 0;
    uint32_t getMaxNetTargetJitter(uint32_t) override { return netTarget; }
    void updateSyncTargetJitter(uint32_t, uint32_t target) override { syncTargets.push_back(target); }
    uint32_t netTarget = 0;
    std::vector<uint32_t> syncTargets;
    uint32_t getCutdownVideoJitterFrameId(uint32_t ms) override {
        cutAsks.push_back(ms);
        return cutFrame;
    }
    uint32_t tryCutdownVideoJitterBuffer(uint32_t frameId) override {
        cutTo.push_back(frameId);
        return cutMs;
    }
    uint32_t cutFrame = 0, cutMs = 0;
    std::vector<uint32_t> cutAsks, cutTo;

private:
    uint32_t m_uid;
};

struct Delays {
    uint32_t rtt = 0, play = 0, total = 0;
};

// The room: audio and video handlers by publisher, the measured delays and
// the server's settings.
class Room : public IMediaSyncerModuleParent, public IMultiSyncStatistics {
public:
    TestAudioStreamHandler& addAudio(uint32_t uid, uint32_t decodeDelta, Delays d) {
        auto& h = audio[uid];
        h = std::make_unique<TestAudioStreamHandler>();
        h->own.decodeDelta = decodeDelta;
        h->avSync = false;
        audioDelays[uid] = d;
        return *h;
    }
    TestVideoStreamHandler& addVideo(uint64_t id, uint32_t decodeDelta, Delays d) {
        auto& h = video[id];
        h = std::make_unique<TestVideoStreamHandler>(static_cast<uint32_t>(id >> 32));
        h->own.decodeDelta = decodeDelta;
        videoDelays[id] = d;
        return *h;
    }

    void getAudioSpeakerList(std::set<uint32_t>& out) override {
        for (auto& e : audio) out.insert(e.first);
    }
    IAudioStreamHandler* getAudioStreamHandler(uint32_t uid) override {
        auto it = audio.find(uid);
        return it == audio.end() ? nullptr : it->second.get();
    }
    IAudioStreamHandler* getSyncAudioStreamHandler(uint64_t id) override {
        return getAudioStreamHandler(static_cast<uint32_t>(id >> 32));
    }
    void getVideoStreamHandlers(std::map<uint64_t, IVideoStreamHandler*>& out) override {
        for (auto& e : video) out[e.first] = e.second.get();
    }
    IVideoStreamHandler* getVideoStreamHandler(uint64_t id) override {
        auto it = video.find(id);
        return it == video.end() ? nullptr : it->second.get();
    }
    IMultiSyncStatistics* statistics() override { return this; }
    bool isConfigEnableMultiSync() override { return multi; }
    int32_t getAVSyncOverMinJitter() override { return 3000; }
    bool isLowLatency() override { return lowLatency; }
    // A server push may change the level between two reads: `nextLevel`,
    // when set, takes over after the first read.
    uint32_t getLowLatencySyncLevel() override {
        const uint32_t read = level;
        if (nextLevel >= 0) level = static_cast<uint32_t>(std::exchange(nextLevel, -1));
        return read;
    }
    uint32_t getDownlinkRTO() override { return rto; }
    uint32_t getVideoPacketNum() override { return packetNum; }
    bool isEnableAvSyncCutdown() override { return cutdown; }
    bool isDisableMultiAvSyncCutdown() override { return noMultiCut; }
    bool isAccelerateMode() override { return accelerate; }
    int32_t getAccMinOverJitter() override { return accMin; }
    int32_t getAccDecreseOverJitterStep() override { return accStep; }

    bool hasAudioStatics(uint32_t uid) override { return audioDelays.count(uid) != 0; }
    uint32_t getMultiAudioTransRtt(uint32_t uid) override { return audioDelays[uid].rtt; }
    uint32_t getMultiAudioPlayDelay(uint32_t uid) override { return audioDelays[uid].play; }
    uint32_t getMultiAudioTotalDelay(uint32_t uid) override { return audioDelays[uid].total; }
    void resetMultiAudioSyncDelay(uint32_t) override {}
    bool hasVideoStatics(uint64_t id) override { return videoDelays.count(id) != 0; }
    uint32_t getMultiVideoTransDelay(uint64_t id) override { return videoDelays[id].rtt; }
    uint32_t getMultiVideoPlayDelay(uint64_t id) override { return videoDelays[id].play; }
    uint32_t getMultiVideoTotalDelay(uint64_t id) override { return videoDelays[id].total; }
    void addVideoJitterChangeTimes(uint64_t id) override { ++jitterChanges[id]; }
    void resetMultiVideoSyncDelay(uint64_t) override {}

    std::map<uint32_t, std::unique_ptr<TestAudioStreamHandler>> audio;
    std::map<uint64_t, std::unique_ptr<TestVideoStreamHandler>> video;
    std::map<uint32_t, Delays> audioDelays;
    std::map<uint64_t, Delays> videoDelays;
    std::map<uint64_t, uint32_t> jitterChanges;
    bool multi = false;
    bool lowLatency = false;
    uint32_t level = 0, rto = 0, packetNum = 0;
    int64_t nextLevel = -1;
    bool cutdown = false, noMultiCut = false, accelerate = false;
    int32_t accMin = -1, accStep = -1;
};
