// The media engine over the running transport against the media access
// point and proxy on loopback: start-up logs the transport in, joining and
// leaving reach the transport's user record, settings reach its
// configuration, the network state is passed on once with its notification,
// and a second start after a stop works. The transport settings the
// world's remote configuration service sends switch on what only a server
// setting switches on: the send-side estimate, the RS-FEC types and
// proxy-machine detection.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/audio/LiveEngineAudioEngine.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
#include "media/engine/engine/tests/NotificationSink.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/engine/ITransEngine.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"
#include "framework/nimbo/Nimbo.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/DetectMachine.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/PaDetectService.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "media/engine/audio/tests/AudioTestSupport.h"

using orvane::testing::waitUntil;

namespace {

using enginetest::kLong;
using enginetest::LiveEngineTransport;

// Starts the engine and joins it to the media room as the video tests do.
LiveEngine* joinRoom(ILiveEngine* engine, ZQDeviceInfo& info) {
    engine->initSDK(15, 3, info);
    engine->joinChannel("500", "8181", true, 1);
    EXPECT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    return static_cast<LiveEngine*>(engine);
}

// A camera's 640 x 360 at 15 frames a second, 600 kbit/s up to 800.
YPublishVideoConfig cameraConfig() {
    YPublishVideoConfig c;
    c.encodeResolutionWidth = 640, c.encodeResolutionHeight = 360, c.encodeFrameRate = 15;
    c.encodeBitrate = 600, c.encodeMaxBitrate = 800;
    return c;
}

// Publishes the camera's stream "cam" in the room and waits until the
// proxy has heard its start.
void publishCamera(ILiveEngine* engine, orvane::testing::media::UplinkPeer& uplink) {
    std::string name = "cam";
    std::set<std::string> groups{"room"};
    YPublishVideoConfig config = cameraConfig();
    ASSERT_EQ(engine->startPublishVideo(name, groups, config), 0u);
    ASSERT_TRUE(
        waitUntil([&] { return !uplink.publishes(orvane::testing::media::MediaProxy::avp(30009)).empty(); }, kLong));
}

TEST_F(LiveEngineTransport, StartJoinConfigureLeaveStop) {
    engine->initSDK(15, 3, info);
    ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
    ITransEngine* trans = ITransEngine::instance();
    ASSERT_NE(trans, nullptr);
    // The engine switches the H.264 mode on at start-up.
    ASSERT_TRUE(waitUntil([&] { return trans->getAppConfigValue(302, 0) == 1; }, kLong));

    engine->joinChannel("123abc", "42", true, 0);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    EXPECT_EQ(trans->getUid(), 42u);
    EXPECT_EQ(trans->getSid(), 123u);
    EXPECT_EQ(trans->getSubSid(), 123u);

    engine->setConfig(344, 7);
    ASSERT_TRUE(waitUntil([&] { return trans->getAppConfigValue(344, 0) == 7; }, kLong));
    std::map<uint32_t, uint32_t> audio{{11, 333}};
    engine->setNimboConfig(2, audio);
    ASSERT_TRUE(waitUntil(
        [&] {
            ConfigModule* c = ConfigModule::instance();
            return c && c->audio()->proxy()->getValue(11, 0) == 333;
        },
        kLong));

    // A new network state is passed on once, with its notification on the
    // caller's thread; the same state again does nothing.
    const uint32_t before = trans->getNetState();
    engine->notifyNetworkState(before + 1);
    engine->notifyNetworkState(before + 1);
    EXPECT_EQ(trans->getNetState(), before + 1);
    const auto seen = NotificationSink::take();
    size_t states = 0;
    for (const SeenRecord& r : seen) {
        if (r.type != kZQNotifyNetworkStateChanged) continue;
        ++states;
        EXPECT_EQ(static_cast<const ZQNotificationStatus*>(r.copy.get())->status, before + 1);
        EXPECT_EQ(r.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(states, 1u);

    engine->leaveChannel();
    ASSERT_TRUE(waitUntil([&] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
    engine->deInitSDK();
    EXPECT_EQ(static_cast<LiveEngine*>(engine)->appId(), 0u);

    // A second start after the stop logs in again.
    const size_t logins = ap.logins();
    engine->initSDK(15, 3, info);
    ASSERT_TRUE(waitUntil([&] { return ap.logins() > logins; }, kLong));
    engine->deInitSDK();
}

TEST_F(LiveEngineTransport, RoomStatisticsReachTheCallbackThread) {
    engine->initSDK(15, 3, info);
    engine->joinMedia(77, 500, 500);
    // While media is joined the transport reports the room's bit rates; the
    // report travels transport -> callback thread -> engine -> notification.
    ASSERT_TRUE(waitUntil([] { return NotificationSink::count(kZQNotifyRoomStats) >= 1; }, kLong));
    for (const SeenRecord& r : NotificationSink::seen()) {
        if (r.type == kZQNotifyRoomStats) {
            EXPECT_NE(r.thread, std::this_thread::get_id());
        }
    }
    engine->leaveMedia();
    engine->deInitSDK();
    // Nothing of the stopped session reaches the callback any more.
    NotificationSink::take();
    engine->initSDK(15, 3, info);
    EXPECT_EQ(NotificationSink::count(kZQNotifyRoomStats), 0u);
    engine->deInitSDK();
}

TEST_F(LiveEngineTransport, RemoteConfigurationReachesLaddersAndTransport) {
    orvane::testing::TempDir dir("engine-remote-config");
    platform::UserDefaults::setRootDirectory(dir / "defaults");
    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    nimbo::setProductionEndpoint(server.baseUrl());
    const std::string answer =
        R"({"code":0,"configs":[["sdk","all","TransAudioConfig","{\"12\":555}"],)"
        R"(["sdk","all","mac_single","{\"resolution2\":[{\"key\":4,\"isDefault\":1,\"width\":1280}]}"]]})";
    server.respond("POST", "/configs/httpQuery", orvane::testing::HttpResponse::json(answer));

    engine->initSDK(15, 3, info);
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [] {
            ConfigModule* c = ConfigModule::instance();
            return c && c->audio()->proxy()->getValue(12, 0) == 555;
        },
        kLong));
    EXPECT_EQ(INimboServiceManager::instance()->getDefaultPublishVideoMode(0), 4u);
    engine->deInitSDK();
    nimbo::clearCompletion();
}

