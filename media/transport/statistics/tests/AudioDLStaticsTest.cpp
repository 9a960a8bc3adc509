#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/tests/ScopedConfigModule.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/statistics/tests/StatTestLink.h"
#include "media/transport/statistics/tests/StatTestPlaySource.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"

namespace {

// One speaker's record driven by its own clock: every tick() is one second
// of the transport's tick, starting with the tick that opens the cycles.
struct Speaker {
    Speaker() : start(TimeUtils::readTick()), s(7) { s.onTimeout(0, now); }
    void tick(uint32_t seconds = 1) {
        for (uint32_t i = 0; i < seconds; ++i) {
            now += 1000;
            s.onTimeout(0, now);
        }
    }
    // Twenty seconds in which every second plays and receives what is given.
    void window(uint32_t played, uint32_t lost, uint32_t activeDiscard, uint32_t packets) {
        for (uint32_t i = 0; i < 20; ++i) {
            s.addAudioPlayCount(played);
            s.addAudioNetLossCount(lost);
            for (uint32_t d = 0; d < activeDiscard; ++d) s.addActiveDiscardCount();
            for (uint32_t p = 0; p < packets; ++p) {
                s.addAudioRecvPacketStatics(60);
                s.addAudioRecvFrameStatics(1);
            }
            tick();
        }
    }
    uint32_t start;
    uint32_t now = start;
    AudioDLStaticsImp s;
};

TEST(AudioDLStaticsCycles, AWindowClosesAfterExactlyTwentySecondsWithItsSnapshotAndRates) {
    LogCapture log;
    Speaker sp;
    for (uint32_t i = 0; i < 19; ++i) {
        sp.s.addAudioPlayCount(45);
        sp.s.addAudioNetLossCount(3);
        sp.s.addActiveDiscardCount();
        sp.s.addAudioRecvPacketStatics(i == 0 ? 0 : 80);
        sp.s.addAudioRecvFrameStatics(2);
        sp.s.onNewRecvJitter(10 + i);
        sp.tick();
    }
    EXPECT_EQ(sp.s.getClosedWindows(), 0u);
    EXPECT_EQ(sp.s.get20sPlayCount(), 45u * 19);  // the running window's counters
    sp.s.addAudioRecvDuplicatedCount();
    sp.tick();  // exactly 20000 ms
    EXPECT_EQ(sp.s.getClosedWindows(), 1u);
    EXPECT_EQ(sp.s.get20sRecvPackets(), 19u);
    EXPECT_EQ(sp.s.get20sRecvFrames(), 38u);
    EXPECT_EQ(sp.s.get20sMinJitter(), 10u);
    EXPECT_EQ(sp.s.get20sMaxJitter(), 28u);
    // 57 lost of 45*19 + 57 + 19 = 931 frames; lost plus discarded is the bad rate.
    EXPECT_EQ(sp.s.getVoiceLossRate(), 612u);
    EXPECT_EQ(sp.s.get20sAudioBadRate(), 816u);
    EXPECT_EQ(sp.s.getDuplicatePercent(), 0u);  // cleared by the close, read before it in the check
    EXPECT_EQ(sp.s.get20sQualityStatics().framePlay.framePlay, 855u);
    EXPECT_EQ(sp.s.get20sQualityStatics().framePlay.frameLoss, 57u);
    // The window's player counters start again; the rates stay.
    EXPECT_EQ(sp.s.get20sPlayCount(), 0u);
    EXPECT_EQ(sp.s.get20sRecvPackets(), 19u);
    EXPECT_EQ(sp.s.getNoAudioReason(), 65534u);
    // The window's log line, read before the window starts again.
    EXPECT_TRUE(log.contains("[audioStatics]audio download report.[errors:1,] (speaker 7 0 0) ( lowlateMode 0"));
    EXPECT_TRUE(log.contains(" play 855 loss 57 discard 19+0 contdiscard 0"));
    EXPECT_TRUE(log.contains("packet recv 19=18+1 fec 0 rsfec [0 0 0] parsefail 0"));
    EXPECT_TRUE(log.contains(" netlossrate 6.12% badrate 8.16%)("));
    EXPECT_TRUE(
        log.contains("rloss 0 frames 1 pktlossrate 0% duprate 5% accelerateUs 0 accDurationUs 0 duration 20000)"));
}

// Which errors a window raises, from what its twenty seconds carried.
struct ErrorCase {
    const char* name;
    uint32_t played, lost, activeDiscard, packets, losses, dups, naks;
    std::vector<uint32_t> errors;
};

// The running window's maxima can be read while the window runs; its close
// keeps the jitter range in the snapshot and starts them all again.
TEST(AudioDLStaticsCycles, TheRunningWindowsMaximaAreReadBeforeItsCloseAndStartAgainAfterIt) {
    Speaker sp;
    for (uint32_t j : {30u, 12u, 45u, 20u}) sp.s.onNewRecvJitter(j);
    for (uint32_t ms : {80u, 120u, 60u}) sp.s.updateMaxPlayerBuffer(ms);
    for (uint32_t ms : {25u, 5u}) sp.s.addAudioDecodedDelay(ms);
    for (uint32_t n : {3u, 7u, 2u}) sp.s.setAudioPendingCnt(n);
    sp.tick(19);
    EXPECT_EQ(sp.s.getMinJitter(), 12u);
    EXPECT_EQ(sp.s.getMaxJitter(), 45u);
    EXPECT_EQ(sp.s.getMaxPlayerBuffer(), 120u);
    EXPECT_EQ(sp.s.getDecodedMuchSpent(), 1u);  // one decode of 20 ms or more
    EXPECT_EQ(sp.s.getAvgAudioDecodeSpent(), 15u);
    EXPECT_EQ(sp.s.getMaxPendingAudioNum(), 7u);
    sp.tick();
    ASSERT_EQ(sp.s.getClosedWindows(), 1u);
    EXPECT_EQ(sp.s.get20sMinJitter(), 12u);
    EXPECT_EQ(sp.s.get20sMaxJitter(), 45u);
    EXPECT_EQ(sp.s.get20sAvgDecodeSpent(), 15u);
    EXPECT_EQ(sp.s.getMinJitter(), 0u);
    EXPECT_EQ(sp.s.getMaxJitter(), 0u);
    EXPECT_EQ(sp.s.getMaxPlayerBuffer(), 0u);
    EXPECT_EQ(sp.s.getDecodedMuchSpent(), 0u);
    EXPECT_EQ(sp.s.getAvgAudioDecodeSpent(), 0u);
    EXPECT_EQ(sp.s.getMaxPendingAudioNum(), 0u);
    // A new window's range starts from its own first sample.
    sp.s.onNewRecvJitter(33);
    EXPECT_EQ(sp.s.getMinJitter(), 33u);
    EXPECT_EQ(sp.s.getMaxJitter(), 33u);
}

TEST(AudioDLStaticsCycles, ErrorsOfAClosedWindow) {
    const std::vector<ErrorCase> cases = {
        {"clean", 50, 0, 0, 50, 0, 0, 0, {}},
        {"no packets: loss is taken as complete", 50, 0, 0, 0, 0, 0, 0, {18}},
        {"a tenth of the packets lost", 50, 0, 0, 50, 100, 0, 0, {18}},
        {"just under a tenth lost", 50, 0, 0, 50, 99, 0, 0, {}},
        {"duplicates", 50, 0, 0, 50, 0, 100, 0, {20}},
        {"many naks", 50, 0, 0, 50, 0, 0, 300, {19}},
        {"a tenth of the frames lost or discarded", 45, 3, 2, 50, 0, 0, 0, {1, 21}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Speaker sp;
        for (uint32_t i = 0; i < c.losses; ++i) sp.s.addAudioRecvLossCount();
        for (uint32_t i = 0; i < c.dups; ++i) sp.s.addAudioRecvDuplicatedCount();
        sp.s.addAudioNakReportCount(c.naks);
        sp.window(c.played, c.lost, c.activeDiscard, c.packets);
        EXPECT_EQ(sp.s.getClosedWindows(), 1u);
        EXPECT_EQ(log.count("Find new audio error."), c.errors.size());
        for (uint32_t e : c.errors) EXPECT_TRUE(log.contains(std::string("error:") + std::to_string(e) + " ")) << e;
    }
}

TEST(AudioDLStaticsCycles, AWindowWithoutFramesKeepsThePreviousRatesAndRaisesTheirErrorAgain) {
    LogCapture log;
    Speaker sp;
    sp.window(8, 1, 1, 10);
    EXPECT_EQ(sp.s.get20sAudioBadRate(), 2000u);
    EXPECT_EQ(log.count("error:21 lossframe"), 1u);
    sp.window(0, 0, 0, 10);
    EXPECT_EQ(sp.s.get20sAudioBadRate(), 2000u);
    EXPECT_EQ(sp.s.getVoiceLossRate(), 1000u);
    EXPECT_EQ(log.count("error:21 lossframe"), 2u);
}

TEST(AudioDLStaticsCycles, SilenceOfMoreThanTwentySecondsIsNoAudioWithItsReason) {
    LogCapture log;
    Speaker sp;
    sp.window(0, 0, 0, 0);  // exactly 20 s of silence since the record was made: not yet
    EXPECT_EQ(log.count("error:0 noaudio"), 0u);
    sp.window(0, 0, 0, 0);
    EXPECT_EQ(log.count("error:0 noaudio"), 1u);
    // No bridge to the media engine: the device counts as not started.
    EXPECT_TRUE(log.contains("No audio reason analyze.(times:0,8)"));
}

struct DiagnoseSink : ITransEngineCallBack {
    int32_t notify(IMediaEvent* e) override {
        if (e->code == QTransCallZQSdkAudioDiagnose::kCode)
            results.push_back(static_cast<QTransCallZQSdkAudioDiagnose*>(e)->results);
        return 0;
    }
    int32_t invoke(IMediaEvent*) override { return 0; }
    std::vector<std::map<uint8_t, uint32_t>> results;
};

// Why a silent speaker was not heard, by the first cause that holds; the
// device is up throughout.
TEST(AudioDLStaticsCycles, NoAudioReasonsOfASpeakerInTheirOrder) {
    struct Case {
        const char* name;
        bool link, proxyAddr, packets, frames, ignored;
        uint32_t reason;
    };
    const Case cases[] = {
        {"a link without a proxy address", true, false, true, true, false, 0},
        {"no packet", true, true, false, false, false, 3},
        {"packets without frames", false, false, true, false, false, 10},
        {"frames, none played, the voice ignored", false, false, true, true, true, 16},
        {"frames, none played", false, false, true, true, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DiagnoseSink sink;
        BridgeModule::create(nullptr, &sink);
        StatTestLink link;
        link.statics.noProxyAddr = !c.proxyAddr;
        if (c.link) LinkModule::setInstance(&link);
        StatTestPlaySource play;
        play.speaker = 7;
        play.ignored = c.ignored;
        StatTestPlaySource::set(&play);
        {
            Speaker sp;
            for (uint32_t i = 0; i < 40; ++i) {  // the second window has more than 20 s of silence
                if (c.packets) sp.s.addAudioRecvPacketStatics(60);
                if (c.frames) sp.s.addAudioRecvFrameStatics(1);
                sp.tick();
            }
        }
        EXPECT_TRUE(log.contains("No audio reason analyze.(times:0," + std::to_string(c.reason) + ")"));
        StatTestPlaySource::set(nullptr);
        if (c.link) LinkModule::setInstance(nullptr);
        BridgeModule::release();
    }
}

// A speaker whose voice this client leaves out is not missed: his notices
// and his own data count, but raise no missing audio.
TEST(AudioDLStatics, AnIgnoredSpeakerIsNotCheckedForMissingAudio) {
    LogCapture log;
    UserInfo::create();
    ConfigModule::create(nullptr);
    StatTestPlaySource play;
    play.speaker = 9;
    play.ignored = true;
    StatTestPlaySource::set(&play);
    const uint32_t start = TimeUtils::readTick();
    AudioDLStaticsImp s(9);
    s.speakerNotifySpeaking(start + 31000, 1, 2, 3, 4, 5, 6);
    for (int i = 0; i < 5; ++i) s.onRecvUserMsgData({{4, 3}, {7, 1}}, start + 31000);
    EXPECT_EQ(s.get20sSpeakingTimes(), 1u);
    EXPECT_EQ(s.noAudioCount(), 0u);
    EXPECT_TRUE(s.errors().empty());
    // The notice says so each time, the speaker's data on every fifth.
    EXPECT_EQ(log.count("Not check no audio,since mute or ignored.(speaker:9 subsid:1 clienttype:3)"), 2u);
    StatTestPlaySource::set(nullptr);
    ConfigModule::release();
    UserInfo::release();
}

// A speaking notice skips the no-audio check for a local mute or an ignored
// voice only while both the configuration and the play module are there to
// say so; with either missing the silence is checked as usual.
TEST(AudioDLStatics, ASpeakingNoticeSkipsTheNoAudioCheckOnlyWithBothModules) {
    struct Case {
        bool config;
        bool muted;
        bool play;
        bool ignored;
        bool skipped;
    };
    const Case cases[] = {
        {true, true, true, false, true},    // muted, both modules
        {true, false, true, true, true},    // ignored, both modules
        {true, true, false, false, false},  // muted, no play module
        {false, false, true, true, false},  // ignored, no configuration module
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.config << c.muted << c.play << c.ignored);
        LogCapture log;
        UserInfo::create();
        if (c.config) ConfigModule::create(nullptr);
        if (c.muted) ConfigModule::instance()->audio()->onMuteAudio(true, true);
        StatTestPlaySource play;
        play.speaker = 9;
        play.ignored = c.ignored;
        if (c.play) StatTestPlaySource::set(&play);
        const uint32_t start = TimeUtils::readTick();
        AudioDLStaticsImp s(9);
        s.speakerNotifySpeaking(start + 31000, 1, 2, 3, 4, 5, 6);
        EXPECT_EQ(s.get20sSpeakingTimes(), 1u);
        EXPECT_EQ(s.noAudioCount(), c.skipped ? 0u : 1u);
        EXPECT_EQ(s.errors(), c.skipped ? std::vector<uint32_t>{} : std::vector<uint32_t>{0});
        EXPECT_EQ(log.count("Not check no audio,since mute or ignored.(speaker:9 subsid:1 clienttype:3)"),
                  c.skipped ? 1u : 0u);
        StatTestPlaySource::set(nullptr);
        if (c.config) ConfigModule::release();
        UserInfo::release();
    }
}

// The accelerated-playout duration a reader takes is the speaker's kept
// share plus the play module's, and the kept share starts again.
TEST(AudioDLStatics, TheAccelerateDurationAddsThePlayModulesShare) {
    StatTestPlaySource play;
    play.speaker = 9;
    play.accelerateMs = 30;
    AudioDLStaticsImp s(9);
    s.addAccelerateDuration(12);
    EXPECT_EQ(s.getAccelerateDuration(), 12u);  // no play module
    s.addAccelerateDuration(12);
    StatTestPlaySource::set(&play);
    EXPECT_EQ(s.getAccelerateDuration(), 42u);
    EXPECT_EQ(s.getAccelerateDuration(), 30u);
    StatTestPlaySource::set(nullptr);
}

TEST(AudioDLStaticsCycles, LossRunsGoToTheHistogramsAndTheSecondsText) {
    Speaker sp;
    sp.s.addContLossCnt(45);
    sp.s.addContLossCnt(1);
    sp.s.addContLossCnt(0);
    sp.s.addContLossCnt(1);
    sp.tick();
    sp.tick();  // a second without runs
    // One "#" per second, the opening tick's included.
    EXPECT_EQ(sp.s.takeContLossText(), "##1-1-2-2-10-1-#");
    EXPECT_EQ(sp.s.takeContLossText(), "");
    sp.tick(18);
    const auto& hist = sp.s.get20sQualityStatics().contLoss.contLoss;
    EXPECT_EQ(hist, (std::map<uint32_t, uint32_t>{{0, 2}, {39, 1}}));
}

TEST(AudioDLStaticsCycles, FiveRatedMinutesGiveTheKpiAndALeaveFlushesAShorterPeriod) {
    LogCapture log;
    Speaker sp;
    for (uint32_t m = 0; m < 4; ++m)
        for (uint32_t w = 0; w < 3; ++w) sp.window(50, 0, 0, 50);
    EXPECT_EQ(sp.s.minuteResults(), 4u);
    EXPECT_EQ(sp.s.getAudioKpiResult(), 0u);
    for (uint32_t w = 0; w < 3; ++w) sp.window(50, 0, 0, 50);
    EXPECT_EQ(sp.s.minuteResults(), 0u);  // emptied when it reached five
    EXPECT_EQ(sp.s.getAudioKpiResult(), 0u);
    // The 15th window reported the minute's values and started them again.
    EXPECT_EQ(sp.s.currentMinute().level, 65535u);
    EXPECT_EQ(log.count("send audio 5min kpi result."), 1u);
    EXPECT_TRUE(log.contains(" 7 send audio 5min kpi result. appId 0(5minkpi:"));
    EXPECT_TRUE(
        log.contains("badrate:0 errors:0)(pktrecv:15000 fecrecv:0 rsfec[:0,0,0] raw:0 decoded:0 play:15000 "
                     "loss:0 discard:0+0)(rtt:0,0 loss:0%,0% linkstate:nok, nok, ok, ok unmute codec 0 "
                     "duration 20)"));

    // Half the frames lost in the next minute; the leave rates it at once.
    for (uint32_t i = 0; i < 30; ++i) {
        sp.s.addAudioPlayCount(25);
        sp.s.addAudioNetLossCount(25);
        sp.tick();
    }
    sp.s.statAndSendAudioPlayStatics(sp.now);
    EXPECT_EQ(log.count("send audio 5min kpi result."), 2u);
    EXPECT_TRUE(log.contains(std::string("(5minkpi:") + AudioQosAnalyzer::parseAudioQualityName(3) + ")"));
    // The forced close that follows carried the result and cleared it.
    EXPECT_EQ(sp.s.getAudioKpiResult(), 0u);
    // The second period only holds the lossy half minute, whose window
    // (half its frames lost, no packets) raised its errors into the period.
    std::string line;
    for (const auto& l : log.lines())
        if (l.second.find("send audio 5min kpi result.") != std::string::npos) line = l.second;
    EXPECT_NE(line.find("badrate:5000 errors:"), std::string::npos) << line;
    EXPECT_EQ(line.find("errors:0)"), std::string::npos) << line;
    EXPECT_NE(line.find(")(pktrecv:0 "), std::string::npos) << line;
}

// A window's errors count for the five-minute period, and the window's
// one-minute values start again after they were reported, whether or not
// the global statistics are there to take the window's part.
TEST(AudioDLStaticsCycles, AWindowsErrorsReachTheFiveMinutePeriodWithoutTheGlobalStatistics) {
    LogCapture log;
    Speaker sp;
    ASSERT_EQ(AudioGlobalStaticsImp::get(), nullptr);
    for (uint32_t w = 0; w < 3; ++w) sp.window(50, 0, 0, 0);  // no packets: loss 100 %
    ASSERT_EQ(sp.s.getClosedWindows(), 3u);
    EXPECT_EQ(sp.s.currentMinute().level, 65535u);
    sp.s.statAndSendAudioPlayStatics(sp.now);
    std::string line;
    for (const auto& l : log.lines())
        if (l.second.find("send audio 5min kpi result.") != std::string::npos) line = l.second;
    const size_t at = line.find(" errors:");
    ASSERT_NE(at, std::string::npos) << line;
    const uint32_t mask = static_cast<uint32_t>(std::stoul(line.substr(at + 8)));
    EXPECT_NE(mask & (1u << 18), 0u) << line;
}

// The log line reads the result, the link and the loss from the map it is
// given, whatever built it; a key the map lacks reads as 0.
TEST(AudioDLStaticsCycles, TheFiveMinuteLineReadsItsKeysFromTheMapGiven) {
    struct Case {
        std::map<uint32_t, uint32_t> kpi;
        std::string head, link;
    };
    const std::vector<Case> cases = {
        {{{10, 3}, {14, 1 | 4}, {15, 40}, {16, 55}, {17, 5}, {18, 6}, {19, 1}, {28, 70}, {37, 9}, {38, 1}},
         std::string(" 7 send audio 5min kpi result. appId 9(5minkpi:") + AudioQosAnalyzer::parseAudioQualityName(3) +
             ")(totalrtt:70 lowlateMode:1 playdelay:",
         ")(rtt:40,55 loss:6%,5% linkstate:ok, nok, nodata, ok mute codec "},
        {{},
         std::string(" 7 send audio 5min kpi result. appId 0(5minkpi:") + AudioQosAnalyzer::parseAudioQualityName(0) +
             ")(totalrtt:0 lowlateMode:0 playdelay:",
         ")(rtt:0,0 loss:0%,0% linkstate:nok, nok, ok, ok unmute codec "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Speaker sp;
        sp.s.print5MinKpiResult(c.kpi);
        EXPECT_TRUE(log.contains(c.head)) << c.head;
        EXPECT_TRUE(log.contains(c.link)) << c.link;
    }
}

TEST(AudioDLStaticsCycles, TheFirstTickOnlyOpensTheCyclesAndALeaveThenClosesNothing) {
    AudioDLStaticsImp s(3);
    s.statAndSendAudioPlayStatics(TimeUtils::readTick());
    EXPECT_EQ(s.getClosedWindows(), 0u);
    EXPECT_EQ(s.minuteResults(), 0u);
}

TEST(AudioDLStaticsDelays, PlayedFramesGiveThePlayDelayAndTheCaptureToPlayFigures) {
    Speaker sp;
    sp.s.onAudioPlay(1000, 5000, 5080);
    sp.s.onAudioPlay(1020, 5020, 5140);
    sp.s.onAudioPlay(1040, 5040, 5040 + 700000);  // held too long: no play-delay sample
    sp.tick();
    EXPECT_EQ(sp.s.getPlayDelay(), 100u);
    EXPECT_EQ(sp.s.getMultiAudioPlayDelay(), 100u);
    EXPECT_EQ(sp.s.getTotalDelay(), 0u);  // no clock synchronisation here
    EXPECT_EQ(sp.s.rgetPlayDelay(), (4080u + 4120u + 704000u) / 3);
    EXPECT_EQ(sp.s.rgetPlayDelay(), 0u);
    sp.s.resetMultiSyncDelay();
    EXPECT_EQ(sp.s.getMultiAudioPlayDelay(), 0u);
    EXPECT_EQ(sp.s.getPlayDelay(), 100u);
}

// The ping's round trip is the speaker's transport round trip, and the
// sync's too unless the viewer takes the stream through a CDN.
TEST(AudioDLStaticsDelays, TheRoundTripReachesTheSyncAverageOutsideTheCdnMode) {
    ScopedConfigModule config;
    for (bool cdn : {false, true}) {
        ConfigModule::instance()->video()->updateInnerTransMode(cdn ? 2 : 0);
        Speaker sp;
        sp.s.addTotalAudioRttValue(120);
        sp.s.addTotalAudioRttValue(180);
        EXPECT_EQ(sp.s.getTotalTransRtt(), 150u) << cdn;
        EXPECT_EQ(sp.s.getMultiAudioTransRtt(), cdn ? 0u : 150u) << cdn;
        sp.s.resetMultiSyncDelay();
        EXPECT_EQ(sp.s.getMultiAudioTransRtt(), 0u);
        EXPECT_EQ(sp.s.getTotalTransRtt(), 150u);
    }
}

TEST(AudioDLStaticsDelays, UnfullPublishingNeedsActiveFramesCoveringLessThanTheWindow) {
    LogCapture log;
    Speaker sp;
    for (uint32_t i = 0; i < 20; ++i) {
        for (uint32_t f = 0; f < 40; ++f) sp.s.addRawFramesRecvCount(true);  // 800 of 1000 ms
        sp.s.addAudioPlayCount(40);
        sp.s.addAudioRecvPacketStatics(60);
        EXPECT_FALSE(sp.s.is20AudioUnfullPublish(5000));
        sp.tick();
    }
    EXPECT_TRUE(log.contains("speaker may publish unfull. (statictime 20000ms)"));
    EXPECT_EQ(log.count("error:32 "), 1u);
}

TEST(AudioDLStaticsThreads, CountsFedFromSeveralThreadsAreAllFolded) {
    Speaker sp;
    constexpr uint32_t kPerThread = 20000;
    std::vector<std::thread> feeders;
    for (int t = 0; t < 3; ++t)
        feeders.emplace_back([&] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                sp.s.addAudioPlayCount(1);
                sp.s.addPlayerFetchTime(20);
                sp.s.addAudioLatePlayCnt(i % 2 == 0);
                sp.s.addContLossCnt(1);
            }
        });
    for (int i = 0; i < 15; ++i) sp.tick();  // folds while they feed
    for (auto& f : feeders) f.join();
    sp.tick();
    EXPECT_EQ(sp.s.get20sPlayCount(), 3 * kPerThread);
    EXPECT_EQ(sp.s.get20sSysPlayTime(), 3 * kPerThread * 20);
    EXPECT_EQ(sp.s.get20sLateCount(), 3 * kPerThread);
}

}  // namespace

