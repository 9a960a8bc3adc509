#include "media/video/encode/HevcHeadersPaser.h"

#include <gtest/gtest.h>

#include "BitWriter.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace ts = platform::testsupport;

namespace {
struct Units {
    std::vector<std::vector<std::uint8_t>> all;
    std::vector<std::uint8_t> ofType(int t) const {
        for (const auto& u : all)
            if (((u[0] >> 1) & 0x3F) == t) return u;
        return {};
    }
};
Units unitsOf(const ts::EncodedStream& s) {
    Units u;
    for (const auto& au : s.units)
        for (auto nal : ts::splitAnnexB(au.annexB)) u.all.emplace_back(nal.data, nal.data + nal.size);
    return u;
}
std::vector<std::uint8_t> ppsWithIds(std::uint32_t ppsId, std::uint32_t spsId) {
    BitWriter w;
    w.bits(34 << 1, 8);
    w.bits(1, 8);
    w.ue(ppsId);
    w.ue(spsId);
    w.bit(0);
    w.bit(0);
    w.bits(0, 3);
    return w.finish();
}
}  // namespace

TEST(hevcHeadersPaser, RealStreamSizesCtbsAndSliceTypes) {
    ts::EncodeOptions o;
    o.hevc = true;
    o.width = 1280;
    o.height = 720;
    o.frames = 3;
    auto units = unitsOf(ts::encodeStream(o));
    hevcHeadersPaser p;
    EXPECT_EQ(p.getCurSliceType(), 3);
    NALUnitHevc sps, pps;
    auto spsBytes = units.ofType(33), ppsBytes = units.ofType(34);
    ASSERT_TRUE(p.parseNalu(spsBytes.data(), std::int64_t(spsBytes.size()), 0, false, &sps));
    int id = -2;
    ASSERT_TRUE(p.parseSps(&sps, &id));
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(p.parseNalu(ppsBytes.data(), std::int64_t(ppsBytes.size()), 0, false, &pps));
    ASSERT_TRUE(p.parsePps(&pps, &id));
    const SPSHevc* s = p.findSps(0);
    ASSERT_TRUE(s);
    EXPECT_EQ(p.GetEncodedWidth(0), 1280u);
    EXPECT_EQ(p.GetCroppedHeight(0), 720);
    EXPECT_EQ(s->CtbSizeY, 64u);
    EXPECT_EQ(s->PicWidthInCtbsY, 20u);
    EXPECT_EQ(s->PicHeightInCtbsY, 12u);
    EXPECT_EQ(s->PicSizeInCtbsY, 240u);
    SPSHevc::eProfileHEVC profile;
    int level = 0;
    EXPECT_TRUE(p.GetProfileLevel(0, &profile, &level));
    EXPECT_EQ(profile.general_profile_idc, 1);
    EXPECT_GT(level, 0);
    EXPECT_FALSE(p.GetProfileLevel(5, &profile, &level));
    EXPECT_EQ(p.GetEncodedWidth(40), 0u);

    std::vector<int> types;
    for (const auto& u : units.all) {
        NALUnitHevc n;
        ASSERT_TRUE(p.parseNalu(u.data(), std::int64_t(u.size()), 0, false, &n));
        if (p.GetNaluType(&n) > 21 || (p.GetNaluType(&n) > 9 && p.GetNaluType(&n) < 16)) continue;
        ASSERT_TRUE(p.parseSliceHeader(&n));
        types.push_back(p.getCurSliceType());
        if (p.isISlice(&n)) {
            EXPECT_EQ(p.getCurSliceType(), 2);
        }
    }
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], 2);
    EXPECT_NE(types[1], 2);
}