TEST_F(LiveEngineTransport, PublishedMicrophoneAudioReachesTheMediaPeer) {
    auto dev = enginetest::defaultVirtualDevice("Engine publish device");
    dev->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};

    engine->initSDK(15, 3, info);
    engine->joinChannel("500", "8181", true, 1);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    auto* live = static_cast<LiveEngine*>(engine);

    std::string name = "voice";
    std::set<std::string> groups{"room"};
    YPublishAudioConfig audio;
    audio.mode = 0;  // a SILK mode: published as Opus here
    int microphone = 0;
    engine->attachAudioCapture(&microphone, nullptr);
    ASSERT_EQ(engine->startPublishAudio(name, groups, audio), 0u);
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(live->isAudioPublishing());
    ASSERT_TRUE(
        waitUntil([&] { return !uplink.publishes(orvane::testing::media::MediaProxy::avp(30009)).empty(); }, kLong));
    auto opusFrames = [&] {
        size_t n = 0;
        for (const auto& a : uplink.audio()) n += a.codec == 52 && a.voiceOk ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return opusFrames() >= 25; }, kLong)) << uplink.audio().size();
    // The transport is told the configuration's codec; only the audio engine
    // knows that it encodes that one as Opus.
    EXPECT_EQ(ITransEngine::instance()->getAppConfigValue(105, 0), 2u);

    // Once a second the callback thread reports the published audio.
    auto audioReport = [] {
        for (const SeenRecord& r : NotificationSink::seen()) {
            if (r.type != kZQNotifyPublishRunTimeInfo) continue;
            const auto& info = *static_cast<const ZQNotificationPublishRunTimeInfo*>(r.copy.get());
            if (info.streamName == "voice" && !info.bVideo && info.info.bitrate > 0 && info.info.fps > 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(audioReport, kLong));

    // Voice detection answers only a change; pausing and resuming the
    // encoder keeps the stream going.
    EXPECT_EQ(engine->enableVad(false), 0u);
    EXPECT_EQ(engine->enableVad(true), 1u);
    EXPECT_EQ(engine->enableVad(false), 1u);
    engine->setAudioSourceType(10);
    engine->setAudioSourceType(0);
    const size_t resumedFrom = opusFrames();
    ASSERT_TRUE(waitUntil([&] { return opusFrames() >= resumedFrom + 25; }, kLong));
    YStreamInfo nobody;
    nobody.uid = 999;
    EXPECT_FALSE(engine->setPlayVolume(nobody, 50));  // no such player

    engine->stopPublishAudio();
    EXPECT_FALSE(live->isAudioPublishing());
    engine->leaveChannel();
    engine->deInitSDK();
    dev->unplug();
    proxy.stop();  // no packet may reach the peers below once they go
}

// A transcoding task reaches the transport's publish side with every
// picture setting of its users: base line, crop rectangle and opacity.
TEST_F(LiveEngineTransport, TranscodingUsersReachTheTransportWhole) {
    LogCapture log(LOG_DEBUG);
    engine->initSDK(15, 3, info);
    YTranscodingUser u;
    u.uid = "alice";
    u.roomId = "room";
    u.bStandard = true;
    u.layoutW = 640;
    u.bCrop = true;
    u.cropX = 1;
    u.cropY = 2;
    u.cropW = 3;
    u.cropH = 4;
    u.alpha = 0.5f;
    std::map<std::string, YTranscodingParams> tasks;
    tasks["task1"].cfg = "mix";
    tasks["task1"].users.insert(u);
    engine->updateTranscodingParams(tasks);
    EXPECT_TRUE(
        log.waitFor("{uid alice, channelId room, bStandard 1, alpha 0.50, bCrop 1, cropX 1, cropY 2, cropW 3, "
                    "cropH 4}"));
    engine->deInitSDK();
}

// The audio source chosen before a single-medium publish holds for it: a
// source without the packer keeps the packer off once the capture has
// started, any other source runs it. The channel-style publish takes the
// microphone, so its packer runs and the chosen source becomes 0.
TEST_F(LiveEngineTransport, TheChosenAudioSourceHoldsForTheNextPublish) {
    auto dev = enginetest::defaultVirtualDevice("Engine source device");
    dev->setCaptureSource(coreaudio::sineSource(440, 0.3, 48000));
    engine->initSDK(15, 3, info);
    engine->joinChannel("500", "8181", true, 1);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    auto* live = static_cast<LiveEngine*>(engine);
    auto* wrapper = dynamic_cast<LiveEngineAudioEngine*>(live->audioEngine());
    ASSERT_NE(wrapper, nullptr);
    int microphone = 0;
    engine->attachAudioCapture(&microphone, nullptr);

    struct Case {
        int32_t source;
        bool packer;
    };
    for (const Case c : {Case{10, false}, Case{1, true}}) {
        engine->setAudioSourceType(c.source);
        std::string name = "voice";
        std::set<std::string> groups;
        YPublishAudioConfig audio;
        ASSERT_EQ(engine->startPublishAudio(name, groups, audio), 0u) << c.source;
        EXPECT_TRUE(wrapper->isCapturing()) << c.source;
        EXPECT_EQ(wrapper->isPackerStarted(), c.packer) << c.source;
        EXPECT_EQ(live->audioSourceType(), c.source);
        engine->stopPublishAudio();
    }

    engine->setAudioSourceType(10);
    std::string channel = "500";
    YPublishVideoConfig noVideo;
    noVideo.encodeResolutionWidth = 0;
    YPublishLayoutConfig layout;
    YPublishAudioConfig audio;
    audio.mode = 1;
    ASSERT_EQ(engine->startPublish(channel, noVideo, layout, audio), 0u);
    EXPECT_TRUE(wrapper->isPackerStarted());
    EXPECT_EQ(live->audioSourceType(), 0);
    engine->stopPublish(channel);

    engine->leaveChannel();
    engine->deInitSDK();
    dev->unplug();
}

TEST_F(LiveEngineTransport, EncodedVideoFramesReachTheMediaPeer) {
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
    LiveEngine* live = joinRoom(engine, info);
    ASSERT_FALSE(HasFailure());

    // Frames before publishing are dropped.
    const std::string early(500, 'e');
    live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(early.data()), 500, 2000, 1, 1, 0, 0, 0);

    publishCamera(engine, uplink);
    ASSERT_FALSE(HasFatalFailure());

    const std::string sps = "\x67\x42\xC0\x1E\x95";
    const std::string pps = "\x68\xCE\x3C\x80";
    live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(sps.data()), 5, 2000, 0, 0, 0, 0, 5);
    live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(pps.data()), 4, 2000, 0, 0, 0, 0, 6);
    std::string extra = "caption";
    engine->sendVideoExtraInfoData(extra);
    auto next = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 45; ++i) {
        const bool key = i % 15 == 0;
        const std::string frame(key ? 4000 : 1200, static_cast<char>('A' + i % 26));
        live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()),
                                  2000, 1000 + i * 66, 1000 + i * 66, 0, 0, key ? 4 : 1);
        next += std::chrono::milliseconds(66);
        std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(waitUntil([&] { return video.video().size() >= 30; }, kLong)) << video.video().size();
    std::set<uint32_t> frames;
    for (const auto& v : video.video()) frames.insert(v.frameId);
    EXPECT_GE(frames.size(), 10u);

    engine->stopPublishVideo();
    engine->leaveChannel();
    engine->deInitSDK();
    proxy.stop();  // no packet may reach the peers below once they go
}

