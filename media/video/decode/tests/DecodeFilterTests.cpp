// Behaviour of the individual decoders that the selector does not show.

#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstring>

#include "DecodeTestUtil.h"
#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/decode/FFMPEGDecodeFilter.h"
#include "media/video/decode/HEVCIttiamDecoderFilter.h"
#include "media/video/decode/VTDecodeFilter.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/testsupport/CodedFrameWriter.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;

namespace {

struct Prepared {
    std::vector<mvt::CodedFrame> frames;
    std::vector<ZQMediaSample::Ref> samples;  // H.264/HEVC sample-buffer input
};

Prepared prepare(const ts::EncodeOptions& o) {
    Prepared p;
    p.frames = mvt::packStream(ts::encodeStream(o), o.hevc);
    DecoderWrapperFilter builder;
    for (auto& f : p.frames) {
        std::int32_t type = f.frameType;
        auto sb =
            o.hevc ? builder.createVT265SampleBufferRefFromFlvData(f.bytes.data(), std::uint32_t(f.bytes.size()), type)
                   : builder.createSampleBufferRefFromFlvData(f.bytes.data(), std::uint32_t(f.bytes.size()), &type);
        auto s = ZQMediaSample::initWithSampleBuffer(sb);
        ZQVideoFrameDescription d;
        d.iFrameType = f.frameType;
        d.iPts = f.pts;
        d.iDts = f.dts;
        s->setFrameDescForDecoder(d);
        s->setPts(f.pts);
        p.samples.push_back(s);
    }
    return p;
}

}  // namespace

TEST(VT264DecodeFilter, StartsOnKeyFramesAndFallsBackToSoftware) {
    ts::EncodeOptions o;
    o.frames = 4;
    auto p = prepare(o);
    auto filter = std::make_shared<VT264DecodeFilter>();
    auto sink = std::make_shared<CollectingSink>();
    filter->setDownstream(sink);
    EXPECT_FALSE(filter->processMediaSample(p.samples[1], nullptr));
    EXPECT_FALSE(filter->hasSession());
    EXPECT_TRUE(filter->processMediaSample(p.samples[0], nullptr));
    EXPECT_TRUE(filter->sessionIsHardware());
    EXPECT_TRUE(filter->processMediaSample(p.samples[1], nullptr));
    EXPECT_EQ(sink->samples.size(), 2u);
    EXPECT_EQ(sink->samples[1]->pts(), p.samples[1]->pts());

    // The recreate bit closes the session; the next key frame opens a new one.
    p.samples[2]->setVideoFlag(2);
    EXPECT_FALSE(filter->processMediaSample(p.samples[2], nullptr));
    EXPECT_FALSE(filter->hasSession());

    // Background: refused while the session stays.
    EXPECT_TRUE(filter->processMediaSample(p.samples[0], nullptr));
    ZQVideoLibTransMediator::shareInstance().willResignActiveToBackground();
    EXPECT_FALSE(filter->processMediaSample(p.samples[1], nullptr));
    EXPECT_TRUE(filter->hasSession());
    ZQVideoLibTransMediator::shareInstance().becomeActiveFromBackground();

    // Without a hardware decoder the creation fails once and every later session is software.
    ErrorReports::get().install();
    auto soft = std::make_shared<VT264DecodeFilter>();
    soft->setDownstream(sink);
    platform::VTDecompressionSession::setHardwareDecodeAvailable(false);
    EXPECT_FALSE(soft->processMediaSample(p.samples[0], nullptr));
    EXPECT_TRUE(ErrorReports::get().any("createError"));
    EXPECT_TRUE(soft->useSoftDecoder());
    EXPECT_TRUE(soft->processMediaSample(p.samples[0], nullptr));
    EXPECT_FALSE(soft->sessionIsHardware());
    platform::VTDecompressionSession::setHardwareDecodeAvailable(true);
}

