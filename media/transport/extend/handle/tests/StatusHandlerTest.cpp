#include "media/transport/extend/handle/StatusHandler.h"

#include <gtest/gtest.h>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/engine/tests/RecordingModules.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkStatusHandler.h"
#include "media/transport/extend/handle/RequestHandler.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

using rec::J;

namespace {

// The media engine's side, synchronously: counts notifications by code.
struct Counter : public ITransEngineCallBack {
    std::map<uint32_t, int> codes;
    int32_t notify(IMediaEvent* e) override {
        ++codes[e->code];
        return 0;
    }
    int32_t invoke(IMediaEvent*) override { return 0; }
};

// The handlers with real configuration, identity and bridge, and recording
// play, publish and link modules.
class HandlerWorld : public ::testing::Test, public ITransEngineExtend {
protected:
    void SetUp() override {
        J().clear();
        TimeUtils::create();
        UserInfo::create();
        AppIdInfo::create();
        TimeSyncImp::create();
        MediaChatState::setInstance(&chat);
        RuntimeStatus::setInstance(&runtime);
        ConfigModule::create(nullptr);
        BridgeModule::setInstance(&bridge);
        LinkModule::setInstance(&link);
        ITransEngineExtend::setInstance(this);
        UserInfo::instance()->setUid(77);
    }
    void TearDown() override {
        ITransEngineExtend::setInstance(nullptr);
        LinkModule::setInstance(nullptr);
        BridgeModule::setInstance(nullptr);
        ConfigModule::release();
        RuntimeStatus::setInstance(nullptr);
        MediaChatState::setInstance(nullptr);
        TimeSyncImp::release();
        AppIdInfo::release();
        UserInfo::release();
        TimeUtils::release();
    }
    PlayModule* playDelegate() override { return &play; }
    PublishModule* publishDelegate() override { return &publish; }
    StatusHandler* statusHandler() override { return &status; }
    void startTimer() override { J().add("engine.startTimer"); }
    void stopTimer() override { J().add("engine.stopTimer"); }
    void slowerThreadsInterval() override { J().add("engine.slowerThreadsInterval"); }
    void recoverThreadsInterval() override { J().add("engine.recoverThreadsInterval"); }

    static uint32_t tick() { return TimeUtils::instance()->getTickCount(); }