// The channel publish answers what the audio engine answers the capture's
// start, and only that: with nothing attached the audio engine logs it and
// answers 0, so the audio counts as published. The camera started in the
// same call is published beside it.
namespace {
// A network-state notification, delivered under the engine lock, that waits
// until the test lets it go.
std::mutex g_heldMutex;
std::condition_variable g_heldCv;
bool g_held = false, g_letGo = false;
void holdStateNotification(ZQNotification* n) {
    if (n->type != kZQNotifyNetworkStateChanged) return;
    std::unique_lock<std::mutex> lock(g_heldMutex);
    g_held = true;
    g_heldCv.notify_all();
    g_heldCv.wait(lock, [] { return g_letGo; });
}
}  // namespace

// The channel-style calls take no engine lock of their own; only the calls
// they make do. With nothing to start, change or stop, each returns while
// another thread holds the lock.
TEST_F(LiveEngineTransport, ChannelPublishCallsWithNothingToDoWaitForNoEngineLock) {
    engine->initSDK(15, 3, info);
    ITransEngine* trans = ITransEngine::instance();
    ASSERT_NE(trans, nullptr);
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        g_held = g_letGo = false;
    }
    engine->setNotificationCallBack(&holdStateNotification);
    std::thread holder([&] { engine->notifyNetworkState(trans->getNetState() + 1); });
    {
        std::unique_lock<std::mutex> lock(g_heldMutex);
        ASSERT_TRUE(g_heldCv.wait_for(lock, kLong, [] { return g_held; }));
    }
    struct Row {
        const char* what;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"startPublish with a width of 0 and audio mode 0",
         [&] {
             std::string channel = "12";
             YPublishVideoConfig video = cameraConfig();
             video.encodeResolutionWidth = 0;
             YPublishLayoutConfig layout;
             YPublishAudioConfig audio;
             audio.mode = 0;
             engine->startPublish(channel, video, layout, audio);
         }},
        {"updatePublish with nothing published",
         [&] {
             std::string channel = "12";
             YPublishVideoConfig video = cameraConfig();
             YPublishLayoutConfig layout;
             YPublishAudioConfig audio;
             engine->updatePublish(channel, video, layout, audio);
         }},
        {"stopPublish with nothing published",
         [&] {
             std::string channel = "12";
             engine->stopPublish(channel);
         }},
    };
    std::vector<std::thread> callers;
    std::vector<std::shared_ptr<std::atomic<bool>>> done;
    for (const Row& r : rows) {
        done.push_back(std::make_shared<std::atomic<bool>>(false));
        callers.emplace_back([&r, flag = done.back()] {
            r.call();
            flag->store(true);
        });
    }
    for (size_t i = 0; i < callers.size(); ++i)
        EXPECT_TRUE(waitUntil([&] { return done[i]->load(); }, std::chrono::seconds(5))) << rows[i].what;
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        g_letGo = true;
    }
    g_heldCv.notify_all();
    holder.join();
    for (std::thread& t : callers) t.join();
    engine->setNotificationCallBack(&NotificationSink::callback);
    engine->deInitSDK();
}

