#include "media/transport/engine/TransEngine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/engine/tests/RecordingModules.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/links/dns/DnsManager.h"
#include "testing/HttpTestServer.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using rec::J;

namespace {

constexpr uint32_t kUid = 4242;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        J().clear();
        rec::install();
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 77;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
    }
    void TearDown() override {
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        rec::uninstall();
    }

    void join() {
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = true;
        engine->call(&e);
        ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }));
        ASSERT_TRUE(waitUntil([] { return J().has("publish.onJoinMedia"); }));
    }
    void leave() {
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = false;
        engine->call(&e);
        ASSERT_TRUE(waitUntil([] { return J().has("link.onLeaveMedia"); }, 30s));
    }
    bool waitCall(const std::string& prefix, std::chrono::milliseconds t = 30s) {
        return waitUntil([&] { return J().has(prefix); }, t);
    }
    bool waitLog(const std::string& text, std::chrono::milliseconds t = 30s) {
        return waitUntil([&] { return media.logCount(text) > 0; }, t);
    }

    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
};

TEST_F(EngineTest, StartIsIdleUntilJoinedAndTicksOnlyInTheRoom) {
    EXPECT_TRUE(engine->isStarted());
    EXPECT_EQ(engine->transInterval(), TransEngine::kIdleTransInterval);
    EXPECT_EQ(engine->taskInterval(), TransEngine::kIdleTaskInterval);
    EXPECT_FALSE(engine->isTimerRunning());
    EXPECT_TRUE(waitCall("link.startApLink"));
    EXPECT_TRUE(J().has("publish.init"));
    EXPECT_TRUE(waitLog("[thread] startTransEngine finish, voiceOnly 0"));
    EXPECT_EQ(UserInfo::instance()->getUid(), kUid);

    // The synchronous half of a join restores the room intervals before
    // call() returns; the queued half starts the tick.
    QZQSdkCallTransNofiyJoinMeidaStatus e;
    e.joined = true;
    engine->call(&e);
    EXPECT_EQ(engine->transInterval(), TransEngine::kTransInterval);
    EXPECT_EQ(engine->taskInterval(), TransEngine::kTaskInterval);
    ASSERT_TRUE(waitUntil([&] { return engine->tickCount() >= 3; }, 5s));
    EXPECT_TRUE(engine->isTimerRunning());
    EXPECT_TRUE(waitUntil(
        [&] { return !media.deliveredWithCode(QTransCallZQSdkOnTimeOut::kCode).empty() || media.declined() > 0; }));
    std::vector<std::string> order = J().texts("");
    std::vector<std::string> joinCalls;
    for (const auto& c : order)
        if (c == "link.onJoinMedia" || c == "play.onJoinMedia" || c == "publish.onJoinMedia") joinCalls.push_back(c);
    EXPECT_EQ(joinCalls, (std::vector<std::string>{"link.onJoinMedia", "play.onJoinMedia", "publish.onJoinMedia"}));

    leave();
    EXPECT_FALSE(engine->isTimerRunning());
    EXPECT_EQ(engine->tickCount(), 0u);
    EXPECT_EQ(engine->transInterval(), TransEngine::kIdleTransInterval);
    EXPECT_EQ(engine->taskInterval(), TransEngine::kIdleTaskInterval);
    EXPECT_TRUE(J().has("play.onLeaveMedia"));

    // A second join starts the count anew.
    join();
    ASSERT_TRUE(waitUntil([&] { return engine->tickCount() >= 1; }, 5s));
    EXPECT_LT(engine->tickCount(), 20u);
}

// A leave and a join in quick succession: the join's synchronous half still
// finds the media joined, and the leave's queued half slows the threads after
// it. The queued join that follows gives the room its intervals back.
TEST_F(EngineTest, ALeaveAtOnceFollowedByAJoinKeepsTheRoomsIntervals) {
    join();
    QZQSdkCallTransNofiyJoinMeidaStatus out, in;
    out.joined = false;
    in.joined = true;
    engine->call(&out);
    engine->call(&in);
    ASSERT_TRUE(waitCall("link.onLeaveMedia"));
    // The second join's queued half has run to its end.
    ASSERT_TRUE(waitUntil([] {
        const auto calls = J().texts("publish.onJoinMedia");
        return calls.size() == 2;
    }));
    EXPECT_TRUE(UserInfo::instance()->isMediaJoined());
    EXPECT_TRUE(engine->isTimerRunning());
    EXPECT_EQ(engine->transInterval(), TransEngine::kTransInterval);
    EXPECT_EQ(engine->taskInterval(), TransEngine::kTaskInterval);
}

