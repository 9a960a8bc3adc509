#include <gtest/gtest.h>

#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/AudioP2pPingImp.h"
#include "media/transport/statistics/AudioStaticsImp.h"

namespace {

struct Counted : IRefCounter {
    explicit Counted(int* deleted) : deleted(deleted) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
};

TEST(RefCounter, HoldersShareOneObjectAndTheLastOneFreesIt) {
    int deleted = 0;
    {
        comptr<Counted> a(new Counted(&deleted));
        EXPECT_EQ(a->refCount(), 1u);
        comptr<Counted> b = a;
        EXPECT_EQ(a->refCount(), 2u);
        comptr<Counted> c(std::move(b));
        EXPECT_FALSE(b);
        EXPECT_EQ(a->refCount(), 2u);
        a = comptr<Counted>();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(AudioDLStaticsMgr, OneRecordPerSpeakerHandedOutByReference) {
    AudioDLStaticsMgrImp mgr;
    mgr.createAudioUser(30);
    mgr.createAudioUser(10);
    comptr<AudioDLStaticsImp> first = mgr.getDLStaticsRef(30);
    ASSERT_TRUE(first);
    first->addTotalAudioRttValue(40);
    mgr.createAudioUser(30);  // already there: untouched
    EXPECT_EQ(mgr.getDLStaticsRef(30).get(), first.get());
    EXPECT_EQ(mgr.getDLStaticsRef(30)->getTotalTransRtt(), 40u);
    EXPECT_EQ(mgr.getFirstDLStatics()->getSpeakerUid(), 10u);  // smallest uid, not the first made

    // Removed: no longer found, but a holder taken before still works.
    mgr.removeAudioUser(30);
    mgr.removeAudioUser(99);
    EXPECT_FALSE(mgr.getDLStaticsRef(30));
    EXPECT_EQ(first->getSpeakerUid(), 30u);
    EXPECT_EQ(first->refCount(), 1u);

    // The stand-in face: a raw reference the caller gives back.
    AudioDLStatics* raw = mgr.getDLStatics(10);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(mgr.getDLStaticsRef(10)->refCount(), 3u);
    raw->release();
    EXPECT_EQ(mgr.getDLStatics(11), nullptr);

    AudioDLStaticsMgrImp::Map all;
    mgr.getAllAudioDLStatics(all);
    EXPECT_EQ(all.size(), 1u);
    mgr.resetAudioDLStaticsMgr();
    EXPECT_FALSE(mgr.getFirstDLStatics());
    EXPECT_EQ(all.begin()->second->getSpeakerUid(), 10u);  // the copy keeps it alive
}

TEST(AudioDLStaticsMgr, FanOutsReachEverySpeakerWhileOthersChangeTheMap) {
    LogCapture log;
    AudioDLStaticsMgrImp mgr;
    for (uint32_t uid = 1; uid <= 3; ++uid) mgr.createAudioUser(uid);
    mgr.onAppBackground(true);
    mgr.onMuteAudio(false, true);
    EXPECT_EQ(log.count("meet app backgroud event.(->1)"), 3u);
    EXPECT_EQ(log.count("[audioStatics] meet app audio mute event.(unmute)"), 3u);
    EXPECT_TRUE(mgr.getDLStaticsRef(2)->inBackground());
    EXPECT_TRUE(mgr.getDLStaticsRef(2)->mutedOnce());

    std::thread churn([&] {
        for (uint32_t i = 0; i < 2000; ++i) {
            mgr.createAudioUser(100 + i % 7);
            mgr.removeAudioUser(100 + (i + 3) % 7);
        }
    });
    for (uint32_t t = 0; t < 2000; ++t) mgr.onTimeout(t, t);
    churn.join();
    EXPECT_TRUE(mgr.getDLStaticsRef(1));
}

TEST(AudioDLStatics, SpeakingWhileNothingPlaysForTwentySecondsIsNoAudio) {
    LogCapture log;
    UserInfo::create();
    const uint32_t start = TimeUtils::readTick();
    AudioDLStaticsImp s(9);
    s.speakerNotifySpeaking(start + 5000, 1, 2, 3, 4, 5, 6);  // within the grace period
    EXPECT_TRUE(log.contains("Not ready to check no audio.(speaker:9 subsid:1 clienttype:3)"));
    EXPECT_EQ(s.get20sSpeakingTimes(), 0u);
    s.addAudioPlayCount(2);
    s.onTimeout(1, start + 11000);                             // played at 11 s
    s.speakerNotifySpeaking(start + 30000, 1, 2, 3, 4, 5, 6);  // 19 s of silence
    EXPECT_EQ(s.noAudioCount(), 0u);
    EXPECT_EQ(s.getSpeakerUpLossRate(), 4u);
    EXPECT_EQ(s.getSpeakerTransRtt(), 6u);
    s.speakerNotifySpeaking(start + 31000, 1, 2, 3, 4, 5, 6);  // 20 s
    EXPECT_EQ(s.noAudioCount(), 1u);
    EXPECT_EQ(s.errors(), std::vector<uint32_t>{0});
    EXPECT_TRUE(log.contains("[audioStatics] Find new audio error.(speaker:9 error:0 noaudio total:1)"));
    s.onRecvUserMsgData({{1, 11}, {3, 33}, {4, 2}});
    EXPECT_EQ(s.getSpeakerUpLossRate(), 11u);
    EXPECT_EQ(s.getSpeakerDnLossRate(), 5u);  // absent key: unchanged
    EXPECT_EQ(s.getSpeakerTransRtt(), 33u);
    UserInfo::release();
}

// The speaker's own data checks for missing audio too, in its own words:
// whether he may speak (key 9) is named, the no-audio line goes out on every
// 10th notice and the speaking line on every 20th.
TEST(AudioDLStatics, TheSpeakersOwnDataNamesWhetherHeMaySpeak) {
    LogCapture log;
    UserInfo::create();
    const uint32_t start = TimeUtils::readTick();
    AudioDLStaticsImp s(9);
    s.addAudioPlayCount(2);
    s.onTimeout(1, start + 11000);  // played at 11 s
    const std::map<uint16_t, uint32_t> data{{4, 2}, {5, 44}, {7, 3}, {9, 1}};
    for (int i = 1; i <= 9; ++i) s.onRecvUserMsgData(data, start + 12000);
    s.onRecvUserMsgData(data, start + 31000);  // the 10th, after 20 s without sound
    EXPECT_EQ(s.noAudioCount(), 1u);
    EXPECT_EQ(log.count("[audioStatics] speaker is speaking, but me no audio.(speaker:9 bcanSpeak:1 subsid:3 seqnum:44 "
                        "noaudiotime:20000 clienttype:2)"),
              1u);
    for (int i = 11; i <= 20; ++i) s.onRecvUserMsgData(data, start + 32000);
    EXPECT_EQ(log.count("[audioStatics] speaker is speaking.(speaker:9 bCanSpeak:1 subsid:3 seqnum:44 clienttype:2) "
                        "(noaudio:1 notifytime:20 noaudiotime:1000)"),
              1u);
    EXPECT_EQ(log.count("speaker is speaking."), 1u);  // not on the 10th nor between
    UserInfo::release();
}

TEST(AudioStaticsRootRegistry, RelayedPingTotalsAndSpeakingNoticesReachTheSpeaker) {
    AudioStaticsImp root;
    auto* registry = AudioDLStaticsMgrImp::get();
    ASSERT_NE(registry, nullptr);
    registry->createAudioUser(9);
    protocol::media::PLiveAudioP2PPing ping;
    ping.uid = 9;
    ping.serial = 2;
    ping.measureType = 1;
    ping.hops.resize(2);
    ping.hops[0].value = 30;
    ping.hops[1].value = 12;
    root.getAudioP2pPing()->onLiveAudioP2pPing(ping);
    EXPECT_EQ(registry->getDLStaticsRef(9)->getTotalTransRtt(), 42u);
    root.resetAudioStatics();
    EXPECT_FALSE(registry->getDLStaticsRef(9));
}

}  // namespace
