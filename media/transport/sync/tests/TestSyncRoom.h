#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/tests/ScopedConfigModule.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/VideoDownlinkStats.h"
#include "media/transport/info/AccountInitData.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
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
    uint32_t getMaxNetTargetJitter(uint32_t) override {
        if (onNetRead) onNetRead();
        return netTarget;
    }
    void updateSyncTargetJitter(uint32_t, uint32_t target) override { syncTargets.push_back(target); }
    uint32_t netTarget = 0;
    // Runs at each read of the network target (a server push arriving then).
    std::function<void()> onNetRead;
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

// The room: the downlink root with its audio and video play modules (the
// handlers by publisher), the downlink statistics with the measured delays,
// and the server's settings in the process's configuration registry.
class Room : public IMediaSyncerModuleParent, public IPlayModuleParent {
public:
    Room() {
        AudioDLStaticsMgr::setInstance(&m_audioStatics);
        IVideoDownlinkStats::setProcessStats(&m_videoStatics);
        UserInfo::create();
        // An SDK newer than any accelerate-mode key pushed so far: no acceleration.
        AccountInitData account;
        account.sdkVersion = 1;
        UserInfo::instance()->initUserInfo(account);
        // The registry's defaults, but a server that has not switched on the
        // multi-publisher sync or the acceleration.
        m_audioKeys = ConfigModule::instance()->audio()->proxy()->keys().snapshot();
        m_videoKeys = ConfigModule::instance()->video()->proxy()->snapshot();
        setBit(m_audioKeys[16], 3, false);
        m_audioKeys[27] = 0;
        pushAudio();
    }
    ~Room() override {
        RTOCalculator::release();
        UserInfo::release();
        IVideoDownlinkStats::setProcessStats(nullptr);
        AudioDLStaticsMgr::setInstance(nullptr);
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    TestAudioStreamHandler& addAudio(uint32_t uid, uint32_t decodeDelta, Delays d) {
        auto& h = audio[uid];
        h = std::make_unique<TestAudioStreamHandler>();
        h->addRef();  // the room's own: the syncers' references come and go on top of it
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

    // The server's settings, pushed as the proxy pushes them.
    void setMulti(bool on) {
        setBit(m_audioKeys[16], 3, on);
        pushAudio();
    }
    void setLevel(uint32_t level) {
        m_audioKeys[16] = (m_audioKeys[16] & ~(3u << 23)) | ((level & 3u) << 23);
        pushAudio();
    }
    // Acceleration from our SDK version on, with the minimum over-jitter and step.
    void setAccelerate(bool on, int32_t accMin, int32_t accStep) {
        m_audioKeys[27] = on ? 1 : 0;
        m_audioKeys[28] = static_cast<uint32_t>(accMin);
        m_audioKeys[29] = static_cast<uint32_t>(accStep);
        pushAudio();
    }
    void setCutdown(bool on) {
        setBit(m_videoKeys[90], 22, on);
        pushVideo();
    }
    void setNoMultiCut(bool on) {
        setBit(m_videoKeys[94], 12, on);
        pushVideo();
    }
    void setLowLatency(bool on) { UserInfo::instance()->setLowLatencyModeAuto(on); }
    // The downlink's round-trip time-out; 0: no round trip measured at all.
    void setRto(uint32_t rto) {
        RTOCalculator::release();
        if (rto == 0) return;
        RTOCalculator::create();
        // Samples whose smoothed time-out comes to 200 ms.
        if (rto == 200) {
            RTOCalculator::instance()->onRecvRtt(7, 0);
            RTOCalculator::instance()->onRecvRtt(303, 0);
        }
    }

    // IMediaSyncerModuleParent, for a syncer used alone.
    IAudioDownlink* audioPlayModudle() override { return &m_audioPlay; }
    IVideoDownlink* videoPlayModudle() override { return &m_videoPlay; }

    // IPlayModuleParent, for the media syncer.
    void setIsSaveCallBack(bool) override {}
    void checkChattingStateOnDownload(bool, bool) override {}
    void onDeleteAudioReceiver(uint64_t) override {}
    void checkInvalidDownlinkRtt(uint32_t, uint32_t) override {}
    void onDuplicatedUid(uint32_t) override {}
    ISubscribeModule* subscribe() override { return nullptr; }
    IAudioDownlink* audioPlay() override { return &m_audioPlay; }
    IVideoDownlink* videoPlay() override { return &m_videoPlay; }
    AudioVideoConnector* audioVideoConnector() override { return nullptr; }

    // References the syncers hold on the handlers right now.
    uint32_t heldReferences() const {
        uint32_t n = m_lentVideo;
        for (auto& [uid, h] : audio) n += h->refCount() - 1;
        return n;
    }

    std::map<uint32_t, std::unique_ptr<TestAudioStreamHandler>> audio;
    std::map<uint64_t, std::unique_ptr<TestVideoStreamHandler>> video;
    std::map<uint32_t, Delays> audioDelays;
    std::map<uint64_t, Delays> videoDelays;
    std::map<uint64_t, uint32_t> jitterChanges;
    std::map<uint32_t, uint32_t> audioSyncResets;
    std::map<uint64_t, uint32_t> videoSyncResets;
    uint32_t packetNum = 0;

private:
    static void setBit(uint32_t& v, unsigned bit, bool on) { v = on ? v | (1u << bit) : v & ~(1u << bit); }
    void pushAudio() {
        ConfigChangeMap changes;
        ConfigModule::instance()->audio()->proxy()->onLiveAudioConfig(m_audioKeys, changes);
    }
    void pushVideo() {
        ConfigChangeMap changes;
        ConfigModule::instance()->video()->proxy()->onLiveVideoConfig(m_videoKeys, changes);
    }

    class AudioPlay : public IAudioDownlink {
    public:
        explicit AudioPlay(Room& r) : m_r(r) {}
        void updateAudioReceiverStreamIndex() override {}
        void deleteAudioReceiverByStreamid(uint64_t) override {}
        void addAudioReceiverByStreamId(uint64_t, uint32_t) override {}
        void getAudioSpeakerList(std::set<uint32_t>& out) override {
            for (auto& e : m_r.audio) out.insert(e.first);
        }
        IAudioStreamHandler* getAudioStreamHandler(uint32_t uid) override {
            auto it = m_r.audio.find(uid);
            if (it == m_r.audio.end()) return nullptr;
            it->second->addRef();
            return it->second.get();
        }
        IAudioStreamHandler* getSyncAudioStreamHandler(uint64_t id) override {
            return getAudioStreamHandler(static_cast<uint32_t>(id >> 32));
        }

    private:
        Room& m_r;
    };

    class VideoPlay : public IVideoDownlink {
    public:
        explicit VideoPlay(Room& r) : m_r(r) {}
        void getSyncVideoStreams(const SyncVideoTake& take) override {
            for (auto& [id, h] : m_r.video) take(id, lend(h.get()));
        }
        SyncVideoRef getSyncVideoStream(uint64_t id) override {
            auto it = m_r.video.find(id);
            return it == m_r.video.end() ? nullptr : lend(it->second.get());
        }
        uint32_t getVideoPacketNum() override { return m_r.packetNum; }

    private:
        SyncVideoRef lend(TestVideoStreamHandler* h) {
            ++m_r.m_lentVideo;
            Room* r = &m_r;
            return SyncVideoRef(h, [r](IVideoStreamHandler*) { --r->m_lentVideo; });
        }
        Room& m_r;
    };

    // A speaker's downlink audio record: the delays set in the room.
    class AudioRecord : public AudioDLStatics {
    public:
        AudioRecord(Room& r, uint32_t uid) : m_r(r), m_uid(uid) {}
        uint32_t getMultiAudioTransRtt() override { return m_r.audioDelays[m_uid].rtt; }
        uint32_t getMultiAudioPlayDelay() override { return m_r.audioDelays[m_uid].play; }
        uint32_t getMultiAudioTotalDelay() override { return m_r.audioDelays[m_uid].total; }
        void resetMultiSyncDelay() override { ++m_r.audioSyncResets[m_uid]; }

    private:
        Room& m_r;
        uint32_t m_uid;
    };
    class AudioStatics : public AudioDLStaticsMgr {
    public:
        explicit AudioStatics(Room& r) : m_r(r) {}
        AudioDLStatics* getDLStatics(uint32_t uid) override {
            if (m_r.audioDelays.count(uid) == 0) return nullptr;
            auto& rec = m_records[uid];
            if (!rec) rec = std::make_unique<AudioRecord>(m_r, uid);
            return rec.get();
        }

    private:
        Room& m_r;
        std::map<uint32_t, std::unique_ptr<AudioRecord>> m_records;
    };
    class VideoStatics : public IVideoDownlinkStats {
    public:
        explicit VideoStatics(Room& r) : m_r(r) {}
        bool hasDLStatics(uint64_t id) override { return m_r.videoDelays.count(id) != 0; }
        uint32_t getMultiVideoTransDelay(uint64_t id) override { return m_r.videoDelays[id].rtt; }
        uint32_t getMultiVideoPlayDelay(uint64_t id) override { return m_r.videoDelays[id].play; }
        uint32_t getMultiVideoTotalDelay(uint64_t id) override { return m_r.videoDelays[id].total; }
        void addVideoJitterChangeTimes(uint64_t id) override { ++m_r.jitterChanges[id]; }
        void resetMultiSyncDelay(uint64_t id) override { ++m_r.videoSyncResets[id]; }

    private:
        Room& m_r;
    };

    ScopedConfigModule m_config;
    ConfigKeyMap m_audioKeys;
    ConfigKeyMap m_videoKeys;
    AudioPlay m_audioPlay{*this};
    VideoPlay m_videoPlay{*this};
    AudioStatics m_audioStatics{*this};
    VideoStatics m_videoStatics{*this};
    uint32_t m_lentVideo = 0;
};
