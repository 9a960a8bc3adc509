// The engine's coded-frame layout turned into decoder input.

#include <gtest/gtest.h>

#include "DecodeTestUtil.h"
#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/testsupport/CodedFrameWriter.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;

namespace {

struct H264Sets {
    std::vector<std::uint8_t> sps, pps;
    ts::EncodedStream stream;
};

H264Sets h264Sets(int bFrames = 0) {
    ts::EncodeOptions o;
    o.frames = 8;
    o.bFrames = bFrames;
    H264Sets s;
    s.stream = ts::encodeStream(o);
    for (auto nal : ts::splitAnnexB(s.stream.units[0].annexB)) {
        if ((nal.data[0] & 0x1F) == 7) s.sps.assign(nal.data, nal.data + nal.size);
        if ((nal.data[0] & 0x1F) == 8) s.pps.assign(nal.data, nal.data + nal.size);
    }
    return s;
}

std::vector<std::uint8_t> lengthPrefixed(const std::vector<std::vector<std::uint8_t>>& units) {
    std::vector<std::uint8_t> out;
    for (const auto& u : units) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(u.size() >> s));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

std::vector<std::uint8_t> sampleBytes(const platform::CMSampleBufferRef& sb) {
    auto b = sb->dataBuffer();
    return {b->data(), b->data() + b->dataLength()};
}

}  // namespace

TEST(CodedFrameLayout, H264KeyFrameHeaderChecks) {
    auto log = LogCapture::install();
    auto sets = h264Sets();
    DecoderWrapperFilter f;
    const std::vector<std::uint8_t> idr = {0x65, 0x88, 0x84, 0x00};
    auto tag = mvt::flvTag(lengthPrefixed({idr}), false, true);

    // Header length beyond the frame.
    auto frame = mvt::keyFrame(mvt::avcRecord(sets.sps, sets.pps), tag);
    frame[0] = 0xFF;
    frame[1] = 0x7F;
    std::int32_t type = 0;
    EXPECT_FALSE(f.createSampleBufferRefFromFlvData(frame.data(), std::uint32_t(frame.size()), &type));
    EXPECT_EQ(log->count("videoHeaderLen("), 1u);

    // A header that ends inside the frame's last four bytes' reach (its
    // parameter sets run past the given length) is refused before anything
    // is read from it: the bytes behind the length are not the frame's.
    frame = mvt::keyFrame(mvt::avcRecord(sets.sps, sets.pps), tag);
    const std::uint32_t headerLen = std::uint32_t(frame[0]) | (std::uint32_t(frame[1]) << 8);
    EXPECT_FALSE(f.createSampleBufferRefFromFlvData(frame.data(), headerLen + 3, &type));
    EXPECT_EQ(log->count("videoHeaderLen("), 2u);
    EXPECT_TRUE(f.pps().empty());

    // A good key frame stores the sets.
    frame = mvt::keyFrame(mvt::avcRecord(sets.sps, sets.pps), tag);
    auto sb = f.createSampleBufferRefFromFlvData(frame.data(), std::uint32_t(frame.size()), &type);
    ASSERT_TRUE(sb);
    EXPECT_EQ(f.sps(), sets.sps);
    EXPECT_EQ(sb->formatDescription()->width(), 320);
    EXPECT_FALSE(sb->presentationTimeStamp().valid);

    // A 129-byte SPS is refused and the stored one stays.
    auto longSps = sets.sps;
    longSps.resize(129, 0x11);
    auto bad = mvt::keyFrame(mvt::avcRecord(longSps, sets.pps), tag);
    EXPECT_FALSE(f.createSampleBufferRefFromFlvData(bad.data(), std::uint32_t(bad.size()), &type));
    EXPECT_EQ(f.sps(), sets.sps);

    // A DataSize of 7: two bytes of NAL data.
    auto tiny = mvt::flvTag({0x41, 0x9A}, false, false);
    type = 1;
    EXPECT_FALSE(f.createSampleBufferRefFromFlvData(tiny.data(), std::uint32_t(tiny.size()), &type));
    EXPECT_EQ(log->count("allNALUSize =2,error"), 1u);
    EXPECT_FALSE(f.createSampleBufferRefFromFlvData(tiny.data(), 0, &type));
}