    LogCapture log;
    Counter engine;
    BridgeModule bridge{nullptr, &engine};
    MediaChatState chat;
    RuntimeStatus runtime;
    rec::Play play{nullptr};
    rec::Publish publish{nullptr};
    rec::Link link{nullptr};
    StatusHandler status{this};
};

TEST_F(HandlerWorld, SuspensionIsSeenFromTheGapBetweenPasses) {
    UserInfo::instance()->setInBackGround(true);
    status.onTransRun(10000);  // the first pass never counts
    status.onTransRun(10499);
    EXPECT_FALSE(J().has("play.onMediaDelete"));
    status.onTransRun(10999);  // 500 ms after the previous pass
    EXPECT_TRUE(J().has("play.onMediaDelete"));
    EXPECT_FALSE(UserInfo::instance()->isInBackGround());
    EXPECT_TRUE(log.contains("[phoneDevice] StatusHandler onMediaDelete"));

    // A background change during the gap counts too, once.
    J().clear();
    StatusHandler fresh(this);
    fresh.onAppBackground(false);
    uint32_t bg = tick();
    fresh.onTransRun(bg - 600);
    fresh.onTransRun(bg + 100);
    fresh.onTransRun(bg + 700);
    EXPECT_EQ(J().count("play.onMediaDelete"), 1u);
}

// A foreground change made just before the tick count wrapped lies before
// every pass after the wrap: a late pass in the foreground then is no
// suspension, however small the tick numbers have become.
TEST_F(HandlerWorld, ABackgroundChangeBeforeTheTickWrapIsNotSeenInLaterGaps) {
    TimeUtils::setTickSourceForTesting([]() -> uint32_t { return 0xFFFFF000u; });
    status.onAppBackground(false);
    TimeUtils::setTickSourceForTesting(nullptr);
    status.onTransRun(0xFFFFF100u);
    status.onTransRun(0x100);  // 4096 ms later, across the wrap
    status.onTransRun(0x100 + 600);
    EXPECT_FALSE(J().has("play.onMediaDelete"));
}

TEST_F(HandlerWorld, AutomaticLowLatencyEndsFiveSecondsAfterBothUploadsStop) {
    status.onMediaStartStopEvent(true, true);
    EXPECT_TRUE(status.isAutoLowlate());
    EXPECT_TRUE(UserInfo::instance()->isLowLatencyModeAuto());
    EXPECT_TRUE(J().has("play.onSwitchAppLowLate 1"));
    status.onMediaStartStopEvent(true, true);  // already uploading: nothing
    EXPECT_EQ(J().count("play.onSwitchAppLowLate"), 1u);
    status.onMediaStartStopEvent(false, true);
    status.onMediaStartStopEvent(true, false);
    uint32_t audioStop = status.uploadStopStamp();
    status.onTimeout(audioStop + 6000);  // video still uploading
    EXPECT_TRUE(status.isAutoLowlate());
    status.onMediaStartStopEvent(false, false);
    uint32_t stop = status.uploadStopStamp();
    status.onTimeout(stop + 5000);
    EXPECT_TRUE(status.isAutoLowlate());
    status.onTimeout(stop + 5001);
    EXPECT_FALSE(status.isAutoLowlate());
    EXPECT_EQ(status.uploadStopStamp(), 0u);
    EXPECT_TRUE(J().has("play.onSwitchAppLowLate 0"));

    // With the immediate switch bit of audio key 16 it ends at the next tick.
    ConfigModule::instance()->onLiveSetNimboConfig(2, {{16, 1u << 22}});
    status.onMediaStartStopEvent(true, true);
    status.onMediaStartStopEvent(true, false);
    status.onTimeout(status.uploadStopStamp());
    EXPECT_FALSE(status.isAutoLowlate());
}

TEST_F(HandlerWorld, IdleBackgroundAsksToReleaseTheSdk) {
    ConfigModule::instance()->onLiveSetNimboConfig(2, {{34, 0}});
    UserInfo::instance()->setInBackGround(true);
    status.onAppBackground(true);
    // The handler's own stamp: the clock may have moved on since it took it.
    uint32_t bg = status.backgroundStamp();
    status.onTimeout(bg + 100000);
    EXPECT_EQ(engine.codes[1054], 0);  // alive time 0: never

    ConfigModule::instance()->onLiveSetNimboConfig(2, {{34, 1000}});
    status.onTimeout(bg + 1000);
    EXPECT_EQ(engine.codes[1054], 0);
    status.onTimeout(bg + 1001);
    status.onTimeout(bg + 2001);
    EXPECT_EQ(engine.codes[1054], 2);  // every tick while idle
    EXPECT_EQ(log.count("[callBack] Uninstall SDK for timeout 1000"), 2u);
    ConfigModule::instance()->app()->setAppConfig(340, 1);  // local media only: not idle
    status.onTimeout(bg + 3001);
    EXPECT_EQ(engine.codes[1054], 2);
    ConfigModule::instance()->app()->setAppConfig(340, 0);
    status.onTimeout(bg + 4001);
    EXPECT_EQ(engine.codes[1054], 3);
}

TEST_F(HandlerWorld, NetworkChangeAndModeSwitches) {
    UserInfo::instance()->setNetState(2);
    status.onNetworkTypeChange();
    EXPECT_FALSE(J().has("play.prepareReopen"));
    UserInfo::instance()->setNetState(0);
    status.onNetworkTypeChange();
    EXPECT_EQ(J().texts("play."), (std::vector<std::string>{"play.prepareReopen", "play.onNetworkTypeChange"}));

    J().clear();
    status.switchInnerTransMode(0, true, true);  // already mode 0
    EXPECT_TRUE(log.contains("[transModeSwitch] switchInnerTransMode, now in 0 mode, do nothing."));
    EXPECT_TRUE(J().texts("").empty());
    status.switchInnerTransMode(2, false, true);
    EXPECT_EQ(J().texts(""), (std::vector<std::string>{"play.switchInnerTransMode 2 0 1", "link.stopAvpLinkManager"}));
    EXPECT_EQ(engine.codes[1037], 1);

    // Opening the microphone in CDN mode switches back to proxy mode.
    J().clear();
    status.onMediaStartStopEvent(true, true);
    EXPECT_TRUE(log.contains("[transModeSwitch] open mic and switch to zq mode."));
    EXPECT_TRUE(J().has("link.startAvpLinkManager"));
    EXPECT_FALSE(ConfigModule::instance()->video()->isCdnProxyMode());

    J().clear();
    UserInfo::instance()->setMediaJoined(true);
    status.onLiveAnchorSystemSwitch(true);
    EXPECT_TRUE(UserInfo::instance()->isInAnchorSys());
    EXPECT_TRUE(J().has("link.startAvpLinkManager"));
    EXPECT_EQ(ConfigModule::instance()->video()->getInnerTransMode(), 1u);
}

// Becoming an anchor sets the global configuration's inner transport mode
// and announces the broadcast type once; the video configuration's mode, the
// one the proxy answers switch, is left as it is.
TEST_F(HandlerWorld, AnchorSwitchSetsTheGlobalInnerModeAndAnnouncesItOnce) {
    VideoConfig* video = ConfigModule::instance()->video();
    video->updateInnerTransMode(2);
    const int announced = engine.codes[1037];
    UserInfo::instance()->setMediaJoined(true);
    status.onLiveAnchorSystemSwitch(true);
    EXPECT_EQ(ConfigModule::instance()->global()->getInnerTransMode(), 1u);
    EXPECT_EQ(video->getInnerTransMode(), 2u);
    EXPECT_EQ(engine.codes[1037], announced + 1);
    EXPECT_EQ(ConfigModule::instance()->global()->getFetchVideoProxyType(), 4u);

    status.onLiveAnchorSystemSwitch(false);
    status.onLiveAnchorSystemSwitch(true);  // the global mode is 1 already
    EXPECT_EQ(engine.codes[1037], announced + 1);
    EXPECT_EQ(video->getInnerTransMode(), 2u);
    EXPECT_TRUE(UserInfo::instance()->isInAnchorSys());
}

// The new uid is derived from the string uid and the tick: the first
// recovery moves away from the uid in use, and further ones within the same
// millisecond (several faces report one duplicate) derive that same new uid.
TEST_F(HandlerWorld, DuplicatedUidAlwaysRestartsPublishingAndTheProxyLink) {
    TimeUtils::setTickSourceForTesting([]() -> uint32_t { return 777000; });
    const uint32_t original = UserInfo::instance()->getUid();
    std::vector<uint32_t> uids;
    for (unsigned result : {4u, 6u, 99u}) {
        J().clear();
        status.onDuplicatedUid(result);
        EXPECT_EQ(J().texts(""),
                  (std::vector<std::string>{"play.removeSubscribe 1", "publish.sendStopPublish", "link.closeAvpLink",
                                            "publish.sendStartPublish", "link.openAvpLink"}));
        uids.push_back(UserInfo::instance()->getUid());
    }
    TimeUtils::setTickSourceForTesting(nullptr);
    EXPECT_NE(uids[0], original);
    EXPECT_EQ(uids[1], uids[0]);
    EXPECT_EQ(uids[2], uids[0]);
    EXPECT_EQ(engine.codes[2007], 3);
}

// The publish modules hand out the time pair of the uid the record now
// holds; the clock samples after a recovery must be kept under that uid.
TEST_F(HandlerWorld, DuplicatedUidMovesTheTimeSynchronisationToTheNewUid) {
    TimeSyncImp* sync = TimeSyncImp::instance();
    sync->updateMyUid(UserInfo::instance()->getUid());
    status.onDuplicatedUid(4);
    const uint32_t uid = UserInfo::instance()->getUid();
    EXPECT_EQ(sync->myUid(), uid);
    sync->ntpProcess(5000, 100, 140);
    EXPECT_TRUE(sync->isFinishSync(uid));
}

TEST_F(HandlerWorld, ThreadJoinBitOfAudioKey16) {
    status.onAudioConfigChange({{16, {0x100, 0x100}}});
    status.onAudioConfigChange({{17, {0, 0x100}}});
    EXPECT_FALSE(J().has("play.onCheckThreadJoinChanged"));
    status.onAudioConfigChange({{16, {0, 0x100}}});
    EXPECT_TRUE(J().has("play.onCheckThreadJoinChanged 1"));
    EXPECT_TRUE(log.contains("[threadJoin] update check thread join status from 0 to 1"));
}

TEST_F(HandlerWorld, LinkStatusEventsAreDispatchedAndDeleted) {
    LinkStatusHandler h(this);
    h.handleLinkStatus(new LsAvpPingRtt(40, true));
    EXPECT_FALSE(J().has("publish.onTcpPing"));
    h.handleLinkStatus(new LsAvpPingRtt(41, false));
    h.handleLinkStatus(new LsAvpTrySendUdpTest());
    h.handleLinkStatus(new LsAvpOnSendMsg(100, 5, true));
    h.handleLinkStatus(new LsSmPingTimeout());
    h.handleLinkStatus(new ILinkStatus(5));
    h.handleLinkStatus(new ILinkStatus(0));
    EXPECT_EQ(J().texts(""), (std::vector<std::string>{"publish.onTcpPing 41", "play.resetVideoFastAccessHandler",
                                                       "publish.addSendFlow 100 5 1"}));
    EXPECT_EQ(log.count("[link] LinkStatusHandler::handle UNKNOWN request"), 2u);
}

TEST_F(HandlerWorld, ConfigHandlerGivesEachWatcherItsKeys) {
    ConfigHandler h(this);
    h.registerCfgChangeHandler();
    h.addAudioConfigChangeHandler(&status, 16);
    h.addAudioConfigChangeHandler(nullptr, 1);
    EXPECT_EQ(log.count("[audioParam] the watcher already has key 16"), 1u);
    EXPECT_EQ(h.audioWatchers(), 3u);
    h.onVideoConfigChange({{90, {1, 2}}, {7, {0, 1}}});
    EXPECT_TRUE(J().has("play.video {90}"));
    EXPECT_TRUE(J().has("publish.video {}"));
    EXPECT_TRUE(J().has("link.video {}"));
    h.onGlobalConfigChange({{1, {1, 1}}});
    EXPECT_TRUE(J().has("link.global {}"));

    ConfigChangeMap out;
    ConfigHandler::getIntersection({{1, {0, 1}}, {3, {0, 3}}, {9, {9, 9}}}, {2, 3, 9, 10}, out);
    EXPECT_EQ(out, (ConfigChangeMap{{3, {0, 3}}, {9, {9, 9}}}));
}

TEST_F(HandlerWorld, JoinAndLeaveSequences) {
    RequestHandler h(this);
    ConfigModule::instance()->app()->setAppConfig(307, 2);
    QJoinMediaStatus join;
    join.joined = true;
    h.handle(&join);
    EXPECT_EQ(J().texts(""), (std::vector<std::string>{"engine.startTimer", "engine.recoverThreadsInterval",
                                                       "link.onJoinMedia", "play.onJoinMedia", "publish.onJoinMedia"}));
    EXPECT_EQ(UserInfo::instance()->getLoginModle(), 2u);
    EXPECT_EQ(UserInfo::instance()->getCurLineSeq(), 0xFFFFFFFFu);
    h.handle(&join);
    EXPECT_TRUE(log.contains("SwitchHandler onJoinMedia already joined, uid 77 sid 0"));

    J().clear();
    QJoinMediaStatus leave;
    h.handle(&leave);
    EXPECT_EQ(J().texts(""), (std::vector<std::string>{"play.onLeaveMedia", "publish.onLeaveMedia", "engine.stopTimer",
                                                       "engine.slowerThreadsInterval", "link.onLeaveMedia"}));
    h.handle(&leave);
    EXPECT_TRUE(log.contains("SwitchHandler onLeaveMedia already leaved, uid 77 sid 0"));

    QLiveUpdateToken token;
    token.token = "t";
    h.handle(&token);
    EXPECT_TRUE(log.contains("UpdateToken failed, since channel is not join"));

    IRequest unknown(9999);
    h.handle(&unknown);
    EXPECT_EQ(log.count("failed to find request handler for 9999"), 1u);
}

}  // namespace