namespace {

// The analytics side of the link: the paths the reports hand over.
struct AnalyticsLink : LinkModule {
    void sendMsg2Statvo(const std::string& path) override { paths.push_back(path); }
    std::vector<std::string> paths;
};

class AudioPlayReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        UserInfo::instance()->setUid(42);
        StatModuleImp::install();
        StatModule::create();
        LinkModule::setInstance(&link);
    }
    void TearDown() override {
        LinkModule::setInstance(nullptr);
        StatModule::release();
        StatModule::setFactory(nullptr);
        UserInfo::release();
    }
    size_t reports(const std::string& part) const {
        size_t n = 0;
        for (const std::string& p : link.paths)
            if (p.find("act=mobileaudiodownload") != std::string::npos && p.find(part) != std::string::npos) ++n;
        return n;
    }
    AnalyticsLink link;
};

// Accelerated playout that the pull path reports while a window is being
// closed, after the window's report took the kept duration, stays kept for
// the next window's report: the close clears only the window's own values.
TEST_F(AudioPlayReportTest, AnAccelerateDurationAddedDuringAWindowCloseReachesTheNextReport) {
    // The play module answers the download log line's RTO question while the
    // close runs; the pull path adds its duration at that moment.
    struct AddingPlaySource : StatTestPlaySource {
        AudioDLStaticsImp* speakerStats = nullptr;
        uint32_t getAudioDownlinkRTO() override {
            if (speakerStats != nullptr) speakerStats->addAccelerateDuration(25);
            speakerStats = nullptr;
            return 0;
        }
    };
    LogCapture log;
    Speaker sp;
    AddingPlaySource play;
    play.speaker = 7;
    play.speakerStats = &sp.s;
    StatTestPlaySource::set(&play);
    sp.s.addAccelerateDuration(10);
    sp.tick(20);
    ASSERT_EQ(sp.s.getClosedWindows(), 1u);
    EXPECT_TRUE(log.contains("accelerateUs 0 accDurationUs 10000 duration 20000)"));
    sp.tick(20);
    ASSERT_EQ(sp.s.getClosedWindows(), 2u);
    EXPECT_TRUE(log.contains("accelerateUs 0 accDurationUs 25000 duration 20000)"));
    StatTestPlaySource::set(nullptr);
}

