#include "media/video/encode/H264StreamAnalyzer.h"
#include "media/video/encode/NALUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "media/video/pipeline/LogCapture.h"
#include "platform/coremedia/VideoToolbox.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace ts = platform::testsupport;

namespace {
struct Units {
    std::vector<std::uint8_t> sps, pps, idr;
};
Units units() {
    ts::EncodeOptions o;
    o.frames = 1;
    auto s = ts::encodeStream(o);
    Units u;
    for (auto nal : ts::splitAnnexB(s.units[0].annexB)) {
        std::vector<std::uint8_t> b(nal.data, nal.data + nal.size);
        switch (nal.data[0] & 0x1F) {
            case 7:
                u.sps = b;
                break;
            case 8:
                u.pps = b;
                break;
            case 5:
                u.idr = b;
                break;
        }
    }
    return u;
}
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& unit) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
}
// The parameter sets and the key slice, in that order, each behind a start code.
std::vector<std::uint8_t> keyFrameWithParameterSets(const Units& u) {
    std::vector<std::uint8_t> all;
    append(all, u.sps);
    append(all, u.pps);
    append(all, u.idr);
    return all;
}
}  // namespace

TEST(ZMH264StreamAnalyzer, ParameterSetsThenSlicesWithSyntheticTiming) {
    auto log = LogCapture::install();
    auto u = units();
    ZMH264StreamAnalyzer a;
    std::vector<std::uint8_t> slice;
    append(slice, u.idr);
    EXPECT_EQ(a.createMediaSample(slice.data(), std::uint32_t(slice.size())), nullptr);
    EXPECT_EQ(log->count("format description not available"), 1u);

    const std::vector<std::uint8_t> all = keyFrameWithParameterSets(u);
    auto s = a.createMediaSample(all.data(), std::uint32_t(all.size()));
    ASSERT_TRUE(s);
    EXPECT_EQ(a.spsData(), u.sps);
    EXPECT_EQ(a.ppsData(), u.pps);
    auto block = s->sampleBuffer()->dataBuffer();
    EXPECT_EQ(getIntFromBigEndian(block->data()), u.idr.size());
    EXPECT_EQ(s->sampleBuffer()->formatDescription()->width(), 320);
    auto second = a.createMediaSample(slice.data(), std::uint32_t(slice.size()));
    ASSERT_TRUE(second);
    const auto t0 = s->sampleBuffer()->presentationTimeStamp(), t1 = second->sampleBuffer()->presentationTimeStamp();
    EXPECT_EQ(t0.timescale, 25);
    EXPECT_EQ(t1.value, t0.value + 1);
    const std::vector<std::uint8_t> aud = {0, 0, 0, 1, 0x09, 0xF0};
    EXPECT_EQ(a.createMediaSample(aud.data(), 6), nullptr);
    EXPECT_EQ(log->count("naluType unsupport 9"), 1u);
}

// Without a frame rate the samples carry no presentation time and no
// duration (the synthetic times divide by the rate).
TEST(ZMH264StreamAnalyzer, AFrameRateOfZeroGivesNoTimes) {
    auto u = units();
    ZMH264StreamAnalyzer a;
    a.setFramerate(0);
    const std::vector<std::uint8_t> all = keyFrameWithParameterSets(u);
    auto s = a.createMediaSample(all.data(), std::uint32_t(all.size()));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->sampleBuffer()->presentationTimeStamp().valid);
}

TEST(H264StreamAnalyzer, RecordLimits) {
    auto u = units();
    auto record = [](const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps) {
        std::vector<std::uint8_t> r;
        for (const auto* set : {&sps, &pps}) {
            for (int s = 24; s >= 0; s -= 8) r.push_back(std::uint8_t(set->size() >> s));
            r.insert(r.end(), set->begin(), set->end());
        }
        return r;
    };
    H264StreamAnalyzer a;
    auto longSps = u.sps;
    longSps.resize(129);
    a.analyze(record(longSps, u.pps));
    EXPECT_FALSE(a.formatDidGet());
    a.analyze(record(u.sps, u.pps));
    EXPECT_TRUE(a.formatDidGet());
    ASSERT_TRUE(a.formatDescription());
    auto sb = a.createSampleBuffer(u.idr.data(), u.idr.size());
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->dataBuffer()->data(), u.idr.data());  // not copied
}