TEST_F(LiveEngineTransport, AChannelPublishAnswersWhatTheCaptureStartAnswers) {
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
    LiveEngine* live = joinRoom(engine, info);
    ASSERT_FALSE(HasFailure());

    std::string channel = "500";
    YPublishVideoConfig camera = cameraConfig();
    YPublishLayoutConfig layout;
    YPublishAudioConfig audio;
    audio.mode = 1;
    EXPECT_EQ(engine->startPublish(channel, camera, layout, audio), 0u) << "nothing attached";
    EXPECT_TRUE(live->isAudioPublishing());

    live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>("\x67\x42\xC0\x1E\x95"), 5, 2000, 0, 0, 0, 0, 5);
    live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>("\x68\xCE\x3C\x80"), 4, 2000, 0, 0, 0, 0, 6);
    const std::string frame(1200, 'K');
    uint32_t dts = 1000;
    EXPECT_TRUE(waitUntil(
        [&] {
            live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(frame.data()), 1200, 2000, dts, dts, 0, 0, 4);
            dts += 66;
            return !video.video().empty();
        },
        kLong, std::chrono::milliseconds(66)))
        << "the camera's frames no longer reach the media peer";

    engine->stopPublishVideo();
    engine->leaveChannel();
    engine->deInitSDK();
    video.stop();
    proxy.stop();
}

