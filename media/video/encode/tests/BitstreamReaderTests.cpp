#include <gtest/gtest.h>

#include "BitWriter.h"
#include "media/video/encode/EncodeUtils.h"
#include "media/video/encode/NALUnit.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"

namespace ts = platform::testsupport;

namespace {
NALUnit unitOver(const std::vector<std::uint8_t>& bytes) {
    NALUnit n;
    n.setStartPoint(bytes.data(), 0, std::int64_t(bytes.size()));
    return n;
}

// A sequence parameter set's unit type, baseline profile, level 3.0 and set
// id 0: what comes before the fields the rows below vary.
void baselineSetStart(BitWriter& w) {
    w.bits(0x67, 8);
    w.bits(66, 8);
    w.bits(0, 8);
    w.bits(30, 8);
    w.ue(0);
}

std::vector<std::uint8_t> firstNalOfType(const ts::EncodedStream& s, int type, bool hevc = false) {
    for (const auto& u : s.units)
        for (auto nal : ts::splitAnnexB(u.annexB)) {
            int t = hevc ? (nal.data[0] >> 1) & 0x3F : nal.data[0] & 0x1F;
            if (t == type) return {nal.data, nal.data + nal.size};
        }
    return {};
}
}  // namespace

TEST(NALUnitReader, EmulationPreventionAndExpGolomb) {
    std::vector<std::uint8_t> epb = {0x00, 0x00, 0x03, 0x01, 0x00, 0x03, 0x07};
    auto n = unitOver(epb);
    EXPECT_EQ(n.GetBYTE(), 0x00);
    EXPECT_EQ(n.GetBYTE(), 0x00);
    EXPECT_EQ(n.GetBYTE(), 0x01);  // the 0x03 after two zeros is passed over
    EXPECT_EQ(n.GetBYTE(), 0x00);
    EXPECT_EQ(n.GetBYTE(), 0x03);  // after a single zero it is a byte of its own
    EXPECT_EQ(n.GetBYTE(), 0x07);
    EXPECT_EQ(n.GetBYTE(), 0x00);  // past the end

    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t ue;
    };
    // 1 -> 0, 010 -> 1, 00111 -> 6
    for (const auto& c : {Case{{0x80}, 0}, Case{{0x40}, 1}, Case{{0x38}, 6}}) {
        auto u = unitOver(c.bytes);
        EXPECT_EQ(u.GetUE(), c.ue);
    }
    BitWriter w;
    for (std::uint32_t k : {1, 2, 3, 4}) w.ue(k);
    auto se = w.finish();
    auto s = unitOver(se);
    EXPECT_EQ(s.GetSE(), 1);
    EXPECT_EQ(s.GetSE(), -1);
    EXPECT_EQ(s.GetSE(), 2);
    EXPECT_EQ(s.GetSE(), -2);

    // Skip(1) with exactly one bit left leaves none pending.
    std::vector<std::uint8_t> two = {0xFE, 0x80};
    auto k = unitOver(two);
    k.Skip(7);
    k.Skip(1);
    EXPECT_EQ(k.GetBit(), 1u);
    // A run of zeros longer than 31 bits ends the code and marks the reader.
    std::vector<std::uint8_t> zeros(8, 0x00);
    zeros.push_back(0x80);
    auto z = unitOver(zeros);
    EXPECT_EQ(z.GetUE(), 0u);
    EXPECT_TRUE(z.failed());
}