TEST_F(EngineTest, LifecycleIsIdempotent) {
    AccountInitData other;
    other.uid = 1;
    engine->startTransEngine(false, other, &media);  // already started: nothing
    EXPECT_EQ(UserInfo::instance()->getUid(), kUid);
    EXPECT_EQ(J().count("publish.init"), 1u);

    engine->stopTransEngine();
    EXPECT_FALSE(engine->isStarted());
    EXPECT_EQ(BridgeModule::instance(), nullptr);
    engine->stopTransEngine();  // not started: nothing
    QZQSdkCallTransSetAppConfig ignored;
    engine->call(&ignored);  // created, not started: dropped

    engine->startTransEngine(true, other, &media);  // fresh modules and singletons
    EXPECT_EQ(UserInfo::instance()->getUid(), 1u);
    EXPECT_TRUE(UserInfo::instance()->isVoiceOnlySdk());
    EXPECT_EQ(J().count("publish.init"), 2u);
    EXPECT_EQ(ITransEngine::getTransEngineVersion(), 250500392u);
}

// The release stops the engine while the process still names it, and only
// then lets it go; a second release finds none.
TEST_F(EngineTest, TheReleaseStopsTheEngineItStillNames) {
    rec::Play::engineNamed = [] { return ITransEngine::instance() != nullptr; };
    ITransEngine::releaseTransEngine();
    rec::Play::engineNamed = nullptr;
    EXPECT_EQ(ITransEngine::instance(), nullptr);
    EXPECT_EQ(J().texts("play.onTransStop"), (std::vector<std::string>{"play.onTransStop named"}));
    ITransEngine::releaseTransEngine();
}

// The stop lets the worker threads and the play, publish and status modules
// go before the links.
TEST_F(EngineTest, TheLinksAreReleasedAfterThePlayModule) {
    engine->stopTransEngine();
    EXPECT_EQ(J().texts("link.released"), (std::vector<std::string>{"link.released, play gone"}));
}

// The timer pool has no lock and belongs to the transport thread, which
// fires the one-second tick from it: a stop that arrives while a tick runs
// leaves the tick's timer alone until that thread has been told to stop (and
// so until it has ended, when the stop joins it).
TEST_F(EngineTest, AStopDuringATickLeavesTheTimerToTheTransportThread) {
    join();
    ASSERT_TRUE(waitUntil([&] { return engine->tickCount() >= 1; }, 5s));
    auto* play = static_cast<rec::Play*>(engine->playDelegate());
    std::atomic<bool> inTick{false};
    std::atomic<int> timerAtStop{-1};
    play->onNextTick([&] {
        inTick = true;
        waitUntil([&] { return !engine->isTimerRunning() || !engine->isTransThreadRunning(); }, 30s);
        timerAtStop = engine->isTimerRunning() ? 1 : 0;
    });
    ASSERT_TRUE(waitUntil([&] { return inTick.load(); }, 5s));
    std::thread stopper([&] { engine->stopTransEngine(); });
    stopper.join();
    EXPECT_EQ(timerAtStop.load(), 1);
    EXPECT_FALSE(engine->isTimerRunning());
    EXPECT_EQ(engine->tickCount(), 0u);
}

template <class T>
const void* sharedPool() {
    return MemPacketPool<T>::m_pInstance;
}
template <class T>
uint32_t sharedPoolType() {
    return MemPacketPool<T>::m_pInstance->type();
}

// The transport's shared pools are made at the start, before any module, with
// the type numbers 1 to 4 in their order, and are gone after the stop.
TEST_F(EngineTest, TheSharedPoolsLiveFromStartToStop) {
    struct Row {
        const char* name;
        const void* (*pool)();
        uint32_t (*type)();
    };
    const Row rows[] = {{"resend records", &sharedPool<ResendItem>, &sharedPoolType<ResendItem>},
                        {"log text builders", &sharedPool<StrStream>, &sharedPoolType<StrStream>},
                        {"audio upload records", &sharedPool<QAudioUploadData>, &sharedPoolType<QAudioUploadData>},
                        {"render notices", &sharedPool<QVideoRenderInfo>, &sharedPoolType<QVideoRenderInfo>}};
    uint32_t type = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.pool(), nullptr);
        EXPECT_EQ(r.type(), ++type);
    }
    engine->stopTransEngine();
    for (const Row& r : rows) EXPECT_EQ(r.pool(), nullptr) << r.name;
    EXPECT_EQ(MemPoolMonitor::getInstance(), nullptr);
}