// The speaker's part of the 20-second play report, each value under its
// condition: one window closed by force with everything around it (the play
// module's answers, video chatting, the configuration, the time
// synchronisation) and one closed at its end with none of them; the values
// the report names are read from the report, the others from the part
// handed to the global statistics. The play module's figures also reach
// the window's log line.
TEST_F(AudioPlayReportTest, TheSpeakersPartCarriesEachKeyUnderItsCondition) {
    struct Row {
        uint32_t key;
        const char* name;                 // nullptr: the report does not name it
        std::optional<uint32_t> withAll;  // nullopt: not in the part
        std::optional<uint32_t> withNone;
    };
    const std::vector<Row> rows = {
        {401, "video", 1, 0},            // synchronised video
        {403, "spk", 1, std::nullopt},   // spoke; only while video chatting
        {449, "sct", 5, std::nullopt},   // client type; only while video chatting
        {504, "iafc", 20, 0},            // raw frames while inactive
        {505, "vol", 150, 0},            // volume sum / samples
        {506, "perd", 9, 0},             // maximum player buffer
        {507, nullptr, 1, 0},            // the speaker's voice is ignored
        {508, "vlr", 1000, 1000},        // a tenth lost, in 1/10000
        {509, "llm20s", 1, 0},           // low latency, unchanged in the window
        {514, nullptr, 3, 0},            // mismatch discards
        {515, "amb", 50, std::nullopt},  // low-latency minimum buffer; only with the configuration
        {516, nullptr, 1, 0},            // forced close
        {517, nullptr, 2500, 0},         // accelerated playout, us
        {518, nullptr, 34000, 0},        // accelerated duration: own 4 ms and the play module's 30 ms
        {607, nullptr, 0, 0},            // local time at the window end (set below); 0 unsynchronised
    };
    struct Closed {
        std::string report;
        std::map<uint32_t, uint32_t> part;
        uint32_t end = 0;
    };
    // Ten seconds closed by force, or a whole window closed at its end; the
    // part is built once more from the same counts for the keys the report
    // leaves out.
    auto close = [&](bool all) {
        StatTestPlaySource play;
        play.speaker = 7;
        play.syncVideo = play.ignored = play.checksum = true;
        play.accelerateMs = 30;
        play.rto = 120;
        MediaChatState chat;
        if (all) {
            UserInfo::instance()->setLowLatencyModeAuto(true);
            StatTestPlaySource::set(&play);
            chat.setMediaUploading(false, true);
            chat.setMediaDownLive(true, true);
            MediaChatState::setInstance(&chat);
            ConfigModule::create(nullptr);
            TimeSyncImp::create();
            TimeSyncImp::instance()->updateMyUid(42);
            TimeSyncImp::instance()->setNtpInfoByUid(42, 20000, 5000, 0);
        }
        Closed out;
        link.paths.clear();
        {
            Speaker sp;
            auto feed = [&](uint32_t seconds) {
                for (uint32_t i = 0; i < seconds; ++i) {
                    sp.s.addAudioPlayCount(45);
                    sp.s.addAudioNetLossCount(5);
                    if (all) {
                        sp.s.addTotalVolumes(300);
                        sp.s.addVolumeCount();
                        sp.s.addVolumeCount();
                        sp.s.addRawFramesRecvCount(false);
                        sp.s.addRawFramesRecvCount(false);
                        sp.s.addAccelerateUs(250);
                    }
                    sp.tick();
                }
            };
            auto extras = [&] {
                if (!all) return;
                sp.s.speakerNotifySpeaking(sp.now + 20000, 1, 1, 5, 0, 0, 0);
                sp.s.addAccelerateDuration(4);
                sp.s.updateMaxPlayerBuffer(9);
                for (int i = 0; i < 3; ++i) sp.s.addMisMatchDiscardCnt();
            };
            extras();
            feed(all ? 10 : 20);
            if (all) sp.s.checkAudio20sStatics(sp.now, true);
            for (const std::string& p : link.paths)
                if (p.find("act=mobileaudiodownload") != std::string::npos) out.report = p;
            // The same counts once more, straight into a global that keeps them.
            AudioGlobalStatics* installed = AudioGlobalStatics::instance();
            AudioGlobalStaticsImp keeper;
            AudioGlobalStatics::setInstance(&keeper);
            extras();
            feed(all ? 10 : 19);
            sp.s.askGlobalReportStatics(20000, sp.now, all);
            out.end = sp.now;
            AudioGlobalStatics::setInstance(installed);
            if (keeper.pendingSpeakerReports().count(7) != 0) out.part = keeper.pendingSpeakerReports().at(7).back();
        }
        StatTestPlaySource::set(nullptr);
        MediaChatState::setInstance(nullptr);
        if (all) {
            TimeSyncImp::release();
            ConfigModule::release();
            UserInfo::instance()->setLowLatencyModeAuto(false);
        }
        return out;
    };
    LogCapture logAll;
    const Closed all = close(true);
    LogCapture logNone;
    const Closed none = close(false);
    ASSERT_FALSE(all.report.empty());
    ASSERT_FALSE(none.report.empty());
    for (Row r : rows) {
        SCOPED_TRACE(r.key);
        if (r.key == 607) r.withAll = all.end + 15000;
        for (auto [closed, want] : {std::pair{&all, r.withAll}, std::pair{&none, r.withNone}}) {
            if (r.name != nullptr) {
                const std::string field = std::string("&") + r.name + "=";
                if (!want) {
                    EXPECT_EQ(closed->report.find(field), std::string::npos);
                } else {
                    EXPECT_NE(closed->report.find(field + std::to_string(*want) + "&"), std::string::npos)
                        << closed->report;
                }
                continue;
            }
            auto it = closed->part.find(r.key);
            ASSERT_NE(it, closed->part.end());
            EXPECT_EQ(it->second, *want);
        }
    }
    for (auto [log, on] : {std::pair{&logAll, true}, std::pair{&logNone, false}}) {
        EXPECT_TRUE(log->contains(on ? " rto 120 mp) (frame sysplay " : " rto 0 mp) (frame sysplay "));
        EXPECT_TRUE(log->contains(on ? " checksum 1 seqrange " : " checksum 0 seqrange "));
        EXPECT_TRUE(log->contains(on ? " hasvideo 1)(" : " hasvideo 0)("));
    }
}

