#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"

namespace {

// An FLV video tag of `size` bytes, optionally behind a header block.
std::vector<uint8_t> videoPayload(bool withHeader, uint32_t headerLen, size_t tagSize = 16) {
    std::vector<uint8_t> out;
    if (withHeader) {
        out.resize(4 + headerLen, 0xAB);
        std::memcpy(out.data(), &headerLen, 4);
    }
    size_t tag = out.size();
    out.resize(tag + 16, 0);
    out[tag + 4] = 0x01, out[tag + 5] = 0x02, out[tag + 6] = 0x03, out[tag + 7] = 0x04;  // time stamp
    out[tag + 11] = 0x17;                                                                // key frame, AVC
    out[tag + 13] = 0xFF, out[tag + 14] = 0xFF, out[tag + 15] = 0xFE;                    // composition -2
    out.resize(tag + tagSize);  // a short tag keeps only its first bytes
    return out;
}

TEST(AVUtils, FrameTypesFromPackedByte) {
    const uint32_t want[] = {0, 1, 2, 3, 255};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(AVUtils::getVideoFrameTypeFromVideoPacketType(0xE4, i), want[i]);
}

TEST(AVUtils, TagTimesWithAndWithoutHeaderBlock) {
    for (bool header : {false, true}) {
        auto p = videoPayload(header, 9);
        int flag = header ? 0 : 1;
        int len = static_cast<int>(p.size());
        EXPECT_EQ(AVUtils::timestampFromVideoStreamData(p.data(), flag, len), 0x04010203u);
        EXPECT_EQ(AVUtils::compositionTimeFromVideoStreamData(p.data(), flag, len), 0xFFFFFFFEu);
        EXPECT_EQ(AVUtils::getVideoNetCodec(p.data(), p.size(), flag), 2000);
    }
    auto p = videoPayload(false, 0);
    p[13] = 0, p[14] = 0, p[15] = 0x10;
    EXPECT_EQ(AVUtils::compositionTimeFromVideoStreamData(p.data(), 1, 16), 16u);
    p[11] = 0x1C;
    EXPECT_EQ(AVUtils::getVideoNetCodec(p.data(), 16, 1), 2002);
    p[11] = 0x1D;
    EXPECT_EQ(AVUtils::getVideoNetCodec(p.data(), 16, 1), 2001);
    p[11] = 0x12;
    EXPECT_EQ(AVUtils::getVideoNetCodec(p.data(), 16, 1), 0);
}

TEST(AVUtils, ShortPayloadsReadNothing) {
    auto p = videoPayload(true, 40, 0);  // the header block fills the payload
    int len = static_cast<int>(p.size());
    EXPECT_EQ(AVUtils::getVideoNetCodec(p.data(), p.size(), 0), -1000);
    EXPECT_EQ(AVUtils::timestampFromVideoStreamData(p.data(), 0, len), 0u);
    EXPECT_EQ(AVUtils::getVideoNetCodec(nullptr, 100, 1), -1000);
    EXPECT_EQ(AVUtils::getVideoNetCodec(p.data(), 15, 1), -1000);
    auto q = videoPayload(true, 4, 10);
    uint32_t h = 0;
    EXPECT_EQ(AVUtils::skipIFrameHeader(q.data(), &h), q.data() + 8);
    EXPECT_EQ(h, 4u);
}

// The times hold the length only against where the tag starts (the codec
// check before them has seen the whole tag header): a length that ends just
// after the tag's first byte still reads both, and without a header block
// the length is not looked at.
TEST(AVUtils, TimesNeedOnlyTheTagToStartInsideTheLength) {
    struct Case {
        bool header;
        int length;
        uint32_t stamp, composition;
    };
    const Case cases[] = {{true, 9, 0x04010203u, 0xFFFFFFFEu},
                          {true, 8, 0, 0},
                          {false, 1, 0x04010203u, 0xFFFFFFFEu},
                          {false, 0, 0x04010203u, 0xFFFFFFFEu}};
    for (const Case& c : cases) {
        auto p = videoPayload(c.header, 4);  // the whole tag is in the buffer
        const int flag = c.header ? 0 : 1;
        EXPECT_EQ(AVUtils::timestampFromVideoStreamData(p.data(), flag, c.length), c.stamp) << c.length;
        EXPECT_EQ(AVUtils::compositionTimeFromVideoStreamData(p.data(), flag, c.length), c.composition) << c.length;
    }
}

// A frame whose last 44 bytes hold the key-frame SEI text.
std::vector<uint8_t> seiFrame(const std::string& text, int markerAt = 6) {
    std::vector<uint8_t> f(100, 0x11);
    const size_t base = f.size() - 44;
    f[f.size() - 41] = 0x24;
    f[base + markerAt] = 0xF9;
    f[base + markerAt + 1] = 0xF3;
    f[base + markerAt + 2] = static_cast<uint8_t>(text.size());
    std::memcpy(&f[base + markerAt + 3], text.data(), text.size());
    return f;
}

TEST(AVUtils, KeyFrameSeiText) {
    struct Case {
        std::string text;
        bool ok;
        uint32_t a, b, c;
    };
    const Case cases[] = {{"12:34:56", true, 12, 34, 56}, {"1:2:3:4:5", true, 1, 2, 3}, {"12:34", false, 0, 0, 0},
                          {"12::34", false, 0, 0, 0},     {"x:2:3", true, 0, 2, 3},     {"7:8:9:", false, 0, 0, 0}};
    for (const Case& c : cases) {
        auto f = seiFrame(c.text);
        uint32_t a = 0, b = 0, d = 0;
        EXPECT_EQ(AVUtils::parseSEIDataFromPFrameSEI(f.data(), f.size(), a, b, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
            EXPECT_EQ(d, c.c);
        }
    }
    uint32_t a, b, d;
    auto noDollar = seiFrame("1:2:3");
    noDollar[noDollar.size() - 41] = 0;
    EXPECT_FALSE(AVUtils::parseSEIDataFromPFrameSEI(noDollar.data(), noDollar.size(), a, b, d));
    auto tooLong = seiFrame(std::string(30, '1') + ":2:3", 4);  // ends inside the last 4 bytes
    EXPECT_FALSE(AVUtils::parseSEIDataFromPFrameSEI(tooLong.data(), tooLong.size(), a, b, d));
    EXPECT_FALSE(AVUtils::parseSEIDataFromPFrameSEI(noDollar.data(), 59, a, b, d));
}

class FrameUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { FrameUtils::create(); }
    void TearDown() override { FrameUtils::release(); }
    FrameUtils& fu() { return *FrameUtils::instance(); }
};

TEST_F(FrameUtilsTest, SingletonLifecycle) {
    FrameUtils* first = FrameUtils::instance();
    FrameUtils::create();
    EXPECT_EQ(FrameUtils::instance(), first);
    FrameUtils::release();
    EXPECT_EQ(FrameUtils::instance(), nullptr);
    FrameUtils::create();
}

TEST_F(FrameUtilsTest, BuffersAreZeroedAndCounted) {
    uint8_t* a = fu().allocBuffer(64, false, false, 0);
    uint8_t* b = fu().allocBuffer(8, false, true, 0);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 64), std::vector<uint8_t>(64, 0));
    fu().freeBuffer(a, false, false);
    fu().freeBuffer(b, true, false);
    fu().freeBuffer(nullptr, false, false);
    fu().addSendToAudioEngineBufferCnt(3);
    fu().addSendToVideoRenderBufferCnt();
    auto c = fu().counters();
    EXPECT_EQ(c.allocNonPool, 1u);
    EXPECT_EQ(c.allocPool, 1u);
    EXPECT_EQ(c.releaseNonPool, 2u);
    EXPECT_EQ(c.releasePool, 1u);
    EXPECT_EQ(c.sentToAudioEngine, 3u);
    EXPECT_EQ(c.sentToVideoRender, 1u);
}