TEST_F(EngineTest, NotificationsArriveOnceInOrderOnTheEngineThread) {
    ASSERT_TRUE(waitLog("startTransEngine finish"));
    NotifyEvent* n = BridgeModule::instance()->notify();
    for (uint32_t i = 0; i < 20; ++i) n->notifyPublishRealBitrate(i);
    ASSERT_TRUE(waitUntil([&] { return media.deliveredWithCode(2107).size() == 20; }));
    auto events = media.deliveredWithCode(2107);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(static_cast<QTransCallZQSdkPublishRealBitrate*>(events[i].event.get())->bitrate, i);
        EXPECT_EQ(events[i].thread, media.callbackThread());
        EXPECT_EQ(events[i].event->isDup, 1);
    }
    // A log line is posted before the notification it announces.
    std::string name = "s1";
    n->notifyPublishStatusInLive(name, 3);
    ASSERT_TRUE(waitUntil([&] { return media.deliveredWithCode(2001).size() == 1; }));
    auto all = media.delivered();
    size_t logAt = all.size(), eventAt = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].code == 2001) eventAt = i;
        if (all[i].code == 1002 &&
            std::string(static_cast<QTransCallZQSdkLogText*>(all[i].event.get())->text)
                    .find("[callBack] notifyPublishStatusInLive streamName=s1, status=3") != std::string::npos)
            logAt = i;
    }
    EXPECT_LT(logAt, eventAt);
    // Kinds the engine cannot keep are declined, the audio device question
    // is answered inside the transport.
    size_t before = media.declined();
    n->notifyBroadcatType(1, true);
    EXPECT_EQ(media.declined(), before + 1);
    EXPECT_TRUE(n->getAudioDeviceStatus(1));
    EXPECT_FALSE(n->getAudioDeviceStatus(3));
    MediaChatState::instance()->setMediaUploading(true, true);
    EXPECT_TRUE(n->getAudioDeviceStatus(2));
}

// One row per queued request code: the event as the media engine builds it
// and the call it must cause in the modules.
struct RequestCase {
    const char* name;
    std::function<std::unique_ptr<IMediaEvent>()> make;
    const char* expected;
};

template <class E>
std::unique_ptr<IMediaEvent> ev(std::function<void(E&)> fill) {
    auto e = std::make_unique<E>();
    fill(*e);
    return e;
}

