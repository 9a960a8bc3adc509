#include "media/transport/common/utils/SEIUtility.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::string;

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string be16(uint32_t v) { return {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }

// H.264 NAL unit with its start code replaced by the 4-byte length, as it
// sits in an FLV/AVC payload.
std::string lengthPrefixed(const std::string& annexb) {
    std::string out = annexb;
    const uint32_t n = static_cast<uint32_t>(annexb.size() - 4);
    out[0] = static_cast<char>(n >> 24), out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8), out[3] = static_cast<char>(n);
    return out;
}

TEST(SEIUtility, SizeFieldCodesTheLengthIn255Steps) {
    struct Case {
        size_t len;
        std::string size;
    };
    const Case cases[] = {
        {300, "\xFF\x2D"}, {255, std::string("\xFF\x00", 2)}, {254, "\xFE"}, {0, std::string(1, '\0')}};
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, std::string(c.len, 'a'), out),
                  static_cast<int32_t>(c.len));
        EXPECT_EQ(out.substr(0, 6), std::string("\x00\x00\x00\x01\x06\xC9", 6));
        EXPECT_EQ(out.substr(6, c.size.size()), c.size) << c.len;
        EXPECT_EQ(out.back(), static_cast<char>(0x80));
    }
    std::string h265;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(1, "x", h265);
    EXPECT_EQ(h265, std::string("\x00\x00\x00\x01\x4E\x01\xC9\x01x\x80", 10));
}

TEST(SEIUtility, EmulationPreventionOnEncode) {
    std::string out;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, std::string("\x00\x00\x01\x07", 4), out);
    EXPECT_EQ(out.substr(7), std::string("\x00\x00\x03\x01\x07\x80", 6));
    out.clear();
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, std::string("\x05\x00\x00\x02", 4), out);
    EXPECT_EQ(out.substr(7), std::string("\x05\x00\x00\x03\x02\x80", 6));
    out.clear();
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, std::string("\x00\x00\x00\x00", 4), out);
    EXPECT_EQ(out.substr(7), std::string("\x00\x00\x03\x00\x00\x80", 6));
}

TEST(SEIUtility, H264RoundTripThroughLengthPrefixedNal) {
    for (size_t len : {1, 20, 254, 255, 300, 1000}) {
        std::string payload;
        for (size_t i = 0; i < len; ++i) payload.push_back(static_cast<char>(i % 5 == 0 ? 0 : i % 4));
        std::string nal;
        SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, payload, nal);
        nal.resize(std::max<size_t>(nal.size(), 23), 0);  // short units are padded like a frame would be
        std::string lp = lengthPrefixed(nal);
        std::string back;
        EXPECT_EQ(SEIUtility::decodeUserDataFromH264PayloadBuffer(u8(lp), lp.size(), back), 0);
        if (len >= 12) {
            EXPECT_EQ(back, payload) << len;
        }
        EXPECT_EQ(SEIUtility::get264SEILength(u8(lp), lp.size()), static_cast<int32_t>(nal.size()));
    }
}

TEST(SEIUtility, UserDataFramingAndH265RoundTrip) {
    const std::string data = std::string("hello\x00\x00\x01 world", 14);
    std::string nal;
    SEIUtility::encodeUserDataToH265seiNalu(data, nal);
    nal += std::string("\x00\x00\x00\x01\x40", 5);  // next NAL unit
    std::string back;
    EXPECT_EQ(SEIUtility::decodeUserDataFromH265PayloadBuffer(u8(nal), nal.size(), back), 0);
    std::string framed = std::string("\x14\x00\x01\x01\x0E\x00", 6) + data;
    EXPECT_EQ(back, framed);
    std::string alone;
    SEIUtility::encodeUserDataToH264SeiNalu("", alone);
    EXPECT_EQ(alone.substr(5), std::string("\xC9\x06\x06\x00\x01\x01\x00\x00\x80", 9));
}