TEST(hevcHeadersPaser, ConformanceWindowAndReplacement) {
    auto make = [](int w, int h) {
        ts::EncodeOptions o;
        o.hevc = true;
        o.width = w;
        o.height = h;
        o.frames = 1;
        return unitsOf(ts::encodeStream(o)).ofType(33);
    };
    hevcHeadersPaser p;
    for (auto [w, h] : {std::pair{320, 240}, std::pair{1920, 1080}}) {
        auto bytes = make(w, h);
        NALUnitHevc n;
        ASSERT_TRUE(p.parseNalu(bytes.data(), std::int64_t(bytes.size()), 0, false, &n));
        int id = -1;
        ASSERT_TRUE(p.parseSps(&n, &id));
        // The second set of id 0 replaces the first.
        EXPECT_EQ(p.GetCroppedWidth(0), w);
        EXPECT_EQ(p.GetCroppedHeight(0), h);
    }
    EXPECT_EQ(p.GetEncodedHeight(0), 1088u);
    ASSERT_TRUE(p.GetCropRect(0));
    EXPECT_EQ(p.GetCropRect(0)->bottom, 8);
}

TEST(hevcHeadersPaser, OutOfRangeIdsFailAndKeepPreviousState) {
    hevcHeadersPaser p;
    auto bad = ppsWithIds(256, 0);
    NALUnitHevc n;
    ASSERT_TRUE(p.parseNalu(bad.data(), std::int64_t(bad.size()), 0, false, &n));
    int id = 7;
    EXPECT_FALSE(p.parsePps(&n, &id));
    EXPECT_EQ(id, -1);
    auto badSps = ppsWithIds(1, 32);
    ASSERT_TRUE(p.parseNalu(badSps.data(), std::int64_t(badSps.size()), 0, false, &n));
    EXPECT_FALSE(p.parsePps(&n, &id));
    // A slice referring to a PPS that is not kept fails; the slice type stays.
    const std::vector<std::uint8_t> slice = {0x26, 0x01, 0xAF, 0x00};
    ASSERT_TRUE(p.parseNalu(slice.data(), 4, 0, false, &n));
    EXPECT_FALSE(p.parseSliceHeader(&n));
    EXPECT_EQ(p.getCurSliceType(), 3);
    NALUnitHevc empty;
    EXPECT_FALSE(p.parseNalu(slice.data(), 4, 4, false, &empty));
    EXPECT_EQ(empty.nalType, 48);
}

// Any coded picture size is kept as read, up to the largest 32-bit values,
// with the block counts rounded up without wrapping; only a coding-tree block
// of 2^32 or more, which no 32-bit size holds, makes the set damaged.
TEST(hevcHeadersPaser, CodedSizesKeptAsReadOnlyUnholdableBlocksFail) {
    struct Case {
        std::uint32_t width, height, log2Diff;
        bool ok;
        std::uint32_t ctbSize, ctbs;
    };
    for (auto c : {Case{1280, 720, 3, true, 64, 240}, Case{0x80000000u, 720, 3, true, 64, 33554432u * 12},
                   Case{0xFFFFFFFEu, 720, 3, true, 64, 67108864u * 12}, Case{1280, 0, 3, true, 64, 0},
                   Case{0, 720, 3, true, 64, 0}, Case{1280, 720, 40, false, 0, 0}, Case{1280, 720, 4, true, 128, 60},
                   Case{1280, 720, 27, true, 1u << 30, 1}, Case{1280, 720, 28, true, 1u << 31, 1},
                   Case{1280, 720, 29, false, 0, 0}, Case{1280, 720, 0xFFFFFFFEu, false, 0, 0}}) {
        BitWriter w;
        w.bits(33 << 1, 8);
        w.bits(1, 8);
        w.bits(0, 4);  // vps id
        w.bits(0, 3);  // one sub-layer
        w.bit(1);
        w.bits(0, 3);
        w.bits(1, 5);  // Main
        for (int i = 0; i < 80; ++i) w.bit(0);
        w.bits(93, 8);  // level 3.1
        w.ue(0);        // sps id
        w.ue(1);        // 4:2:0
        w.ue(c.width);
        w.ue(c.height);
        w.bit(0);  // no conformance window
        w.ue(0);
        w.ue(0);
        w.ue(4);
        w.bit(1);
        w.ue(1);
        w.ue(0);
        w.ue(0);
        w.ue(0);  // 8x8 minimum
        w.ue(c.log2Diff);
        auto bytes = w.finish();
        hevcHeadersPaser p;
        NALUnitHevc n;
        ASSERT_TRUE(p.parseNalu(bytes.data(), std::int64_t(bytes.size()), 0, false, &n));
        int id = 7;
        EXPECT_EQ(p.parseSps(&n, &id), c.ok) << c.width << "x" << c.height << " " << c.log2Diff;
        EXPECT_EQ(id, c.ok ? 0 : -1);
        EXPECT_EQ(p.GetEncodedWidth(0), c.ok ? c.width : 0u);
        EXPECT_EQ(p.GetCroppedWidth(0), c.ok ? std::int64_t(c.width) : 0);
        const SPSHevc* s = p.findSps(0);
        EXPECT_EQ(s ? s->CtbSizeY : 0u, c.ctbSize) << c.log2Diff;
        EXPECT_EQ(s ? s->PicSizeInCtbsY : 0u, c.ctbs) << c.width << " " << c.log2Diff;
    }
}