TEST(EncodedVideoFileWriter, AppendsToOneFileNamedAtTheFirstWrite) {
    const auto dir = std::filesystem::temp_directory_path() / ("orvane_writer_" + std::to_string(::getpid()));
    ::setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
    auto writer = std::make_shared<EncodedVideoFileWriter>("ignored");
    for (std::uint8_t v : {1, 2}) {
        const std::uint8_t bytes[3] = {v, v, v};
        platform::CMSampleBufferRef sb;
        platform::CMSampleBuffer::createReady(platform::CMBlockBuffer::createWithCopy(bytes, 3), nullptr, 1, {}, {3},
                                              &sb);
        EXPECT_TRUE(writer->processMediaSample(ZQMediaSample::initWithSampleBuffer(sb), nullptr));
    }
    std::ifstream in(writer->writeH264FilePath(), std::ios::binary);
    std::vector<char> content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, (std::vector<char>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(std::filesystem::path(writer->writeH264FilePath()).parent_path().filename(), "zqvideolib");
    // Named after the date as a date describes itself: "2027-01-01 03:43:42 +0000".
    const std::string name = std::filesystem::path(writer->writeH264FilePath()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000\.h264)"))) << name;
    writer.reset();
    ::unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove_all(dir);
}

namespace {
struct KeepingSink : ZQMediaFilter {
    std::vector<ZQMediaSample::Ref> samples;
    std::vector<ZQMediaFilter*> senders;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter* from) override {
        samples.push_back(s);
        senders.push_back(from);
        return true;
    }
};

std::vector<std::uint8_t> lengthPrefixed(std::initializer_list<const std::vector<std::uint8_t>*> units) {
    std::vector<std::uint8_t> out;
    for (const auto* u : units) {
        const auto n = std::uint32_t(u->size());
        out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        out.insert(out.end(), u->begin(), u->end());
    }
    return out;
}

// A sample whose sample buffer holds the bytes without a format.
ZQMediaSample::Ref codedSample(const std::vector<std::uint8_t>& bytes) {
    platform::CMSampleBufferRef sb;
    platform::CMSampleBuffer::createReady(platform::CMBlockBuffer::createWithCopy(bytes.data(), bytes.size()), nullptr,
                                          1, {}, {bytes.size()}, &sb);
    return ZQMediaSample::initWithSampleBuffer(sb);
}
}  // namespace

TEST(SnapshotFilter, PassesEverySampleOnAndKeepsTheLastPicture) {
    SnapshotFilter filter;
    EXPECT_EQ(filter.lastImageBuffer(), nullptr);
    platform::CVPixelBufferRef first, second;
    platform::CVPixelBuffer::create(64, 32, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &first);
    platform::CVPixelBuffer::create(64, 32, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &second);
    auto picture = [](const platform::CVPixelBufferRef& b) {
        platform::CMFormatDescriptionRef f;
        platform::CMFormatDescription::createForImageBuffer(*b, &f);
        platform::CMSampleBufferRef sb;
        platform::CMSampleBuffer::createReadyWithImageBuffer(b, f, {}, &sb);
        return ZQMediaSample::initWithSampleBuffer(sb);
    };
    // Without a downstream the sample is still taken.
    EXPECT_TRUE(filter.processMediaSample(picture(first), nullptr));
    EXPECT_EQ(filter.lastImageBuffer(), first);
    auto sink = std::make_shared<KeepingSink>();
    filter.setDownstream(sink);
    auto s2 = picture(second);
    EXPECT_TRUE(filter.processMediaSample(s2, nullptr));
    EXPECT_EQ(filter.lastImageBuffer(), second);
    ASSERT_EQ(sink->samples.size(), 1u);
    EXPECT_EQ(sink->samples[0], s2);
    EXPECT_EQ(sink->senders[0], &filter);
    // A coded sample has no picture to keep.
    filter.processMediaSample(codedSample({0, 0, 0, 1, 0x65}), nullptr);
    EXPECT_EQ(filter.lastImageBuffer(), nullptr);
}

TEST(Test264StreamFilter, FramesPassOnlyAfterTheParameterSetRecordAndDecode) {
    const Units u = units();
    Test264StreamFilter filter;
    auto sink = std::make_shared<KeepingSink>();
    filter.setDownstream(sink);
    const auto frame = lengthPrefixed({&u.idr});
    // Before the record: refused, nothing passes.
    EXPECT_FALSE(filter.processMediaSample(codedSample(frame), nullptr));
    EXPECT_TRUE(sink->samples.empty());
    EXPECT_FALSE(filter.processMediaSample(nullptr, nullptr));
    EXPECT_TRUE(filter.processMediaSample(codedSample(lengthPrefixed({&u.sps, &u.pps})), nullptr));
    auto input = codedSample(frame);
    EXPECT_TRUE(filter.processMediaSample(input, nullptr));
    ASSERT_EQ(sink->samples.size(), 2u);
    auto wrapped = sink->samples[1]->sampleBuffer();
    ASSERT_TRUE(wrapped && wrapped->formatDescription());
    EXPECT_EQ(wrapped->formatDescription()->parameterSetCount(), 2u);
    // The wrapped frame decodes to a picture of the stream's size.
    platform::VTDecoderSpecification spec;
    spec.enableHardwareAcceleratedVideoDecoder = spec.usingHardwareAcceleratedVideoDecoder = false;
    int pictures = 0;
    platform::VTDecompressionOutputCallbackRecord record;
    record.decompressionOutputCallback = [&](void*, void*, platform::OSStatus st, std::uint32_t,
                                             platform::CVImageBufferRef image, platform::CMTime, platform::CMTime) {
        if (st == platform::noErr && image && image->width() == 320) ++pictures;
    };
    platform::VTDecompressionSessionRef session;
    ASSERT_EQ(platform::VTDecompressionSession::create(wrapped->formatDescription(), spec,
                                                       platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                       record, &session),
              platform::noErr);
    session->decodeFrame(wrapped, 0, nullptr, nullptr);
    EXPECT_EQ(pictures, 1);
}
