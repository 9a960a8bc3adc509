// The log service's records and their 16-bit length prefix.
#include <gtest/gtest.h>

#include "logupload/upload/CWLogChannelData.h"

namespace {

using namespace CWLogChannelPayload;

TEST(CWLogChannelPayloadTest, TheLengthOfThePrettyTextComesFirstLowByteFirst) {
    // A body whose pretty text is exactly 300 bytes: {\n  "k": "<pad>"\n}
    const std::string pad(300 - 13, 'x');
    const auto p = encode({{"k", pad}});
    ASSERT_EQ(p.size(), 302u);
    EXPECT_EQ(p[0], 0x2C);
    EXPECT_EQ(p[1], 0x01);
    EXPECT_EQ(std::string(p.begin() + 2, p.end()), "{\n  \"k\": \"" + pad + "\"\n}");
    auto back = decode(p);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["k"], pad);
}

// A text longer than the length can describe is still written whole; the
// length bytes hold the low 16 bits of its length.
TEST(CWLogChannelPayloadTest, ALongerTextKeepsTheLowBitsOfItsLength) {
    const std::string pad(70000 - 13, 'x');  // a pretty text of 70000 bytes
    const auto p = encode({{"k", pad}});
    ASSERT_EQ(p.size(), 70002u);
    EXPECT_EQ(p[0], (70000 & 0xFFFF) & 0xFF);
    EXPECT_EQ(p[1], (70000 & 0xFFFF) >> 8);
    EXPECT_EQ(std::string(p.begin() + 2, p.end()), "{\n  \"k\": \"" + pad + "\"\n}");
}

TEST(CWLogChannelPayloadTest, UnreadablePayloadsGiveNoData) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {}, {0x02}, {0x02, 0x00}, {0x03, 0x00, '[', ']', ' '}, {0x05, 0x00, 'n', 'o', 'p', 'e', '!'}, {0, 0, '4', '2'},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode(c)) << c.size();
    // The length bytes are not trusted: the rest is read whatever they say.
    const std::string text = R"({"taskId": 7})";
    std::vector<std::uint8_t> wrong(text.size() + 2, 0xFF);
    std::copy(text.begin(), text.end(), wrong.begin() + 2);
    ASSERT_TRUE(decode(wrong));
    EXPECT_EQ(CWLogChannelPullNotify::dic2data(*decode(wrong)).taskId, 7u);
}

TEST(CWLogChannelDataTest, NumbersReadLenientlyAndStringsStayUnset) {
    struct Case {
        nlohmann::json in;
        std::int32_t code;
        std::uint64_t expiration;
    } cases[] = {
        {nlohmann::json::object(), 0, 0},
        {{{"code", 5}, {"expiration", 1700000000000ull}}, 5, 1700000000000ull},
        {{{"code", "7"}, {"expiration", "1700000000001"}}, 7, 1700000000001ull},
        {{{"code", "7x"}, {"expiration", nullptr}}, 0, 0},
        {{{"code", 4294967298ll}}, 2, 0},  // a 32-bit integer: the low bits
        {{{"code", -3}}, -3, 0},
    };
    for (const auto& c : cases) {
        auto t = CWLogChannelOssToken::dic2data(c.in);
        EXPECT_EQ(t.code, c.code) << c.in.dump();
        EXPECT_EQ(t.expiration, c.expiration) << c.in.dump();
        EXPECT_FALSE(t.accessKeyId);
    }
}

TEST(CWLogChannelDataTest, WritingPutsEveryKeyWithUnsetStringsEmpty) {
    CWLogChannelPullResult r;
    r.code = 2010;
    r.taskId = 9;
    r.platform = "iOS";
    EXPECT_EQ(r.data2dic(),
              (nlohmann::json{
                  {"code", 2010}, {"msg", ""}, {"taskId", 9}, {"platform", "iOS"}, {"url", ""}, {"filename", ""}}));
    CWLogChannelManuallyUploadResult m;
    EXPECT_EQ(m.data2dic().size(), 5u);
    EXPECT_FALSE(m.data2dic().contains("taskId"));
    CWLogChannelPullNotifyResponse a{0, std::string("succ"), 7, std::string("iOS")};
    EXPECT_EQ(CWLogChannelPullNotifyResponse::dic2data(a.data2dic()).data2dic(), a.data2dic());
}

}  // namespace
