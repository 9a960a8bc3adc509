#include "platform/coremedia/CoreMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/coremedia/ParameterSetInfo.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

using namespace platform;
namespace ts = platform::testsupport;

TEST(CVPixelBuffer, PlanesFollowTheFormat) {
    struct Case {
        std::uint32_t format;
        std::size_t planes;
        int chromaWidth;
    };
    const Case cases[] = {{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 2, 3},
                          {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 2, 3},
                          {kCVPixelFormatType_420YpCbCr8Planar, 3, 3},
                          {kCVPixelFormatType_32BGRA, 1, 0}};
    for (const auto& c : cases) {
        CVPixelBufferRef pb;
        ASSERT_EQ(CVPixelBuffer::create(5, 3, c.format, &pb), noErr);
        EXPECT_EQ(pb->planeCount(), c.planes);
        EXPECT_EQ(pb->width(), 5);
        EXPECT_GE(pb->bytesPerRowOfPlane(0), c.format == kCVPixelFormatType_32BGRA ? 20u : 5u);
        if (c.planes > 1) {
            EXPECT_EQ(pb->widthOfPlane(1), c.chromaWidth);
            EXPECT_EQ(pb->heightOfPlane(1), 2);
            // Planes do not overlap.
            EXPECT_GE(pb->baseAddressOfPlane(1), pb->baseAddressOfPlane(0) + pb->bytesPerRowOfPlane(0) * 3);
        }
    }
    CVPixelBufferRef none;
    EXPECT_NE(CVPixelBuffer::create(0, 3, kCVPixelFormatType_32BGRA, &none), noErr);
    EXPECT_NE(CVPixelBuffer::create(4, 4, fourCC('x', 'x', 'x', 'x'), &none), noErr);
}

// A stream of pictures reuses a few blocks: a picture that goes leaves its
// block for the next of its size, which still reads as zeros; a drain frees
// every spare.
TEST(CVPixelBuffer, APictureThatGoesLeavesItsBlockForTheNextOfItsSize) {
    CVPixelBuffer::drainSpareStorage();
    auto make = [](int w, int h) {
        CVPixelBufferRef pb;
        EXPECT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
        return pb;
    };
    auto first = make(1280, 720);
    const std::uint8_t* block = first->baseAddressOfPlane(0);
    std::memset(first->baseAddressOfPlane(0), 0x5a, first->bytesPerRowOfPlane(0) * 720);
    first.reset();
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 1u);
    // Another size does not take it.
    auto other = make(640, 360);
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 1u);
    auto second = make(1280, 720);
    EXPECT_EQ(second->baseAddressOfPlane(0), block);
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 0u);
    const std::uint8_t* y = second->baseAddressOfPlane(0);
    EXPECT_TRUE(std::all_of(y, y + second->bytesPerRowOfPlane(0) * 720, [](std::uint8_t v) { return v == 0; }));

    // Many at once: a few spares a size are kept, the rest freed.
    std::vector<CVPixelBufferRef> many;
    for (int i = 0; i < 20; ++i) many.push_back(make(320, 240));
    many.clear();
    EXPECT_GE(CVPixelBuffer::spareStorageBlocks(), 2u);
    EXPECT_LE(CVPixelBuffer::spareStorageBlocks(), 8u);
    CVPixelBuffer::drainSpareStorage();
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 0u);
    EXPECT_EQ(CVPixelBuffer::spareStorageBytes(), 0u);
}

// A drain ends the stream its spares served: the pictures still held then
// (a view's last picture, a frame on its way) free their blocks when they
// go, where they would sit in the store with nobody to take them or age
// them out; the next picture made opens it again.
TEST(CVPixelBuffer, AfterADrainThePicturesThatGoFreeTheirBlocksUntilTheNextIsMade) {
    CVPixelBuffer::drainSpareStorage();
    auto make = [](int w, int h) {
        CVPixelBufferRef pb;
        EXPECT_EQ(CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
        return pb;
    };
    auto held = make(1280, 720);
    auto alsoHeld = make(640, 360);
    CVPixelBuffer::drainSpareStorage();
    held.reset();
    alsoHeld.reset();
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 0u);
    EXPECT_EQ(CVPixelBuffer::spareStorageBytes(), 0u);

    auto next = make(1280, 720);
    next.reset();
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 1u);
    CVPixelBuffer::drainSpareStorage();
}

