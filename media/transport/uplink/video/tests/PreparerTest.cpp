// The upload preparer's cutting, numbering, type history and spacing, and
// the metadata handler's key ranges.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/uplink/video/PublishMetaDataHandler.h"
#include "media/transport/uplink/video/VideoUploadPreparer.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

using namespace video_test;

namespace {

struct PreparerTest : public ::testing::Test {
    uplink_test::World world;
    Host host;
    VideoUploadPreparer prep{&host};
    std::vector<uint32_t> cut(uint32_t type, uint32_t bytes, VideoPacketList* keep = nullptr) {
        QVideoUploadData f;
        f.frameType = type;
        f.length = bytes;
        f.data = AVUtils::allocBuffer(bytes, false, 0);
        VideoPacketList l;
        prep.prepare(&f, l, 1000);
        EXPECT_EQ(f.data, nullptr);  // the bytes are the preparer's to free
        std::vector<uint32_t> sizes;
        for (VideoUpPacket* p : l) sizes.push_back(p->payloadSize());
        if (keep != nullptr)
            keep->splice(keep->end(), l);
        else
            for (VideoUpPacket* p : l) video_uplink::givePacket(p);
        return sizes;
    }
};

TEST_F(PreparerTest, FramesAreCutIntoNearlyEqualPacketsNoLargerThanThePayload) {
    EXPECT_EQ(cut(1, 2400), (std::vector<uint32_t>{800, 800, 800}));
    EXPECT_EQ(cut(1, 1864), (std::vector<uint32_t>{622, 621, 621}));
    EXPECT_EQ(cut(1, 100), (std::vector<uint32_t>{100}));
    EXPECT_EQ(cut(1, 0), (std::vector<uint32_t>{0}));
}

TEST_F(PreparerTest, PacketsCarryTheTypesOfTheLastFourFramesAndTheirNumbers) {
    cut(0, 100);  // I: travels as P
    cut(1, 100);
    cut(4, 100);  // IDR
    VideoPacketList l;
    uint32_t nextSeq = prep.getNextSeq();
    cut(2, 2000, &l);  // B, 3 packets
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l.front()->frameType, 0x52);
    EXPECT_EQ(l.front()->flags, video_flags::kFirstPacket);
    EXPECT_EQ(l.back()->flags, video_flags::kOtherPacket);
    EXPECT_EQ(l.front()->seqNum, nextSeq);
    EXPECT_EQ(l.back()->seqNum, nextSeq + 4);
    EXPECT_EQ(l.back()->frameFirstSeq, nextSeq);
    EXPECT_EQ(l.back()->lastPacketOfFrame, 1);
    EXPECT_EQ(l.front()->lastIFrameIndex, 3u);  // the IDR frame was the third
    EXPECT_EQ(l.back()->plannedSendStamp, 1000u + 2 * (100 / 3));
    for (VideoUpPacket* p : l) video_uplink::givePacket(p);
    uint32_t before = prep.getNextSeq();
    prep.resetSeqInfo();
    EXPECT_EQ(prep.getNextSeq(), before + 1000);
}

TEST_F(PreparerTest, LowLatencySpacesPacketsByTheFrameIntervalAtMostTenMs) {
    EXPECT_EQ(prep.getFramePacketSendIntv(5), 20u);
    UserInfo::instance()->setLoginModle(1);  // low latency
    host.frameRate = 30;
    EXPECT_EQ(prep.getFramePacketSendIntv(5), 6u);  // min(10, 33 / 5)
    EXPECT_EQ(prep.getFramePacketSendIntv(0), 0u);
    UserInfo::instance()->setLoginModle(0);
}