// The sequence header of a key frame comes from the parameter sets of the
// publish it belongs to: after a stop and a start, a new PPS alone builds
// none (the last publish's SPS is gone with it), and the new SPS then builds
// it from the new pair. Each key frame is told by its bytes at the media
// peer, sent again until one arrives whole.
TEST_F(LiveEngineTransport, ARestartedVideoPublishKeepsNoParameterSetOfTheLastOne) {
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
    LiveEngine* live = joinRoom(engine, info);
    ASSERT_FALSE(HasFailure());
    YPublishVideoConfig config = cameraConfig();
    const uint32_t publishUri = orvane::testing::media::MediaProxy::avp(30009);
    auto publish = [&] {
        const size_t before = uplink.publishes(publishUri).size();
        std::string name = "cam";
        std::set<std::string> groups{"room"};
        ASSERT_EQ(engine->startPublishVideo(name, groups, config), 0u);
        ASSERT_TRUE(waitUntil([&] { return uplink.publishes(publishUri).size() > before; }, kLong));
    };
    auto parameterSet = [&](const std::string& bytes, uint32_t type) {
        live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                                  2000, 0, 0, 0, 0, type);
    };
    uint32_t dts = 1000;
    // The bytes of the first key frame that reaches the peer whole.
    auto keyFrameBytes = [&]() -> uint32_t {
        const std::string frame(4000, 'K');
        for (int attempt = 0; attempt < 30; ++attempt) {
            const size_t from = video.video().size();
            live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(frame.data()), 4000, 2000, dts, dts, 0, 0, 4);
            dts += 66;
            uint32_t bytes = 0;
            waitUntil(
                [&] {
                    const auto seen = video.video();
                    std::map<uint32_t, std::pair<uint32_t, uint32_t>> frames;  // id: packets, bytes
                    for (size_t i = from; i < seen.size(); ++i) {
                        auto& [packets, sum] = frames[seen[i].frameId];
                        sum += seen[i].payloadSize;
                        if (++packets == seen[i].frameNum) bytes = sum;
                    }
                    return bytes != 0;
                },
                std::chrono::milliseconds(500));
            if (bytes != 0) return bytes;
        }
        return 0;
    };
    publish();
    parameterSet(std::string("\x67\x42\xC0\x1E\x95", 5), 5);
    parameterSet(std::string("\x68\xCE\x3C\x80", 4), 6);
    const uint32_t first = keyFrameBytes();  // a 20-byte record: 11 + 5 + 4
    ASSERT_NE(first, 0u);

    engine->stopPublishVideo();
    publish();
    parameterSet(std::string("\x68\xCE\x3C\x80\x01", 5), 6);
    EXPECT_EQ(keyFrameBytes() + 20, first) << "no record without an SPS of this publish";
    parameterSet(std::string("\x67\x4D\x40\x1F\x95\x01", 6), 5);
    EXPECT_EQ(keyFrameBytes(), first + 2) << "the record of the new pair: 11 + 6 + 5";

    engine->stopPublishVideo();
    engine->leaveChannel();
    engine->deInitSDK();
    video.stop();
    proxy.stop();
}