TEST(VT264DecodeFilter, PortraitPicturesUseASoftwareSession) {
    ts::EncodeOptions o;
    o.width = 240;
    o.height = 320;
    o.frames = 1;
    auto p = prepare(o);
    auto filter = std::make_shared<VT264DecodeFilter>();
    auto sink = std::make_shared<CollectingSink>();
    filter->setDownstream(sink);
    EXPECT_TRUE(filter->processMediaSample(p.samples[0], nullptr));
    EXPECT_FALSE(filter->sessionIsHardware());
}

TEST(VT264DecodeFilter, BadDataRetriesWithSoftwareSession) {
    ts::EncodeOptions o;
    o.frames = 2;
    auto p = prepare(o);
    ErrorReports::get().install();
    auto filter = std::make_shared<VT264DecodeFilter>();
    auto sink = std::make_shared<CollectingSink>();
    filter->setDownstream(sink);
    ASSERT_TRUE(filter->processMediaSample(p.samples[0], nullptr));
    // Same format, broken length field: bad data.
    const std::uint8_t broken[] = {0, 0, 0, 40, 0x41, 1};
    platform::CMSampleBufferRef sb;
    ASSERT_EQ(platform::CMSampleBuffer::createReady(platform::CMBlockBuffer::createWithCopy(broken, sizeof broken),
                                                    p.samples[0]->sampleBuffer()->formatDescription(), 1, {},
                                                    {sizeof broken}, &sb),
              platform::noErr);
    auto bad = ZQMediaSample::initWithSampleBuffer(sb);
    EXPECT_FALSE(filter->processMediaSample(bad, nullptr));
    EXPECT_TRUE(ErrorReports::get().any("BadDataErr"));
    EXPECT_TRUE(filter->useSoftDecoder());
}

TEST(VT265DecodeFilter, BackgroundClosesTheSession) {
    ts::EncodeOptions o;
    o.hevc = true;
    o.frames = 2;
    auto p = prepare(o);
    auto wrapper = std::make_shared<VT265DecoderWrapper>();
    auto sink = std::make_shared<CollectingSink>();
    wrapper->setDownstream(sink);
    EXPECT_TRUE(wrapper->processMediaSample(p.samples[0], nullptr));
    EXPECT_TRUE(wrapper->decodeFilter()->hasSession());
    ZQVideoLibTransMediator::shareInstance().willResignActiveToBackground();
    EXPECT_FALSE(wrapper->processMediaSample(p.samples[1], nullptr));
    EXPECT_FALSE(wrapper->decodeFilter()->hasSession());
    ZQVideoLibTransMediator::shareInstance().becomeActiveFromBackground();
    wrapper->decodeFilter()->saveDecYuvData(true);
    EXPECT_TRUE(wrapper->processMediaSample(p.samples[0], nullptr));
    EXPECT_TRUE(wrapper->decodeFilter()->getDecYuvData());
    wrapper->decodeFilter()->saveDecYuvData(false);
    EXPECT_FALSE(wrapper->decodeFilter()->getDecYuvData());
}

// Closing a hardware decoder flushes the sort filter behind it also when no
// session was open: the frames the sorter holds go on marked not to be drawn.
template <class Decoder>
void closeWithoutSessionFlushesTheSorter() {
    auto decoder = std::make_shared<Decoder>();
    auto sorter = std::make_shared<VTDecoderPtsSortFilter>();
    auto sink = std::make_shared<CollectingSink>();
    decoder->setDownstream(sorter);
    sorter->setDownstream(sink);
    for (std::uint64_t pts : {0, 40}) {
        auto s = std::make_shared<ZQMediaSample>();
        ZQVideoFrameDescription d;
        d.iFrameType = 0;
        d.iPts = d.iDts = pts;
        s->setFrameDescForDecoder(d);
        s->setPts(pts);
        sorter->addSampleToBuffer(s);
    }
    ASSERT_EQ(sorter->readyCount(), 2u);
    ASSERT_FALSE(decoder->hasSession());
    decoder->closeSession();
    ASSERT_EQ(sink->samples.size(), 2u);
    for (auto& s : sink->samples) EXPECT_TRUE(s->shouldNotRende());
    EXPECT_EQ(sorter->readyCount() + sorter->pendingCount(), 0u);
}