TEST(SEIUtility, LocatingRejectsBrokenUnits) {
    std::string out = "keep";
    std::string shortBuf(22, '\0');
    EXPECT_EQ(SEIUtility::get264SEILength(u8(shortBuf), shortBuf.size()), -1);
    std::string notSei(30, '\0');
    notSei[4] = 0x65;
    EXPECT_EQ(SEIUtility::get264SEIPayload(u8(notSei), notSei.size(), out), -2);
    std::string tooLong(30, '\0');
    tooLong[3] = 100, tooLong[4] = 0x06, tooLong[5] = static_cast<char>(0xC9);
    EXPECT_EQ(SEIUtility::get264SEIPayload(u8(tooLong), tooLong.size(), out), -1);
    EXPECT_EQ(SEIUtility::decodeUserDataFromH264PayloadBuffer(u8(tooLong), tooLong.size(), out), -1);
    EXPECT_EQ(out, "keep");

    EXPECT_EQ(SEIUtility::get265SEILength(u8(notSei), notSei.size()), -1);
    std::string h = std::string("\x00\x00\x00\x01\x4E\x01\xC9", 7);
    EXPECT_EQ(SEIUtility::get265SEILength(u8(h), h.size()), -2);
    h += "\x05\x41\x42\x80";
    EXPECT_EQ(SEIUtility::get265SEILength(u8(h), h.size()), -4);
    std::string wrong = h;
    wrong[6] = 0x05;
    EXPECT_EQ(SEIUtility::get265SEILength(u8(wrong), wrong.size()), -3);
    std::string close = std::string("\x00\x00\x00\x01\x4E\x01\xC9\x00\x00\x01", 10);
    EXPECT_EQ(SEIUtility::get265SEIPayload(u8(close), close.size(), out), 7);
    EXPECT_EQ(out, "");
    EXPECT_EQ(SEIUtility::decodeUserDataFromH265PayloadBuffer(u8(h), h.size(), out), -1);
}

TEST(SEIUtility, FlvPayloadWithAndWithoutHeaderBlock) {
    std::string nal;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, "user data of the frame", nal);
    const std::string tag = std::string(16, '\x01') + lengthPrefixed(nal);  // 11 + 5 bytes of headers
    std::string out;
    EXPECT_EQ(SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(u8(tag), tag.size(), out), 0);
    EXPECT_EQ(out, "user data of the frame");
    const std::string withHeader = std::string("\x03\x00\x00\x00xyz", 7) + tag;
    out.clear();
    SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(u8(withHeader), withHeader.size(), out);
    EXPECT_EQ(out, "user data of the frame");
    EXPECT_EQ(SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(u8(tag), 30, out), 0);
    EXPECT_EQ(out, "");

    std::string h265;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(1, "hevc data", h265);
    const std::string tag265 = std::string(16, '\x01') + h265 + std::string("\x00\x00\x01\x26", 4);
    SEIUtility::decodeUserDataFromH265FlvPayloadBuffer(u8(tag265), tag265.size(), out);
    EXPECT_EQ(out, "hevc data");
}

TEST(SEIUtility, SeiPayloadUnescapesAcrossTheSizeField) {
    std::string out;
    EXPECT_EQ(SEIUtility::decodeUserDataFromSeiPayload(std::string("\xFF\x02\x00\x00\x03\x01", 6), out), 5);
    EXPECT_EQ(out, std::string("\x00\x00\x01", 3));
    EXPECT_EQ(SEIUtility::decodeUserDataFromSeiPayload(std::string("\xFF\xFF", 2), out), 2);
    EXPECT_EQ(out, "");
}

std::string record(uint8_t type, const std::string& body) { return be16(3 + body.size()) + char(type) + body; }

std::string layout(uint8_t flags, uint8_t alpha) {
    std::string b = {static_cast<char>(flags), static_cast<char>(alpha), 9};
    for (uint32_t v : {1280u, 720u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) b += be16(v);
    return b;
}

std::string entry(const std::string& id, const std::string& extra, const std::string& tail) {
    std::string body = std::string(1, static_cast<char>(id.size())) + id + be16(extra.size()) + extra + tail;
    return be16(2 + body.size()) + body;
}

TEST(SEIUtility, RecordStreamUserDataAndLayouts) {
    std::vector<VideoExtraInfo> extra;
    std::vector<MixVideoExtraInfo> mix;
    const std::string stream = record(2, be16(3) + "abc") + record(3, "ignored") + record(9, "") +
                               record(4, std::string(1, 3) + entry("u1", "", layout(0, 0)) +
                                             entry("u2", "", layout(1, 255)) + entry("u3", "xy", layout(1, 0)));
    EXPECT_EQ(SEIUtility::decodeSEIPayload(42, stream, extra, mix), 0);
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].uid, 42u);
    EXPECT_EQ(extra[0].strUid, "");
    EXPECT_EQ(extra[0].extraInfo, "abc");
    EXPECT_EQ(extra[1].uid, 0u);
    EXPECT_EQ(extra[1].strUid, "u3");
    EXPECT_EQ(extra[1].extraInfo, "xy");
    ASSERT_EQ(mix.size(), 2u);
    EXPECT_EQ(mix[0].uid, "u2");
    EXPECT_FLOAT_EQ(mix[0].alpha, 1.0f);
    EXPECT_EQ(mix[0].zOrder, 9u);
    EXPECT_EQ(mix[0].width, 1280u);
    EXPECT_EQ(mix[0].height, 720u);
    EXPECT_EQ(mix[0].cropX, 1u);
    EXPECT_EQ(mix[0].cropHeight, 4u);
    EXPECT_EQ(mix[0].layoutX, 5u);
    EXPECT_EQ(mix[0].layoutHeight, 8u);
    EXPECT_FLOAT_EQ(mix[1].alpha, 0.0f);
}