TEST_F(FrameUtilsTest, ReleaseFrameOnceAndOnlyForOwnedPayloads) {
    AVframe f;
    f.mediaType = 2;
    f.payload = fu().allocBuffer(10, false, false, 0);
    fu().releaseAVframe(f);
    fu().releaseAVframe(f);
    EXPECT_EQ(f.payload, nullptr);
    EXPECT_EQ(fu().counters().releaseNonPool, 1u);
    AVframe kept;
    kept.mediaType = 4;
    uint8_t buffer[4];
    kept.payload = buffer;
    fu().releaseAVframe(kept);
    EXPECT_EQ(kept.payload, buffer);
}

TEST_F(FrameUtilsTest, ClassifiesFrames) {
    AVframe f;
    f.mediaType = 2;
    const char* names[] = {"VIDEO_I", "VIDEO_P", "VIDEO_B", "VIDEO_SEI"};
    for (uint32_t t = 0; t < 4; ++t) {
        f.frameType = t;
        EXPECT_STREQ(fu().getFrameTypeDesc(f), names[t]);
        EXPECT_EQ(fu().isIFrame(f), t == 0);
        EXPECT_EQ(fu().isPFrame(f), t == 1);
        EXPECT_EQ(fu().isBFrame(f), t == 2);
        EXPECT_EQ(fu().isSEIFrame(f), t == 3);
    }
    f.frameType = 4;
    EXPECT_STREQ(fu().getFrameTypeDesc(f), "UNKNOW");
    f.mediaType = 3;
    EXPECT_STREQ(fu().getFrameTypeDesc(f), "AUDIO");
    f.frameType = 0;
    EXPECT_FALSE(fu().isIFrame(f));
    EXPECT_TRUE(fu().isVideoKeyFrame(0));
    EXPECT_TRUE(fu().isVideoKeyFrame(4));
    EXPECT_FALSE(fu().isVideoKeyFrame(1));
    EXPECT_EQ(fu().getIDRFrameType(), 4u);
    EXPECT_EQ(fu().getUnknowFrameType(), fu().getIFrameType());
}

TEST_F(FrameUtilsTest, StampsFromPayloadAndAdjustment) {
    auto key = videoPayload(true, 5);
    AVframe f;
    f.mediaType = 2;
    f.frameType = 0;  // key frames carry the header block
    f.payload = key.data();
    f.payloadLen = static_cast<uint32_t>(key.size());
    EXPECT_EQ(fu().getCapstampFromVideoStreamData(f), 0x04010203u);
    EXPECT_EQ(fu().getPostampFromVideoStreamData(f), 0xFFFFFFFEu);
    EXPECT_EQ(fu().getKeyFrameIdxFrameSEI(f), 0xFFFFFFFFu);
    f.pts = 100, f.playStamp = 200;
    fu().adjustFrameTs(f, -30);
    EXPECT_EQ(f.pts, 70u);
    EXPECT_EQ(f.playStamp, 170u);

    auto sei = seiFrame("41:2:3");
    f.frameType = 3;
    f.payload = sei.data();
    f.payloadLen = static_cast<uint32_t>(sei.size());
    EXPECT_EQ(fu().getKeyFrameIdxFrameSEI(f), 41u);
    f.payload = nullptr;
}

}  // namespace
