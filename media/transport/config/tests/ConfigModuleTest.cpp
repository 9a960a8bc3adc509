#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/info/UserInfo.h"

namespace {

// Records every change report, by kind, in order.
struct Watcher : public IConfigChangeHandler {
    std::vector<std::pair<char, ConfigChangeMap>> calls;
    void onAudioConfigChange(const ConfigChangeMap& c) override { calls.emplace_back('a', c); }
    void onVideoConfigChange(const ConfigChangeMap& c) override { calls.emplace_back('v', c); }
    void onGlobalConfigChange(const ConfigChangeMap& c) override { calls.emplace_back('g', c); }
};

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimeUtils::create();
        UserInfo::create();
        ConfigModule::create(&watcher);
    }
    void TearDown() override {
        ConfigModule::release();
        UserInfo::release();
        TimeUtils::release();
    }
    ConfigModule& cm() { return *ConfigModule::instance(); }
    AudioProxyConfig& audio() { return *cm().audio()->proxy(); }
    VideoProxyConfig& video() { return *cm().video()->proxy(); }

    LogCapture log;
    Watcher watcher;
};

TEST(ConfigHelperTest, ChangeDetection) {
    struct Case {
        ConfigKeyMap current, incoming;
        ConfigChangeMap expected;
    } cases[] = {
        {{{1, 5}}, {}, {}},                           // empty push reports nothing
        {{{1, 5}}, {{1, 5}}, {}},                     // same value
        {{{1, 5}}, {{1, 6}}, {{1, {5, 6}}}},          // changed value
        {{}, {{2, 7}}, {{2, {7, 7}}}},                // new key: old = new
        {{{1, 5}, {3, 9}}, {{2, 1}}, {{2, {1, 1}}}},  // removal is not a change
        {{{1, 5}, {4, 4}}, {{1, 5}, {2, 2}, {4, 0}}, {{2, {2, 2}}, {4, {4, 0}}}},
    };
    for (const Case& c : cases) {
        ConfigChangeMap out;
        ConfigHelper::checkConfigChange(c.current, c.incoming, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(ConfigTest, PushesReachTheirKindAndReplaceTheWholeMap) {
    EXPECT_EQ(audio().getSDKAliveTimeNew(), 1800000u);
    cm().onLiveSetNimboConfig(2, {{34, 5000}, {16, 0}});
    ASSERT_EQ(watcher.calls.size(), 1u);
    EXPECT_EQ(watcher.calls[0].first, 'a');
    EXPECT_EQ(watcher.calls[0].second, (ConfigChangeMap{{16, {1064, 0}}, {34, {1800000, 5000}}}));
    EXPECT_EQ(audio().getSDKAliveTimeNew(), 5000u);

    // A push that lacks a key: not reported, and its getter falls back.
    cm().onLiveSetNimboConfig(2, {{16, 0}});
    EXPECT_TRUE(watcher.calls.back().second.empty());
    EXPECT_EQ(audio().getSDKAliveTimeNew(), 1800000u);   // fallback, not the old value
    EXPECT_EQ(audio().getBigDataStaticsIntv(), 20000u);  // key 7's default is gone too
    EXPECT_TRUE(log.contains("[audioParam] recv live config, size 1. Params:16:0 "));

    // Unknown kinds do nothing; empty global and video pushes are ignored,
    // an empty audio push is applied and clears every audio key.
    size_t before = watcher.calls.size();
    cm().onLiveSetNimboConfig(4, {{1, 1}});
    cm().onLiveSetNimboConfig(0, {{1, 1}});
    cm().onLiveSetNimboConfig(1, {});
    cm().onLiveSetNimboConfig(3, {});
    EXPECT_EQ(watcher.calls.size(), before);
    EXPECT_EQ(video().getExpCodeRate(), 500u);  // defaults kept
    cm().onLiveSetNimboConfig(2, {});
    ASSERT_EQ(watcher.calls.size(), before + 1);
    EXPECT_FALSE(audio().getMultiResend() == false);  // key 8 absent: fallback true
    EXPECT_EQ(audio().getValue(16, 77), 77u);
}

TEST_F(ConfigTest, RepeatedPushStillCallsTheWatcher) {
    cm().onLiveSetNimboConfig(1, {{100, 1}});
    cm().onLiveSetNimboConfig(1, {{100, 1}});
    ASSERT_EQ(watcher.calls.size(), 2u);
    EXPECT_EQ(watcher.calls[0].second, (ConfigChangeMap{{100, {0, 1}}}));
    EXPECT_TRUE(watcher.calls[1].second.empty());
    cm().onLiveSetNimboConfig(3, {{17, 500}});
    EXPECT_EQ(watcher.calls.back().first, 'v');
    EXPECT_TRUE(watcher.calls.back().second.empty());
    EXPECT_TRUE(log.contains("[config] 0 recv video config, 17:500"));
}

TEST_F(ConfigTest, AppConfigSetAndGetters) {
    AppConfig& app = *cm().app();
    EXPECT_TRUE(app.setAppConfig(101, 0));
    EXPECT_TRUE(log.contains("[config] set app config key:101 val:0"));
    EXPECT_FALSE(app.setAppConfig(101, 0));
    EXPECT_EQ(log.count("app config key:101"), 1u);
    EXPECT_EQ(app.getAudioMinBuffer(), 4000u);  // a stored 0 also falls back
    EXPECT_TRUE(app.setAppConfig(101, 300));
    EXPECT_TRUE(log.contains("update app config key:101 val:300"));
    EXPECT_EQ(app.getAudioMinBuffer(), 300u);

    struct HwCase {
        uint32_t codec;
        bool store;
        uint32_t value;
        bool fallback;
        bool expected;
    } hw[] = {
        {2002, false, 0, true, true}, {2002, true, 0xFFFFFFFF, true, true},
        {2002, true, 2, true, false}, {2002, true, 1, false, true},
        {7, true, 1, false, true},    {7, true, 0, true, false},
    };
    for (const HwCase& c : hw) {
        AppConfig fresh;
        if (c.store) fresh.setAppConfig(c.codec == 2002 ? 316 : 302, c.value);
        EXPECT_EQ(fresh.isAppEnableHardwareDecode(c.codec, c.fallback, false), c.expected) << c.codec << " " << c.value;
    }

    app.setAppConfig(314, 1);
    EXPECT_TRUE(app.isUseCRControl());
    app.setAppConfig(336, 1);
    EXPECT_FALSE(app.isUseCRControl());
    EXPECT_TRUE(log.contains("bUseCRControl:1, but in mix mode, return false."));
    EXPECT_EQ(app.getMaxCodeRate(300), 300000u);
    EXPECT_EQ(app.getAppConfigAudioQuality(), 2u);
    app.setAppConfigAudioQuality(4);
    EXPECT_EQ(app.getAppConfigAudioQuality(), 4u);
    app.resetAppConfig();
    EXPECT_EQ(app.getAppConfigAudioQuality(), 2u);

    ABTestConfig& ab = *cm().abTest();
    EXPECT_EQ(ab.getStringConfig(3), "");
    EXPECT_EQ(ab.getConfig(10, 0xFFFFFFFF), 0xFFFFFFFFu);
    ab.setConfig(10, 2);
    ab.setConfig(10, 2);
    ab.setConfig(10, 3);
    EXPECT_EQ(log.count("[ABTest] set ABTest config key 10 val 2"), 1u);
    EXPECT_EQ(log.count("[ABTest] update ABTest config key 10 val 3"), 1u);
}

TEST_F(ConfigTest, AudioKeyReadings) {
    // Before any push.
    EXPECT_EQ(audio().getBigDataStaticsIntv(), 20000u);
    EXPECT_TRUE(audio().isConfigEnableMultiSync());
    EXPECT_TRUE(audio().isEnableKeyAudioUpload());
    EXPECT_TRUE(audio().isEnableSidForward());
    EXPECT_EQ(audio().getAudioQuality(), -1);
    EXPECT_TRUE(audio().isAccelerateMode());  // key 27 holds all ones

    struct Case {
        uint32_t key, value;
        uint32_t (*read)(const AudioProxyConfig&);
        uint32_t expected;
    } cases[] = {
        {7, 1, [](const AudioProxyConfig& a) { return a.getBigDataStaticsIntv(); }, 5000},
        {7, 0, [](const AudioProxyConfig& a) { return a.getBigDataStaticsIntv(); }, 5000},
        {7, 10, [](const AudioProxyConfig& a) { return a.getBigDataStaticsIntv(); }, 50000},
        {18, 25, [](const AudioProxyConfig& a) { return uint32_t(a.getUploadResendLimit() * 10); }, 20},
        {18, 35, [](const AudioProxyConfig& a) { return uint32_t(a.getUploadResendLimit() * 10); }, 30},
        {18, 0, [](const AudioProxyConfig& a) { return uint32_t(a.getUploadResendLimit() * 10); }, 20},
        {19, 0, [](const AudioProxyConfig& a) { return a.getAudioUploadFlowLimit(); }, 150},
        {2, 0x1234, [](const AudioProxyConfig& a) { return a.getAssembleFrameNum(); }, 0x34},
        {31, (3u << 16) | 7, [](const AudioProxyConfig& a) { return a.getFirstUplinkRtoPara(); }, 3},
        {6, 4, [](const AudioProxyConfig& a) { return a.getBigDataStaticsMinPkgCnt(); }, 10},
        {16, 3u << 23, [](const AudioProxyConfig& a) { return a.getLowLatencySyncLevel(); }, 3},
    };
    for (const Case& c : cases) {
        cm().onLiveSetNimboConfig(2, {{c.key, c.value}});
        EXPECT_EQ(c.read(audio()), c.expected) << "key " << c.key << " = " << c.value;
    }
    EXPECT_FALSE(audio().isConfigEnableMultiSync());  // key 16 bits come only from a push
}

TEST_F(ConfigTest, FlowModeFollowsKey16Changes) {
    AudioConfig& a = *cm().audio();
    EXPECT_EQ(a.getAudioFlowMode(4), 1u);  // empty table
    cm().onLiveSetNimboConfig(2, {{16, 1u << 17}});
    EXPECT_EQ(a.getAudioFlowMode(4), 2u);
    EXPECT_EQ(a.getAudioFlowMode(1), 1u);
    EXPECT_EQ(a.getAudioFlowMode(2), 1u);
    cm().onLiveSetNimboConfig(2, {{16, 1u << 18}});
    EXPECT_EQ(a.getAudioFlowMode(4), 3u);
    cm().onLiveSetNimboConfig(2, {{16, 1u << 19}});
    EXPECT_EQ(a.getAudioFlowMode(1), 2u);
    // A push without key 16 leaves the table.
    cm().onLiveSetNimboConfig(2, {{34, 1}});
    EXPECT_EQ(a.getAudioFlowMode(1), 2u);
}

TEST_F(ConfigTest, AudioBuffersCombineConfigurations) {
    AudioConfig& a = *cm().audio();
    cm().onLiveSetNimboConfig(2, {{33, (100u << 16) | 50u}});
    EXPECT_EQ(audio().getLowDelayRedundantBuffer(), 100u);  // high-commute mode is the user's default
    cm().onLiveSetNimboConfig(2, {{33, (100u << 16) | 50u}, {16, 1u << 23}});
    EXPECT_EQ(audio().getLowDelayRedundantBuffer(), 0u);
    UserInfo::instance()->setVoiceOnlySdk(true);
    EXPECT_EQ(audio().getLowDelayRedundantBuffer(), 100u);
    UserInfo::instance()->setVoiceOnlySdk(false);
    EXPECT_TRUE(a.isNotAllowPlayContFrame() == false);

    cm().app()->setAppConfig(341, 30);
    EXPECT_EQ(a.getLowLateMinBuffer(), 50u);
    EXPECT_TRUE(a.isNotAllowPlayContFrame());
    AppConfig fresh;
    cm().app()->setAppConfig(341, 0);
    cm().onLiveSetNimboConfig(2, {{32, 80}});
    EXPECT_EQ(a.getLowLateMinBuffer(), 80u);

    // Minimum jitter: application key 342, then the video key 138, then 101.
    EXPECT_EQ(a.getAudioMinJitterBuffer(), 1500u);  // video default of key 138
    cm().app()->setAppConfig(342, 700);
    EXPECT_EQ(a.getAudioMinJitterBuffer(), 700u);

    a.onMuteAudio(true, false);
    EXPECT_TRUE(a.isAudioMute());
    EXPECT_TRUE(a.isInterruptMute());
    a.onMuteAudio(false, true);
    EXPECT_TRUE(a.isInterruptMute());
    EXPECT_TRUE(log.contains("[audioSwitch] interrupt switch audio mute state 0->1 app 0."));
}

TEST_F(ConfigTest, GlobalConfiguration) {
    GlobalConfig& g = *cm().global();
    EXPECT_EQ(g.proxy()->getProxyDetectPingInterval(), 200u);
    cm().onLiveSetNimboConfig(1, {{100, 1}});
    EXPECT_EQ(g.proxy()->getProxyDetectPingInterval(), 50u);  // fallback, not the default
    EXPECT_TRUE(g.proxy()->isEnableProxyMachineDetect());
    g.setFetchVideoProxyType(3);
    EXPECT_EQ(g.getFetchVideoProxyType(), 4u);
    EXPECT_TRUE(log.contains("[transModeSwitch] update fetch video proxy type from 0 to 3."));
    EXPECT_TRUE(g.updateInnerTransMode(1));
    EXPECT_FALSE(g.updateInnerTransMode(1));
    g.setLoginAndSubscribeMode(true);
    EXPECT_TRUE(log.contains("[loginAndSub] update login and subcribe mode from 0 to 1"));
}

TEST_F(ConfigTest, VideoKeyReadings) {
    EXPECT_EQ(video().getBandWidthEstimateMode(), 2u);
    EXPECT_EQ(video().getXiaomiPtsAdjustVal(false), -30);
    EXPECT_EQ(video().getHuaweiPtsAdjustVal(false), -100);
    EXPECT_EQ(video().getHuaweiPtsAdjustVal(true), 0);
    EXPECT_TRUE(video().isNeedTransCode(34));
    EXPECT_TRUE(video().isUsingAudioPlayerDelay());

    cm().onLiveSetNimboConfig(3, {{94, 1}});
    EXPECT_EQ(video().getVideoSendPolicyType(), 4u);
    EXPECT_EQ(video().getBandWidthEstimateMode(), 0u);  // key 90 is gone
    EXPECT_EQ(video().getRSFECType(), 0u);
    EXPECT_EQ(video().getMobilePublishMinBitRate(), 300000u);
    EXPECT_EQ(video().getMinJitterBuffer(), 0u);
    EXPECT_EQ(video().getExpCodeRate(), 300u);
    EXPECT_TRUE(video().isNeedTransCode(0));

    struct Case {
        ConfigKeyMap keys;
        uint32_t (*read)(const VideoProxyConfig&);
        uint32_t expected;
    } cases[] = {
        {{{64, 100}}, [](const VideoProxyConfig& v) { return v.getVideoPayloadSize(); }, 932},
        {{{64, 1400}}, [](const VideoProxyConfig& v) { return v.getVideoPayloadSize(); }, 1400},
        {{{95, 0}}, [](const VideoProxyConfig& v) { return v.getUpFlowQueueDropPacketThreshold(false); }, 3000},
        {{{95, 65536}}, [](const VideoProxyConfig& v) { return v.getUpFlowQueueDropPacketThreshold(false); }, 0},
        {{{95, 65536}}, [](const VideoProxyConfig& v) { return v.getUpFlowQueueDropPacketThreshold(true); }, 1},
        {{{95, 1}}, [](const VideoProxyConfig& v) { return v.getUpFlowQueueDropPacketThreshold(false); }, 1},
        {{{66, (3u << 16) | 2}}, [](const VideoProxyConfig& v) { return uint32_t(v.getFirstUplinkRtoPara()); }, 1},
        {{{66, (9u << 16) | 2}}, [](const VideoProxyConfig& v) { return uint32_t(v.getFirstUplinkRtoPara()); }, 4},
        {{{66, 9u << 16}}, [](const VideoProxyConfig& v) { return uint32_t(v.getFirstUplinkRtoPara()); }, 4},
        {{{90, 1u << 16}, {206, 0x40}}, [](const VideoProxyConfig& v) { return v.getBandWidthEstimateMode(); }, 3},
        {{{90, 1u << 16}, {206, 2}}, [](const VideoProxyConfig& v) { return v.getBandWidthEstimateMode(); }, 2},
        {{{90, 1u << 16}, {206, 0}}, [](const VideoProxyConfig& v) { return v.getBandWidthEstimateMode(); }, 1},
        {{{90, 1u << 16}}, [](const VideoProxyConfig& v) { return v.getBandWidthEstimateMode(); }, 0},
        {{{90, 1u << 16}, {206, 2}, {119, 0x5A3F1234}},
         [](const VideoProxyConfig& v) {
             return v.getRSFECType() * 1000000 + v.getFECSourcePacketNumPerGroup() * 1000 + v.getFECPacketNumPerGroup();
         },
         5 * 1000000 + 40 * 1000 + 63},
        {{{25, 2}, {22, 1}, {33, 1}},
         [](const VideoProxyConfig& v) { return v.isSupportP2p() * 10u + v.isSupportServerCycleDectet(); },
         10},
        {{{25, 2}, {22, 1}, {33, 2}},
         [](const VideoProxyConfig& v) { return v.isSupportP2p() * 10u + v.isSupportServerCycleDectet(); },
         11},
        {{{25, 1}, {22, 1}, {33, 2}},
         [](const VideoProxyConfig& v) { return v.isSupportP2p() * 10u + v.isSupportServerCycleDectet(); },
         0},
        {{{90, 1u << 19}}, [](const VideoProxyConfig& v) { return uint32_t(v.isUsingAudioPlayerDelay()); }, 0},
        {{{132, 5000}}, [](const VideoProxyConfig& v) { return v.getOptResendRtoHistoryNum(); }, 2000},
        {{{460, 10}}, [](const VideoProxyConfig& v) { return v.getFlvP2pRemoveDiffTime(); }, 1000},
        {{{143, 0}}, [](const VideoProxyConfig& v) { return v.getOppoExternalBuffer(); }, 0},
        {{{1, 1}}, [](const VideoProxyConfig& v) { return v.getOppoExternalBuffer(); }, 300},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        cm().onLiveSetNimboConfig(3, cases[i].keys);
        EXPECT_EQ(cases[i].read(video()), cases[i].expected) << "case " << i;
    }

    cm().video()->resetVideoConfigManager();
    VideoProxyConfig& v = video();
    EXPECT_TRUE(v.isSupportDifferentArea() && v.isSupportHardWare() && v.isSupportReadInnerAudioFrame() &&
                v.isUsingVarSendInterval() && v.isUsingAudioPlayerDelay() && v.isStatvoShortConnect());
    EXPECT_TRUE(v.isNeedTransCode(0));
    EXPECT_FALSE(v.isNeedTransCode(34));
    EXPECT_FALSE(v.isOpenDecodeForceResend() || v.isEnableSendFlowControl() || v.isSupportP2p() ||
                 v.isEnableFastPlayHQMode() || v.isSupportUseLossRate());
}

// The settings the downlink reads for every packet and resend item follow
// each push and reset at once, present or absent.
TEST_F(ConfigTest, VideoPerPacketKeysFollowEachPush) {
    struct Reading {
        bool bwe, ackNack, limitFirst, forceResend;
        uint32_t policy, firstRtoLimit;
        bool operator==(const Reading&) const = default;
    };
    auto read = [this] {
        const VideoProxyConfig& v = video();
        return Reading{v.isEnableDownLinkBWE(),
                       v.isEnableVideoAckIncidNack(),
                       v.isLimitFirstDownlinkResendForMobile(),
                       v.isOpenDecodeForceResendForMobile(),
                       v.getVideoSendPolicyType(),
                       v.getFirstDownlinkRtoLimit()};
    };
    const Reading none{false, false, false, false, 3, VideoProxyConfig::kAll};
    struct Step {
        bool reset;
        ConfigKeyMap keys;
        Reading expected;
    } steps[] = {
        {false, {{94, (1u << 17) | 1u}, {82, 300}, {65, 1u << 22}}, {true, false, true, false, 4, 300}},
        {false, {{94, 1u << 16}, {65, 1u << 19}}, {false, true, false, true, 3, VideoProxyConfig::kAll}},
        {false, {{82, 0}, {1, 1}}, {false, false, false, false, 3, 0}},
        {true, {}, none},
        {false, {{94, 0xFFFFFFFFu}, {82, 7}, {65, 0xFFFFFFFFu}}, {true, true, true, true, 4, 7}},
        {false, {}, {true, true, true, true, 4, 7}},  // an empty push changes nothing
        {true, {}, none},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        if (steps[i].reset)
            cm().video()->resetVideoConfigManager();
        else
            cm().onLiveSetNimboConfig(3, steps[i].keys);
        EXPECT_EQ(read(), steps[i].expected) << "step " << i;
        // Another thread started after the push reads the same.
        Reading other{};
        std::thread([&] { other = read(); }).join();
        EXPECT_EQ(other, steps[i].expected) << "step " << i;
    }
}

// A reader on another thread never sees a setting go back to an older
// value while pushes go on, and sees the last one once they are done.
TEST_F(ConfigTest, VideoPerPacketKeyReadWhilePushed) {
    constexpr uint32_t kPushes = 2000;
    cm().onLiveSetNimboConfig(3, {{82, 0}});
    std::atomic<bool> done{false};
    uint32_t last = 0, backwards = 0;
    std::thread reader([&] {
        while (!done.load()) {
            uint32_t v = video().getFirstDownlinkRtoLimit();
            if (v < last) ++backwards;
            last = v;
        }
        last = video().getFirstDownlinkRtoLimit();
    });
    for (uint32_t i = 1; i <= kPushes; ++i) cm().onLiveSetNimboConfig(3, {{82, i}});
    done.store(true);
    reader.join();
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, kPushes);
}

TEST_F(ConfigTest, VideoStateAndBitRates) {
    VideoConfig& vc = *cm().video();
    EXPECT_EQ(vc.getSubscribeType(), 1u);
    EXPECT_TRUE(vc.isFastAccess());

    // Fast access ends on the first multiple-of-3 second more than 10 s
    // after the stream stamp.
    vc.setStreamStamp(1000);
    vc.checkCurrentStreamStamp(3, 11000);
    EXPECT_TRUE(vc.isFastAccess());
    vc.checkCurrentStreamStamp(4, 11001);
    EXPECT_TRUE(vc.isFastAccess());
    vc.checkCurrentStreamStamp(6, 11001);
    EXPECT_FALSE(vc.isFastAccess());
    EXPECT_TRUE(log.contains("[videoFastAccess] fast access force finished"));

    // The P2P status line only every 32 seconds.
    log.clear();
    for (uint32_t count : {0u, 1u, 2u, 3u, 32u, 33u}) vc.onTimeout(count, 5000);
    EXPECT_EQ(log.count("[p2pSwitch] not in p2p mode"), 2u);

    uint32_t mn = 0, mx = 0, cur = 0;
    vc.getCodeRateControlVals(mn, mx, cur);  // appMax 300 kbit/s from the fallback
    EXPECT_EQ(mx, 300000u);
    cm().app()->setAppConfig(311, 0);
    vc.getCodeRateControlVals(mn, mx, cur);
    EXPECT_EQ(std::vector<uint32_t>({mn, mx, cur}), std::vector<uint32_t>({400000, 800000, 640000}));
    EXPECT_TRUE(log.contains("adjust appMax coderate to 800kb."));
    cm().app()->setAppConfig(311, 1000);
    cm().app()->setAppConfig(312, 200);
    cm().onLiveSetNimboConfig(3, {{98, 100}});
    vc.getCodeRateControlVals(mn, mx, cur);
    EXPECT_EQ(std::vector<uint32_t>({mn, mx, cur}), std::vector<uint32_t>({500000, 1000000, 500000}));
    // 100 Mbit/s at 50 percent: the product must not wrap.
    cm().app()->setAppConfig(311, 100000);
    vc.getCodeRateControlVals(mn, mx, cur);
    EXPECT_EQ(mn, 50000000u);

    cm().app()->setAppConfig(311, 0);
    EXPECT_EQ(vc.getPublisherMaxBitRate(), 0u);

    EXPECT_TRUE(vc.updateInnerTransMode(2));
    EXPECT_TRUE(vc.isCdnProxyMode());
    EXPECT_FALSE(vc.isFastPlayHightQualityMode());
    EXPECT_FALSE(vc.updateInnerTransMode(2));
    vc.resetVideoConfigManager();
    EXPECT_EQ(vc.getInnerTransMode(), 0u);
    EXPECT_EQ(vc.getFetchVideoProxyType(), 3u);
    EXPECT_FALSE(vc.isConfigServerCycleDetect());
}

// The play side and links as the P2P status line asks them.
struct P2pWorld : public ITransEngineExtend {
    struct Play : public PlayModule {
        uint32_t streams = 0;
        bool subscribed = false;
        uint32_t getVideoStreamSize() const override { return streams; }
        bool hasSubscribeStreams() const override { return subscribed; }
    } play;
    struct Links : public LinkModule {
        bool tcp = false, udp = false;
        bool isAvpLinkReady(uint32_t channel) override { return channel == 0 ? tcp : udp; }
    } links;
    P2pWorld() {
        ITransEngineExtend::setInstance(this);
        LinkModule::setInstance(&links);
    }
    ~P2pWorld() override {
        LinkModule::setInstance(nullptr);
        ITransEngineExtend::setInstance(nullptr);
    }
    PlayModule* playDelegate() override { return &play; }
    PublishModule* publishDelegate() override { return nullptr; }
    StatusHandler* statusHandler() override { return nullptr; }
};

TEST_F(ConfigTest, P2pStatusLineNamesTheFirstReason) {
    P2pWorld w;
    VideoConfig& vc = *cm().video();
    UserInfo& u = *UserInfo::instance();
    u.setNetState(1);
    // Each step removes the reason of the line before.
    struct Step {
        std::function<void()> change;
        const char* line;
    } steps[] = {
        {[&] {
             cm().onLiveSetNimboConfig(3, {{25, 1}});
         },
         "not in p2p mode, config unsupport"},
        {[&] {
             cm().onLiveSetNimboConfig(3, {{25, 2}, {22, 1}, {33, 1}});
         },
         "not in p2p mode, config unsupport punch"},
        {[&] {
             cm().onLiveSetNimboConfig(3, {{25, 2}, {22, 1}, {33, 1}, {46, 1}});
             vc.updateInnerTransMode(2);
             vc.setCdnSeiMode(true);
         },
         "not in p2p mode, in cdn and sei mode."},
        {[&] { vc.updateInnerTransMode(1); }, "not in p2p mode, network is not wifi"},
        {[&] { u.setNetState(0); }, "not in p2p mode, tcp not connected"},
        {[&] { w.links.tcp = true; }, "not in p2p mode, udp not connected"},
        {[&] { w.links.udp = true; }, "not in p2p mode, in fast access status"},
        {[&] {
             vc.setStreamStamp(1);
             vc.checkCurrentStreamStamp(3, 20000);
             vc.setSubscribeType(3);
         },
         "not in p2p mode, has another local viewer"},
        {[&] {
             vc.setSubscribeType(1);
             u.setAppLowLate(true);
         },
         "not in p2p mode, low latency mode"},
        {[&] {
             u.setAppLowLate(false);
             u.setInAnchorSys(true);
         },
         "not in p2p mode, live system in anchor net"},
        {[&] { u.setInAnchorSys(false); }, "not in p2p mode, don't know why"},
        {[&] { vc.setSubscribeType(2); }, "[p2pSwitch] in p2p mode"},
    };
    for (const Step& s : steps) {
        s.change();
        log.clear();
        vc.onTimeout(32, 5000);
        auto lines = log.lines();
        size_t n = 0;
        for (const auto& l : lines)
            if (l.second.find("p2p mode") != std::string::npos) ++n;
        EXPECT_EQ(n, 1u) << s.line;
        EXPECT_TRUE(log.contains(s.line)) << s.line;
    }

    // Streams without a subscription start the no-subscription stamp.
    vc.setSubscribeType(1);
    w.play.streams = 2;
    vc.onTimeout(1, 7000);
    EXPECT_EQ(vc.getNoSubscribeStamp(), 7000u);
    vc.onTimeout(2, 8000);
    EXPECT_EQ(vc.getNoSubscribeStamp(), 7000u);  // a stamp already set stays
    w.play.subscribed = true;
    vc.onTimeout(4, 9000);
    EXPECT_EQ(vc.getNoSubscribeStamp(), 0u);
}

}  // namespace
