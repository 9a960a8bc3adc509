// Every decoder family per codec, fed real streams in the engine's layout
// through the decoder selector: pictures come out in presentation order and
// match their source pictures.

#include <gtest/gtest.h>

#include "DecodeTestUtil.h"
#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/decode/HEVCIttiamDecoderFilter.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/coremedia/VideoToolbox.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;

namespace {

struct Family {
    const char* name;
    bool hevc;
    std::int32_t decoderType;
};

class DecoderFamily : public ::testing::TestWithParam<Family> {};

TEST_P(DecoderFamily, DecodesRealStreamInPresentationOrder) {
    const Family f = GetParam();
    ts::EncodeOptions o;
    o.hevc = f.hevc;
    o.frames = 30;
    o.bFrames = 2;
    auto stream = ts::encodeStream(o);
    ASSERT_TRUE(stream.error.empty()) << stream.error;
    auto frames = mvt::packStream(stream, f.hevc);

    auto filter = std::make_shared<DecoderWrapperFilter>();
    filter->setDecoderType(f.decoderType);
    filter->setStreamid(77);
    auto sink = std::make_shared<CollectingSink>();
    std::vector<double> psnr;
    sink->onSample = [&](const ZQMediaSample::Ref& s) {
        auto pb = s->sampleBuffer()->imageBuffer();
        const std::size_t index = std::size_t(s->pts() / std::uint64_t(o.ptsStep));
        psnr.push_back(pb && index < stream.sources.size()
                           ? ts::lumaPsnr(stream.sources[index], pb->baseAddressOfPlane(0),
                                          int(pb->bytesPerRowOfPlane(0)), pb->width(), pb->height())
                           : 0.0);
    };
    filter->setDownstream(sink);
    for (const auto& fr : frames) {
        ZQVideoFrameDescription d;
        d.iFrameType = fr.frameType;
        d.iPts = fr.pts;
        d.iDts = fr.dts;
        d.streamId = 77;
        filter->processFlvData(std::make_shared<const std::vector<std::uint8_t>>(fr.bytes), d, nullptr);
    }
    // Reordering holds back at most a few pictures at the end of the stream.
    ASSERT_GE(sink->samples.size(), frames.size() - 3);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < sink->samples.size(); ++i) {
        const auto& s = sink->samples[i];
        if (i) {
            EXPECT_GT(s->pts(), last) << "picture " << i;
        }
        last = s->pts();
        EXPECT_EQ(s->sampleBuffer()->imageBuffer()->pixelFormatType(),
                  platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        EXPECT_GT(psnr[i], 32.0) << "pts " << s->pts();
    }
    EXPECT_EQ(filter->getDecStatisticData(kVLStatistic_DecodeWidth), 320);
    EXPECT_EQ(filter->getDecStatisticData(kVLStatistic_DecodeHeight), 240);
    EXPECT_FALSE(filter->getDecStatisticData("other"));
}

INSTANTIATE_TEST_SUITE_P(All, DecoderFamily,
                         ::testing::Values(Family{"HardwareH264", false, 0}, Family{"FFmpegH264", false, 1},
                                           Family{"HardwareHEVC", true, 2}, Family{"SoftwareHEVC", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecoderSelector, TypeChangesAndGopTrace) {
    DecoderWrapperFilter f;
    f.setDecoderType(1);
    auto first = f.decoder();
    f.setDecoderType(1);
    EXPECT_EQ(f.decoder(), first);
    platform::VTDecompressionSession::setHardwareDecodeAvailable(false);
    f.setDecoderType(2);
    platform::VTDecompressionSession::setHardwareDecodeAvailable(true);
    EXPECT_EQ(f.getDecoderType(), 3);
    EXPECT_TRUE(std::dynamic_pointer_cast<HEVCIttiamDecoderFilter>(f.decoder()));
    EXPECT_NE(f.getStatvoStatisticData().find("dr1%3D2"), std::string::npos);
    EXPECT_STREQ(DecoderWrapperFilter::reportName(9), "未知");
}

}  // namespace
