#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/sync/MediaSyncerModule.h"
#include "media/transport/sync/tests/TestSyncRoom.h"

namespace {

class MediaSyncerTest : public ::testing::Test {
protected:
    MediaSyncerTest() { Logger::m_instance.setLoggerCallback(nullptr); }
    // Runs the syncer through its first full cycle: the first tick starts the
    // six-second period, ticks within it only read.
    void runCycle(MediaSyncerModule& syncer, uint32_t start) {
        for (uint32_t t = start; t <= start + 6000; t += 1000) syncer.onTimeout(0, t);
    }
    Room room;
};

TEST_F(MediaSyncerTest, InnerSyncRaisesTheSmallerDelta) {
    struct Case {
        uint32_t a, v;
        bool protectMax;
        uint32_t expectA, expectV;
    };
    const Case cases[] = {
        {1000, 1000, false, 1000, 1000},  // same
        {1000, 1100, false, 1100, 1100},  // video above by exactly 100: audio follows
        {1100, 1000, false, 1100, 1000},  // audio above by exactly 100: out of range
        {1000, 1099, false, 1000, 1099},  // below 100
        {1000, 6000, false, 1300, 6000},  // video far above: audio +300 per cycle
        {6000, 1000, false, 6000, 1800},  // audio far above: video +800 per cycle
        {6000, 1000, true, 6000, 1000},   // ... unless the stream holds the room's largest delay
        {1000, 22000, false, 1000, 22000},
        // Decode deltas are clock offsets: a pair may straddle the wrap.
        {0xFFFFFF00u, 0x64, false, 0x2C, 0x64},  // video above by 356: audio +300
        {0x64, 0xFFFFFF00u, false, 0x64, 0x64},  // audio above by 356: video follows
    };
    VideoSyncerModule syncer(&room);
    for (const Case& c : cases) {
        JitterBufferInfo a, w;
        a.decodeDelta = c.a;
        w.decodeDelta = c.v;
        syncer.innerSyncAVJitter(streamOf(1, 1), a, w, c.protectMax);
        EXPECT_EQ(a.decodeDelta, c.expectA) << c.a << " " << c.v;
        EXPECT_EQ(w.decodeDelta, c.expectV) << c.a << " " << c.v;
    }
}

TEST_F(MediaSyncerTest, FirstSyncInCommonMode) {
    struct Case {
        uint32_t a, v, expectA, expectV;
        bool cut;
    };
    const Case cases[] = {
        {1000, 700, 1000, 1000, false},          // audio ahead by less than 500: video follows
        {1600, 1000, 1000, 1000, true},          // audio ahead by 500 or more: audio is cut
        {1000, 1200, 1200, 1200, false},         // video ahead: audio follows
        {0x64, 0xFFFFFF38u, 0x64, 0x64, false},  // audio ahead by 300 across the wrap
    };
    for (const Case& c : cases) {
        TestAudioStreamHandler& audio = room.addAudio(1, c.a, {});
        TestVideoStreamHandler& video = room.addVideo(streamOf(1, 1), c.v, {});
        VideoSyncerModule syncer(&room);
        JitterBufferInfo a = audio.own, w = video.own;
        EXPECT_TRUE(syncer.tryFirstSync(&video, &audio, a, w, 1000, false));
        EXPECT_EQ(a.decodeDelta, c.expectA);
        EXPECT_EQ(w.decodeDelta, c.expectV);
        EXPECT_EQ(audio.cutdowns, c.cut ? std::vector<uint32_t>{c.v} : std::vector<uint32_t>{});
        EXPECT_TRUE(audio.avSync);
        EXPECT_EQ(video.own.avSync, 1);
        // Once both are synchronised nothing is done again.
        a.avSync = w.avSync = 1;
        EXPECT_FALSE(syncer.tryFirstSync(&video, &audio, a, w, 1000, false));
    }
}

TEST_F(MediaSyncerTest, VideoFarAboveAudioIsRejudgedFirst) {
    TestAudioStreamHandler& audio = room.addAudio(1, 1000, {});
    TestVideoStreamHandler& video = room.addVideo(streamOf(1, 1), 1301, {});
    VideoSyncerModule syncer(&room);
    JitterBufferInfo a = audio.own, w = video.own;
    video.own.decodeDelta = 1100;  // what the rejudged buffer answers
    syncer.firstSyncOnCommonMode(a, w, &video, &audio, 1000, false);
    EXPECT_EQ(video.rejudges, 1u);
    EXPECT_EQ(a.decodeDelta, 1100u);
    EXPECT_EQ(w.decodeDelta, 1100u);
}

TEST_F(MediaSyncerTest, DecreaseBothWhenTheRoomHoldsTooMuch) {
    struct Case {
        uint32_t a, v;
        int32_t minOver;
        uint32_t expectA, expectV;
    };
    const Case cases[] = {
        {1200, 1000, 3400, 300, 100},  // m = 400, dec = 300, audio 200 above
        {1400, 1000, 3400, 300, 0},    // audio 400 above
        {1000, 1000, 3100, 100, 100},
        {1000, 1000, 3000, 0, 0},  // not above the threshold
    };
    for (const Case& c : cases) {
        TestAudioStreamHandler& audio = room.addAudio(1, c.a, {});
        TestVideoStreamHandler& video = room.addVideo(streamOf(1, 1), c.v, {});
        audio.overFlow = video.overFlow = 3500;
        VideoSyncerModule syncer(&room);
        uint32_t decA = 0, decV = 0;
        syncer.tryDecreaseBothJitter(&audio, &video, c.minOver, 1000, decA, decV);
        EXPECT_EQ(decA, c.expectA) << c.a << " " << c.minOver;
        EXPECT_EQ(decV, c.expectV) << c.a << " " << c.minOver;
        // The same decreases come off the two snapshots the sync goes on with.
        JitterBufferInfo sa = audio.own, sv = video.own;
        syncer.tryDecrBothDecodeDelta(1, &audio, &video, c.minOver, 1000, sa, sv);
        EXPECT_EQ(sa.decodeDelta, c.a - c.expectA);
        EXPECT_EQ(sv.decodeDelta, c.v - c.expectV);
    }
}

// A video without audio gives back what its buffer holds over the room's
// threshold (3000 ms), bounded by the room's smallest overflow and by 300 ms.
TEST_F(MediaSyncerTest, PureVideoGivesBackItsOverflow) {
    struct Case {
        int32_t overFlow, minOver;
        uint32_t expect;
    };
    const Case cases[] = {
        {3500, 3400, 300},  // 400 over, at most 300
        {3100, 3400, 100},  // its own overflow bounds it
        {3500, 3050, 50},   // the room's smallest overflow bounds it
        {3500, 3000, 0},    // the room is not over the threshold
        {0, 3400, 0},       // nothing over in this buffer
        {2900, 3400, 0},
    };
    for (const Case& c : cases) {
        TestVideoStreamHandler& video = room.addVideo(streamOf(2, 1), 1000, {});
        video.overFlow = c.overFlow;
        VideoSyncerModule syncer(&room);
        JitterBufferInfo cur = video.own;
        EXPECT_EQ(syncer.decPureVideoOverJitter(streamOf(2, 1), &video, c.minOver, 1000, cur), c.expect)
            << c.overFlow << " " << c.minOver;
        EXPECT_EQ(cur.decodeDelta, 1000 - c.expect);
    }
}

TEST_F(MediaSyncerTest, AudioSmoothing) {
    struct Case {
        uint32_t gap, ready, expectAdd;
    };
    const Case cases[] = {{100, 0, 0}, {101, 0, 80}, {5000, 100, 1000}, {5000, 400, 100}, {500, 100, 0}};
    AudioSyncerModule syncer(&room);
    for (const Case& c : cases) {
        MediaSyncData data;
        data.maxPlayDelayUid = data.maxTotalDelayUid = 2;
        data.maxPlayDelay = 200 + c.gap;
        MediaDelayState s;
        s.playDelay = 200;
        s.readyPlayTime = c.ready;
        s.info.decodeDelta = 1000;
        syncer.syncupAudioSpeaker(1, data, s);
        EXPECT_EQ(s.syncAdd, c.expectAdd) << c.gap << " " << c.ready;
        EXPECT_EQ(s.info.decodeDelta, 1000 + c.expectAdd);
    }
}

TEST_F(MediaSyncerTest, TargetDecreaseFromTheSmallestOverflow) {
    for (auto [over, expect] : {std::pair{3500, 500}, std::pair{3000, 0}, std::pair{-20, 0}}) {
        room.addAudio(1, 1000, {0, 100, 0}).overFlow = over;
        room.addVideo(streamOf(2, 1), 1000, {0, 100, 0}).overFlow = over + 10;
        MediaSyncerModule syncer(&room);
        syncer.onReadAudioVideoState(1000, false);
        EXPECT_EQ(syncer.syncData().avMinOverJitter, over);
        EXPECT_EQ(syncer.syncData().targetDecrease, expect) << over;
    }
}

TEST_F(MediaSyncerTest, SixSecondCycleAcrossTheTickWrap) {
    MediaSyncerModule syncer(&room);
    uint32_t start = 0xFFFFF000u;
    EXPECT_FALSE(syncer.isMultiSyncTime(start));
    EXPECT_FALSE(syncer.isMultiSyncTime(start + 5999));
    EXPECT_TRUE(syncer.isMultiSyncTime(start + 6000));  // past the wrap
    EXPECT_FALSE(syncer.isMultiSyncTime(start + 11999));
    EXPECT_TRUE(syncer.isMultiSyncTime(start + 12000));
}

// Two publishers, no multi sync: publisher 1's video follows its audio at the
// first full cycle and not before; publisher 2 (audio only) is left alone.
TEST_F(MediaSyncerTest, TwoPublishersLipSyncEverySixSeconds) {
    TestAudioStreamHandler& a1 = room.addAudio(1, 1000, {0, 300, 0});
    TestVideoStreamHandler& v1 = room.addVideo(streamOf(1, 1), 700, {0, 200, 0});
    TestAudioStreamHandler& a2 = room.addAudio(2, 500, {0, 100, 0});
    MediaSyncerModule syncer(&room);
    uint32_t start = 50000;
    for (uint32_t t = start; t < start + 6000; t += 1000) syncer.onTimeout(0, t);
    EXPECT_TRUE(v1.changes.empty());
    syncer.onTimeout(0, start + 6000);
    EXPECT_EQ(v1.changes, std::vector<uint32_t>{1000});
    EXPECT_EQ(v1.own.decodeDelta, 1000u);
    EXPECT_EQ(a1.own.decodeDelta, 1000u);
    EXPECT_EQ(v1.partner.decodeDelta, 1000u);
    EXPECT_EQ(a1.partner.decodeDelta, 1000u);
    EXPECT_EQ(a2.own.decodeDelta, 500u);
    ASSERT_EQ(syncer.syncData().mediaStates.count(1), 1u);
    EXPECT_EQ(syncer.syncData().audioStates.count(2), 1u);

    // Later the audio grows 5000 ms above the synchronised video: the video
    // moves up by 800 per cycle.
    a1.own.decodeDelta = 6000;
    runCycle(syncer, start + 7000);
    runCycle(syncer, start + 14000);
    EXPECT_EQ(v1.own.decodeDelta, 2600u);
    EXPECT_EQ(room.jitterChanges[streamOf(1, 1)], 2u);
}

// Three publishers with multi sync: 1 has audio and video and the room's
// largest total delay, 2 audio only, 3 video only. Slower ones are raised
// towards publisher 1 by the bounded steps; publisher 1 is not moved.
TEST_F(MediaSyncerTest, ThreePublishersMultiSync) {
    room.setMulti(true);
    TestAudioStreamHandler& a1 = room.addAudio(1, 1000, {0, 0, 3000});
    a1.avSync = true;
    TestVideoStreamHandler& v1 = room.addVideo(streamOf(1, 1), 1000, {0, 0, 3000});
    v1.own.avSync = 1;
    TestAudioStreamHandler& a2 = room.addAudio(2, 600, {0, 0, 1000});
    a2.readyPlay = 0;
    TestVideoStreamHandler& v3 = room.addVideo(streamOf(3, 1), 500, {0, 0, 2500});
    MediaSyncerModule syncer(&room);
    syncer.onTimeout(0, 1000);
    syncer.onTimeout(0, 7000);
    const MediaSyncData& d = syncer.syncData();
    EXPECT_EQ(d.maxTotalDelayUid, 1u);
    EXPECT_EQ(d.maxTotalDelay, 3000u);
    EXPECT_EQ(d.publishers.size(), 3u);
    EXPECT_EQ(a1.own.decodeDelta, 1000u);
    EXPECT_TRUE(v1.changes.empty());
    // Audio 2 is 2000 behind: 80 % of it, at most 1000 per cycle.
    EXPECT_EQ(a2.own.decodeDelta, 1600u);
    // Video 3 is 500 behind: the whole gap (at most 800).
    EXPECT_EQ(v3.own.decodeDelta, 1000u);
    EXPECT_EQ(v3.changes, std::vector<uint32_t>{1000});
}

// The audio pairs with the stream of the lower id; the other is filed as a
// video-only stream of the same publisher.
TEST_F(MediaSyncerTest, AudioPairsWithTheLowerStreamIdOnly) {
    room.addAudio(1, 1000, {0, 300, 0});
    TestVideoStreamHandler& low = room.addVideo(streamOf(1, 1), 700, {0, 200, 0});
    TestVideoStreamHandler& high = room.addVideo(streamOf(1, 2), 700, {0, 200, 0});
    MediaSyncerModule syncer(&room);
    runCycle(syncer, 1000);
    const MediaSyncData& d = syncer.syncData();
    ASSERT_EQ(d.mediaStates.at(1).videos.size(), 1u);
    EXPECT_EQ(d.mediaStates.at(1).videos[0].streamId, streamOf(1, 1));
    ASSERT_EQ(d.videoStates.at(1).videos.size(), 1u);
    EXPECT_EQ(d.videoStates.at(1).videos[0].streamId, streamOf(1, 2));
    EXPECT_EQ(low.own.decodeDelta, 1000u);
    EXPECT_EQ(high.own.decodeDelta, 700u);
}

}  // namespace