TEST(VTDecodeFilters, ClosingWithoutASessionFlushesTheSortFilter) {
    closeWithoutSessionFlushesTheSorter<VT264DecodeFilter>();
    closeWithoutSessionFlushesTheSorter<VT265DecodeFilter>();
}

TEST(FFMPEGDecodeFilter, ReopensOnlyWhenParameterSetsChangeAndKeepsColourMatrix) {
    for (bool bt709 : {false, true}) {
        ts::EncodeOptions o;
        o.frames = 3;
        o.bt709 = bt709;
        auto p = prepare(o);
        ts::EncodeOptions big = o;
        big.width = 640;
        big.height = 360;
        auto q = prepare(big);
        auto filter = std::make_shared<FFMPEGDecodeFilter>();
        auto sink = std::make_shared<CollectingSink>();
        filter->setDownstream(sink);
        for (auto& s : p.samples) EXPECT_TRUE(filter->processMediaSample(s, nullptr));
        EXPECT_EQ(filter->opens(), 1);
        EXPECT_EQ(filter->frameCount(), 3);
        EXPECT_TRUE(filter->processMediaSample(q.samples[0], nullptr));
        EXPECT_EQ(filter->opens(), 2);
        EXPECT_EQ(filter->frameCount(), 1);
        auto pb = sink->samples.back()->sampleBuffer()->imageBuffer();
        EXPECT_EQ(pb->width(), 640);
        EXPECT_EQ(pb->yCbCrMatrix(), bt709 ? platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2
                                           : platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    }
}

// A peer's 10-bit, 4:2:2 or 4:4:4 stream comes out as the picture it
// carries: every plane of the '420v' buffer matches the 4:2:0 source.
TEST(FFMPEGDecodeFilter, DeepAndWideChromaStreamsKeepTheirPicture) {
    struct Case {
        int chroma, bitDepth;
    };
    for (const Case c : {Case{420, 8}, Case{420, 10}, Case{422, 8}, Case{422, 10}, Case{444, 8}, Case{444, 10}}) {
        SCOPED_TRACE(testing::Message() << c.chroma << " " << c.bitDepth << "-bit");
        ts::EncodeOptions o;
        o.frames = 3;
        o.chroma = c.chroma;
        o.bitDepth = c.bitDepth;
        auto stream = ts::encodeStream(o);
        ASSERT_TRUE(stream.error.empty()) << stream.error;
        auto p = prepare(o);
        auto filter = std::make_shared<FFMPEGDecodeFilter>();
        auto sink = std::make_shared<CollectingSink>();
        filter->setDownstream(sink);
        for (auto& s : p.samples) EXPECT_TRUE(filter->processMediaSample(s, nullptr));
        ASSERT_EQ(sink->samples.size(), 3u);
        for (const auto& s : sink->samples) {
            auto pb = s->sampleBuffer()->imageBuffer();
            ASSERT_TRUE(pb);
            ASSERT_EQ(pb->pixelFormatType(), platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
            const auto& src = stream.sources.at(std::size_t(s->pts() / std::uint64_t(o.ptsStep)));
            EXPECT_GT(
                ts::lumaPsnr(src, pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)), pb->width(), pb->height()),
                35.0);
            const int cw = (o.width + 1) / 2, ch = (o.height + 1) / 2;
            std::vector<std::uint8_t> u(std::size_t(cw) * ch), v(u.size());
            libyuv::SplitUVPlane(pb->baseAddressOfPlane(1), int(pb->bytesPerRowOfPlane(1)), u.data(), cw, v.data(), cw,
                                 cw, ch);
            EXPECT_GT(libyuv::CalcFramePsnr(src.u.data(), cw, u.data(), cw, cw, ch), 35.0) << "Cb";
            EXPECT_GT(libyuv::CalcFramePsnr(src.v.data(), cw, v.data(), cw, cw, ch), 35.0) << "Cr";
        }
    }
}