TEST(NALUnitReader, LocatesUnitsInBothForms) {
    const std::vector<std::uint8_t> annexB = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3};
    NALUnit n;
    ASSERT_TRUE(n.Parse(annexB.data(), std::uint32_t(annexB.size()), 0, false));
    EXPECT_EQ(n.Type(), 7);
    EXPECT_EQ(n.Length(), 3u);
    EXPECT_EQ(n.m_pStartCodeStart, annexB.data());
    NALUnit last;
    EXPECT_FALSE(last.Parse(annexB.data() + 7, 5, 0, false));
    ASSERT_TRUE(last.Parse(annexB.data() + 7, 5, 0, true));
    EXPECT_EQ(last.Type(), 8);
    EXPECT_EQ(last.Length(), 2u);
    const std::vector<std::uint8_t> prefixed = {0, 0, 0, 2, 0x65, 9, 0xAA};
    NALUnit p;
    ASSERT_TRUE(p.Parse(prefixed.data(), 7, 4, false));
    EXPECT_EQ(p.Type(), 5);
    EXPECT_EQ(p.Length(), 2u);
    EXPECT_FALSE(p.Parse(prefixed.data(), 5, 4, false));  // length runs past the space
    // A longer length field keeps the low 32 bits of its value.
    const std::vector<std::uint8_t> wide = {7, 0, 0, 0, 2, 0x65, 9};
    NALUnit w;
    ASSERT_TRUE(w.Parse(wide.data(), 7, 5, false));
    EXPECT_EQ(w.Start(), wide.data() + 5);
    EXPECT_EQ(w.Length(), 2u);
}

TEST(SeqParamSet, SizesFromRealStreamsAndTheDimensionLimit) {
    struct Case {
        int width, height;
        bool ok;
    };
    for (auto c : {Case{320, 240, true}, Case{1920, 1080, true}, Case{2000, 64, true}, Case{64, 2000, true},
                   Case{2016, 64, false}, Case{64, 2016, false}, Case{2560, 1440, false}}) {
        ts::EncodeOptions o;
        o.width = c.width;
        o.height = c.height;
        o.frames = 1;
        auto s = ts::encodeStream(o);
        auto sps = firstNalOfType(s, 7);
        ASSERT_FALSE(sps.empty());
        auto n = unitOver(sps);
        SeqParamSet set;
        ASSERT_EQ(set.Parse(&n), c.ok) << c.width;
        if (!c.ok) continue;
        const int alignedH = (c.height + 15) / 16 * 16;
        EXPECT_EQ(set.EncodedWidth(), c.width);
        EXPECT_EQ(set.EncodedHeight(), alignedH);
        EXPECT_TRUE(set.FrameOnly());
        EXPECT_EQ(set.FrameRate(), 25);
        EXPECT_EQ(set.Profile(), sps[1]);
    }
    std::vector<std::uint8_t> pps = {0x68, 0xCE};
    auto n = unitOver(pps);
    SeqParamSet set;
    EXPECT_FALSE(set.Parse(&n));
}

TEST(SeqParamSet, VuiWithExplicitSarIsPassedOver) {
    BitWriter w;
    baselineSetStart(w);
    w.ue(0);  // log2_max_frame_num - 4
    w.ue(2);  // poc type 2
    w.ue(1);  // num_ref_frames
    w.bit(0);
    w.ue(39);  // 640 wide
    w.ue(29);  // 480 high
    w.bit(1);  // frame_mbs_only
    w.bit(1);
    w.bit(0);  // no cropping
    w.bit(1);  // VUI
    w.bit(1);
    w.bits(255, 8);
    w.bits(0xABCD, 16);
    w.bits(0x1234, 16);
    w.bit(0);  // overscan info
    w.bit(0);  // video signal type
    w.bit(0);  // chroma loc
    w.bit(1);  // timing
    w.bits(1, 32);
    w.bits(60, 32);
    w.bit(1);
    w.bit(0);
    w.bit(0);
    w.bit(0);
    w.bit(0);
    auto bytes = w.finish();
    auto n = unitOver(bytes);
    SeqParamSet set;
    ASSERT_TRUE(set.Parse(&n));
    EXPECT_EQ(set.EncodedWidth(), 640);
    EXPECT_EQ(set.EncodedHeight(), 480);
    EXPECT_EQ(set.FrameRate(), 30);
}

