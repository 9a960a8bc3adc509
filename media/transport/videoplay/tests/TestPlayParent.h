#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/playout/VideoDecodeThread.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/sync/tests/TestAudioStreamHandler.h"
#include "media/transport/videoplay/IVideoPlayHandlerParent.h"

// The downlink root as the handler sees it, with the test decoder standing
// in for the media engine's.
class TestParent : public IVideoPlayHandlerParent {
public:
    // The decoder's render notices reach nothing until a RenderRoute
    // names the handler's decode thread, as the root would.
    IVideoDecoder* createVideoDecoder(uint64_t) override {
        decoder = new TestVideoDecoder();
        return decoder;
    }
    void releaseVideoDecoder(IVideoDecoder* d) override {
        delete d;
        ++released;
    }
    uint32_t getDownlinkRTO() override { return rto; }
    uint32_t ownUid() override { return 5000; }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        msg.marshal(p);
        sent.push_back({uri, std::string(p.data(), p.size())});
        return static_cast<uint32_t>(p.size());
    }
    uint32_t getVideoPacketNum() override { return packetNum; }
    uint32_t getPublisherMicPos(uint32_t) override { return micPos; }
    uint32_t getPublisherFrameRate(uint32_t, uint64_t) override { return publisherFrameRate; }
    uint32_t getResendTimes(uint32_t packets) override {
        askedResendPackets = packets;
        return resendTimes;
    }
    // The test's audio handler lives on the test's stack: a reference counts
    // while it is held and does not own the handler.
    SyncAudioRef getSyncAudioRecvHandler(uint64_t) override {
        ++syncAudioAsked;
        if (audio == nullptr) return {};
        ++syncAudioRefs;
        return SyncAudioRef(audio, [this](IAudioStreamHandler*) { --syncAudioRefs; });
    }
    void resetFastAccessInterval(uint64_t, uint32_t) override { ++fastAccessResets; }
    void onFastAccessFinish(uint64_t id) override { fastAccessFinished.push_back(id); }
    void notifyVideoExtraInfo(std::vector<VideoExtraInfo>& infos) override {
        std::lock_guard<std::mutex> l(seiMutex);
        for (auto& i : infos) extraInfos.push_back(i);
    }
    void notifyMixVideoExtraInfo(uint32_t uid, std::vector<MixVideoExtraInfo>& layouts) override {
        std::lock_guard<std::mutex> l(seiMutex);
        for (auto& m : layouts) mixLayouts.push_back({uid, m.uid});
    }
    void onSubscribeStreamRes(uint64_t id, uint32_t a, uint32_t b) override { answers.push_back({id, a, b}); }
    void resetPacketHandler(uint64_t) override { ++packetHandlerResets; }
    void setIsSaveCallBack(bool save) override { saveCallBack = save; }
    bool isFlvMode() override { return flv; }
    bool isLowLatency() override { return lowLatency; }
    uint32_t getLossCount(uint64_t) override { return loss; }
    uint32_t getSenceQuality() override { return quality; }
    void notifyStreamPlayStart(uint32_t, const std::string&, uint64_t) override { ++playStarts; }
    void notifyPlayDelay(uint64_t, uint32_t) override { ++playDelays; }
    void addVideoNoDrawPeriod(uint64_t, uint32_t gap) override { lastNoDraw = gap; }
    void onFrameLoss(uint64_t, uint32_t first, uint32_t received, uint32_t) override {
        losses.push_back({first, received});
    }
    void notifyPlayStatus(uint64_t, uint32_t elapsed, uint32_t, uint32_t played, uint32_t lost,
                          uint32_t discarded) override {
        statuses.push_back({elapsed, played, lost, discarded});
    }
    void notifyDecoderType(uint64_t group, uint64_t id, uint32_t decodeType, uint32_t codecType) override {
        decoderTypes.push_back({group, id, decodeType, codecType});
    }
    void notifyStreamUnSubscribe(uint64_t, uint64_t id) override { unsubscribed.push_back(id); }
    std::string dumpPacketSeqInfo(uint64_t) override { return "seq-info"; }
    std::string dumpVideoResendTraceInfo(uint64_t) override { return "resend-info"; }
    void onNotifyAutoLowlateChanged(uint64_t) override { ++lowlateChanges; }
    void onViewPlayStart(uint32_t stamp) override { stats.push_back("view start " + std::to_string(stamp)); }
    void addStatisticsStream(uint64_t) override { stats.push_back("add"); }
    void removeStatisticsStream(uint64_t) override { stats.push_back("remove"); }
    void resetStatistics(uint64_t) override { stats.push_back("reset"); }
    void setStatisticsFrameRate(uint64_t, uint32_t r) override { stats.push_back("frameRate " + std::to_string(r)); }
    void setSubscribeStamp(uint64_t, uint32_t now) override { stats.push_back("subscribe " + std::to_string(now)); }
    void setWatchStamp(uint64_t, uint32_t now) override { stats.push_back("watch " + std::to_string(now)); }
    void setRecvStreamIdTime(uint64_t, uint32_t now) override { stats.push_back("streamId " + std::to_string(now)); }
    void setRecvPacketStatus(uint64_t, bool on) override { stats.push_back(on ? "packets" : "no packets"); }
    void recordRecvVideoPacket(uint64_t, uint32_t seq) override { stats.push_back("packet " + std::to_string(seq)); }
    void getAndResetCapToPlayStamps(uint64_t, std::map<uint32_t, uint32_t>& out) override {
        out.swap(capToPlay);
        capToPlay.clear();
    }
    void addTotalDelay(uint64_t, uint32_t d) override { totalDelays.push_back(d); }
    // The speaker's clock runs `clockOffset` ahead; 0 stands for "not synchronised".
    uint32_t calculateDelay(uint32_t, uint32_t sent, uint32_t local) override {
        return clockOffset == 0 ? 0xFFFFFFFFu : local + clockOffset - sent;
    }
    uint32_t getABTestConfig(uint32_t key, uint32_t def) override {
        auto it = abTest.find(key);
        return it == abTest.end() ? def : it->second;
    }

    struct Answer {
        uint64_t id;
        uint32_t a, b;
    };
    TestVideoDecoder* decoder = nullptr;
    uint32_t released = 0;
    uint32_t rto = 0, packetNum = 0, resendTimes = 0, askedResendPackets = 0;
    // The publisher's metadata as the downlink knows it.
    uint32_t micPos = 0xFFFFFFFFu, publisherFrameRate = 25;
    TestAudioStreamHandler* audio = nullptr;
    std::atomic<uint32_t> syncAudioAsked{0};
    std::atomic<int32_t> syncAudioRefs{0};  // references handed out and not yet given back
    uint32_t fastAccessResets = 0, packetHandlerResets = 0;
    std::vector<uint64_t> fastAccessFinished;  // transport thread
    // Written on the render-notice thread, under seiMutex.
    std::mutex seiMutex;
    std::vector<VideoExtraInfo> extraInfos;
    std::vector<std::pair<uint32_t, std::string>> mixLayouts;  // speaker uid, source uid
    std::vector<Answer> answers;
    bool saveCallBack = false, flv = false, lowLatency = false;
    uint32_t loss = 0, quality = 0;
    std::map<uint32_t, uint32_t> abTest;
    std::vector<std::pair<uint32_t, uint32_t>> losses;
    struct DecoderType {
        uint64_t group, id;
        uint32_t decodeType, codecType;
    };
    std::vector<DecoderType> decoderTypes;
    std::vector<uint64_t> unsubscribed;
    std::vector<std::string> stats;                      // statistics calls in order
    std::vector<std::pair<uint32_t, std::string>> sent;  // uri, body
    uint32_t lowlateChanges = 0;
    std::map<uint32_t, uint32_t> capToPlay;
    std::vector<uint32_t> totalDelays;
    uint32_t clockOffset = 0;
    struct Status {
        uint32_t elapsed, played, lost, discarded;
    };
    std::vector<Status> statuses;
    // Written on the render-notice thread.
    std::atomic<uint32_t> playStarts{0}, playDelays{0}, lastNoDraw{0};
};

// While it lives, the render notices of the handler's decoder reach its
// decode thread; made after the handler, it ends before it.
class RenderRoute {
public:
    template <class Handler>
    explicit RenderRoute(Handler& handler)
        : m_route(*static_cast<TestVideoDecoder*>(handler.getDecoder()), handler.getDecodeThread()) {}

private:
    DecoderRoute m_route;
};