namespace {

class MediaSyncerCutTest : public ::testing::Test {
protected:
    MediaSyncerCutTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        room.setCutdown(true);
    }
    // Publisher 1 with audio and a video stream in fast-play high quality,
    // both holding more than the 3000-ms threshold beyond their need.
    void addHeavyPublisher(uint32_t uid, uint32_t cutFrame) {
        TestAudioStreamHandler& a = room.addAudio(uid, 4000, {0, 300, 0});
        a.avSync = true;
        a.redundant = 3500;
        a.syncVideo = streamOf(uid, 1);
        TestVideoStreamHandler& v = room.addVideo(streamOf(uid, 1), 4000, {0, 300, 0});
        v.own.avSync = 1;
        v.highQuality = true;
        v.overFlow = 3400;
        v.cutFrame = cutFrame;
        v.cutMs = 3300;
    }
    // One-second ticks from the running clock up to `until`; the first tick
    // (at 100000) starts the six-second period.
    void runUntil(MediaSyncerModule& m, uint32_t until) {
        for (; clock <= until; clock += 1000) m.onTimeout(0, clock);
    }
    Room room;
    uint32_t clock = 100000;
};

// The first full cycle that finds every buffer too full makes the cut
// pending; one at least 10 s later cuts video and its audio together.
TEST_F(MediaSyncerCutTest, CutNeedsTwoCyclesTenSecondsApart) {
    addHeavyPublisher(1, 77);
    MediaSyncerModule m(&room);
    runUntil(m, 106000);
    EXPECT_EQ(m.cutDownStamp(), 106000u);
    EXPECT_TRUE(room.video[streamOf(1, 1)]->cutTo.empty());
    runUntil(m, 112000);  // 6 s on: still pending
    EXPECT_TRUE(room.video[streamOf(1, 1)]->cutTo.empty());
    runUntil(m, 118000);  // 12 s on: cut
    EXPECT_EQ(room.video[streamOf(1, 1)]->cutAsks, std::vector<uint32_t>{3400});
    EXPECT_EQ(room.video[streamOf(1, 1)]->cutTo, std::vector<uint32_t>{77});
    EXPECT_EQ(room.audio[1]->cutdowns, std::vector<uint32_t>{3300});
    EXPECT_TRUE(room.audio[1]->timeCuts.empty());  // cut with its video
    EXPECT_EQ(m.cutDownStamp(), 0u);
}

