#include <gtest/gtest.h>

#include "media/transport/common/log/Logger.h"
#include "media/transport/playout/MetaDataHandler.h"

namespace {

class ParentWithoutRates : public IVideoPlayModuleParent {
public:
    bool getFrameRateByStreamId(uint64_t, uint32_t&) override {
        ++asked;
        return false;
    }
    int asked = 0;
};

constexpr uint64_t stream(uint32_t uid, uint32_t low) { return (static_cast<uint64_t>(uid) << 32) | low; }

class MetaDataHandlerTest : public ::testing::Test {
protected:
    MetaDataHandlerTest() {
        Logger::m_instance.setLoggerCallback(nullptr);
        h.checkUpdateMetaDatasInLive({}, {stream(7, 1), stream(8, 1)});
    }
    ParentWithoutRates parent;
    MetaDataHandler h{&parent};
};

TEST_F(MetaDataHandlerTest, BitRateInKbitFillsMaxAndTotal) {
    h.handlePublisherMetaDataInLive(stream(7, 1), 2, {{4, 800}});
    EXPECT_EQ(h.getPublisherTotalBitRate(), 800000u);
    EXPECT_EQ(h.getPublisherResolution(7), 0x014000F0u);
    EXPECT_EQ(h.getPublisherResolution(99), 0x014000F0u);
}

TEST_F(MetaDataHandlerTest, CurrentBitRateUnitsBySource) {
    const struct { uint32_t source, expected; } cases[] = {{0, 600000}, {2, 600}, {1, 100000}};
    for (auto c : cases) {
        h.resetMetaDataHandler();
        h.checkUpdateMetaDatasInLive({}, {stream(7, 1)});
        h.handlePublisherMetaDataInLive(stream(7, 1), c.source, {{2005, 600}});
        EXPECT_EQ(h.getPublisherCurBitRate(7), c.expected) << c.source;
    }
}

TEST_F(MetaDataHandlerTest, AliveStampAndUnknownPublisher) {
    h.handlePublisherMetaDataInLive(stream(7, 1), 2, {{2015, 0}});
    EXPECT_EQ(h.getStreamAliveStamp(7), 0u);
    h.handlePublisherMetaDataInLive(stream(99, 1), 2, {{2002, 30}});  // no entry: dropped
    EXPECT_FALSE(h.hasPublisher(99));
    h.checkUpdateMetaDatasInLive({stream(8, 1)}, {});
    EXPECT_FALSE(h.hasPublisher(8));
}

TEST_F(MetaDataHandlerTest, ResendLimitOfAPublisherWithoutItIsUnlimited) {
    h.handlePublisherMetaDataInLive(stream(7, 1), 2, {{1011, 3}});
    EXPECT_EQ(h.getVpResendLimit(), 0xFFFFFFFFu);
    h.checkUpdateMetaDatasInLive({stream(8, 1)}, {});
    EXPECT_EQ(h.getVpResendLimit(), 3u);
}

TEST_F(MetaDataHandlerTest, FrameRateFallsBackToTheModuleThen23) {
    h.handlePublisherMetaDataInLive(stream(7, 1), 2, {{2002, 0}});
    EXPECT_EQ(h.getPublisherFrameRate(7, stream(7, 1)), 23u);
    EXPECT_EQ(parent.asked, 1);
    h.handlePublisherMetaDataInLive(stream(7, 1), 2, {{2002, 30}});
    EXPECT_EQ(h.getPublisherFrameRate(7, stream(7, 1)), 30u);
    EXPECT_EQ(h.getPublisherMaxFrameRate(), 30u);
}

TEST(DLStreamConfigerTest, KeepsVideoStreamsOnly) {
    DLStreamConfiger c;
    DLStreamConfiger::StreamMeta in{{1, {{3, 1}, {12, 640}}}, {2, {{3, 2}}}, {3, {{3, 0}}}, {4, {{12, 5}}}};
    DLStreamConfiger::StreamMeta out;
    c.assembleMetaDataInLive(in, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[1][12], 640u);
    EXPECT_EQ(in[4][3], 0u);  // a stream without key 3 gets it as 0
}

}  // namespace