// The world's remote configuration service: it answers the engine's query
// with these transport settings, each kind under the name the service gives
// it ("TransCommonConfig", "TransVideoConfig"), as a server that switches a
// feature on for the client does.
class RemoteTransportSettings {
public:
    using Kinds = std::map<std::string, std::map<uint32_t, uint32_t>>;
    explicit RemoteTransportSettings(const Kinds& kinds) {
        platform::UserDefaults::setRootDirectory(m_dir / "defaults");
        m_started = m_server.start();
        nimbo::setProductionEndpoint(m_server.baseUrl());
        std::string configs;
        for (const auto& [name, keys] : kinds) {
            std::string value;
            for (const auto& [key, v] : keys)
                value += (value.empty() ? "\\\"" : ",\\\"") + std::to_string(key) + "\\\":" + std::to_string(v);
            configs +=
                (configs.empty() ? "" : ",") + std::string(R"(["sdk","all",")") + name + R"(","{)" + value + R"(}"])";
        }
        m_server.respond("POST", "/configs/httpQuery",
                         orvane::testing::HttpResponse::json(R"({"code":0,"configs":[)" + configs + "]}"));
    }
    ~RemoteTransportSettings() { nimbo::clearCompletion(); }
    bool started() const { return m_started; }

private:
    orvane::testing::TempDir m_dir{"engine-remote-settings"};
    orvane::testing::HttpTestServer m_server;
    bool m_started = false;
};

// The engine started with the world's settings applied in the transport
// (the service answers on the main queue), then joined to the room as an
// anchor.
LiveEngine* joinRoomWithSettings(ILiveEngine* engine, ZQDeviceInfo& info,
                                 const std::function<bool(ConfigModule&)>& applied) {
    engine->initSDK(15, 3, info);
    EXPECT_TRUE(platform::drainMainQueueUntil(
        [&] {
            ConfigModule* c = ConfigModule::instance();
            return c != nullptr && applied(*c);
        },
        kLong))
        << "the world's settings did not reach the transport";
    engine->joinChannel("500", "8181", true, 1);
    EXPECT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    return static_cast<LiveEngine*>(engine);
}

VideoPublishModule* videoPublisher() {
    auto* root = static_cast<PublishModuleImp*>(TransEngine::instance()->publishDelegate());
    return root != nullptr ? root->videoPublishModule() : nullptr;
}

// A camera's encoded output handed to the engine at 15 frames a second,
// 5000 bytes a frame (600 kbit/s), a key frame every 30 after the
// parameter sets.
class EncodedCamera {
public:
    explicit EncodedCamera(LiveEngine* live) : m_live(live) {
        frame(std::string("\x67\x42\xC0\x1E\x95", 5), 5);
        frame(std::string("\x68\xCE\x3C\x80", 4), 6);
        m_next = std::chrono::steady_clock::now();
    }
    // Frames until the condition holds (false after kLong without).
    bool encodeUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + kLong;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            const bool key = m_count++ % 30 == 0;
            frame(std::string(5000, static_cast<char>('A' + m_count % 26)), key ? 4 : 1);
            m_dts += 66;
            m_next += std::chrono::milliseconds(66);
            std::this_thread::sleep_until(m_next);
        }
        return true;
    }
    void encodeFor(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        encodeUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

private:
    void frame(const std::string& bytes, uint32_t type) {
        m_live->onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                                    2000, m_dts, m_dts, 0, 0, type);
    }
    LiveEngine* m_live;
    uint32_t m_dts = 1000, m_count = 0;
    std::chrono::steady_clock::time_point m_next;
};