// A sender's frame may carry a few bytes behind its last NAL unit, too few to
// be a unit. The frame still decodes: whatever those bytes are, the decoder
// is not handed a length field that names data it does not have.
TEST(FFMPEGDecodeFilter, FramesWithBytesBehindTheirLastUnitStillDecode) {
    const std::vector<std::vector<std::uint8_t>> tails = {{0, 0, 7}, {0, 0, 0, 7}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& tail : tails) {
        SCOPED_TRACE(testing::Message() << tail.size() << " bytes behind the last unit");
        ts::EncodeOptions o;
        o.frames = 4;
        auto frames = mvt::packStream(ts::encodeStream(o), false);
        DecoderWrapperFilter builder;
        auto filter = std::make_shared<FFMPEGDecodeFilter>();
        auto sink = std::make_shared<CollectingSink>();
        filter->setDownstream(sink);
        for (auto& f : frames) {
            // Grow the tag's DataSize (big-endian, after the tag type) by the tail.
            const std::size_t tag =
                f.frameType == 0 ? 4 + (std::size_t(f.bytes[0]) | (std::size_t(f.bytes[1]) << 8)) : 0;
            std::uint32_t dataSize =
                (std::uint32_t(f.bytes[tag + 1]) << 16) | (std::uint32_t(f.bytes[tag + 2]) << 8) | f.bytes[tag + 3];
            ASSERT_EQ(tag + 11 + dataSize, f.bytes.size());
            f.bytes.insert(f.bytes.end(), tail.begin(), tail.end());
            dataSize += std::uint32_t(tail.size());
            f.bytes[tag + 1] = std::uint8_t(dataSize >> 16);
            f.bytes[tag + 2] = std::uint8_t(dataSize >> 8);
            f.bytes[tag + 3] = std::uint8_t(dataSize);
            std::int32_t type = f.frameType;
            auto sb = builder.createSampleBufferRefFromFlvData(f.bytes.data(), std::uint32_t(f.bytes.size()), &type);
            ASSERT_TRUE(sb);
            auto s = ZQMediaSample::initWithSampleBuffer(sb);
            ZQVideoFrameDescription d;
            d.iFrameType = f.frameType;
            d.iPts = f.pts;
            d.iDts = f.dts;
            s->setFrameDescForDecoder(d);
            s->setPts(f.pts);
            EXPECT_TRUE(filter->processMediaSample(s, nullptr));
        }
        EXPECT_EQ(sink->samples.size(), frames.size());
    }
}

TEST(FFMPEGDecodeFilter, DecoderDelayAnswersNoWithDataError) {
    ts::EncodeOptions o;
    o.frames = 6;
    o.bFrames = 2;
    auto p = prepare(o);
    ErrorReports::get().install();
    auto filter = std::make_shared<FFMPEGDecodeFilter>();
    auto sink = std::make_shared<CollectingSink>();
    filter->setDownstream(sink);
    EXPECT_FALSE(filter->processMediaSample(p.samples[0], nullptr));
    EXPECT_TRUE(ErrorReports::get().any("DataError"));
    ErrorReports::get().install();
    auto noSets = std::make_shared<FFMPEGDecodeFilter>();
    p.samples[1]->sampleBuffer()->sampleAttachmentsArray(true)[0].notSync = true;
    EXPECT_FALSE(noSets->processMediaSample(p.samples[1], nullptr));
    EXPECT_TRUE(ErrorReports::get().any("extraDataErr"));
}

// A sample that carries no sample buffer fails as one without a record: the
// "extraDataErr" report; once a record is held, as an empty one, silently.
TEST(FFMPEGDecodeFilter, ASampleWithoutABufferFailsAsOneWithoutParameterSets) {
    ErrorReports::get().install();
    auto filter = std::make_shared<FFMPEGDecodeFilter>();
    EXPECT_FALSE(filter->processMediaSample(std::make_shared<ZQMediaSample>(), nullptr));
    EXPECT_TRUE(ErrorReports::get().any("extraDataErr"));
}