// Publishing starts and stops on the transport thread while the media task
// cuts frames: no jump of the numbering and no packet number is lost, and
// the packets of every frame stay consecutive.
TEST_F(PreparerTest, ARestartOnTheTransportThreadLosesNoNumberOfAFrameBeingCut) {
    constexpr uint32_t kFrames = 2000;
    const uint32_t seq0 = prep.getNextSeq(), index0 = prep.getFrameIndex();
    std::atomic<bool> go{false}, done{false};
    std::vector<std::vector<uint32_t>> frames;
    std::thread media([&] {
        while (!go.load()) std::this_thread::yield();
        for (uint32_t i = 0; i < kFrames; ++i) {
            QVideoUploadData f;
            f.frameType = 1;
            f.length = 2000;  // three packets
            f.data = AVUtils::allocBuffer(f.length, false, 0);
            VideoPacketList l;
            prep.prepare(&f, l, 1000);
            std::vector<uint32_t> seqs;
            for (VideoUpPacket* p : l) {
                seqs.push_back(p->seqNum);
                video_uplink::givePacket(p);
            }
            frames.push_back(seqs);
        }
        done = true;
    });
    go = true;
    uint32_t resets = 0;
    while (!done.load()) {
        prep.resetSeqInfo();
        ++resets;
    }
    media.join();
    EXPECT_GT(resets, 0u);
    EXPECT_EQ(prep.getNextSeq(), seq0 + kFrames * 3 * 2 + resets * 1000);
    EXPECT_EQ(prep.getFrameIndex(), index0 + kFrames + resets * 1000);
    uint32_t last = 0;
    for (const auto& seqs : frames) {
        ASSERT_EQ(seqs.size(), 3u);
        EXPECT_GT(seqs[0], last);
        EXPECT_EQ(seqs[1], seqs[0] + 2);
        EXPECT_EQ(seqs[2], seqs[0] + 4);
        last = seqs[2];
    }
}

// The texts of both log lines are assembled in builders of the shared pool,
// taken and given back also while no logger takes the lines.
TEST(MetaDataHandlerTest, TheLogTextsAreBuiltInPooledBuilders) {
    uplink_test::World world;
    Logger::m_instance.setLoggerCallback(nullptr);
    auto* before = MemPacketPool<StrStream>::m_pInstance;
    auto* pool = new MemPacketPool<StrStream>(0, 4);
    MemPacketPool<StrStream>::m_pInstance = pool;
    PublishMetaDataHandler h;
    h.setMyMetaData({{80, 2}});
    EXPECT_EQ(pool->freeCount(), 1u);
    h.setMyExtraBrocadcastData({{1, 1}}, {{2, "a"}});
    EXPECT_EQ(pool->freeCount(), 1u);  // the same builder, taken again
    std::map<uint8_t, uint32_t> out;
    h.getMyMetaData(out);
    EXPECT_EQ(out, (std::map<uint8_t, uint32_t>{{80, 2}}));
    MemPacketPool<StrStream>::m_pInstance = before;
    delete pool;
}

TEST(MetaDataHandlerTest, KeepsOnlyItsKeyRangesAndLeavesTheCallersKeys) {
    uplink_test::World world;
    PublishMetaDataHandler h;
    h.setMyMetaData({{79, 1}, {80, 2}, {111, 3}, {112, 4}});
    std::map<uint8_t, uint32_t> out{{80, 99}};
    h.getMyMetaData(out);
    EXPECT_EQ(out, (std::map<uint8_t, uint32_t>{{80, 99}, {111, 3}}));
    h.setMyMetaData({{90, 5}});  // replaces the whole map
    out.clear();
    h.getMyMetaData(out);
    EXPECT_EQ(out, (std::map<uint8_t, uint32_t>{{90, 5}}));
    h.setMyExtraBrocadcastData({{126, 1}, {127, 2}}, {{126, "a"}, {127, "b"}});
    std::map<uint32_t, uint32_t> n;
    std::map<uint32_t, std::string> t;
    h.getMyExtraBrocadcastData(n, t);
    EXPECT_EQ(n.size(), 1u);
    EXPECT_EQ(t.size(), 1u);
    std::map<uint8_t, uint32_t> d{{1, 1}};
    PublishMetaDataHandler::setDefaultMetaDatas(d);
    EXPECT_EQ(d.size(), 6u);
    EXPECT_EQ(d.count(1), 0u);
}

}  // namespace