// A writer that sets every sample takes a spare as the last picture left
// it, uncleared; an ordinary picture of that size made after it still reads
// as zeros.
TEST(CVPixelBuffer, APictureMadeForWritingTakesItsSpareUncleared) {
    CVPixelBuffer::drainSpareStorage();
    const std::size_t lumaBytes = [] {
        CVPixelBufferRef first;
        EXPECT_EQ(CVPixelBuffer::create(640, 360, kCVPixelFormatType_32BGRA, &first), noErr);
        const std::size_t bytes = first->bytesPerRowOfPlane(0) * 360;
        std::memset(first->baseAddressOfPlane(0), 0x5a, bytes);
        return bytes;
    }();
    ASSERT_EQ(CVPixelBuffer::spareStorageBlocks(), 1u);
    CVPixelBufferRef written;
    ASSERT_EQ(CVPixelBuffer::createForWriting(640, 360, kCVPixelFormatType_32BGRA, &written), noErr);
    EXPECT_EQ(CVPixelBuffer::spareStorageBlocks(), 0u);
    const std::uint8_t* bytes = written->baseAddressOfPlane(0);
    EXPECT_TRUE(std::all_of(bytes, bytes + lumaBytes, [](std::uint8_t v) { return v == 0x5a; }));
    written.reset();
    CVPixelBufferRef plain;
    ASSERT_EQ(CVPixelBuffer::create(640, 360, kCVPixelFormatType_32BGRA, &plain), noErr);
    bytes = plain->baseAddressOfPlane(0);
    EXPECT_TRUE(std::all_of(bytes, bytes + lumaBytes, [](std::uint8_t v) { return v == 0; }));
    CVPixelBuffer::drainSpareStorage();
}

TEST(CMBlockBuffer, ReleaseFunctionRunsOnceWhenTheLastReferenceGoes) {
    int freed = 0;
    auto* memory = new std::uint8_t[8]{1, 2, 3, 4, 5, 6, 7, 8};
    CMBlockBufferRef block;
    ASSERT_EQ(CMBlockBuffer::createWithMemoryBlock(
                  memory, 8,
                  [&](std::uint8_t* m, std::size_t) {
                      ++freed;
                      delete[] m;
                  },
                  &block),
              noErr);
    CMSampleBufferRef sample;
    ASSERT_EQ(CMSampleBuffer::createReady(block, nullptr, 1, {}, {8}, &sample), noErr);
    block.reset();
    EXPECT_EQ(freed, 0);
    std::size_t total = 0;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(sample->dataBuffer()->getDataPointer(0, nullptr, &total, &data), noErr);
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(data[7], 8);
    sample.reset();
    EXPECT_EQ(freed, 1);
}

TEST(CMSampleBuffer, AttachmentsAreCreatedOnDemandAndTimingMayBeInvalid) {
    auto block = CMBlockBuffer::createWithCopy(reinterpret_cast<const std::uint8_t*>("abcd"), 4);
    CMSampleBufferRef sample;
    ASSERT_EQ(CMSampleBuffer::createReady(block, nullptr, 1, {{kCMTimeInvalid, kCMTimeInvalid, kCMTimeInvalid}}, {4},
                                          &sample),
              noErr);
    EXPECT_FALSE(sample->presentationTimeStamp().valid);
    EXPECT_TRUE(sample->sampleAttachmentsArray(false).empty());
    auto& attachments = sample->sampleAttachmentsArray(true);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_FALSE(attachments[0].notSync.has_value());
    CMSampleBufferRef bad;
    EXPECT_NE(CMSampleBuffer::createReady(block, nullptr, 1, {}, {5}, &bad), noErr);
}