// The world's video settings (keys 90 and 206) switch the uplink's estimate
// to the send-side controller, and it moves with the proxy's
// acknowledgements: it rises from the encoder's start until the bandwidth
// they carry caps it, a lower figure cuts it by the same step with the
// next acknowledgement, and once the proxy's figure is far above it, it
// climbs there by at most 8 % (and 1 kbit/s) over the lowest of the last
// second, where the proxy's figure alone would set it at once.
TEST_F(LiveEngineTransport, TheWorldsVideoSettingsRunTheSendSideEstimate) {
    RemoteTransportSettings settings({{"TransVideoConfig", {{94, 0}, {90, 1u << 16}, {206, 2}}}});
    ASSERT_TRUE(settings.started());
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
    video.setReportedBandWidth(700);
    LiveEngine* live = joinRoomWithSettings(
        engine, info, [](ConfigModule& c) { return c.video()->proxy()->getBandWidthEstimateMode() == 2; });
    ASSERT_FALSE(HasFailure());
    publishCamera(engine, uplink);
    ASSERT_FALSE(HasFatalFailure());
    VideoPublishModule* publisher = videoPublisher();
    ASSERT_NE(publisher, nullptr);
    auto figure = [&] { return publisher->getBandWidthManager()->getBandWidthEstimator()->getBandWidth(); };

    EncodedCamera camera(live);
    // Settled: the same figure for a second, above the start and under the
    // proxy's.
    uint32_t capped = 0;
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(camera.encodeUntil([&] {
        const uint32_t now = figure();
        if (now != capped) {
            capped = now;
            since = std::chrono::steady_clock::now();
        }
        return capped > 600000u && std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
    })) << capped;
    EXPECT_LT(capped, 700000u);
    video.setReportedBandWidth(650);
    EXPECT_TRUE(camera.encodeUntil([&] { return figure() == capped - 50000u; })) << figure() << " from " << capped;

    video.setReportedBandWidth(1000);
    uint32_t last = figure(), steps = 0;
    since = std::chrono::steady_clock::now();
    EXPECT_TRUE(camera.encodeUntil([&] {
        const uint32_t now = figure();
        if (now != last) {
            EXPECT_LE(now, last + last / 10 + 2000) << "a jump from " << last;
            last = now;
            ++steps;
            since = std::chrono::steady_clock::now();
        }
        return steps > 0 && std::chrono::steady_clock::now() - since > std::chrono::seconds(2);
    })) << last;
    EXPECT_GE(steps, 2u) << "no climb";
    EXPECT_GT(last, capped);
    EXPECT_LT(last, 1000000u) << "above the proxy's figure";
    EXPECT_GT(video.acksSent(), 0u);

    engine->stopPublishVideo();
    engine->leaveChannel();
    engine->deInitSDK();
    video.stop();
    proxy.stop();
}