namespace {
// The bytes written so far, padded with zero bits: a unit that ends inside
// its syntax, so that every later field reads past the end.
std::vector<std::uint8_t> cutShort(BitWriter& w) {
    auto bytes = w.finish();
    if (bytes.back() == 0x80) {
        bytes.pop_back();
    } else {
        bytes.back() &= std::uint8_t(~(bytes.back() & -bytes.back()));
    }
    return bytes;
}
}  // namespace

// A set or slice header that ends before its last fields is read on with
// zero bits: it is kept, and the fields it lacks are zero.
TEST(hevcHeadersPaser, UnitsCutShortReadTheirMissingFieldsAsZero) {
    hevcHeadersPaser p;
    int id = -2;
    NALUnitHevc n;

    BitWriter sps;
    sps.bits(33 << 1, 8);
    sps.bits(1, 8);
    sps.bits(0, 4);
    sps.bits(0, 3);
    sps.bit(1);
    sps.bits(0, 3);
    sps.bits(1, 5);
    for (int i = 0; i < 80; ++i) sps.bit(0);
    sps.bits(93, 8);
    sps.ue(2);  // sps id
    sps.ue(1);
    sps.ue(640);
    sps.ue(360);  // the set ends after the picture size
    auto spsBytes = cutShort(sps);
    ASSERT_TRUE(p.parseNalu(spsBytes.data(), std::int64_t(spsBytes.size()), 0, false, &n));
    ASSERT_TRUE(p.parseSps(&n, &id));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(p.GetEncodedWidth(2), 640u);
    EXPECT_EQ(p.GetCroppedHeight(2), 360);
    ASSERT_TRUE(p.findSps(2));
    EXPECT_EQ(p.findSps(2)->CtbSizeY, 8u);  // minimum block 8, no difference
    EXPECT_EQ(p.findSps(2)->PicSizeInCtbsY, 80u * 45);

    BitWriter pps;
    pps.bits(34 << 1, 8);
    pps.bits(1, 8);
    pps.ue(5);  // the set ends after its own id
    auto ppsBytes = cutShort(pps);
    ASSERT_TRUE(p.parseNalu(ppsBytes.data(), std::int64_t(ppsBytes.size()), 0, false, &n));
    ASSERT_TRUE(p.parsePps(&n, &id));
    EXPECT_EQ(id, 5);

    // A PPS of SPS 2 for the slice, then a slice header that ends after its
    // PPS id: the slice type reads as 0 (B).
    auto full = ppsWithIds(6, 2);
    ASSERT_TRUE(p.parseNalu(full.data(), std::int64_t(full.size()), 0, false, &n));
    ASSERT_TRUE(p.parsePps(&n, &id));
    BitWriter slice;
    slice.bits(1 << 1, 8);  // TRAIL_R
    slice.bits(1, 8);
    slice.bit(1);  // first segment
    slice.ue(6);
    auto sliceBytes = cutShort(slice);
    ASSERT_TRUE(p.parseNalu(sliceBytes.data(), std::int64_t(sliceBytes.size()), 0, false, &n));
    ASSERT_TRUE(p.parseSliceHeader(&n));
    EXPECT_EQ(p.getCurSliceType(), 0);
}
