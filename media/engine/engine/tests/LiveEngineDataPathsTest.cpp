// The video data path's builders: FLV video tags, the AVC decoder
// configuration record and SEI payload elements.
#include <gtest/gtest.h>

#include "media/engine/engine/LiveEngine.h"

namespace {

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

TEST(VideoTags, KeyFrameTagLayout) {
    const std::string frame(100, 'x');
    std::string out;
    LiveEngine::makeFlvVideoTagData(2000, 0, 1000, 1040, reinterpret_cast<const uint8_t*>(frame.data()), 100, out);
    ASSERT_EQ(out.size(), 120u);
    EXPECT_EQ(out.substr(0, 11), bytes({0x09, 0x00, 0x00, 0x69, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(out.substr(11, 5), bytes({0x17, 0x01, 0x00, 0x00, 0x28}));
    EXPECT_EQ(out.substr(16, 100), frame);
    EXPECT_EQ(out.substr(116), bytes({0x00, 0x00, 0x00, 0x74}));
}

TEST(VideoTags, FrameKindsCodecsAndLongTimes) {
    struct Case {
        uint32_t codec, type;
        int flags;
    };
    for (const Case& c : {Case{2000, 4, 0x17}, Case{2000, 1, 0x27}, Case{2002, 0, 0x1C}, Case{2001, 2, 0x2D}}) {
        std::string out;
        LiveEngine::makeFlvVideoTagData(c.codec, c.type, 0, 0, nullptr, 0, out);
        EXPECT_EQ(static_cast<uint8_t>(out[11]), c.flags) << c.codec << "/" << c.type;
    }
    std::string out;
    const uint32_t dts = (1u << 24) + 5;
    LiveEngine::makeFlvVideoTagData(2000, 1, dts, dts + 33, nullptr, 0, out);
    EXPECT_EQ(out.substr(4, 4), bytes({0x00, 0x00, 0x05, 0x01}));
    EXPECT_EQ(out.substr(13, 3), bytes({0x00, 0x00, 0x21}));
}

TEST(VideoTags, DecoderConfigurationRecord) {
    const std::string sps = bytes({0x67, 0x42, 0xC0, 0x1E, 0xAA});
    const std::string pps = bytes({0x68, 0xCE});
    std::string record = "old";
    LiveEngine::makeAVCDecorderConfigurationRecord(sps, "", record);
    EXPECT_EQ(record, "old");  // an empty PPS leaves the previous record
    LiveEngine::makeAVCDecorderConfigurationRecord(bytes({0x67, 0x42}), pps, record);
    EXPECT_EQ(record, "old");  // too short to name profile and level
    LiveEngine::makeAVCDecorderConfigurationRecord(sps, pps, record);
    EXPECT_EQ(record, bytes({0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x05}) + sps + bytes({0x01, 0x00, 0x02}) + pps);
}

TEST(VideoSei, PayloadElements) {
    std::string out;
    LiveEngine::makeSeiPlayloadByType(2, "abc", out);
    EXPECT_EQ(out, bytes({0x00, 0x08, 0x02, 0x00, 0x03}) + "abc");
    out.clear();
    LiveEngine::makeSeiPlayloadByType(3, std::string(1, '\1'), out);
    EXPECT_EQ(out, bytes({0x00, 0x04, 0x03, 0x01}));
    out.clear();
    LiveEngine::makeSeiPlayloadByType(7, "zzz", out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