TEST_F(EngineTest, EveryQueuedRequestReachesItsHandler) {
    join();
    UserInfo::instance()->setInAnchorSys(true);
    std::vector<RequestCase> cases = {
        {"505",
         [] {
             return ev<QZQSdkCallTransLiveStartAudioPublish>([](auto& e) {
                 e.streamName = "a1";
                 e.groups = {"g"};
                 e.configs = {{1, 2}};
             });
         },
         "publish.onLiveStartAudioPublish a1 1 1"},
        {"504", [] { return ev<QZQSdkCallTransLiveStartVideoPublish>([](auto& e) { e.streamName = "v1"; }); },
         "publish.startPublishVideoInLive v1"},
        {"507", [] { return ev<QZQSdkCallTransLiveStopVideoPublish>([](auto&) {}); }, "publish.stopPublishVideoInLive"},
        {"508", [] { return ev<QZQSdkCallTransLiveStopAudioPublish>([](auto&) {}); }, "publish.stopPublishAudioInLive"},
        {"520",
         [] {
             return ev<QZQSdkCallTransLiveStartPublish>([](auto& e) {
                 e.channelid = "c";
                 e.m_streams["s"] = {{1, 1}};
             });
         },
         "publish.onLiveStartPublish c 1"},
        {"521", [] { return ev<QZQSdkCallTransLiveStopPublish>([](auto& e) {
                         e.streamNames = {"a", "b"};
                     }); },
         "publish.onLiveStopPublish 2"},
        {"515", [] { return ev<QZQSdkCallTransLiveSetAreaType>([](auto& e) { e.areaType = 2; }); },
         "link.switchArea 2"},
        {"516", [] { return ev<QZQSdkCallTransLiveSetChannelProfile>([](auto& e) { e.channelProfile = 4; }); },
         "publish.checkAudioFlowMode"},
        {"501",
         [] {
             return ev<QZQSdkCallTransLiveSetSubscribeInfo>([](auto& e) {
                 e.anchorStreams[1] = {{"c", "s1", {}}, {"c", "s2", {}}};
                 e.audienceGroups[2] = {{"g", {}}};
             });
         },
         "play.setSubscribeInfo 1 0 0 1"},
        {"600",
         [] {
             return ev<QZQSdkCallTransLiveJoinChannel>([](auto& e) {
                 e.join = true;
                 e.channelId = "ch";
             });
         },
         "play.onJoinChannel 1 ch"},
        {"611", [] { return ev<QZQSdkCallTransQueryChannelStreams>([](auto& e) { e.channels = {"x"}; }); },
         "play.queryChannelStreams x 0 4242"},
        {"612",
         [] { return ev<QZQSdkCallTransUpdateChannelUidMapping>([](auto& e) { e.channelUidMap["c"][1] = "u"; }); },
         "play.updateChannelUidMap 1"},
        {"608", [] { return ev<QZQSdkCallTransUpdatePublishStreamUrl>([](auto& e) {
                         e.srcUrls = {"u1", "u2"};
                     }); },
         "publish.updatePublishStreamUrl 2"},
        {"609",
         [] { return ev<QZQSdkCallTransUpdateTranscodingParams>([](auto& e) { e.transcodingParams["t"] = {}; }); },
         "publish.updateTranscodingParams 1"},
        {"610",
         [] { return ev<QZQSdkCallTransSetQuerySubscribeStream>([](auto& e) {
                  e.streams[7] = {{"c", "s", {}}};
              }); },
         "publish.updateOtherStreams 1"},
        {"601", [] { return ev<QZQSdkCallTransUserAppMsgData>([](auto& e) { e.userData = std::string(200, 'x'); }); },
         "publish.sendUserAppMsgData 200 1"},
        {"614", [] { return ev<QZQSdkCallTransSendAudioExtraInfo>([](auto& e) { e.extraInfo = "xi"; }); },
         "publish.sendAudioExtraInfo 2"},
        {"65", [] { return ev<QZQSdkCallTransEnableVad>([](auto& e) { e.enable = true; }); }, "publish.enableVad 1"},
        {"607", [] { return ev<QZQSdkCallTransLiveTransformStringUid>([](auto& e) { e.strUid = "alice"; }); },
         "link.sendMsg2Vg 1459544 1 QarnApp_PrynUidTransServer PrynUidTrans"},
        {"513",
         [] {
             return ev<QZQSdkCallTransLiveUpdateToken>([](auto& e) {
                 e.token = "tok";
                 e.extra = "x";
             });
         },
         "link.sendMsg2Avp 7708424 0 tok"},
        {"602",
         [] {
             return ev<QZQSdkCallTransLiveSetHttpsResponse>([](auto& e) {
                 e.reqUrl = "u";
                 e.response = "b";
                 e.statusCode = 200;
             });
         },
         "link.onProxyFetchedUsingHttps u b 200 0"},
        {"6",
         [] {
             return ev<QZQSdkCallTransSwitchMute>([](auto& e) {
                 e.reason = 1;
                 e.mute = true;
             });
         },
         "play.onMuteAudio 1 0"},
        {"46", [] { return ev<QZQSdkCallTransNotifrIvoduRenderEvent>([](auto& e) { e.renderNotifies.resize(3); }); },
         "play.notifrIvoduRenderEvent 3"},
        {"21",
         [] {
             return ev<QZQSdkCallTransUploadVideoData>([](auto& e) {
                 static const uint8_t frame[5] = {1, 2, 3, 4, 5};
                 e.data = frame;
                 e.length = 5;
             });
         },
         "publish.sendPacketInfo 5"},
    };
    for (const RequestCase& c : cases) {
        auto e = c.make();
        engine->call(e.get());
        EXPECT_TRUE(waitCall(c.expected)) << c.name << ": " << c.expected;
    }
}