TEST_F(MediaSyncerCutTest, NoCutWithoutVideoOrWithoutACutFrameForEveryStream) {
    {
        TestAudioStreamHandler& a = room.addAudio(1, 4000, {0, 300, 0});
        a.redundant = 3500;
        MediaSyncerModule m(&room);
        runUntil(m, 118000);
        EXPECT_EQ(m.cutDownStamp(), 0u);
        EXPECT_TRUE(a.timeCuts.empty());
    }
    addHeavyPublisher(1, 77);
    addHeavyPublisher(2, 0);  // no frame to cut to
    MediaSyncerModule m(&room);
    clock = 100000;
    runUntil(m, 118000);
    EXPECT_TRUE(room.video[streamOf(1, 1)]->cutTo.empty());
    EXPECT_NE(m.cutDownStamp(), 0u);  // tried again next cycle
}

// The syncers hold what the play modules hand them only while a step uses
// it: after the reading ticks, a full cycle, the cut and a low-latency tick
// every handler reference is given back.
TEST_F(MediaSyncerCutTest, EveryHandlerReferenceIsGivenBack) {
    addHeavyPublisher(1, 77);
    room.addAudio(2, 4000, {0, 300, 0}).redundant = 3500;
    MediaSyncerModule m(&room);
    runUntil(m, 118000);
    ASSERT_EQ(room.video[streamOf(1, 1)]->cutTo, std::vector<uint32_t>{77});
    ASSERT_EQ(room.audio[2]->timeCuts, std::vector<uint32_t>{3400});
    EXPECT_EQ(room.heldReferences(), 0u);

    room.setLowLatency(true);
    room.setLevel(2);
    room.video[streamOf(1, 1)]->netTarget = 1000;
    m.onVideoStreamChange({streamOf(1, 1)}, true);
    m.onTimeout(1, clock);
    ASSERT_EQ(room.audio[1]->syncTargets, std::vector<uint32_t>{112});
    EXPECT_EQ(room.heldReferences(), 0u);
}