TEST(SEIUtility, MalformedRecordStreamsStopWithoutReadingPastTheEnd) {
    std::vector<VideoExtraInfo> extra;
    std::vector<MixVideoExtraInfo> mix;
    const std::string cases[] = {
        std::string("\x00\x00\x02", 3) + record(2, be16(1) + "a"),  // zero length ends the walk
        record(2, be16(9) + "abc"),                                 // data longer than the record
        be16(50) + std::string("\x02\x00\x01x", 4),                 // record past the input
        record(4, std::string(1, 5) + be16(2)),                     // entry length 2
        record(4, std::string(1, 1) + be16(40) + "\x01u"),          // entry past the record
        record(4, std::string(1, 1) + entry(std::string(3, 'i'), "", "").replace(2, 1, "\x09")),
        record(2, ""),
    };
    for (const std::string& s : cases) {
        extra.clear();
        mix.clear();
        EXPECT_EQ(SEIUtility::decodeSEIPayload(1, s, extra, mix), 0);
        EXPECT_TRUE(extra.empty());
        EXPECT_TRUE(mix.empty());
    }
}

TEST(SEIUtility, DseVolumes) {
    std::string payload = std::string("\x00\x00\x01\x02", 4) + be16(7) + "\x03" + "abc" + "\x50" + be16(8) + "\x02" +
                          "xy" + "\x10" + "zz";
    std::vector<MixAudioExtraInfo> out;
    SEIUtility::decodeDSEPayload(1, u8(payload), payload.size(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].uid, "abc");
    EXPECT_EQ(out[0].volume, 0x50u);
    EXPECT_EQ(out[1].uid, "xy");
    EXPECT_EQ(out[1].volume, 0x10u);

    out.clear();
    SEIUtility::decodeDSEPayload(2, u8(payload), payload.size(), out);
    EXPECT_TRUE(out.empty());
    std::string bad = payload;
    bad[2] = 2;
    SEIUtility::decodeDSEPayload(1, u8(bad), bad.size(), out);
    EXPECT_TRUE(out.empty());
    std::string tooLong = std::string("\x00\x00\x01\x01", 4) + be16(60) + "\x01" + "a" + "\x05";
    SEIUtility::decodeDSEPayload(1, u8(tooLong), tooLong.size(), out);
    EXPECT_TRUE(out.empty());
    std::string idFills = std::string("\x00\x00\x01\x01", 4) + be16(5) + "\x02" + "ab";
    SEIUtility::decodeDSEPayload(1, u8(idFills), idFills.size(), out);
    EXPECT_TRUE(out.empty());
}

}  // namespace

// A size field ending in 0 (a payload of 255 bytes) followed by payload bytes
// 00 0y would form 00 00 0y on the wire, a start code for y = 1: the escaping
// runs over the size field too, so the unit is never split by a decoder.
TEST(SEIUtility, SizeFieldAndPayloadNeverFormAStartCode) {
    for (char y : {'\x00', '\x01', '\x02', '\x03'}) {
        std::string payload = std::string(1, '\0') + y + std::string(253, 'p');
        std::string out;
        SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, payload, out);
        EXPECT_EQ(out.substr(6, 5), std::string("\xFF\x00\x00\x03", 4) + y) << int(y);
        std::string back;
        SEIUtility::decodeUserDataFromSeiPayload(out.substr(6, out.size() - 7), back);
        EXPECT_EQ(back, payload) << int(y);
    }
}

// The header block's own 4-byte length field belongs to the payload's start:
// a NAL length that claims those 4 bytes beyond the payload's end gives no
// user data, and nothing behind the given length is read.
TEST(SEIUtility, FlvHeaderBlockLeavesNoRoomToReadPastThePayload) {
    std::string nal;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, "user data of the frame", nal);
    std::string prefixed = lengthPrefixed(nal);
    const uint32_t claimed = static_cast<uint32_t>(nal.size() - 4 + 4);
    prefixed[3] = static_cast<char>(claimed & 0xff);
    prefixed[2] = static_cast<char>((claimed >> 8) & 0xff);
    const std::string payload = std::string("\x03\x00\x00\x00xyz", 7) + std::string(16, '\x01') + prefixed;
    const std::string buffer = payload + "WXYZ";  // bytes that are not part of the payload
    std::string out;
    EXPECT_EQ(SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(u8(buffer), payload.size(), out), 0);
    EXPECT_EQ(out, "");
}