// The world's video settings choose the RS-FEC type (key 119, with the
// compact protocol of the common settings): on a lossy uplink whose
// acknowledgements come late, the reduce-delay type and the self-developed
// type (which also wants a proxy round trip of 60 ms or more) send parity,
// and the proxy rebuilds lost packets from it.
TEST_F(LiveEngineTransport, TheWorldsFecTypeSendsParityOnALateLossyUplink) {
    struct Case {
        const char* name;
        uint32_t type, pingDelayMs;
    };
    for (const Case& c : {Case{"reduce-delay", 4, 0}, Case{"self-developed", 2, 80}}) {
        SCOPED_TRACE(c.name);
        const uint32_t fec = (c.type << 28) | (8u << 22) | (2u << 16) | 1000u;
        RemoteTransportSettings settings(
            {{"TransCommonConfig", {{106, 1}}}, {"TransVideoConfig", {{94, 0}, {90, 1u << 16}, {206, 0}, {119, fec}}}});
        ASSERT_TRUE(settings.started());
        orvane::testing::media::RelayPeer relay{proxy};
        orvane::testing::media::UplinkPeer uplink{proxy, &relay};
        orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
        video.setSecondAckField(orvane::testing::media::UplinkVideoPeer::SecondAckField::IncomingKbps);
        uplink.setPublishAnswer(200, 0, 5);
        proxy.setPingDelay(c.pingDelayMs);
        video.setLoss(10, 3);
        video.setDelay(600);
        video.reportUplinkRecvCounts(500);
        LiveEngine* live = joinRoomWithSettings(engine, info, [&](ConfigModule& k) {
            return k.video()->proxy()->getUplinkRSFECParam() == fec &&
                   k.global()->proxy()->getClientVideoSimpProtocolOpt();
        });
        ASSERT_FALSE(HasFailure());
        publishCamera(engine, uplink);
        ASSERT_FALSE(HasFatalFailure());
        EncodedCamera camera(live);
        EXPECT_TRUE(camera.encodeUntil([&] { return video.recovered() > 0; }))
            << video.parityPackets() << " parity packets, " << video.lossDrops() << " lost";
        EXPECT_GT(video.parityPackets(), 0u);
        EXPECT_EQ(video.badRebuilds(), 0u);

        engine->stopPublishVideo();
        engine->leaveChannel();
        engine->deInitSDK();
        video.stop();
        proxy.setPingDelay(0);
    }
    proxy.stop();
}

// The world's common settings switch proxy-machine detection on (key 100,
// with short intervals): the client in the room as an anchor tells the PA
// service its proxy, takes the detect list the service sends, measures the
// machine on it and reports what it measured.
TEST_F(LiveEngineTransport, TheWorldsCommonSettingsSwitchProxyMachineDetectionOn) {
    RemoteTransportSettings settings({{"TransCommonConfig", {{100, 1}, {102, 40}, {103, 20}, {104, 1000}, {105, 1}}}});
    ASSERT_TRUE(settings.started());
    orvane::testing::media::PaDetectService pa{ap};
    orvane::testing::media::DetectMachine machine;
    ASSERT_TRUE(machine.start());
    joinRoomWithSettings(engine, info,
                         [](ConfigModule& c) { return c.global()->proxy()->isEnableProxyMachineDetect(); });
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitUntil([&] { return !pa.syncs().empty(); }, kLong)) << "no sync reached the PA service";
    EXPECT_EQ(pa.syncs().front().uid, 8181u);
    EXPECT_EQ(pa.syncs().front().role, 1u);

    orvane::testing::media::PaDetectService::Machine m;
    m.ip = htonl(INADDR_LOOPBACK);
    m.lowId = 7;
    m.groupId = 1;
    m.ports = {machine.port()};
    pa.pushDetectList(15, 8181, 99, 1, {m});
    ASSERT_TRUE(waitUntil([&] { return !pa.reports().empty(); }, kLong)) << "no detect result reached the PA service";
    const auto report = pa.reports().front();
    EXPECT_EQ(report.hashId, 99u);
    ASSERT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.results[0].proxyId, m.proxyId());
    EXPECT_GT(report.results[0].upSent, 0u);
    EXPECT_GT(report.results[0].downRecv, 0u);
    EXPECT_GT(machine.pingCount(), 0u);

    engine->leaveChannel();
    engine->deInitSDK();
    machine.stop();
}

}  // namespace