// A frame shorter than a whole tag header is judged by the size its tag
// gives: a size that leaves fewer NAL bytes than a unit needs is reported as
// such, a larger one as data beyond the frame. Neither gives a buffer.
TEST(CodedFrameLayout, ShortTagsAreJudgedByTheirDataSize) {
    struct Case {
        const char* what;
        bool hevc;
        std::vector<std::uint8_t> bytes;
        const char* log;
    } cases[] = {
        {"H.264, two NAL bytes", false, {0x09, 0, 0, 7, 0, 0, 0, 0, 0, 0}, "allNALUSize =2,error"},
        {"H.264, 40 NAL bytes", false, {0x09, 0, 0, 45, 0, 0, 0, 0, 0, 0}, "VideoDataLen > nDataLen"},
        {"HEVC, a size below the video header",
         true,
         {0x09, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "allNALUSize is error!"},
        {"HEVC, 40 NAL bytes", true, {0x09, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VideoDataLen > nDataLen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = LogCapture::install();
        DecoderWrapperFilter f;
        std::int32_t type = 1;
        const auto n = std::uint32_t(c.bytes.size());
        EXPECT_FALSE(c.hevc ? f.createVT265SampleBufferRefFromFlvData(c.bytes.data(), n, 1)
                            : f.createSampleBufferRefFromFlvData(c.bytes.data(), n, &type));
        EXPECT_EQ(log->count(c.log), 1u);
    }
}

TEST(CodedFrameLayout, H264NalDataForms) {
    auto sets = h264Sets();
    DecoderWrapperFilter f;
    f.updateSpsAndPps(sets.sps.data(), sets.sps.size(), sets.pps.data(), sets.pps.size());

    // One Annex B unit of 200 bytes becomes one unit whose length field is 200.
    std::vector<std::uint8_t> annexB = {0, 0, 0, 1, 0x41};
    annexB.resize(204, 0x5A);
    auto sb = f.handleH264VideoData(annexB.data(), std::int32_t(annexB.size()));
    ASSERT_TRUE(sb);
    auto out = sampleBytes(sb);
    ASSERT_EQ(out.size(), annexB.size());
    EXPECT_EQ(getIntFromBigEndian(out.data()), 200u);

    // A length-prefixed unit whose payload holds two 4-byte start codes: three units, same total length.
    std::vector<std::uint8_t> payload = {0x06, 0x05, 0x01, 0x80, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x80};
    auto lp = lengthPrefixed({payload});
    sb = f.handleH264VideoData(lp.data(), std::int32_t(lp.size()));
    ASSERT_TRUE(sb);
    out = sampleBytes(sb);
    ASSERT_EQ(out.size(), lp.size());
    const std::vector<std::uint8_t> expected = {0, 0,    0,    4, 0x06, 0x05, 0x01, 0x80, 0,    0,   0,
                                                2, 0x67, 0x42, 0, 0,    0,    3,    0x65, 0x88, 0x80};
    EXPECT_EQ(out, expected);

    // A length that runs past the data.
    std::vector<std::uint8_t> broken = {0, 0, 0, 9, 0x41, 1, 2, 3};
    EXPECT_FALSE(f.handleH264VideoData(broken.data(), std::int32_t(broken.size())));
    DecoderWrapperFilter empty;
    EXPECT_FALSE(empty.handleH264VideoData(lp.data(), std::int32_t(lp.size())));
}

// Bytes behind the last unit too few to hold another are not handed on: the
// walk never wrote them, so the decoder would read them as a length field.
TEST(CodedFrameLayout, H264BytesBehindTheLastUnitAreLeftOut) {
    auto sets = h264Sets();
    DecoderWrapperFilter f;
    f.updateSpsAndPps(sets.sps.data(), sets.sps.size(), sets.pps.data(), sets.pps.size());
    const std::vector<std::uint8_t> unit = {0x41, 0x9A, 0x10, 0x22, 0x33};
    auto lp = lengthPrefixed({unit});
    const std::size_t whole = lp.size();
    lp.insert(lp.end(), {0x00, 0x00, 0x07});
    auto sb = f.handleH264VideoData(lp.data(), std::int32_t(lp.size()));
    ASSERT_TRUE(sb);
    const auto out = sampleBytes(sb);
    EXPECT_EQ(out, std::vector<std::uint8_t>(lp.begin(), lp.begin() + std::ptrdiff_t(whole)));
}

TEST(CodedFrameLayout, H264BSliceSetsFrameType) {
    auto sets = h264Sets(2);
    auto frames = mvt::packStream(sets.stream, false);
    DecoderWrapperFilter f;
    int bFrames = 0, pFrames = 0;
    for (auto& fr : frames) {
        std::int32_t type = fr.frameType;
        ASSERT_TRUE(f.createSampleBufferRefFromFlvData(fr.bytes.data(), std::uint32_t(fr.bytes.size()), &type));
        if (fr.frameType == 1) (type == 2 ? bFrames : pFrames)++;
    }
    EXPECT_GT(bFrames, 0);
    EXPECT_GT(pFrames, 0);
}

TEST(CodedFrameLayout, HevcHeaderAndFramings) {
    ts::EncodeOptions o;
    o.hevc = true;
    o.frames = 3;
    auto stream = ts::encodeStream(o);
    auto frames = mvt::packStream(stream, true);
    DecoderWrapperFilter f;
    EXPECT_FALSE(
        f.createVT265SampleBufferRefFromFlvData(frames[1].bytes.data(), std::uint32_t(frames[1].bytes.size()), 1));
    {
        // A header running past the frame's length is refused unread, as in H.264.
        auto log = LogCapture::install();
        const auto& key = frames[0].bytes;
        const std::uint32_t headerLen = std::uint32_t(key[0]) | (std::uint32_t(key[1]) << 8);
        EXPECT_FALSE(f.createVT265SampleBufferRefFromFlvData(key.data(), headerLen + 3, 0));
        EXPECT_EQ(log->count("videoHeaderLen("), 1u);
        EXPECT_TRUE(f.pps().empty());
    }
    auto sb = f.createVT265SampleBufferRefFromFlvData(frames[0].bytes.data(), std::uint32_t(frames[0].bytes.size()), 0);
    ASSERT_TRUE(sb);
    EXPECT_FALSE(f.vps().empty());
    EXPECT_FALSE(f.sps().empty());
    EXPECT_FALSE(f.pps().empty());
    EXPECT_EQ(sb->formatDescription()->parameterSetCount(), 3u);
    EXPECT_EQ(f.realFrameType(), 0);
    ASSERT_TRUE(
        f.createVT265SampleBufferRefFromFlvData(frames[1].bytes.data(), std::uint32_t(frames[1].bytes.size()), 1));
    EXPECT_EQ(f.realFrameType(), 1);

    // A prefix SEI ahead of the key picture's slice: the slice still decides.
    auto withSei = frames[0];
    const std::uint32_t headerLen = std::uint32_t(withSei.bytes[0]) | (std::uint32_t(withSei.bytes[1]) << 8);
    const std::size_t tagAt = 4 + headerLen;
    const std::vector<std::uint8_t> sei = {0, 0, 0, 4, 0x4E, 0x01, 0x05, 0x80};
    withSei.bytes.insert(withSei.bytes.begin() + std::ptrdiff_t(tagAt + 16), sei.begin(), sei.end());
    std::uint32_t dataSize = (std::uint32_t(withSei.bytes[tagAt + 1]) << 16) |
                             (std::uint32_t(withSei.bytes[tagAt + 2]) << 8) | withSei.bytes[tagAt + 3];
    dataSize += std::uint32_t(sei.size());
    withSei.bytes[tagAt + 1] = std::uint8_t(dataSize >> 16);
    withSei.bytes[tagAt + 2] = std::uint8_t(dataSize >> 8);
    withSei.bytes[tagAt + 3] = std::uint8_t(dataSize);
    ASSERT_TRUE(f.createVT265SampleBufferRefFromFlvData(withSei.bytes.data(), std::uint32_t(withSei.bytes.size()), 0));
    EXPECT_EQ(f.realFrameType(), 0);

    // Start-code data: a 3-byte start code gives one byte more; several units stay apart.
    std::vector<std::uint8_t> nal = {0, 0, 1, 0x02, 0x01, 0xD0, 0x11, 0x22};
    sb = f.handleH265VideoData(nal.data(), std::int32_t(nal.size()), 1);
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->dataBuffer()->dataLength(), nal.size() + 1);
    // After a key frame, start-code data of an SEI and a P slice is a P frame:
    // the SEI in front does not leave the key frame's type in place.
    ASSERT_TRUE(
        f.createVT265SampleBufferRefFromFlvData(frames[0].bytes.data(), std::uint32_t(frames[0].bytes.size()), 0));
    ASSERT_EQ(f.realFrameType(), 0);
    std::vector<std::uint8_t> two = {0, 0, 0, 1, 0x4E, 0x01, 0x05, 0, 0, 0, 1, 0x02, 0x01, 0xD0, 0x33};
    sb = f.handleH265VideoData(two.data(), std::int32_t(two.size()), 1);
    ASSERT_TRUE(sb);
    EXPECT_EQ(f.realFrameType(), 1);
    auto out = sampleBytes(sb);
    const std::vector<std::uint8_t> expected = {0, 0, 0, 3, 0x4E, 0x01, 0x05, 0, 0, 0, 4, 0x02, 0x01, 0xD0, 0x33};
    EXPECT_EQ(out, expected);
}

// Two start codes back to back in a key frame's header: the empty unit
// between them is read by the first byte of the next start code, a type 0,
// and logged as an unknown unit; the scan goes on with the next unit.
TEST(CodedFrameLayout, HevcHeaderWithAnEmptyUnitLogsItAsTypeZero) {
    auto log = LogCapture::install();
    DecoderWrapperFilter f;
    const std::vector<std::uint8_t> header = {0, 0, 0, 1, 0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x44, 0x01, 0xC1};
    f.ParserAndUpdateVpsSpsPps(header.data(), std::int32_t(header.size()));
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    EXPECT_EQ(log->count("error  data! nalType=20000"), 1u);
    EXPECT_EQ(f.vps(), (std::vector<std::uint8_t>{0x40, 0x01, 0x0C}));
    EXPECT_TRUE(f.pps().empty());
}

// HEVC NAL data with no unit of at least a NAL header in it give no buffer:
// nothing is read past the data and no bytes nobody wrote are handed on.
TEST(CodedFrameLayout, HevcDataWithoutAWholeUnitGiveNothing) {
    auto log = LogCapture::install();
    ts::EncodeOptions o;
    o.hevc = true;
    o.frames = 1;
    auto frames = mvt::packStream(ts::encodeStream(o), true);
    DecoderWrapperFilter f;
    ASSERT_TRUE(
        f.createVT265SampleBufferRefFromFlvData(frames[0].bytes.data(), std::uint32_t(frames[0].bytes.size()), 0));
    const std::vector<std::vector<std::uint8_t>> cases = {
        {0, 0, 0, 8},        // a length and no unit behind it
        {0, 0, 0, 1, 0x02},  // a start code and one byte
        {0, 0, 0, 1, 0x02, 0x01, 0xD0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto tag = mvt::flvTag(cases[i], true, false);
        const bool whole = i == 2;
        EXPECT_EQ(bool(f.createVT265SampleBufferRefFromFlvData(tag.data(), std::uint32_t(tag.size()), 1)), whole) << i;
    }
    EXPECT_EQ(log->count("h265Data error"), 2u);
}

// A frame that yields no sample buffer (bytes of no use, or no data object
// at all) is reported once as "DataError" and logged once, with its frame
// type.
TEST(CodedFrameLayout, UnusableFrameReportsDataError) {
    const std::vector<std::uint8_t> garbage = {1, 2, 3};
    for (const ZQData& data : {ZQData(std::make_shared<const std::vector<std::uint8_t>>(garbage)), ZQData()}) {
        ErrorReports::get().install();
        auto log = LogCapture::install();
        auto filter = std::make_shared<DecoderWrapperFilter>();
        filter->setDecoderType(1);
        ZQVideoFrameDescription d;
        d.iFrameType = 1;
        EXPECT_FALSE(filter->processFlvData(data, d, nullptr));
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
        EXPECT_TRUE(ErrorReports::get().any("DataError")) << bool(data);
        EXPECT_EQ(log->count("sampleBuffer null"), 1u) << bool(data);
        EXPECT_EQ(log->count("sampleBuffer null iframeType:1"), 1u) << bool(data);
    }
}

// A stream id given before any decoder is chosen is only kept: there is no
// decoder of a foreign kind to refuse it, so no error is logged, and the
// decoder chosen later is given its id when the filter is bound to a view.
TEST(CodedFrameLayout, AStreamIdBeforeAnyDecoderLogsNoError) {
    auto log = LogCapture::install();
    DecoderWrapperFilter filter;
    filter.setStreamid(77);
    filter.setDecoderType(1);
    filter.setStreamid(78);
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    EXPECT_EQ(log->count("not find decode!"), 0u);
}