// The record's length fields are 16 bits and its profile bytes are the SPS's
// bytes 1 to 3: a parameter set too long or an SPS too short for them gives
// no record rather than a truncated length or a read past the set.
TEST(FFMPEGDecodeFilter, ParameterSetsTheRecordCannotHoldGiveNoRecord) {
    const std::vector<std::uint8_t> sps = {0x67, 0x42, 0xc0, 0x1e, 0x95}, pps = {0x68, 0xce, 0x3c, 0x80};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sps, pps;
        std::size_t size;  // 0: none
    };
    const Case cases[] = {
        {"plain", sps, pps, 11 + sps.size() + pps.size()},
        {"short SPS", {0x67, 0x42}, pps, 0},
        {"long SPS", std::vector<std::uint8_t>(0x10000, 0x42), pps, 0},
        {"long PPS", sps, std::vector<std::uint8_t>(0x10000, 0x42), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = FFMPEGDecoderWrapper::writeSPSAndPPSToExtraData(c.sps.data(), std::int32_t(c.sps.size()),
                                                                            c.pps.data(), std::int32_t(c.pps.size()));
        EXPECT_EQ(record.size(), c.size);
    }
}

// The decoders write every sample of every plane of their picture, so a
// spare block handed over as an earlier picture left it gives the very
// bytes a fresh, zeroed block gives. 202 x 122 leaves row padding on both
// planes and an odd chroma width.
TEST(DecodedPicture, ASpareBlockAsTheLastPictureLeftItGivesTheSamePicture) {
    struct Case {
        bool hevc;
        int chroma, bitDepth;
    };
    for (const Case c : {Case{false, 420, 8}, Case{false, 420, 10}, Case{false, 422, 8}, Case{false, 422, 10},
                         Case{false, 444, 8}, Case{false, 444, 10}, Case{true, 420, 8}}) {
        SCOPED_TRACE(testing::Message() << (c.hevc ? "HEVC " : "H.264 ") << c.chroma << " " << c.bitDepth << "-bit");
        ts::EncodeOptions o;
        o.hevc = c.hevc;
        o.width = 202;
        o.height = 122;
        o.frames = 4;
        o.chroma = c.chroma;
        o.bitDepth = c.bitDepth;
        const auto p = prepare(o);
        ASSERT_EQ(p.frames.size(), 4u);
        // The visible samples of each picture as it is handed on (the HEVC
        // filter reuses its buffer for the next picture).
        std::size_t sparesLeft = 0;
        auto decode = [&] {
            std::vector<std::vector<std::uint8_t>> pictures;
            auto sink = std::make_shared<CollectingSink>();
            sink->onSample = [&](const ZQMediaSample::Ref& s) {
                auto pb = s->sampleBuffer()->imageBuffer();
                std::vector<std::uint8_t> bytes;
                for (std::size_t plane = 0; plane < pb->planeCount(); ++plane) {
                    const std::size_t row = std::size_t(pb->widthOfPlane(plane)) * (plane == 0 ? 1 : 2);
                    for (int r = 0; r < pb->heightOfPlane(plane); ++r) {
                        const std::uint8_t* at = pb->baseAddressOfPlane(plane) + r * pb->bytesPerRowOfPlane(plane);
                        bytes.insert(bytes.end(), at, at + row);
                    }
                }
                pictures.push_back(std::move(bytes));
            };
            if (c.hevc) {
                auto filter = std::make_shared<HEVCIttiamDecoderFilter>();
                filter->setDownstream(sink);
                for (const auto& f : p.frames) {
                    ZQVideoFrameDescription d;
                    d.iFrameType = f.frameType;
                    d.iPts = f.pts;
                    EXPECT_TRUE(filter->processMediaSample(
                        ZQMediaSample::initWithData(std::make_shared<const std::vector<std::uint8_t>>(f.bytes), d),
                        nullptr));
                }
            } else {
                auto filter = std::make_shared<FFMPEGDecodeFilter>();
                filter->setDownstream(sink);
                for (const auto& s : p.samples) EXPECT_TRUE(filter->processMediaSample(s, nullptr));
            }
            sparesLeft = platform::CVPixelBuffer::spareStorageBlocks();
            return pictures;
        };
        platform::CVPixelBuffer::drainSpareStorage();
        const auto fresh = decode();
        platform::CVPixelBuffer::drainSpareStorage();
        {
            std::vector<platform::CVPixelBufferRef> earlier(6);
            for (auto& pb : earlier) {
                ASSERT_EQ(platform::CVPixelBuffer::createForWriting(
                              o.width, o.height, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb),
                          platform::noErr);
                const std::size_t bytes = pb->bytesPerRowOfPlane(0) * std::size_t(pb->heightOfPlane(0)) +
                                          pb->bytesPerRowOfPlane(1) * std::size_t(pb->heightOfPlane(1));
                std::memset(pb->baseAddressOfPlane(0), 0xA5, bytes);
            }
        }
        ASSERT_EQ(platform::CVPixelBuffer::spareStorageBlocks(), 6u);
        const auto reused = decode();
        EXPECT_EQ(sparesLeft, 6u - (c.hevc ? 1u : 4u)) << "the earlier pictures' blocks were taken";
        ASSERT_EQ(fresh.size(), 4u);
        ASSERT_EQ(reused.size(), fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_TRUE(reused[i] == fresh[i]) << "picture " << i;
    }
}

TEST(HEVCIttiamDecoderFilter, DecoderLifecycleFollowsParameterSets) {
    ts::EncodeOptions o;
    o.hevc = true;
    o.frames = 3;
    auto frames = mvt::packStream(ts::encodeStream(o), true);
    ts::EncodeOptions small = o;
    small.width = 160;
    small.height = 96;
    auto other = mvt::packStream(ts::encodeStream(small), true);
    auto log = LogCapture::install();
    ErrorReports::get().install();
    auto filter = std::make_shared<HEVCIttiamDecoderFilter>();
    auto sink = std::make_shared<CollectingSink>();
    filter->setDownstream(sink);
    auto feed = [&](const mvt::CodedFrame& f, std::uint64_t pts) {
        ZQVideoFrameDescription d;
        d.iFrameType = f.frameType;
        d.iPts = pts;
        return filter->processMediaSample(
            ZQMediaSample::initWithData(std::make_shared<const std::vector<std::uint8_t>>(f.bytes), d), nullptr);
    };
    EXPECT_FALSE(feed(frames[1], 1));
    EXPECT_TRUE(ErrorReports::get().any("Pcocess"));
    EXPECT_GE(log->count("Video frame Decode error with return"), 1u);
    EXPECT_TRUE(feed(frames[0], 0));
    EXPECT_TRUE(feed(frames[1], 40));
    EXPECT_TRUE(feed(frames[0], (1ull << 32) + 80));  // same sets: no new decoder
    EXPECT_EQ(filter->decoderCreations(), 1);
    EXPECT_EQ(sink->samples.back()->pts(), 80u);  // the pts comes back modulo 2^32
    auto firstBuffer = sink->samples.back()->sampleBuffer()->imageBuffer();
    EXPECT_TRUE(feed(other[0], 120));
    EXPECT_EQ(filter->decoderCreations(), 2);
    EXPECT_EQ(filter->GetVedioWidth(), 160);
    EXPECT_NE(sink->samples.back()->sampleBuffer()->imageBuffer(), firstBuffer);

    // A key frame whose header length equals the sample length fails at the tag.
    auto truncated = frames[0];
    const auto n = std::uint32_t(truncated.bytes.size());
    truncated.bytes[0] = std::uint8_t(n);
    truncated.bytes[1] = std::uint8_t(n >> 8);
    truncated.bytes[2] = std::uint8_t(n >> 16);
    truncated.bytes[3] = std::uint8_t(n >> 24);
    EXPECT_FALSE(feed(truncated, 160));
    EXPECT_GE(log->count("videoDataLen("), 1u);
    EXPECT_FALSE(filter->getDecYuvData());
}