// Counts read from a damaged or hostile set drive loops of the parser: once
// the reader has run past the end of the unit the parse ends (a count taken as
// it stands runs billions of reads past the end of the unit).
TEST(SeqParamSet, DamagedCountsEndTheParseAtOnce) {
    enum class Damage { PocCycle, HrdEntries };
    for (auto damage : {Damage::PocCycle, Damage::HrdEntries}) {
        BitWriter w;
        baselineSetStart(w);
        w.ue(0);
        if (damage == Damage::PocCycle) {
            w.ue(1);
            w.bit(0);
            w.ue(0);
            w.ue(0);
            w.ue(0x80000000u);
        } else {
            w.ue(2);
        }
        w.ue(1);
        w.bit(0);
        w.ue(39);
        w.ue(29);
        w.bit(1);
        w.bit(1);
        w.bit(0);
        w.bit(1);  // VUI
        w.bit(0);
        w.bit(0);
        w.bit(0);
        w.bit(0);
        w.bit(0);  // timing
        w.bit(damage == Damage::HrdEntries);
        if (damage == Damage::HrdEntries) w.ue(0x80000000u);
        auto bytes = w.finish();
        auto n = unitOver(bytes);
        SeqParamSet set;
        EXPECT_FALSE(set.Parse(&n)) << int(damage);
    }
}

// Values outside what encoders write are still read as they stand while the
// set's bits hold them: a long frame number, a long picture-order cycle whose
// entries are all present, and cropping offsets larger than the picture.
TEST(SeqParamSet, LargeCountsAndOffsetsPresentInTheSetAreRead) {
    struct Case {
        std::uint32_t frameNumMinus4, pocCycle, cropRight, cropBottom;
        int frameBits, rectRight, rectBottom;
    };
    for (auto c : {Case{20, 0, 0, 0, 24, 0, 0}, Case{0, 300, 0, 0, 4, 0, 0},
                   Case{0, 0, 2001, 2001, 4, 640 - 4002, 480 - 4002}}) {
        BitWriter w;
        baselineSetStart(w);
        w.ue(c.frameNumMinus4);
        w.ue(1);  // poc type 1
        w.bit(0);
        w.ue(0);
        w.ue(0);
        w.ue(c.pocCycle);
        for (std::uint32_t i = 0; i < c.pocCycle; ++i) w.ue(1);
        w.ue(1);
        w.bit(0);
        w.ue(39);  // 640 wide
        w.ue(29);  // 480 high
        w.bit(1);
        w.bit(1);
        w.bit(c.cropRight != 0);
        if (c.cropRight) {
            w.ue(1);
            w.ue(c.cropRight);
            w.ue(1);
            w.ue(c.cropBottom);
        }
        w.bit(1);  // VUI
        w.bit(0);
        w.bit(0);
        w.bit(0);
        w.bit(0);
        w.bit(1);  // timing
        w.bits(1, 32);
        w.bits(50, 32);
        w.bit(1);
        w.bit(0);  // no NAL HRD
        w.bit(0);  // no VCL HRD
        w.bit(0);
        w.bit(0);
        auto bytes = w.finish();
        auto n = unitOver(bytes);
        SeqParamSet set;
        const bool parsed = set.Parse(&n);
        EXPECT_TRUE(parsed) << c.frameNumMinus4 << " " << c.pocCycle << " " << c.cropRight;
        if (!parsed) continue;
        EXPECT_EQ(set.FrameBits(), c.frameBits);
        EXPECT_EQ(set.EncodedWidth(), 640);
        EXPECT_EQ(set.FrameRate(), 25);
        if (c.cropRight) {
            EXPECT_EQ(set.CropRect().left, 2);
            EXPECT_EQ(set.CropRect().top, 2);
            EXPECT_EQ(set.CropRect().right, c.rectRight);
            EXPECT_EQ(set.CropRect().bottom, c.rectBottom);
        }
    }
}

