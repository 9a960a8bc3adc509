#include "platform/coremedia/VideoToolbox.h"

#include <gtest/gtest.h>

#include "platform/coremedia/testsupport/TestVideoEncoder.h"

using namespace platform;
namespace ts = platform::testsupport;

namespace {

struct Prepared {
    CMFormatDescriptionRef format;
    std::vector<CMSampleBufferRef> samples;  // decode order
    std::vector<std::int64_t> pts;
};

Prepared prepare(const ts::EncodedStream& stream, bool hevc) {
    Prepared p;
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto& unit : stream.units) {
        std::vector<std::uint8_t> lengthPrefixed;
        for (auto nal : ts::splitAnnexB(unit.annexB)) {
            int type = hevc ? (nal.data[0] >> 1) & 0x3F : nal.data[0] & 0x1F;
            bool isSet = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
            if (isSet) {
                if (!p.format) sets.emplace_back(nal.data, nal.data + nal.size);
                continue;
            }
            for (int s = 24; s >= 0; s -= 8) lengthPrefixed.push_back(std::uint8_t(nal.size >> s));
            lengthPrefixed.insert(lengthPrefixed.end(), nal.data, nal.data + nal.size);
        }
        if (!p.format) {
            EXPECT_EQ(hevc ? CMFormatDescription::createFromHEVCParameterSets(sets, 4, &p.format)
                           : CMFormatDescription::createFromH264ParameterSets(sets, 4, &p.format),
                      noErr);
        }
        auto block = CMBlockBuffer::createWithCopy(lengthPrefixed.data(), lengthPrefixed.size());
        CMSampleBufferRef sb;
        EXPECT_EQ(CMSampleBuffer::createReady(block, p.format, 1, {}, {lengthPrefixed.size()}, &sb), noErr);
        p.samples.push_back(sb);
        p.pts.push_back(unit.pts);
    }
    return p;
}

class DecompressionSession : public ::testing::TestWithParam<bool> {};

// One picture per coded picture, in decode order, within the call; each
// matches the source picture of the same pts.
TEST_P(DecompressionSession, DecodesSynchronouslyInDecodeOrder) {
    const bool hevc = GetParam();
    ts::EncodeOptions o;
    o.hevc = hevc;
    o.bFrames = 2;
    o.frames = 24;
    auto stream = ts::encodeStream(o);
    ASSERT_TRUE(stream.error.empty()) << stream.error;
    auto p = prepare(stream, hevc);
    bool reordered = false;
    for (std::size_t i = 1; i < p.pts.size(); ++i) reordered |= p.pts[i] < p.pts[i - 1];
    ASSERT_TRUE(reordered) << "the stream should carry B pictures";

    VTDecompressionSessionRef session;
    CVImageBufferRef got;
    VTDecompressionOutputCallbackRecord cb{
        [](void*, void* slot, OSStatus st, std::uint32_t, CVImageBufferRef image, CMTime, CMTime) {
            if (st == noErr) *static_cast<CVImageBufferRef*>(slot) = image;
        },
        nullptr};
    ASSERT_EQ(
        VTDecompressionSession::create(p.format, {}, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, cb, &session),
        noErr);
    EXPECT_TRUE(session->usingHardwareAcceleratedVideoDecoder());
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
        got.reset();
        std::uint32_t info = 0;
        ASSERT_EQ(session->decodeFrame(p.samples[i], 0, &got, &info), noErr) << i;
        ASSERT_TRUE(got) << "no picture for coded picture " << i;
        EXPECT_EQ(got->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        const auto& source = stream.sources.at(std::size_t(p.pts[i] / o.ptsStep));
        EXPECT_GT(ts::lumaPsnr(source, got->baseAddressOfPlane(0), int(got->bytesPerRowOfPlane(0)), got->width(),
                               got->height()),
                  32.0)
            << "picture " << i << " pts " << p.pts[i];
    }
    session->invalidate();
    EXPECT_EQ(session->decodeFrame(p.samples[0], 0, &got, nullptr), kVTInvalidSessionErr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecompressionSession, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HEVC" : "H264"; });

TEST(DecompressionSessionErrors, BadDataAndMissingHardware) {
    ts::EncodeOptions o;
    o.frames = 2;
    auto stream = ts::encodeStream(o);
    auto p = prepare(stream, false);
    VTDecompressionOutputCallbackRecord cb{
        [](void*, void*, OSStatus, std::uint32_t, CVImageBufferRef, CMTime, CMTime) {}, nullptr};
    VTDecompressionSessionRef session;
    ASSERT_EQ(
        VTDecompressionSession::create(p.format, {}, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, cb, &session),
        noErr);
    // A length field that runs past the data.
    const std::uint8_t broken[] = {0, 0, 0, 9, 0x65, 1, 2};
    CMSampleBufferRef sb;
    ASSERT_EQ(CMSampleBuffer::createReady(CMBlockBuffer::createWithCopy(broken, sizeof broken), p.format, 1, {},
                                          {sizeof broken}, &sb),
              noErr);
    EXPECT_EQ(session->decodeFrame(sb, 0, nullptr, nullptr), kVTVideoDecoderBadDataErr);

    VTDecompressionSession::setHardwareDecodeAvailable(false);
    VTDecompressionSessionRef hw, sw;
    EXPECT_EQ(VTDecompressionSession::create(p.format, {}, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, cb, &hw),
              kVTCouldNotFindVideoDecoderErr);
    EXPECT_EQ(VTDecompressionSession::create(p.format, {false, false}, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                             cb, &sw),
              noErr);
    EXPECT_FALSE(sw->usingHardwareAcceleratedVideoDecoder());
    VTDecompressionSession::setHardwareDecodeAvailable(true);
}

}  // namespace