TEST_F(EngineTest, UnknownCodesAreRefusedWithTheRoutingLine) {
    for (uint32_t code : {0u, 1u, 55u, 700u, 3000u}) {
        IMediaEvent e(code);
        engine->call(&e);
        EXPECT_TRUE(waitLog("[call] ERROR BizEventHandler::handleCall UNKNOWN request: " + std::to_string(code)))
            << code;
    }
    // The publish configuration, the encoder update and the RTMP notice have
    // converters but no route: the transport drops them unhandled.
    join();
    UserInfo::instance()->setInAnchorSys(true);
    QZQSdkCallTransLiveSetPublishConfig config;
    config.appId = 3;
    config.streamName = "v1";
    config.configs = {{1, 1}, {2, 2}};
    QZQSdkCallTransUpdateEncoderInfo encoder;
    encoder.bitRate = 900;
    QZQSdkCallTransNotifyRtmpStream rtmp;
    rtmp.appId = 9;
    rtmp.rtmpStream = true;
    for (IMediaEvent* e : std::initializer_list<IMediaEvent*>{&config, &encoder, &rtmp}) {
        engine->call(e);
        EXPECT_TRUE(waitLog("[call] ERROR BizEventHandler::handleCall UNKNOWN request: " + std::to_string(e->code)))
            << e->code;
    }
    // A request queued after them is handled, so they had their pass.
    QZQSdkCallTransEnableVad vad;
    vad.enable = true;
    engine->call(&vad);
    EXPECT_TRUE(waitCall("publish.enableVad 1"));
    EXPECT_FALSE(J().has("publish.setPublishConfig"));
    EXPECT_FALSE(J().has("publish.onUpdateEncoderInfo"));
    EXPECT_FALSE(J().has("publish.onNotifyRtmpStream"));
}

TEST_F(EngineTest, UserDataAndExtraInfoRefusals) {
    struct Case {
        bool joined, anchor;
        size_t size;
        uint32_t extraCode;    // 2111 status, 0: sent
        const char* userLine;  // null: sent
        bool userNotified;
    } cases[] = {
        {false, true, 0, 5, "SendUserAppMsgData failed, since channel is not join", false},
        {true, false, 10, 4, "SendUserAppMsgData failed, since not in anchor sys", false},
        {true, true, 0, 1, "SendUserAppMsgData failed, since userData size is Zero", false},
        {true, true, 201, 2, "SendUserAppMsgData failed, since userData size larger than 200Byte, size:201", true},
    };
    for (const Case& c : cases) {
        if (c.joined && !UserInfo::instance()->isMediaJoined()) join();
        UserInfo::instance()->setInAnchorSys(c.anchor);
        media.clear();
        QZQSdkCallTransUserAppMsgData u;
        u.userData.assign(c.size, 'u');
        engine->call(&u);
        QZQSdkCallTransSendAudioExtraInfo x;
        x.extraInfo.assign(c.size, 'x');
        engine->call(&x);
        EXPECT_TRUE(waitLog(c.userLine)) << c.userLine;
        ASSERT_TRUE(waitUntil([&] { return media.deliveredWithCode(2111).size() == 1; }));
        EXPECT_EQ(
            static_cast<QTransCallZQSdkSendAudioExtraInfoFailedStatus*>(media.deliveredWithCode(2111)[0].event.get())
                ->status,
            c.extraCode);
        EXPECT_EQ(media.deliveredWithCode(2103).size(), c.userNotified ? 1u : 0u) << c.userLine;
    }
    EXPECT_FALSE(J().has("publish.sendUserAppMsgData"));
    EXPECT_FALSE(J().has("publish.sendAudioExtraInfo"));
}

TEST_F(EngineTest, TokenIsStoredBeforeJoinButSentOnlyInTheRoom) {
    QZQSdkCallTransLiveUpdateToken t;
    t.token = "early";
    engine->call(&t);
    EXPECT_TRUE(waitCall("link.setAvpToken early"));
    EXPECT_TRUE(waitLog("UpdateToken failed, since channel is not join"));
    join();
    QZQSdkCallTransLiveUpdateToken empty;
    engine->call(&empty);
    EXPECT_TRUE(waitLog("UpdateToken failed, since token size is Zero"));
    EXPECT_FALSE(J().has("link.sendMsg2Avp"));
}