TEST_F(AudioPlayReportTest, EveryClosedWindowSendsTheSpeakersPartAndTheLeaveSendsTheLastOne) {
    LogCapture log;
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    ASSERT_NE(global, nullptr);
    Speaker sp;
    global->addAudioRecvInvalidPacket();
    sp.window(50, 1, 0, 50);
    EXPECT_EQ(reports("&fpc=1000&"), 1u);
    EXPECT_EQ(reports("&ripc=1&"), 1u);
    EXPECT_EQ(reports("&flc=20&"), 1u);
    EXPECT_EQ(global->pendingPlayReports(), 0u);  // sent and cleared
    EXPECT_TRUE(log.contains("[audioStatics] send all audio play statics.(appType 0 appId 0 uid 42 sid 0 seq 0 mp "));
    EXPECT_TRUE(log.contains(" speakers 1 notfinds 0 invalid 1 recvflow 0kbps localIp "));

    // A speaker of the registry: leaving closes its shorter window at once.
    AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get();
    ASSERT_NE(registry, nullptr);
    registry->createAudioUser(9);
    comptr<AudioDLStaticsImp> nine = registry->getDLStaticsRef(9);
    const uint32_t t0 = TimeUtils::readTick();
    registry->onTimeout(0, t0);
    nine->addAudioPlayCount(30);
    registry->onTimeout(0, t0 + 1000);
    // The leave's reports, in the order the audio play module sends them.
    registry->statAndSendAudioPlayStatics(t0 + 1500);
    global->staticsAudio60sTotalPlay();
    global->sendAudio60sTotalPlayStatics();
    global->checkAudio20sPlayStatics(t0 + 1500, 0);
    EXPECT_EQ(reports("&fpc=30&"), 1u);
    EXPECT_EQ(nine->getClosedWindows(), 1u);
    // A forced close carries the minute's and the KPI's values.
    EXPECT_EQ(reports("&akpi1m="), 1u);
    EXPECT_EQ(reports("&akpi="), 1u);
    // The leave's minute step sends the five-minute KPI report of the speaker.
    size_t kpis = 0;
    for (const std::string& p : link.paths)
        if (p.find("act=p5minkpistatic") != std::string::npos && p.find("akpiSpeakerUid=9&") != std::string::npos &&
            p.find("akpiFramePlayCnt=30&") != std::string::npos)
            ++kpis;
    EXPECT_EQ(kpis, 1u);
    // Nothing gathered: no report.
    const size_t before = link.paths.size();
    global->checkAudio20sPlayStatics(t0 + 2000, 0);
    EXPECT_EQ(link.paths.size(), before);
}

