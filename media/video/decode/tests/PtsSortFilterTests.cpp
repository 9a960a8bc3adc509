#include "media/video/decode/VTDecoderPtsSortFilter.h"

#include <gtest/gtest.h>

#include "DecodeTestUtil.h"

namespace {
ZQMediaSample::Ref frame(int type, std::uint64_t pts, std::uint64_t dts) {
    auto s = std::make_shared<ZQMediaSample>();
    ZQVideoFrameDescription d;
    d.iFrameType = type;
    d.iPts = pts;
    d.iDts = dts;
    s->setFrameDescForDecoder(d);
    s->setPts(pts);
    return s;
}
std::vector<std::uint64_t> ptsOf(CollectingSink& sink) {
    std::vector<std::uint64_t> v;
    for (auto& s : sink.samples) v.push_back(s->pts());
    return v;
}
}  // namespace

TEST(VTDecoderPtsSortFilter, ReordersOneOutPerIn) {
    auto sorter = std::make_shared<VTDecoderPtsSortFilter>();
    auto sink = std::make_shared<CollectingSink>();
    sorter->setDownstream(sink);
    struct Step {
        int type;
        std::uint64_t pts, dts;
        std::vector<std::uint64_t> outSoFar;
    };
    const Step steps[] = {
        {0, 0, 0, {0}},
        {1, 120, 40, {0}},
        {2, 40, 40, {0}},
        {2, 80, 80, {0}},
        {1, 240, 160, {0, 40}},
        {2, 160, 160, {0, 40, 80}},
        {2, 200, 200, {0, 40, 80, 120}},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(sorter->processMediaSample(frame(s.type, s.pts, s.dts), nullptr));
        EXPECT_EQ(ptsOf(*sink), s.outSoFar) << "after pts " << s.pts;
    }
    EXPECT_NE(sink->samples[1]->decodedStamp(), 0u);
}

TEST(VTDecoderPtsSortFilter, DirectPFramesPassAtOnceAndDuplicatesDrop) {
    auto sorter = std::make_shared<VTDecoderPtsSortFilter>();
    auto sink = std::make_shared<CollectingSink>();
    sorter->setDownstream(sink);
    sorter->processMediaSample(frame(0, 0, 0), nullptr);
    for (std::uint64_t p = 40; p <= 200; p += 40) {
        sorter->processMediaSample(frame(1, p, p), nullptr);
        EXPECT_EQ(sink->samples.back()->pts(), p);
        EXPECT_LE(sorter->readyCount() + sorter->pendingCount(), 1u);
    }
    sorter->processMediaSample(frame(1, 400, 240), nullptr);
    sorter->processMediaSample(frame(2, 400, 280), nullptr);  // same pts as the pending frame: dropped
    EXPECT_EQ(sorter->pendingCount(), 1u);
    // A key frame older than the pending group empties both lists and leaves next.
    sorter->processMediaSample(frame(4, 300, 300), nullptr);
    EXPECT_EQ(sink->samples.back()->pts(), 300u);
    EXPECT_EQ(sorter->pendingCount(), 0u);
}

TEST(VTDecoderPtsSortFilter, CleanBufferMarksReadyAndDropsPending) {
    auto sorter = std::make_shared<VTDecoderPtsSortFilter>();
    auto sink = std::make_shared<CollectingSink>();
    sorter->setDownstream(sink);
    sorter->addSampleToBuffer(frame(0, 0, 0));
    sorter->addSampleToBuffer(frame(4, 10, 10));
    sorter->addSampleToBuffer(frame(1, 50, 20));
    ASSERT_EQ(sorter->readyCount(), 2u);
    ASSERT_EQ(sorter->pendingCount(), 1u);
    sorter->cleanBuffer();
    ASSERT_EQ(sink->samples.size(), 2u);
    for (auto& s : sink->samples) EXPECT_TRUE(s->shouldNotRende());
    EXPECT_EQ(sorter->readyCount() + sorter->pendingCount(), 0u);
    auto empty = std::make_shared<VTDecoderPtsSortFilter>();
    EXPECT_TRUE(empty->processMediaSample(frame(1, 5, 1), nullptr));
}