TEST_F(EngineTest, SynchronousRequestsAnswerBeforeCallReturns) {
    struct VolumeCase {
        std::vector<int16_t> samples;
        uint32_t volume;
    } volumes[] = {{{}, 0}, {{1}, 3}, {{64, -3}, 12}, {{-1000, 999}, 31}, {{32767}, 100}, {{-32768}, 100}};
    for (const auto& c : volumes) {
        QZQSdkCallTransCalcVolume e;
        e.samples = c.samples.data();
        e.sampleCount = static_cast<uint32_t>(c.samples.size());
        e.volume = 55;
        if (c.samples.empty()) {  // samples given, none in them: volume 0
            static const int16_t none = 0;
            e.samples = &none;
        }
        engine->call(&e);
        EXPECT_EQ(e.volume, c.volume);
    }
    // Without samples the engine's own measurement stands.
    QZQSdkCallTransCalcVolume measured;
    measured.volume = 42;
    engine->call(&measured);
    EXPECT_EQ(measured.volume, 42u);

    AVframe frame;
    QZQSdkCallTransPullOneAudioFrame pull;
    pull.uid = 9;
    pull.pullFlag = true;
    pull.frame = &frame;
    engine->call(&pull);
    EXPECT_TRUE(J().has("play.onPullOneAudioFrame 9 1 0"));
    EXPECT_EQ(frame.payloadLen, 7u);
    EXPECT_TRUE(pull.accelerate);

    QZQSdkCallTransGetInitialBitRate rate;
    rate.startPublish = 1;
    rate.requestedBitRate = 5;
    engine->call(&rate);
    EXPECT_EQ(rate.initialBitRate, 1005u);

    QZQSdkCallTransSetDecodeDelay delay;
    delay.kind = 2;
    engine->call(&delay);
    EXPECT_FALSE(J().has("play.onSetDecodeDelay"));
    delay.kind = 1;
    delay.delayMs = 12;
    engine->call(&delay);  // appId 0 stands for the own application
    EXPECT_TRUE(J().has("play.onSetDecodeDelay 0 12"));

    QZQSdkCallTransSwitchMuteByUid byUid;
    byUid.uid = 5;
    byUid.mute = true;
    engine->call(&byUid);
    QZQSdkCallTransSwitchMuteByStrUid byStr;
    byStr.strUid = "bob";
    engine->call(&byStr);
    QPlayerCallTransMuteLiveAudio all;
    all.mute = true;
    engine->call(&all);
    QZQSdkCallTransAudioFilePlayerInfo file;
    file.currentMs = 1234;
    engine->call(&file);
    EXPECT_TRUE(J().has("play.onAppMuteAudioByUid 5 1"));
    EXPECT_TRUE(J().has("play.onAppMuteAudioByStringUid bob 0"));
    EXPECT_TRUE(J().has("play.onAppMuteAllAudio 1"));
    EXPECT_TRUE(J().has("publish.sendAudioFilePlayerInfo 1234"));

    MediaChatState::instance()->setVideoLowlateDecodeFlag(true);
    QZQSdkCallTransGetVideoDecodeLowlate lowlate;
    engine->call(&lowlate);
    EXPECT_TRUE(lowlate.lowLatencyDecode);
}

TEST_F(EngineTest, ConfigurationPushesReachTheirWatchers) {
    join();
    J().clear();
    QZQSdkCallTransLiveSetNimboConfig video;
    video.configType = 3;
    video.configs = {{90, 1}, {17, 3}};
    engine->call(&video);
    EXPECT_EQ(video.configs.size(), 2u);  // the event keeps its map
    // Each watcher is told in turn on the engine's thread, in no order the
    // test can rely on (they are kept by address), so each is waited for.
    EXPECT_TRUE(waitCall("play.video {90}"));
    EXPECT_TRUE(waitCall("publish.video {}"));
    EXPECT_TRUE(waitCall("link.video {}"));

    QZQSdkCallTransLiveSetNimboConfig audio;
    audio.configType = 2;
    audio.configs = {{16, 0x100}, {2, 1}, {12, 1}};
    engine->call(&audio);
    EXPECT_TRUE(waitCall("publish.audio {2,16}"));
    EXPECT_TRUE(waitCall("play.audio {12,16}"));
    EXPECT_TRUE(waitLog("[threadJoin] update check thread join status from 0 to 1"));

    QZQSdkCallTransLiveSetNimboConfig global;
    global.configType = 1;
    global.configs = {{100, 1}};
    engine->call(&global);
    EXPECT_TRUE(waitCall("link.global {}"));
    EXPECT_TRUE(ConfigModule::instance()->global()->proxy()->isEnableProxyMachineDetect());
}

