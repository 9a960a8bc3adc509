#pragma once
// The facade over the real media engine, bridge and transport, logged in at
// the loopback media room's access point and proxy; a delegate that records
// every event as a line of text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "media/engine/service/LiveServiceChannel.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/facade/VoltaneEngine.h"
#include "media/sdk/facade/ZQVideoEngine.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_room/MediaRoom.h"

namespace facade_test {

constexpr auto kLong = std::chrono::seconds(30);

// An audio file player's last task holds the media bridge until it has run
// on the player's queue: a test waits for it, so that the engine is never
// taken down on that queue while the program ends.
inline bool theBridgeIsGone() {
    return orvane::testing::waitUntil([] { return VoltaneAPI::aliveCount() == 0; }, kLong);
}

// Points DISPLAY somewhere for the test's length.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& value) {
        if (const char* old = std::getenv("DISPLAY")) m_previous = old, m_hadOne = true;
        setenv("DISPLAY", value.c_str(), 1);
    }
    ~DisplayVariable() {
        if (m_hadOne)
            setenv("DISPLAY", m_previous.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::string m_previous;
    bool m_hadOne = false;
};

using orvane::testing::media::kLiveVgService;
constexpr uint32_t kSubscribeUri = 30005u << 8 | 8;

using PeerStream = orvane::testing::media::RoomStream;

inline std::string sz(VoltaneSize s) {
    return std::to_string(static_cast<int>(s.width)) + "x" + std::to_string(static_cast<int>(s.height));
}

class Recorder : public VoltaneEventDelegate, public VoltaneMediaExtraInfoDelegate {
public:
    // The machine's own connectivity reaches the engine at creation and
    // may report a network type at any drain: left out unless asked for.
    std::vector<std::string> ignoredPrefixes{"netType:"};

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<std::string> out;
        for (const auto& e : m_events) {
            bool ignored = false;
            for (const auto& p : ignoredPrefixes) ignored = ignored || e.rfind(p, 0) == 0;
            if (!ignored) out.push_back(e);
        }
        return out;
    }
    size_t count(const std::string& event) {
        auto e = events();
        return static_cast<size_t>(std::count(e.begin(), e.end(), event));
    }
    size_t countPrefix(const std::string& prefix) {
        size_t n = 0;
        for (const auto& e : events()) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.clear();
    }

    void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& room, const std::string& uid,
                                        int64_t) override {
        add("join:" + room + ":" + uid);
    }
    void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) override { add("leave"); }
    void voltaneEngineSdkAuthResult(VoltaneEngine&, int64_t r) override { add("sdkAuth:" + std::to_string(r)); }
    void voltaneEngineBPublish(VoltaneEngine&, bool p, int64_t r) override {
        add("bizAuth:" + std::to_string(p) + ":" + std::to_string(r));
    }
    void voltaneEngineOnPlayVolumeIndication(VoltaneEngine&, const std::vector<VoltaneRtcAudioVolumeInfo>& infos,
                                             int64_t total) override {
        std::string text = "playVolume:" + std::to_string(total);
        for (const auto& i : infos) text += ":" + i.uid + "=" + std::to_string(i.volume) + "@" + std::to_string(i.pts);
        add(text);
    }
    void voltaneEngineOnCaptureVolumeIndication(VoltaneEngine&, int64_t v, uint64_t cpt, int64_t mic) override {
        add("captureVolume:" + std::to_string(v) + ":" + std::to_string(cpt) + ":" + std::to_string(mic));
    }
    void voltaneEngineOnAudioPlayData(VoltaneEngine&, const std::string& uid, uint64_t duration, uint64_t, uint64_t,
                                      const std::vector<uint8_t>& data) override {
        add("playData:" + uid + ":" + std::to_string(duration) + ":" + std::to_string(data.size()));
    }
    void voltaneEngineOnAudioPlaySpectrumData(VoltaneEngine&, const std::vector<uint8_t>& data) override {
        add("spectrum:" + std::to_string(data.size()));
    }
    void voltaneEngineOnAudioCapturePcmData(VoltaneEngine&, const std::vector<uint8_t>& data, uint64_t rate,
                                            uint64_t ch) override {
        add("capturePcm:" + std::to_string(data.size()) + ":" + std::to_string(rate) + ":" + std::to_string(ch));
    }
    void voltaneEngineOnAudioRenderPcmData(VoltaneEngine&, const std::vector<uint8_t>& data, uint64_t, uint64_t rate,
                                           uint64_t) override {
        add("renderPcm:" + std::string(data.begin(), data.end()) + ":" + std::to_string(rate));
    }
    void voltaneEngineOnRecvUserAppMsgData(VoltaneEngine&, const std::vector<uint8_t>& data,
                                           const std::string& uid) override {
        add("appMsg:" + uid + ":" + std::string(data.begin(), data.end()));
    }
    void voltaneEngineOnSendAppMsgDataFailedStatus(VoltaneEngine&, uint64_t s) override {
        add("appMsgFailed:" + std::to_string(s));
    }
    void voltaneEngineOnRemoteAudioStopped(VoltaneEngine&, bool stopped, const std::string& uid) override {
        add("audioStopped:" + std::to_string(stopped) + ":" + uid);
    }
    void voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped, const std::string& uid) override {
        add("videoStopped:" + std::to_string(stopped) + ":" + uid);
    }
    void voltaneEngineOnRemoteVideoPlay(VoltaneEngine&, const std::string& uid, VoltaneSize size, int64_t) override {
        add("videoPlay:" + uid + ":" + sz(size));
    }
    void voltaneEngineOnVideoSizeChangedOfUid(VoltaneEngine&, const std::string& uid, VoltaneSize size,
                                              int64_t rotation) override {
        add("sizeChanged:" + uid + ":" + sz(size) + ":" + std::to_string(rotation));
    }
    void voltaneEngineOnConnectionStatus(VoltaneEngine&, int64_t s) override { add("connection:" + std::to_string(s)); }
    void voltaneEngineOnRoomStats(VoltaneEngine&, const RoomStats& s) override {
        add("roomStats:" + std::to_string(s.txBitrate) + ":" + std::to_string(s.rxVideoBitrate));
    }
    void voltaneEngineOnFirstLocalAudioFrameSent(VoltaneEngine&, int64_t) override { add("firstAudio"); }
    void voltaneEngineOnFirstLocalVideoFrameSent(VoltaneEngine&, int64_t) override { add("firstVideo"); }
    void voltaneEngineOnPublishStreamToCDNStatusWithUrl(VoltaneEngine&, const std::string& url, int64_t code) override {
        add("cdn:" + url + ":" + std::to_string(code));
    }
    void voltaneEngineOnNetworkTypeChanged(VoltaneEngine&, int64_t t) override { add("netType:" + std::to_string(t)); }
    void voltaneEngineConnectionLost(VoltaneEngine&) override { add("lost"); }
    void voltaneEngineOnTokenWillExpire(VoltaneEngine&, const std::string& token) override {
        add("tokenWillExpire:" + token);
    }
    void voltaneEngineTokenRequest(VoltaneEngine&) override { add("tokenRequest"); }
    void voltaneEngineOnUserBanned(VoltaneEngine&, bool b) override { add("banned:" + std::to_string(b)); }
    void voltaneEngineOnUserJoined(VoltaneEngine&, const std::string& uid, int64_t) override {
        add("userJoined:" + uid);
    }
    void voltaneEngineOnUserOffline(VoltaneEngine&, const std::string& uid, uint64_t reason) override {
        add("userOffline:" + uid + ":" + std::to_string(reason));
    }
    void voltaneEngineOnNetworkQuality(VoltaneEngine&, const std::string& uid, uint64_t tx, uint64_t rx) override {
        add("quality:" + uid + ":" + std::to_string(tx) + ":" + std::to_string(rx));
    }

    void onRecvMediaExtraInfo(const std::vector<uint8_t>& data, const std::string& uid) override {
        add("extra:" + uid + ":" + std::string(data.begin(), data.end()));
    }
    void onSendMediaExtraInfoFailedStatus(int64_t s) override { add("extraFailed:" + std::to_string(s)); }
    void onRecvMixVideoInfo(const std::vector<std::shared_ptr<VoltaneMixVideoInfo>>& infos,
                            const std::string& uid) override {
        add("mixVideo:" + uid + ":" + std::to_string(infos.size()));
    }
    void onRecvMixAudioInfo(const std::vector<std::shared_ptr<VoltaneMixAudioInfo>>& infos,
                            const std::string& uid) override {
        add("mixAudio:" + uid + ":" + std::to_string(infos.size()));
    }