// The format description reads the picture size (after cropping) from the
// sequence parameter set of real encoder output.
TEST(CMFormatDescription, SizesFromRealParameterSetsAndEquality) {
    struct Case {
        bool hevc;
        int width, height;
    };
    for (const Case c : {Case{false, 320, 240}, Case{false, 1920, 1080}, Case{true, 320, 240}, Case{true, 1280, 720},
                         Case{false, 2560, 1440}}) {
        ts::EncodeOptions o;
        o.hevc = c.hevc;
        o.width = c.width;
        o.height = c.height;
        o.frames = 1;
        auto stream = ts::encodeStream(o);
        ASSERT_TRUE(stream.error.empty()) << stream.error;
        std::vector<std::vector<std::uint8_t>> sets;
        for (auto nal : ts::splitAnnexB(stream.units.at(0).annexB)) {
            int type = c.hevc ? (nal.data[0] >> 1) & 0x3F : nal.data[0] & 0x1F;
            if ((c.hevc && type >= 32 && type <= 34) || (!c.hevc && (type == 7 || type == 8)))
                sets.emplace_back(nal.data, nal.data + nal.size);
        }
        CMFormatDescriptionRef f, g;
        OSStatus st = c.hevc ? CMFormatDescription::createFromHEVCParameterSets(sets, 4, &f)
                             : CMFormatDescription::createFromH264ParameterSets(sets, 4, &f);
        ASSERT_EQ(st, noErr) << c.width;
        EXPECT_EQ(f->width(), c.width);
        EXPECT_EQ(f->height(), c.height);
        EXPECT_EQ(f->mediaSubType(), c.hevc ? kCMVideoCodecType_HEVC : kCMVideoCodecType_H264);
        ASSERT_EQ(c.hevc ? CMFormatDescription::createFromHEVCParameterSets(sets, 4, &g)
                         : CMFormatDescription::createFromH264ParameterSets(sets, 4, &g),
                  noErr);
        EXPECT_TRUE(CMFormatDescriptionEqual(f, g));
        sets.back().push_back(0x80);
        ASSERT_EQ(c.hevc ? CMFormatDescription::createFromHEVCParameterSets(sets, 4, &g)
                         : CMFormatDescription::createFromH264ParameterSets(sets, 4, &g),
                  noErr);
        EXPECT_FALSE(CMFormatDescriptionEqual(f, g));
        EXPECT_FALSE(CMFormatDescriptionEqual(f, nullptr));
    }
    CMFormatDescriptionRef f;
    EXPECT_NE(CMFormatDescription::createFromH264ParameterSets({{0x67, 0x42}}, 4, &f), noErr);
    EXPECT_NE(CMFormatDescription::createFromH264ParameterSets({{0x68, 0x42, 0, 0}, {0x68, 1}}, 4, &f), noErr);
    EXPECT_FALSE(h264SpsDimensions(nullptr, 0));
}

// A high-profile set with a scaling list whose first step is `delta`; 320x240 otherwise.
static std::vector<std::uint8_t> highProfileSpsWithScaleStep(std::int64_t delta) {
    std::vector<bool> bits;
    auto put = [&](std::uint64_t v, int n) {
        while (n-- > 0) bits.push_back((v >> n) & 1);
    };
    auto ue = [&](std::uint64_t v) {
        int len = 0;
        while ((v + 1) >> (len + 1)) ++len;
        put(0, len);
        put(v + 1, len + 1);
    };
    auto se = [&](std::int64_t v) { ue(v > 0 ? std::uint64_t(2 * v - 1) : std::uint64_t(-2 * v)); };
    put(100, 8), put(0, 8), put(30, 8);
    ue(0), ue(1), ue(0), ue(0), put(0, 1);
    put(1, 1), put(1, 1);  // matrices present, the first list present
    se(delta);
    for (int j = 1; j < 16; ++j) se(0);
    put(0, 7);
    ue(0), ue(2), ue(1), put(0, 1), ue(19), ue(14), put(1, 1), put(1, 1), put(0, 1), put(0, 1), put(1, 1);
    std::vector<std::uint8_t> sps{0x67};
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t b = 0;
        for (std::size_t k = 0; k < 8; ++k) b = std::uint8_t(b << 1 | (i + k < bits.size() && bits[i + k]));
        sps.push_back(b);
    }
    return sps;
}

TEST(CMFormatDescription, ScalingListStepsWiderThanAByteAreADamagedSet) {
    struct Case {
        std::int64_t delta;
        bool parses;
    };
    for (const Case c : {Case{0, true}, Case{-7, true}, Case{127, true}, Case{-128, true}, Case{128, false},
                         Case{-129, false}, Case{2147483520, false}, Case{-2147483647, false}}) {
        auto sps = highProfileSpsWithScaleStep(c.delta);
        auto dims = h264SpsDimensions(sps.data(), sps.size());
        ASSERT_EQ(bool(dims), c.parses) << c.delta;
        if (dims) {
            EXPECT_EQ(dims->width * 1000 + dims->height, 320240) << c.delta;
        }
    }
}