TEST_F(EngineTest, AppConfigKeysReactOnlyInTheRoom) {
    QZQSdkCallTransSetAppConfig early;
    early.configKey = 302;
    early.configValue = 1;
    engine->call(&early);
    ASSERT_TRUE(waitUntil([] { return ConfigModule::instance()->app()->getConfigValue(302, 0) == 1; }));
    join();
    EXPECT_FALSE(J().has("play.switchDecoderType"));

    struct Case {
        uint32_t key, value;
        const char* expected;  // null: only the publish module hears it
    } cases[] = {
        {302, 2, "play.switchDecoderType"},
        {333, 1, "play.onFastPlayModeChannge"},
        {335, 1, "link.checkIfNeedToFetchAvpProxyInVipMode"},
        {339, 1, "publish.onAppReqBrocastMetadata"},
        {344, 1, "play.onSwitchAppLowLate 1"},
        {339, 0, nullptr},
    };
    for (const Case& c : cases) {
        J().clear();
        QZQSdkCallTransSetAppConfig e;
        e.configKey = c.key;
        e.configValue = c.value;
        engine->call(&e);
        std::string heard = "publish.onAppConfigUpdate " + std::to_string(c.key) + " " + std::to_string(c.value);
        ASSERT_TRUE(waitCall(heard)) << heard;
        if (c.expected != nullptr) {
            EXPECT_TRUE(waitCall(c.expected)) << c.expected;
        }
    }
    EXPECT_FALSE(J().has("publish.onAppReqBrocastMetadata"));
    EXPECT_TRUE(UserInfo::instance()->isAppLowLate());

    J().clear();
    QZQSdkCallTransSetAppConfig vip;
    vip.configKey = 335;
    engine->call(&vip);
    EXPECT_TRUE(waitLog("[request] switchVipMode vip to nonVip, do nothing"));
    EXPECT_FALSE(J().has("link.checkIfNeedToFetchAvpProxyInVipMode"));
}

// The play module reports a duplicated uid from a transport pass, as every
// module does: the recovery is done when the report returns.
TEST_F(EngineTest, DuplicatedUidRecoveryRunsWithinTheReport) {
    join();
    UserInfo::instance()->setUid(std::string("carol"));
    uint32_t before = UserInfo::instance()->getUid();
    auto* play = static_cast<rec::Play*>(engine->playDelegate());
    std::atomic<bool> reported{false}, recovered{false};
    play->onNextPass([&] {
        static_cast<IPlayModuleCallback*>(engine)->onDuplicatedUid(6);
        recovered = J().has("link.openAvpLink");
        reported = true;
    });
    ASSERT_TRUE(waitUntil([&] { return reported.load(); }));
    EXPECT_TRUE(recovered.load());
    auto remove = J().find("play.removeSubscribe 1");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->thread, play->transThread());
    EXPECT_EQ(J().texts("link."), (std::vector<std::string>{"link.startApLink", "link.onJoinMedia", "link.closeAvpLink",
                                                            "link.openAvpLink"}));
    EXPECT_NE(UserInfo::instance()->getUid(), before);
    EXPECT_TRUE(waitUntil([&] { return !media.deliveredWithCode(2007).empty(); }));

    // The stream manager's report (613) starts the same recovery.
    J().clear();
    QZQSdkCallTransDuplicatedUidFromStreamMgr dup;
    dup.strUid = "carol";
    engine->call(&dup);
    EXPECT_TRUE(waitCall("link.openAvpLink"));
    EXPECT_TRUE(waitLog("onDuplicatedUid: result 3"));
}