// An entry length of 1 cannot hold the entry's own length field: the walk
// stops there instead of reading a new entry one byte further on.
TEST(SEIUtility, LayoutEntryShorterThanItsLengthFieldEndsTheWalk) {
    std::vector<VideoExtraInfo> extra;
    std::vector<MixVideoExtraInfo> mix;
    // A whole entry of 0x0104 bytes starts one byte after the broken entry's
    // length 00 01, so its own length's high byte is that 01.
    const std::string shifted = entry("u2", std::string(230, 'e'), layout(1, 255));
    ASSERT_EQ(shifted.substr(0, 2), std::string("\x01\x04", 2));
    const std::string body = std::string(1, 2) + std::string(1, '\0') + shifted;
    EXPECT_EQ(SEIUtility::decodeSEIPayload(1, record(4, body), extra, mix), 0);
    EXPECT_TRUE(extra.empty());
    EXPECT_TRUE(mix.empty());
}

// Fewer than 4 bytes cannot hold a start code: the H.265 locators refuse the
// buffer without looking behind the given length, where a start code may lie.
TEST(SEIUtility, H265LocatorsReadNothingBehindAShortLength) {
    std::string nal;
    SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(1, "abc", nal);
    nal += std::string("\x00\x00\x01\x26", 4);
    std::string out = "keep";
    for (uint32_t length : {0u, 1u, 3u}) {
        EXPECT_EQ(SEIUtility::get265SEILength(u8(nal), length), -1) << length;
        EXPECT_EQ(SEIUtility::get265SEIPayload(u8(nal), length, out), -1) << length;
    }
    EXPECT_EQ(out, "keep");
}

// A payload that ends before the tag's 16 header bytes (here behind a header
// block of 10 bytes) carries no SEI; what lies behind it in memory is not
// taken for one.
TEST(SEIUtility, FlvPayloadEndingInsideItsHeadersGivesNoUserData) {
    const std::string payload = std::string("\x0A\x00\x00\x00", 4) + std::string(10, 'h') + "tt";
    for (bool h265 : {false, true}) {
        std::string nal;
        SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(h265 ? 1 : 0, "not this payload's", nal);
        if (h265)
            nal += std::string("\x00\x00\x01\x26", 4);
        else
            nal = lengthPrefixed(nal);
        // Where the SEI would sit if the tag's headers were whole.
        const std::string buffer = payload + std::string(4 + 10 + 16 - payload.size(), '\x01') + nal;
        std::string out = "stale";
        const uint32_t length = static_cast<uint32_t>(payload.size());
        if (h265)
            EXPECT_EQ(SEIUtility::decodeUserDataFromH265FlvPayloadBuffer(u8(buffer), length, out), 0);
        else
            EXPECT_EQ(SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(u8(buffer), length, out), 0);
        EXPECT_EQ(out, "") << h265;
    }
}

// A count that claims more entries than the record holds, a byte left over
// after the last entry, or a last entry too short for its own length field
// all end the walk at the record's end: nothing behind the record is read as
// the next entry. The record is copied to a buffer of its exact size, so a
// read behind it is one past the allocation.
TEST(SEIUtility, LayoutWalkReadsNothingBehindTheRecord) {
    const std::string whole = entry("u1", "", layout(1, 255));
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"count past the entries", std::string(1, 2) + whole},
        {"one byte left over", std::string(1, 3) + whole + std::string(1, '\0')},
        {"last entry of length 1", std::string(1, 3) + whole + std::string("\x00\x01", 2)},
    };
    for (const Case& c : cases) {
        const std::string rec = record(4, c.body);
        const std::vector<uint8_t> exact(rec.begin(), rec.end());
        std::vector<VideoExtraInfo> extra;
        std::vector<MixVideoExtraInfo> mix;
        EXPECT_EQ(SEIUtility::decodeMixVideoLayout(0, exact.data(), static_cast<uint32_t>(exact.size()), extra, mix),
                  0);
        ASSERT_EQ(mix.size(), 1u) << c.what;
        EXPECT_EQ(mix[0].uid, "u1") << c.what;
        EXPECT_TRUE(extra.empty()) << c.what;
    }
}