private:
    void add(std::string e) {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(std::move(e));
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(room.start());
        // These tests play the service link's statuses themselves.
        LiveServiceChannel::setEnabledForTesting(false);
        recorder = std::make_shared<Recorder>();
        engine = VoltaneEngine::createEngine("15", 3, recorder);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override {
        engine.reset();
        VoltaneEngine::destroyEngine();
        platform::drainMainQueue();
        VoltaneEngine::setConnectionLostDelayForTesting(VoltaneEngine::kConnectionLostDelay);
        room.stop();
        LiveServiceChannel::setEnabledForTesting(true);
        EXPECT_TRUE(theBridgeIsGone()) << VoltaneAPI::aliveCount() << " media bridges left";
    }

    // Posts a payload the way the bridge does (synchronously: the test runs
    // on the main thread).
    template <class T>
    void post(const char* name, std::shared_ptr<T> p) {
        VoltaneAPI::postNotification2MainThread(name, std::any(p));
    }
    template <class T>
    void post(const char* name, T value) {
        post(name, std::make_shared<T>(std::move(value)));
    }

    static std::shared_ptr<VoltaneStream> stream(uint32_t uid, const std::string& name, bool video,
                                                 const std::string& strUid = "", uint32_t appId = 15) {
        auto s = std::make_shared<VoltaneStream>();
        s->appId = appId;
        s->streamName = name;
        s->speakerUid = uid;
        s->bVideo = video;
        s->strUid = strUid;
        return s;
    }
    void streams(const std::string& room, std::vector<std::shared_ptr<VoltaneStream>> list) {
        VoltaneNotificationStreamNotify n;
        n.channelId = room;
        n.streams = std::move(list);
        post(kVoltaneAPINotification_StreamsNotify, n);
    }
    bool subscribed(const std::string& name) {
        for (const auto& s : engine->subscribeStreams())
            if (s->streamName == name) return true;
        return false;
    }

    orvane::testing::media::MediaRoom room;
    orvane::testing::media::MediaAccessPoint& ap = room.ap;
    orvane::testing::media::MediaProxy& proxy = room.proxy;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<VoltaneEngine> engine;
};

// The facade over a media engine that runs without video: its video engine
// factory makes none.
class FacadeWithoutVideo : public FacadeTest {
protected:
    void SetUp() override {
        ZQVideoEngine::installFrontFactory([]() -> ZQVideoEngine* { return nullptr; });
        FacadeTest::SetUp();
    }
    void TearDown() override {
        FacadeTest::TearDown();
        ZQVideoEngine::installFactory(nullptr);
    }
};

}  // namespace facade_test
