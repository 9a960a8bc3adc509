#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/sync/tests/TestAudioStreamHandler.h"
#include "media/transport/videoplay/IVideoPlayHandlerParent.h"

// The downlink root as the handler sees it, with the test decoder standing
// in for the media engine's.
class TestParent : public IVideoPlayHandlerParent {
public:
    IVideoDecoder* createVideoDecoder(uint64_t, IVideoRenderNotice* notice) override {
        decoder = new TestVideoDecoder(notice);
        return decoder;
    }
    void releaseVideoDecoder(IVideoDecoder* d) override {
        delete d;
        ++released;
    }
    uint32_t getDownlinkRTO() override { return rto; }
    uint32_t getVideoPacketNum() override { return packetNum; }
    IAudioStreamHandler* getSyncAudioRecvHandler(uint64_t) override { return audio; }
    void resetFastAccessInterval(uint64_t, uint32_t) override { ++fastAccessResets; }
    void onSubscribeStreamRes(uint64_t id, uint32_t a, uint32_t b) override {
        answers.push_back({id, a, b});
    }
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
    uint32_t rto = 0, packetNum = 0;
    TestAudioStreamHandler* audio = nullptr;
    uint32_t fastAccessResets = 0, packetHandlerResets = 0;
    std::vector<Answer> answers;
    bool saveCallBack = false, flv = false, lowLatency = false;
    uint32_t loss = 0, quality = 0;
    std::map<uint32_t, uint32_t> abTest;
    std::vector<std::pair<uint32_t, uint32_t>> losses;
    struct Status {
        uint32_t elapsed, played, lost, discarded;
    };
    std::vector<Status> statuses;
    // Written on the render-notice thread.
    std::atomic<uint32_t> playStarts{0}, playDelays{0}, lastNoDraw{0};
};