// With audio acceleration on, a surplus below the cut threshold lowers every
// target by one step per cycle; the audio speeds up to get there.
TEST_F(MediaSyncerCutTest, OverNetJitterLowersTargetsStepwise) {
    room.setCutdown(false);
    room.setAccelerate(true, 500, 100);
    addHeavyPublisher(1, 0);
    room.audio[1]->overFlow = 800;
    room.video[streamOf(1, 1)]->overFlow = 800;
    MediaSyncerModule m(&room);
    runUntil(m, 106000);
    EXPECT_EQ(room.audio[1]->own.decodeDelta, 3900u);
    EXPECT_EQ(room.audio[1]->accelerations, std::vector<int32_t>{100});
    EXPECT_EQ(room.video[streamOf(1, 1)]->own.decodeDelta, 3900u);
    room.setAccelerate(true, 500, 400);  // more than the surplus above the minimum: no step
    runUntil(m, 112000);
    EXPECT_EQ(room.audio[1]->own.decodeDelta, 3900u);
}

}  // namespace

namespace {

struct Lines : ILoggerCallback {
    void mediaLog(unsigned int, const char* line) override { all.emplace_back(line); }
    std::vector<std::string> with(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& l : all)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    std::vector<std::string> all;
};

// A full cycle ends with the room's line and one line per synchronised
// stream; the reading ticks between cycles write none of them.
TEST_F(MediaSyncerTest, AFullCycleLogsTheRoomAndEveryStream) {
    room.setMulti(true);
    room.addAudio(1, 1000, {0, 0, 3000}).avSync = true;
    room.addVideo(streamOf(1, 1), 1000, {0, 0, 3000}).own.avSync = 1;
    room.addAudio(2, 600, {0, 0, 1000}).readyPlay = 0;
    room.addVideo(streamOf(3, 1), 500, {0, 0, 2500});
    MediaSyncerModule syncer(&room);
    Lines log;
    Logger::m_instance.setLoggerCallback(&log);
    syncer.onTimeout(0, 1000);
    syncer.onTimeout(0, 4000);
    EXPECT_TRUE(log.with("multi media sync").empty());
    syncer.onTimeout(0, 7000);
    Logger::m_instance.setLoggerCallback(nullptr);
    const std::vector<std::string> state = log.with("multi media sync state.");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_NE(state[0].find("[mMediaSync] multi media sync state.(switch 1 bCut 0"), std::string::npos) << state[0];
    EXPECT_NE(state[0].find("maxTotalDelay 1:3000)"), std::string::npos) << state[0];
    const std::vector<std::string> results = log.with("multi media sync result.");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NE(results[0].find(" 2 multi media sync result. (audio totalRtt:"), std::string::npos) << results[0];
    EXPECT_NE(results[1].find(" 1 multi media sync result. (audio totalRtt:"), std::string::npos) << results[1];
    EXPECT_NE(results[1].find(") (video totalRtt:"), std::string::npos) << results[1];
    EXPECT_NE(results[1].find("(maxt)"), std::string::npos) << results[1];
    EXPECT_NE(results[2].find(" 3 multi media sync result. (video totalRtt:"), std::string::npos) << results[2];
    EXPECT_EQ(results[2].find("(maxt)"), std::string::npos) << results[2];
}

// Each read of the video state reads the streams there are now: one that
// went since the last read is not read again, one that came is.
TEST_F(MediaSyncerTest, EachReadReadsTheStreamsThereAreNow) {
    VideoSyncerModule syncer(&room);
    for (uint32_t uid : {1u, 2u, 3u}) room.addVideo(streamOf(uid, 1), 1000, Delays{10, 20, 30});
    auto read = [&] {
        MediaSyncData data;
        syncer.readVideoSyncState(5000, data, false);
        std::vector<uint32_t> got;
        for (auto& [uid, s] : data.videoStates) got.push_back(uid);
        EXPECT_EQ(got, std::vector<uint32_t>(data.publishers.begin(), data.publishers.end()));
        return got;
    };
    EXPECT_EQ(read(), (std::vector<uint32_t>{1, 2, 3}));
    room.video.erase(streamOf(2, 1));
    room.addVideo(streamOf(4, 1), 1000, Delays{10, 20, 30});
    EXPECT_EQ(read(), (std::vector<uint32_t>{1, 3, 4}));
    room.video.clear();
    EXPECT_EQ(read(), std::vector<uint32_t>{});
    room.addVideo(streamOf(2, 1), 1000, Delays{10, 20, 30});
    EXPECT_EQ(read(), std::vector<uint32_t>{2});
}

}  // namespace