TEST(SliceHeader, PictureTypesOfARealBFrameStream) {
    ts::EncodeOptions o;
    o.bFrames = 2;
    o.frames = 12;
    auto s = ts::encodeStream(o);
    auto spsBytes = firstNalOfType(s, 7);
    auto spsUnit = unitOver(spsBytes);
    SeqParamSet sps;
    ASSERT_TRUE(sps.Parse(&spsUnit));
    int counts[7] = {};
    for (const auto& u : s.units)
        for (auto nal : ts::splitAnnexB(u.annexB)) {
            int t = nal.data[0] & 0x1F;
            if (t != 1 && t != 5) continue;
            NALUnit n;
            n.setStartPoint(nal.data, 0, std::int64_t(nal.size));
            SliceHeader h(sps.FrameBits());
            ASSERT_TRUE(h.Parse(&n, sps.FrameOnly()));
            counts[h.PicType()]++;
            if (t == 5) {
                EXPECT_EQ(h.PicType(), 1);
            }
            EXPECT_EQ(h.Bottom(), -1);
        }
    EXPECT_EQ(counts[1], 1);
    EXPECT_GT(counts[2], 0);
    EXPECT_GT(counts[3], 0);
}

TEST(NalUtilities, SeiSkipReconstructAndStartCodeConversion) {
    // SEI, SEI, IDR in length-prefixed form.
    std::vector<std::uint8_t> b = {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 3, 0x06, 1, 2, 0, 0, 0, 2, 0x65, 0x88};
    const std::uint8_t* p = b.data();
    std::int32_t len = std::int32_t(b.size());
    skipSEIdata(p, len);
    EXPECT_EQ(p, b.data() + 13);
    EXPECT_EQ(len, 6);

    std::vector<std::uint8_t> r = {0, 0, 0, 2, 0x67, 1, 0, 0, 0, 2, 0x68, 2, 0, 0, 0, 2, 0x65, 3};
    EXPECT_EQ(reconstruct264Data(r.data(), std::int32_t(r.size())), 1);
    EXPECT_EQ((std::vector<std::uint8_t>(r.begin(), r.begin() + 4)), (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(r[9], 1);
    EXPECT_EQ(r[15], 1);
    EXPECT_EQ(reconstruct264Data(r.data(), 0), 0);

    const std::vector<std::uint8_t> four = {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC};
    const std::vector<std::uint8_t> three = {0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC};
    const std::vector<std::uint8_t> expected = {0, 0, 0, 3, 0x67, 0xAA, 0xBB, 0, 0, 0, 2, 0x68, 0xCC};
    for (const auto* in : {&four, &three}) {
        std::vector<std::uint8_t> out(in->size() + 32);
        int n = EncodeUtils::avc_parse_nal_units(out.data(), in->data(), int(in->size()));
        ASSERT_EQ(n, 13);
        out.resize(std::size_t(n));
        EXPECT_EQ(out, expected);
    }
    // Word-at-a-time scan agrees with a plain scan at every alignment.
    std::vector<std::uint8_t> hay(64, 0x55);
    for (std::size_t at = 0; at + 3 <= hay.size(); ++at) {
        auto h = hay;
        h[at] = 0;
        h[at + 1] = 0;
        h[at + 2] = 1;
        for (std::size_t off = 0; off < 4 && off <= at; ++off)
            EXPECT_EQ(EncodeUtils::avc_find_startcode_internal(h.data() + off, h.data() + h.size()), h.data() + at)
                << at << " " << off;
    }
    EXPECT_EQ(EncodeUtils::avc_find_startcode(hay.data(), hay.data() + hay.size()), hay.data() + hay.size());

    struct Case {
        std::uint8_t type;
        std::int64_t code;
    };
    for (auto c : {Case{19, 20019}, Case{20, 20019}, Case{16, 20019}, Case{32, 20000}, Case{34, 20000}, Case{1, 20001},
                   Case{0, 20005}, Case{9, 20001}})
        EXPECT_EQ(EncodeUtils::paserNaluTypeFromHevcNALByte(c.type), c.code) << int(c.type);
}

TEST(SEIMessage, TypeSizeAndOffset) {
    const std::vector<std::uint8_t> sei = {0x06, 0xFF, 0x05, 0x10, 0xAA};
    auto n = unitOver(sei);
    SEIMessage m(&n);
    EXPECT_EQ(m.payloadType(), 260);
    EXPECT_EQ(m.payloadLength(), 16);
    EXPECT_EQ(m.payloadOffset(), 4);
}
