// Encoded H.264 input into the GL stage: the assembly of pushed pieces into
// decodable samples, the two pacing queues, and the whole path from pushed
// bytes through the session to the decode delegate.
#include <utility>
#include <gtest/gtest.h>

#include <mutex>

#include "media/video/decode/H264SampleAssembleFilter.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/VideoPreSynthesis.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/foundation/Clock.h"
#include "testing/WaitUntil.h"

namespace {

using platform::testsupport::EncodedStream;
using platform::testsupport::splitAnnexB;

struct Piece {
    std::vector<std::uint8_t> data;
    std::int64_t type;
    std::int64_t pts;
};

// One access unit as the application pushes it: its SPS and PPS as pieces of
// their own (key frames only), then the slices length-prefixed.
std::vector<Piece> piecesOf(const platform::testsupport::EncodedUnit& unit) {
    std::vector<Piece> out;
    std::vector<std::uint8_t> frame;
    std::int64_t code = 10041;
    for (const auto& nal : splitAnnexB(unit.annexB)) {
        const int type = nal.data[0] & 0x1f;
        if (type == 7) out.push_back({{nal.data, nal.data + nal.size}, 10007, unit.pts});
        if (type == 8) out.push_back({{nal.data, nal.data + nal.size}, 10008, unit.pts});
        if (type == 5) code = 10005;
        if (type != 1 && type != 5) continue;
        const auto n = std::uint32_t(nal.size);
        frame.insert(frame.end(),
                     {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        frame.insert(frame.end(), nal.data, nal.data + nal.size);
    }
    out.push_back({frame, code, unit.pts});
    return out;
}

struct Collector : ZQMediaFilter {
    std::mutex mutex;
    std::vector<ZQMediaSample::Ref> samples;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(s);
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
};

void push(H264SampleAssembleFilter& f, const Piece& p) {
    f.oneEncodedFrameData(p.data.data(), std::int32_t(p.data.size()), p.type, p.pts, p.pts);
}

EncodedStream stream(int frames, int gop = 30) {
    platform::testsupport::EncodeOptions o;
    o.width = 160;
    o.height = 120;
    o.frames = frames;
    o.gop = gop;
    return platform::testsupport::encodeStream(o);
}

TEST(H264SampleAssembleFilter, FramesWaitForParameterSetsAndANewFormatIsFlagged) {
    const EncodedStream s = stream(8, 4);
    ASSERT_TRUE(s.error.empty()) << s.error;
    H264SampleAssembleFilter f;
    auto out = std::make_shared<Collector>();
    f.setDownstream(out);
    const auto key = piecesOf(s.units[0]);  // SPS, PPS, IDR
    ASSERT_EQ(key.size(), 3u);
    push(f, key[0]);
    push(f, key[1]);
    push(f, piecesOf(s.units[1]).back());  // a P frame before any IDR: dropped
    EXPECT_EQ(out->count(), 0u);
    push(f, key[2]);
    push(f, piecesOf(s.units[1]).back());
    ASSERT_EQ(out->count(), 2u);
    EXPECT_EQ(out->samples[0]->videoFlag(), 2);
    EXPECT_EQ(out->samples[0]->naluType(), 10005);
    EXPECT_EQ(out->samples[1]->videoFlag(), 0);
    EXPECT_EQ(out->samples[1]->naluType(), 10041);
    EXPECT_EQ(out->samples[1]->pts(), std::uint64_t(s.units[1].pts));
    EXPECT_TRUE(out->samples[1]->sampleBuffer()->formatDescription());

    // The same SPS again does not rebuild the format; a different one does.
    push(f, key[0]);
    push(f, piecesOf(s.units[4])[2]);  // the next IDR
    EXPECT_EQ(out->samples.back()->videoFlag(), 0);
    auto other = key[0].data;
    other.back() ^= 0x10;
    push(f, {other, 10007, 0});
    push(f, key[0]);  // and back: still a change since the format was built
    push(f, piecesOf(s.units[4])[2]);
    EXPECT_EQ(out->samples.back()->videoFlag(), 2);

    // Bad parameter-set lengths change nothing; after a resync an IDR
    // without new sets gives nothing.
    const std::size_t before = out->count();
    std::vector<std::uint8_t> big(129, 1);
    push(f, {big, 10008, 0});
    push(f, {{}, 10008, 0});
    push(f, piecesOf(s.units[5]).back());
    EXPECT_EQ(out->count(), before + 1);
    f.resync();
    push(f, piecesOf(s.units[4])[2]);
    EXPECT_EQ(out->count(), before + 1);
}

// An access unit delimiter (00 00 00 02 09 10), the SPS and PPS given with
// 4-byte lengths, then the slices as they are.
std::vector<std::uint8_t> InBandKeyFrame(const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps,
                                         const std::vector<std::uint8_t>& slices) {
    std::vector<std::uint8_t> inBand = {0, 0, 0, 2, 0x09, 0x10};
    for (const auto* set : {&sps, &pps}) {
        const auto n = std::uint32_t(set->size());
        inBand.insert(inBand.end(),
                      {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        inBand.insert(inBand.end(), set->begin(), set->end());
    }
    inBand.insert(inBand.end(), slices.begin(), slices.end());
    return inBand;
}

// An assembler handing its samples to a collector, and the pieces (SPS,
// PPS, IDR) of the first key frame of a two-frame stream.
struct KeyFrameAssembly {
    const EncodedStream s = stream(2);
    const std::vector<Piece> key = piecesOf(s.units[0]);
    H264SampleAssembleFilter f;
    std::shared_ptr<Collector> out = std::make_shared<Collector>();
    KeyFrameAssembly() { f.setDownstream(out); }
};

// The sample at `index` holds the slices alone.
void ExpectTheSlicesAlone(const Collector& out, size_t index, const std::vector<std::uint8_t>& slices) {
    ASSERT_GT(out.samples.size(), index);
    const auto& block = out.samples[index]->sampleBuffer()->dataBuffer();
    ASSERT_EQ(block->dataLength(), slices.size());
    EXPECT_TRUE(std::equal(slices.begin(), slices.end(), block->data()));
}

TEST(H264SampleAssembleFilter, InBandParameterSetsReplaceTheKeptOnesAndAreCutOff) {
    KeyFrameAssembly a;
    const auto& key = a.key;
    H264SampleAssembleFilter& f = a.f;
    const auto& out = a.out;
    push(f, key[0]);
    push(f, key[1]);
    const std::vector<std::uint8_t> inBand = InBandKeyFrame(key[0].data, key[1].data, key[2].data);
    push(f, {inBand, 10005, 0});
    ASSERT_EQ(out->count(), 1u);
    ExpectTheSlicesAlone(*out, 0, key[2].data);
    // A non-IDR frame whose first unit header is 0x01 is a non-reference frame.
    std::vector<std::uint8_t> nonRef = {0, 0, 0, 3, 0x01, 0x9a, 0x10};
    push(f, {nonRef, 10041, 40});
    EXPECT_EQ(out->samples.back()->naluType(), 10001);
    // A truncated in-band header is dropped.
    push(f, {std::vector<std::uint8_t>(inBand.begin(), inBand.begin() + 12), 10005, 80});
    EXPECT_EQ(out->count(), 2u);
}

// An IDR frame taken with the current format is cut behind its own in-band
// sets, not at the lengths of the kept ones: a header whose SPS is a byte
// longer still gives the slices alone.
TEST(H264SampleAssembleFilter, InBandSetsOfAnotherLengthAreCutAtTheirOwnLength) {
    KeyFrameAssembly a;
    const auto& key = a.key;
    H264SampleAssembleFilter& f = a.f;
    const auto& out = a.out;
    for (const auto& piece : key) push(f, piece);
    ASSERT_EQ(out->count(), 1u);
    auto longerSps = key[0].data;
    longerSps.push_back(0x80);
    push(f, {InBandKeyFrame(longerSps, key[1].data, key[2].data), 10005, 40});
    ASSERT_EQ(out->count(), 2u);
    ExpectTheSlicesAlone(*out, 1, key[2].data);
}

// An IDR frame that ends with its in-band header is cut to nothing and still
// delivered: it brings the new format (flag 2), and only a shorter one is
// dropped.
TEST(H264SampleAssembleFilter, AnIdrFrameOfTheInBandHeaderAloneIsDeliveredEmpty) {
    KeyFrameAssembly a;
    const auto& key = a.key;
    const auto& out = a.out;
    push(a.f, key[0]);
    push(a.f, key[1]);
    const std::vector<std::uint8_t> header = InBandKeyFrame(key[0].data, key[1].data, {});
    push(a.f, {std::vector<std::uint8_t>(header.begin(), header.end() - 1), 10005, 0});
    EXPECT_EQ(out->count(), 0u);
    push(a.f, {header, 10005, 40});
    ASSERT_EQ(out->count(), 1u);
    ExpectTheSlicesAlone(*out, 0, {});
    EXPECT_EQ(out->samples[0]->videoFlag(), 2);
}

// A frame of no bytes pushed while a format is current is handed on as an
// empty sample with its own code; the decoder judges it, not the assembler.
TEST(H264SampleAssembleFilter, AnEmptyFrameWithACurrentFormatIsDeliveredEmpty) {
    KeyFrameAssembly a;
    for (const auto& piece : a.key) push(a.f, piece);
    ASSERT_EQ(a.out->count(), 1u);
    push(a.f, {{}, 10041, 40});
    ASSERT_EQ(a.out->count(), 2u);
    ExpectTheSlicesAlone(*a.out, 1, {});
    EXPECT_EQ(a.out->samples[1]->naluType(), 10041);
    EXPECT_EQ(a.out->samples[1]->videoFlag(), 0);
    EXPECT_EQ(a.out->samples[1]->pts(), 40u);
}

ZQMediaSample::Ref pictureAt(std::int64_t pts) {
    auto s = std::make_shared<ZQMediaSample>();
    s->setPts(std::uint64_t(pts));
    return s;
}

TEST(VideoPreSynthesisChannel, DecodingWaitsForFiveFramesAndHoldsBackBehindTenPictures) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    auto state = std::make_shared<VideoPreSynthesisChannel::State>();
    state->hasDecodeStage = true;
    auto enque = VideoPreSynthesisChannel::decodeEnque(state);
    auto deque = VideoPreSynthesisChannel::decodeDeque(state);
    AsyncMediaTimerFilter::Queue q;
    std::int64_t due = 0;
    for (int i = 0; i < 4; ++i) {
        enque(pictureAt(i * 40), q);
        EXPECT_FALSE(deque(q, &due)) << i;
        EXPECT_EQ(due, -1);
    }
    enque(pictureAt(160), q);
    ASSERT_TRUE(deque(q, &due));
    EXPECT_EQ(due, clock->nowMonotonicMs());  // the first one at once
    ASSERT_TRUE(deque(q, &due));
    EXPECT_EQ(due, clock->nowMonotonicMs() + 5);
    state->paceQueued = 11;
    EXPECT_FALSE(deque(q, &due));
    state->paceQueued = 10;
    EXPECT_TRUE(deque(q, &due));
}

TEST(VideoPreSynthesisChannel, PicturesLeaveAtTheirPtsSpacingAdjustedByTheBacklog) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    struct Case {
        std::size_t decodeBacklog;  // coded samples waiting
        std::int64_t spacing;       // between two pictures 40 pts apart
    } cases[] = {{10, 40}, {17, 20}, {0, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decodeBacklog);
        auto state = std::make_shared<VideoPreSynthesisChannel::State>();
        state->hasDecodeStage = true;
        state->channelId = 7;
        auto enque = VideoPreSynthesisChannel::paceEnque(state);
        auto deque = VideoPreSynthesisChannel::paceDeque(state);
        AsyncMediaTimerFilter::Queue q;
        // Out of order on arrival, sorted by pts.
        for (std::int64_t pts : {80, 0, 40}) enque(pictureAt(pts), q);
        std::int64_t due = 0;
        EXPECT_FALSE(deque(q, &due));  // three pictures are not shown
        enque(pictureAt(120), q);
        auto first = deque(q, &due);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->pts(), 0u);
        EXPECT_EQ(first->channelId(), 7);
        EXPECT_EQ(due, clock->nowMonotonicMs());
        enque(pictureAt(160), q);
        state->decodeQueued = c.decodeBacklog;
        auto second = deque(q, &due);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->pts(), 40u);
        // n = 3 pictures left + the coded backlog.
        EXPECT_EQ(due, clock->nowMonotonicMs() + c.spacing);
    }
    // After a pause of more than 500 ms the next picture leaves at once.
    auto state = std::make_shared<VideoPreSynthesisChannel::State>();
    auto enque = VideoPreSynthesisChannel::paceEnque(state);
    auto deque = VideoPreSynthesisChannel::paceDeque(state);
    AsyncMediaTimerFilter::Queue q;
    for (std::int64_t pts : {0, 40, 80, 120, 160}) enque(pictureAt(pts), q);
    std::int64_t due = 0;
    ASSERT_TRUE(deque(q, &due));
    clock->advance(600);
    ASSERT_TRUE(deque(q, &due));
    EXPECT_EQ(due, clock->nowMonotonicMs());
}

TEST(VideoPreSynthesisManager, OneChannelFromTheFirstEncodedTypeEntry) {
    VideoPreSynthesisManager m;
    m.setChannelConfigs(nlohmann::json::array({{{"channelType", 1}, {"channelId", 5}}}));
    EXPECT_FALSE(m.channel());  // no queue: no channel
    {
        // Once the manager has its queue, the next entry of the type makes it.
        auto queue = platform::DispatchQueue::createSerial("test.synthesis.late");
        m.setAsyncQueue(queue);
        m.setChannelConfigs(nlohmann::json::array({{{"channelType", 1}, {"channelId", 8}}}));
        ASSERT_TRUE(m.channel());
        EXPECT_EQ(m.channel()->channelId(), 8);
        m.setChannelConfigs(nlohmann::json::array({{{"channelType", 1}, {"channelId", 9}}}));
        EXPECT_EQ(m.channel()->channelId(), 8);
        m.setChannelConfigs(nlohmann::json::array());
    }
    VideoPreSynthesisManager n;
    auto queue = platform::DispatchQueue::createSerial("test.synthesis");  // the manager holds it weakly
    n.setAsyncQueue(queue);
    n.setChannelConfigs(nlohmann::json::array({{{"channelType", 2}, {"channelId", 4}}, "not a dictionary"}));
    EXPECT_FALSE(n.channel());
    // Entries whose type or id is no number are of no type and build nothing.
    n.setChannelConfigs(nlohmann::json::array(
        {{{"channelType", "1"}, {"channelId", 7}}, {{"channelType", nullptr}}, {{"channelId", "x"}}}));
    EXPECT_FALSE(n.channel());
    n.setChannelConfigs(
        nlohmann::json::array({{{"channelType", 1}, {"channelId", 5}}, {{"channelType", 1}, {"channelId", 6}}}));
    ASSERT_TRUE(n.channel());
    EXPECT_EQ(n.channel()->channelId(), 5);
    auto channel = n.channel();
    n.setChannelConfigs(nullptr);
    EXPECT_EQ(n.channel(), channel);  // kept, waiting for new parameter sets
}

struct DecodeDelegate : ZQVideoLiveDecodeDelegate {
    std::mutex mutex;
    std::vector<std::int64_t> pts;
    void onAfterDecodePixelBuffer(const platform::CVPixelBufferRef& picture, std::int64_t p) override {
        if (!picture) return;
        std::lock_guard<std::mutex> lock(mutex);
        pts.push_back(p);
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return pts.size();
    }
};

struct NoDelegate : ZQVideoLiveEncodeDelegate {
    void onEncodedFrame(const std::vector<std::uint8_t>&, std::int64_t, std::int64_t, std::int64_t, std::int32_t,
                        std::int32_t) override {}
};

// Pushed H.264 → assembly → decoder → pacing → GL preview → the decode
// delegate, in presentation order.
TEST(ZQVideoLiveSession, PushedEncodedVideoReachesTheDecodeDelegate) {
    const EncodedStream s = stream(16);
    ASSERT_TRUE(s.error.empty()) << s.error;
    auto encodeDelegate = std::make_shared<NoDelegate>();
    auto session = ZQVideoLiveSession::initWithPreview(encodeDelegate);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_EncodeWidth, 160}, {kVLVideo_EncodeHeight, 120}});
    auto decodeDelegate = std::make_shared<DecodeDelegate>();
    session->setDecodeDelegate(decodeDelegate);
    session->synthesisSetChannelConfigs(nlohmann::json::array({{{"channelType", 1}, {"channelId", 3}}}));
    for (const auto& unit : s.units)
        for (const auto& p : piecesOf(unit))
            session->synthesisPushEncodedVideo(3, p.data.data(), std::int32_t(p.data.size()), p.type, p.pts, p.pts);
    // Four pictures stay in the pace queue while nothing follows them.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return decodeDelegate->count() >= 10; }, std::chrono::seconds(20)));
    std::lock_guard<std::mutex> lock(decodeDelegate->mutex);
    for (std::size_t i = 1; i < decodeDelegate->pts.size(); ++i)
        EXPECT_GT(decodeDelegate->pts[i], decodeDelegate->pts[i - 1]);
}

}  // namespace
