// The bot's picture: painted, it is the pattern at every pixel's centre in
// both layouts. Its time code, painted over the strip at the bottom,
// it reads back at every size and pixel layout, through the real H.264
// encoder at the bot's rate (and well below it, and scaled down on the way)
// and decoder, while the pattern's own probe still recognises the picture;
// a picture without a code, or with one cell wrong or unclear, reads as
// nothing rather than as a wrong time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/coremedia/CoreMedia.h"
#include "platform/coremedia/VTCompressionSession.h"
#include "platform/coremedia/VideoToolbox.h"
#include "tools/meeting_bot/BotPattern.h"
#include "tools/meeting_bot/PictureGrid.h"

namespace orvane::testing::bot {
namespace {

using platform::CVPixelBuffer;
using platform::CVPixelBufferRef;
constexpr std::uint32_t kNv12 = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr std::uint32_t kI420 = platform::kCVPixelFormatType_420YpCbCr8Planar;

CVPixelBufferRef paintedPicture(int w, int h, std::uint32_t format, std::uint32_t frame,
                                std::optional<std::uint32_t> code) {
    CVPixelBufferRef p;
    EXPECT_EQ(CVPixelBuffer::create(w, h, format, &p), 0);
    if (!p) return p;
    EXPECT_TRUE(paintPattern(*p, frame));
    if (code) {
        EXPECT_TRUE(paintTimeCode(*p, *code));
    }
    return p;
}

Sampler samplerOf(const CVPixelBuffer& p) {
    auto& q = const_cast<CVPixelBuffer&>(p);
    if (q.pixelFormatType() == kNv12)
        return nv12Sampler(q.width(), q.height(), q.baseAddressOfPlane(0), int(q.bytesPerRowOfPlane(0)),
                           q.baseAddressOfPlane(1), int(q.bytesPerRowOfPlane(1)));
    return planarSampler(q.width(), q.height(), q.baseAddressOfPlane(0), int(q.bytesPerRowOfPlane(0)),
                         q.baseAddressOfPlane(1), int(q.bytesPerRowOfPlane(1)), q.baseAddressOfPlane(2),
                         int(q.bytesPerRowOfPlane(2)));
}

TEST(BotPattern, PaintsThePatternAtEveryPixelCentre) {
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{1280, 720}, Size{321, 181}, Size{64, 36}}) {
        for (const std::uint32_t format : {kNv12, kI420}) {
            // The bar at the left edge, inside, and wrapping round the right edge.
            for (const std::uint32_t frame : {0u, 7u, 29u}) {
                SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (format == kNv12 ? " NV12" : " I420") +
                             " frame " + std::to_string(frame));
                const auto p = paintedPicture(s.w, s.h, format, frame, std::nullopt);
                ASSERT_TRUE(p);
                int wrong = 0;
                int y, cb, cr;
                for (int row = 0; row < s.h; ++row) {
                    for (int col = 0; col < s.w; ++col) {
                        yuvOfRgb(patternColourAt((col + 0.5) / s.w, (row + 0.5) / s.h, frame), y, cb, cr);
                        wrong += p->baseAddressOfPlane(0)[std::size_t(row) * p->bytesPerRowOfPlane(0) + col] != y;
                    }
                }
                for (int row = 0; row < (s.h + 1) / 2; ++row) {
                    for (int col = 0; col < (s.w + 1) / 2; ++col) {
                        yuvOfRgb(patternColourAt((2 * col + 1.0) / s.w, (2 * row + 1.0) / s.h, frame), y, cb, cr);
                        const std::size_t r1 = std::size_t(row) * p->bytesPerRowOfPlane(1);
                        if (format == kNv12) {
                            wrong += p->baseAddressOfPlane(1)[r1 + 2 * col] != cb;
                            wrong += p->baseAddressOfPlane(1)[r1 + 2 * col + 1] != cr;
                        } else {
                            wrong += p->baseAddressOfPlane(1)[r1 + col] != cb;
                            wrong += p->baseAddressOfPlane(2)[std::size_t(row) * p->bytesPerRowOfPlane(2) + col] != cr;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// The grid the bot tells of a picture: each cell the colour of its middle,
// in both video-range layouts (the pattern's rows clear of the band, whose
// bar a cell may half cover).
TEST(PictureGrid, ReadsEachCellsMiddleInBothLayouts) {
    for (const std::uint32_t format : {kNv12, kI420}) {
        SCOPED_TRACE(format == kNv12 ? "NV12" : "I420");
        const auto p = paintedPicture(800, 480, format, 0, std::nullopt);
        ASSERT_TRUE(p);
        const auto grid = gridOfPicture(*p, 8, 6);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->width, 800);
        EXPECT_EQ(grid->height, 480);
        ASSERT_EQ(grid->cells.size(), 48u);
        for (int row : {0, 1, 4, 5})
            for (int col = 0; col < 8; ++col)
                EXPECT_LE(
                    colourDistance(grid->at(col, row), patternColourAt(grid->centreX(col), grid->centreY(row), 0)), 3)
                    << col << "," << row;
    }
}

// A decoder's full-range picture reads as the same colours: here one flat
// colour in full-range BT.601, which read as video range would come out
// darker and paler.
TEST(PictureGrid, AFullRangePictureReadsAsItsColours) {
    CVPixelBufferRef p;
    ASSERT_EQ(CVPixelBuffer::create(64, 32, platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &p), 0);
    const Rgb c = kTopLeft;
    const auto y = std::uint8_t(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
    const auto cb = std::uint8_t(std::lround(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b));
    const auto cr = std::uint8_t(std::lround(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b));
    for (int row = 0; row < 32; ++row) std::fill_n(p->baseAddressOfPlane(0) + row * p->bytesPerRowOfPlane(0), 64, y);
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 32; ++col) {
            p->baseAddressOfPlane(1)[row * p->bytesPerRowOfPlane(1) + 2 * col] = cb;
            p->baseAddressOfPlane(1)[row * p->bytesPerRowOfPlane(1) + 2 * col + 1] = cr;
        }
    const auto grid = gridOfPicture(*p, 2, 2);
    ASSERT_TRUE(grid);
    for (const auto& cell : grid->cells)
        EXPECT_LE(colourDistance(cell, c), 3) << cell.r << "," << cell.g << "," << cell.b;

    CVPixelBufferRef bgra;
    ASSERT_EQ(CVPixelBuffer::create(64, 32, platform::kCVPixelFormatType_32BGRA, &bgra), 0);
    EXPECT_FALSE(gridOfPicture(*bgra, 2, 2)) << "a layout it cannot read";
}

// The grid's line goes through the bot's pipe and back whole; a line that
// is not a whole grid reads as nothing.
TEST(PictureGrid, TheLineReadsBackAndAnythingElseReadsAsNothing) {
    PictureGrid g;
    g.width = 800;
    g.height = 480;
    g.cols = 2;
    g.rows = 1;
    g.cells = {{230, 40, 40}, {0, 255, 7}};
    const auto back = parseGrid(formatGrid(g));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 800);
    EXPECT_EQ(back->height, 480);
    EXPECT_EQ(back->cols, 2);
    EXPECT_EQ(back->rows, 1);
    EXPECT_EQ(back->cells, g.cells);
    for (const char* bad :
         {"", "none", "800 480 2 1 230,40,40", "800 480 2 1 230,40,40 0,255,7 1,2,3", "800 480 2 1 230,40,40 0,256,7",
          "800 480 2 1 230;40;40 0,255,7", "800 480 0 1", "-800 480 1 1 1,2,3", "800 480 1000 1000"})
        EXPECT_FALSE(parseGrid(bad)) << '"' << bad << '"';
}

TEST(TimeCode, ReadsBackWhatWasPaintedAtAnySizeAndLayout) {
    const std::uint32_t now = timeCodeOf(std::chrono::steady_clock::now());
    const std::uint32_t codes[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x5A5AA5A5u, now};
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{1280, 720}, Size{640, 360}, Size{320, 180}, Size{321, 181}}) {
        for (const std::uint32_t format : {kNv12, kI420}) {
            for (const std::uint32_t code : codes) {
                SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (format == kNv12 ? " NV12" : " I420") +
                             " code " + std::to_string(code));
                const auto p = paintedPicture(s.w, s.h, format, code % 30, code);
                ASSERT_TRUE(p);
                EXPECT_EQ(readTimeCode(samplerOf(*p)), code);
                // The pattern's probe does not see the strip.
                const PatternReading reading = probePattern(samplerOf(*p), 10);
                EXPECT_TRUE(reading.quadrantsMatch) << reading.describe();
                ASSERT_TRUE(reading.barCentre) << reading.describe();
                EXPECT_NEAR(*reading.barCentre, barCentreOf(code % 30), 0.01);
            }
        }
    }
}

TEST(TimeCode, OtherLayoutsAreNotPainted) {
    CVPixelBufferRef p;
    ASSERT_EQ(CVPixelBuffer::create(64, 36, platform::kCVPixelFormatType_32BGRA, &p), 0);
    EXPECT_FALSE(paintTimeCode(*p, 1234));
}

// A picture and a code, read through a sampler that spoils one cell.
TEST(TimeCode, NoCodeOrASpoiltCellReadsAsNothing) {
    const std::uint32_t code = 0x12345678u;
    const auto plain = paintedPicture(640, 360, kNv12, 3, std::nullopt);
    EXPECT_EQ(readTimeCode(samplerOf(*plain)), std::nullopt) << "the bare pattern";
    const auto coded = paintedPicture(640, 360, kNv12, 3, code);
    ASSERT_EQ(readTimeCode(samplerOf(*coded)), code);
    const Sampler base = samplerOf(*coded);
    enum class Spoil { Inverted, Grey };
    for (const Spoil spoil : {Spoil::Inverted, Spoil::Grey}) {
        // The first and last bits of the milliseconds and of the check.
        for (const int cell : {0, 17, kTimeCodeBits - 1, kTimeCodeBits, kTimeCodeCells - 1}) {
            SCOPED_TRACE("cell " + std::to_string(cell) + (spoil == Spoil::Grey ? " grey" : " inverted"));
            const Sampler spoilt = [&](double fx, double fy) {
                Rgb c = base(fx, fy);
                if (fy < kTimeCodeTop || int(fx * kTimeCodeCells) != cell) return c;
                if (spoil == Spoil::Grey) return Rgb{128, 128, 128};
                return Rgb{255 - c.r, 255 - c.g, 255 - c.b};
            };
            EXPECT_EQ(readTimeCode(spoilt), std::nullopt);
        }
    }
}

TEST(TimeCode, MillisecondsBetweenCodesAcrossTheWrap) {
    EXPECT_EQ(timeCodeMsBetween(100, 140), 40);
    EXPECT_EQ(timeCodeMsBetween(140, 100), -40);
    EXPECT_EQ(timeCodeMsBetween(0xFFFFFFF0u, 0x10u), 32);
    using namespace std::chrono;
    EXPECT_EQ(timeCodeOf(steady_clock::time_point(milliseconds((std::int64_t(1) << 32) + 5))), 5u);
}

// The bot's pictures coded as its engine codes them (H.264 in real time, no
// reordering, a key frame a second) and decoded again: every picture still
// carries the code it was painted with, and still shows the pattern.
struct CodingCase {
    const char* what;
    int width, height;            // painted
    int codedWidth, codedHeight;  // the session's (scaled when smaller)
    int kbps;
};

class TimeCodeThroughH264 : public ::testing::TestWithParam<CodingCase> {};

TEST_P(TimeCodeThroughH264, EveryDecodedPictureCarriesItsCode) {
    const CodingCase c = GetParam();
    constexpr int kFrameRate = 15, kFrames = 45;
    std::vector<platform::CMSampleBufferRef> coded;
    platform::VTCompressionSessionRef encoder;
    ASSERT_EQ(platform::VTCompressionSession::create(
                  c.codedWidth, c.codedHeight, platform::kCMVideoCodecType_H264, {},
                  [&](void*, void*, platform::OSStatus st, std::uint32_t, platform::CMSampleBufferRef sample) {
                      if (st == platform::noErr && sample) coded.push_back(sample);
                  },
                  nullptr, &encoder),
              platform::noErr);
    using K = platform::VTCompressionPropertyKey;
    encoder->setProperty(K::RealTime, 1);
    encoder->setProperty(K::AllowFrameReordering, 0);
    encoder->setProperty(K::MaxKeyFrameInterval, kFrameRate);
    encoder->setProperty(K::ExpectedFrameRate, kFrameRate);
    encoder->setProperty(K::AverageBitRate, std::int64_t(c.kbps) * 1000);
    ASSERT_EQ(encoder->prepareToEncodeFrames(), platform::noErr);

    // Codes a camera's frame period apart, from a time near the wrap.
    std::map<std::int64_t, std::uint32_t> codeOfPts;
    for (int i = 0; i < kFrames; ++i) {
        const std::uint32_t code = 0xFFFFFE00u + std::uint32_t(i) * 67u;
        const auto picture = paintedPicture(c.width, c.height, kNv12, std::uint32_t(i), code);
        ASSERT_TRUE(picture);
        const std::int64_t pts = std::int64_t(i) * 1000 / kFrameRate;
        codeOfPts[pts] = code;
        ASSERT_EQ(encoder->encodeFrame(picture, platform::CMTime::make(pts, 1000),
                                       platform::CMTime::make(1000 / kFrameRate, 1000), false, nullptr, nullptr),
                  platform::noErr);
    }
    encoder->completeFrames(platform::kCMTimeInvalid);
    encoder->invalidate();
    ASSERT_GE(coded.size(), std::size_t(kFrames - 2));

    platform::VTDecompressionSessionRef decoder;
    std::vector<std::pair<CVPixelBufferRef, platform::CMTime>> decoded;
    platform::VTDecompressionOutputCallbackRecord cb{
        [&](void*, void*, platform::OSStatus st, std::uint32_t, platform::CVImageBufferRef image, platform::CMTime pts,
            platform::CMTime) {
            if (st == platform::noErr && image) decoded.emplace_back(image, pts);
        },
        nullptr};
    ASSERT_EQ(platform::VTDecompressionSession::create(coded.front()->formatDescription(), {false, false}, kNv12, cb,
                                                       &decoder),
              platform::noErr);
    for (const auto& sample : coded) ASSERT_EQ(decoder->decodeFrame(sample, 0, nullptr, nullptr), platform::noErr);
    decoder->invalidate();
    ASSERT_EQ(decoded.size(), coded.size());

    for (const auto& [picture, pts] : decoded) {
        SCOPED_TRACE(std::string(c.what) + ", pts " + std::to_string(pts.value));
        ASSERT_EQ(pts.timescale, 1000);
        ASSERT_TRUE(codeOfPts.count(pts.value));
        EXPECT_EQ(picture->width(), c.codedWidth);
        EXPECT_EQ(readTimeCode(samplerOf(*picture)), codeOfPts.at(pts.value));
        const PatternReading reading = probePattern(samplerOf(*picture));
        EXPECT_TRUE(reading.quadrantsMatch) << reading.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, TimeCodeThroughH264,
                         ::testing::Values(CodingCase{"720p at the engine's 1000 kbit/s", 1280, 720, 1280, 720, 1000},
                                           CodingCase{"720p starved at 150 kbit/s", 1280, 720, 1280, 720, 150},
                                           CodingCase{"360p at 200 kbit/s", 640, 360, 640, 360, 200},
                                           CodingCase{"720p scaled to 320x180 at 100 kbit/s", 1280, 720, 320, 180,
                                                      100}),
                         [](const auto& info) {
                             return std::to_string(info.param.codedWidth) + "x" +
                                    std::to_string(info.param.codedHeight) + "_" + std::to_string(info.param.kbps) +
                                    "kbps";
                         });

}  // namespace
}  // namespace orvane::testing::bot