TEST_F(EngineTest, HttpsFetchGoesThroughTheMediaEngine) {
    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    orvane::testing::HttpResponse answer;
    answer.body = "proxy-list";
    server.respond("GET", "/livesystem/a.url", answer);
    join();
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/livesystem/a.url";
    BridgeModule::instance()->notify()->notifyInitiateHttpsRequest(url, 1);
    EXPECT_TRUE(waitCall("link.onProxyFetchedUsingHttps " + url + " proxy-list 200 0"));
    EXPECT_EQ(server.requestCount(), 1u);

    // Another target is only logged.
    BridgeModule::instance()->notify()->notifyInitiateHttpsRequest(url, 2);
    EXPECT_TRUE(waitLog("target = 2"));
    EXPECT_EQ(J().count("link.onProxyFetchedUsingHttps"), 1u);
}

TEST_F(EngineTest, AudioFramesOutsideTheRoomAreDropped) {
    // Not joined: the task thread runs every 120 s, so the records wait and
    // are freed with their buffers when the engine stops.
    ASSERT_NE(FrameUtils::instance(), nullptr);
    const uint32_t releasedBefore = FrameUtils::instance()->counters().releaseNonPool;
    std::string f = orvane::testing::TestCodec::frame(10);
    for (int i = 0; i < 5; ++i) {
        QZQSdkCallTransUploadAudioData e;
        e.data = reinterpret_cast<const uint8_t*>(f.data());
        e.length = static_cast<uint32_t>(f.size());
        engine->call(&e);
    }
    join();
    // In the room but not uploading: handled, not sent, buffers freed.
    for (int i = 0; i < 3; ++i) {
        QZQSdkCallTransUploadAudioData e;
        e.data = reinterpret_cast<const uint8_t*>(f.data());
        e.length = static_cast<uint32_t>(f.size());
        engine->call(&e);
    }
    // Two whole passes of the task thread: every record above is handled
    // before uploading starts.
    const uint32_t passes = engine->taskPassCount();
    ASSERT_TRUE(waitUntil([&] { return engine->taskPassCount() >= passes + 2; }, 30s));
    // The eight frames nobody took over gave their buffers back to the
    // frame-buffer service; a record returned to its pool would otherwise
    // forget them.
    EXPECT_GE(FrameUtils::instance()->counters().releaseNonPool - releasedBefore, 8u);
    QZQSdkCallOnMediaStatus start;
    start.isAudio = true;
    start.isStart = true;
    engine->call(&start);
    ASSERT_TRUE(waitUntil([] { return MediaChatState::instance()->isAudioUploading(); }));
    QZQSdkCallTransUploadAudioData e;
    e.data = reinterpret_cast<const uint8_t*>(f.data());
    e.length = static_cast<uint32_t>(f.size());
    engine->call(&e);
    EXPECT_TRUE(waitCall("publish.onAudioUploadData 11"));
    EXPECT_EQ(J().count("publish.onAudioUploadData"), 1u);
}

TEST_F(EngineTest, SmartDnsOfTheAccountAnswersLoopback) {
    ASSERT_EQ(account.smartDns, &media);
    std::vector<std::string> ips;
    account.smartDns->getByName("ap.media.invalid", ips);
    EXPECT_EQ(ips, std::vector<std::string>{"127.0.0.1"});
    media.setDnsAnswer("two.invalid", {"127.0.0.2", "127.0.0.3"});
    ips.clear();
    account.smartDns->getByName("two.invalid", ips);
    EXPECT_EQ(ips.size(), 2u);
}

TEST_F(EngineTest, TheDnsThreadResolvesAccessPointHostsThroughTheAccountsResolver) {
    DnsManager* d = DnsManager::instance();
    ASSERT_NE(d, nullptr);
    const std::string ap = DnsHostSettings::current().hosts[DnsHostSettings::kApMain];
    std::deque<uint32_t> ips;
    bool isDefault = true;
    ASSERT_TRUE(waitUntil([&] {
        d->getHostIps(ap, ips, isDefault);
        return !isDefault;
    }));
    EXPECT_EQ(ips, std::deque<uint32_t>{htonl(0x7F000001)});
    // The proxy-directory host is not asked of the smart resolver, and the
    // system one has no answer for its reserved name: the built-in list stays.
    d->getHostIps(DnsHostSettings::current().hosts[DnsHostSettings::kDirectoryMain], ips, isDefault);
    EXPECT_TRUE(isDefault);
}

}  // namespace