// What the media engine gets of an armed diagnosis.

// Why speaker 7 is not heard, from what its window held.
TEST(AudioDiagnose, NoAudioReasonsInTheirOrder) {
    struct Case {
        const char* name;
        uint32_t seconds;
        bool plays, ignored, silentVolume, packets, frames, pushed, speaking;
        uint32_t reason;
        const char* log;
    };
    const Case cases[] = {
        {"too short to judge", 1, false, false, false, false, false, false, false, 0, "statics time too short"},
        {"the player never fetched", 10, false, true, false, false, false, false, false, 7, "reason none play"},
        {"ignored before anything else", 10, true, true, true, false, false, false, false, 15, "speaker ignored"},
        {"only silence", 10, true, false, true, true, true, true, false, 8, "reason 0 volume"},
        {"a full window without packets or speaking", 20, true, false, false, false, false, false, false, 1,
         "reason no speaking"},
        {"no packets but speaking", 20, true, false, false, false, false, false, true, 11, "recv no packet"},
        {"packets without frames", 10, true, false, false, true, false, false, false, 12, "recv no frames"},
        {"frames never pushed to play", 10, true, false, false, true, true, false, false, 13, "no for play"},
        {"played but not heard", 10, true, false, false, true, true, true, false, 14, "play but not voice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DiagnoseSink sink;
        BridgeModule::create(nullptr, &sink);  // its device answers: started, not failed
        AudioDisableUserList::create();
        AudioDisableUserList::instance()->onAppMuteAudioByUid(7, c.ignored);
        StatTestPlaySource play;  // the play module applies the list
        play.speaker = 7;
        play.ignored = c.ignored;
        StatTestPlaySource::set(&play);
        Speaker sp;
        sp.s.onAudioDiagnose(0);
        for (uint32_t i = 0; i < c.seconds; ++i) {
            // The speaking notices count once the record's first ten seconds passed.
            if (c.speaking && i == 15) sp.s.speakerNotifySpeaking(sp.now, 0, 1, 0, 0, 0, 0);
            if (c.plays) sp.s.addPlayerFetchTime(10);
            if (c.silentVolume)
                for (int v = 0; v < 10; ++v) sp.s.addVolumeCount();
            if (c.packets) sp.s.addAudioRecvPacketStatics(60);
            if (c.frames) sp.s.addAudioRecvFrameStatics(1);
            if (c.pushed) sp.s.addPushToPlayFrameCount();
            sp.tick();
        }
        if (c.seconds < 20) sp.s.checkAudio20sStatics(sp.now, true);  // the close at leave
        ASSERT_EQ(sink.results.size(), 1u);
        EXPECT_EQ(sink.results[0].at(2), c.reason);
        EXPECT_TRUE(log.contains(std::string(c.log) + ".(speakeruid 7)")) << c.log;
        StatTestPlaySource::set(nullptr);
        AudioDisableUserList::release();
        BridgeModule::release();
    }
}

// Whether the speaker's voice is left out is the play module's word: the
// list of muted speakers alone, with no play module to apply it, leaves the
// diagnosis to the next cause (here the silent volume).
TEST(AudioDiagnose, TheIgnoredSpeakerRuleAsksThePlayModule) {
    struct Case {
        const char* name;
        bool listIgnores, playModule, playIgnores;
        uint32_t reason;
        const char* log;
    };
    const Case cases[] = {
        {"the play module leaves him out", false, true, true, 15, "speaker ignored"},
        {"muted in the list, no play module", true, false, false, 8, "reason 0 volume"},
        {"the play module plays him", true, true, false, 8, "reason 0 volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DiagnoseSink sink;
        BridgeModule::create(nullptr, &sink);  // its device answers: started, not failed
        if (c.listIgnores) {
            AudioDisableUserList::create();
            AudioDisableUserList::instance()->onAppMuteAudioByUid(7, true);
        }
        StatTestPlaySource play;
        play.speaker = 7;
        play.ignored = c.playIgnores;
        if (c.playModule) StatTestPlaySource::set(&play);
        {
            Speaker sp;
            sp.s.onAudioDiagnose(0);
            for (uint32_t i = 0; i < 10; ++i) {
                sp.s.addPlayerFetchTime(10);
                for (int v = 0; v < 10; ++v) sp.s.addVolumeCount();
                sp.tick();
            }
            sp.s.checkAudio20sStatics(sp.now, true);
            ASSERT_EQ(sink.results.size(), 1u);
            EXPECT_EQ(sink.results[0].at(2), c.reason);
            EXPECT_TRUE(log.contains(std::string(c.log) + ".(speakeruid 7)")) << c.log;
        }
        StatTestPlaySource::set(nullptr);
        if (c.listIgnores) AudioDisableUserList::release();
        BridgeModule::release();
    }
}

// Why speaker 7 sounds bad: a bad rate under 3 % is normal; the speaker's
// own loss comes before the local causes; discards that no loss explains.
TEST(AudioDiagnose, BadAudioReasons) {
    struct Case {
        const char* name;
        uint32_t played, lost, discard, speakerLoss;
        uint32_t reason;
        const char* log;
    };
    const Case cases[] = {
        {"two percent bad", 49, 1, 0, 0, 0, "audio frame badrate 2.00% is normal."},
        {"the speaker's uplink lost", 45, 0, 5, 12, 1,
         "meet bad reason speaker netloss.(badrate 10.00%=10.00%+0.00% spkloss 12%,0%)"},
        {"local frame loss", 45, 5, 0, 0, 4,
         "meet bad reason netloss.(badrate 10.00% frameloss 10.00% netloss 0%,0% nodata 0)"},
        {"discards alone", 45, 0, 5, 0, 6,
         "meet bad reason discard.(badrate 10.00%=10.00%+0.00% netloss 0%,0% rtt 0ms)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        DiagnoseSink sink;
        BridgeModule::create(nullptr, &sink);
        Speaker sp;
        sp.s.onRecvUserMsgData({{1, c.speakerLoss}});
        sp.s.onAudioDiagnose(1);
        sp.window(c.played, c.lost, c.discard, 50);
        ASSERT_EQ(sink.results.size(), 1u);
        EXPECT_EQ(sink.results[0].at(1), 1u);
        EXPECT_EQ(sink.results[0].at(2), c.reason);
        EXPECT_TRUE(log.contains(c.log)) << c.log;
        BridgeModule::release();
    }
}

TEST(AudioDiagnose, AnArmedDiagnosisRunsOnceAtTheNextWindowClose) {
    LogCapture log;
    DiagnoseSink sink;
    BridgeModule::create(nullptr, &sink);
    AudioDLStaticsMgrImp registry;
    registry.createAudioUser(7);
    comptr<AudioDLStaticsImp> speaker = registry.getDLStaticsRef(7);
    ASSERT_TRUE(speaker);
    uint32_t now = TimeUtils::readTick();
    speaker->onTimeout(0, now);
    // Not armed: a window closes and nothing is posted.
    for (int i = 0; i < 20; ++i) speaker->onTimeout(0, now += 1000);
    EXPECT_EQ(speaker->getClosedWindows(), 1u);
    EXPECT_TRUE(sink.results.empty());
    registry.onAudioDiagnose(1);
    registry.onAudioDiagnose(0);  // the second kind wins
    EXPECT_TRUE(log.contains("[audiodiagnose] meet audio diagnose from app.([bad audio]->[no audio])"));
    for (int i = 0; i < 20; ++i) {
        speaker->addPlayerFetchTime(10);
        speaker->addAudioRecvPacketStatics(60);
        speaker->onTimeout(0, now += 1000);
    }
    ASSERT_EQ(sink.results.size(), 1u);
    // Packets but no frames; nothing captured here; the player fetched.
    EXPECT_EQ(sink.results[0], (std::map<uint8_t, uint32_t>{{0, 7}, {1, 0}, {2, 12}, {3, 1}, {4, 3}, {5, 0}}));
    EXPECT_TRUE(
        log.contains("meet audio diagnose result.(spkuid 7 appdiagn[no audio] diagnres[no recv frame] "
                     "audioup[no capture] audiodown[play none] link[ok])"));
    for (int i = 0; i < 20; ++i) speaker->onTimeout(0, now += 1000);
    EXPECT_EQ(speaker->getClosedWindows(), 3u);
    EXPECT_EQ(sink.results.size(), 1u);  // disarmed after its run
    BridgeModule::release();
}

}  // namespace
