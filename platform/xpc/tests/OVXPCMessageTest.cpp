// The helper socket's frames: what goes in comes out, every malformed frame
// is refused (and the stream with it), frames split anywhere still arrive,
// and the media token never reaches a description.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/xpc/OVXPCMessage.h"

namespace {

OVXPCMessage message(OVXPCMethod method, std::map<std::string, OVXPCValue> fields, OVXPCKind kind = OVXPCKind::Request,
                     std::uint32_t id = 7) {
    OVXPCMessage m;
    m.callId = id;
    m.kind = kind;
    m.method = method;
    m.fields = std::move(fields);
    return m;
}

std::vector<OVXPCMessage> readAll(const std::vector<std::uint8_t>& bytes, std::size_t chunk, bool* failed = nullptr) {
    OVXPCFrameReader reader;
    std::vector<OVXPCMessage> out;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        reader.append(bytes.data() + i, std::min(chunk, bytes.size() - i));
        while (auto m = reader.next()) out.push_back(*m);
    }
    if (failed) *failed = reader.failed();
    return out;
}

TEST(OVXPCMessage, RoundTripsEveryFieldType) {
    const OVXPCRect region{-1920.5, 0.25, 1600, 900};
    const std::vector<OVXPCMessage> cases = {
        message(OVXPCMethod::CloseScreenRecord, {}),
        message(OVXPCMethod::StartScreenRecord, {{"token", std::string("t\0k", 3)},
                                                 {"subUid", std::string("34359738369")},
                                                 {"roomId", std::string("房间 500")},
                                                 {"region", region}}),
        message(OVXPCMethod::StopScreenRecord, {{"result", true}}, OVXPCKind::Reply, 0xFFFFFFFFu),
        message(OVXPCMethod::PauseScreenRecord, {{"result", false}}, OVXPCKind::Reply),
        message(OVXPCMethod::GetToken, {{"token", std::string()}}, OVXPCKind::Reply),
        message(OVXPCMethod::UpperCaseString, {{"text", std::string(60000, 'a')}}),
    };
    std::vector<std::uint8_t> stream;
    for (const auto& m : cases) {
        const auto frame = m.encode();
        ASSERT_FALSE(frame.empty()) << m.description();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, stream.size()}) {
        bool failed = true;
        const auto out = readAll(stream, chunk, &failed);
        EXPECT_FALSE(failed);
        ASSERT_EQ(out.size(), cases.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(out[i].callId, cases[i].callId);
            EXPECT_EQ(out[i].kind, cases[i].kind);
            EXPECT_EQ(out[i].method, cases[i].method);
            EXPECT_EQ(out[i].fields, cases[i].fields) << out[i].description();
        }
    }
}

TEST(OVXPCMessage, ExactBytesOfASmallFrame) {
    const auto frame =
        message(OVXPCMethod::StopScreenRecord, {{"result", true}}, OVXPCKind::Reply, 0x01020304).encode();
    const std::vector<std::uint8_t> expected = {16, 0, 0,   0,   4,   3,   2,   1,   2, 3,
                                                0,  6, 'r', 'e', 's', 'u', 'l', 't', 1, 1};
    EXPECT_EQ(frame, expected);
}

TEST(OVXPCMessage, TooLargeMessagesAreNotEncoded) {
    EXPECT_TRUE(message(OVXPCMethod::UpperCaseString, {{"text", std::string(OVXPCMessage::kMaxFrameBytes, 'a')}})
                    .encode()
                    .empty());
    EXPECT_TRUE(message(OVXPCMethod::UpperCaseString, {{std::string(256, 'k'), true}}).encode().empty());
}

// A region with a value that is no number is refused by the reader, which
// then ends the whole stream: such a message is not encoded at all.
TEST(OVXPCMessage, RegionsWithoutNumbersAreNotEncoded) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    for (const OVXPCRect& r : {OVXPCRect{nan, 0, 1, 1}, OVXPCRect{0, inf, 1, 1}, OVXPCRect{0, 0, -inf, 1}})
        EXPECT_TRUE(message(OVXPCMethod::UpdateScreenRecordRegion, {{"region", r}}).encode().empty());
    EXPECT_FALSE(
        message(OVXPCMethod::UpdateScreenRecordRegion, {{"region", OVXPCRect{0, 0, 1e300, 1}}}).encode().empty());
}

std::vector<std::uint8_t> frame(std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> out;
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(OVXPCMessage, MalformedFramesStopTheStream) {
    const std::vector<std::uint8_t> header = {1, 0, 0, 0, 1, 8, 0};  // call 1, request, upperCaseString
    auto with = [&](std::vector<std::uint8_t> tail) {
        auto b = header;
        b.insert(b.end(), tail.begin(), tail.end());
        return frame(b);
    };
    // x, y and width 0, height NaN.
    std::vector<std::uint8_t> nanRect = {1, 'r', 3};
    nanRect.resize(nanRect.size() + 24, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    for (int b = 0; b < 8; ++b) nanRect.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"length over the cap", {0x01, 0x00, 0x01, 0x00}},
        {"length shorter than a header", frame({1, 0, 0, 0, 1, 8})},
        {"unknown kind", frame({1, 0, 0, 0, 3, 8, 0})},
        {"unknown method", frame({1, 0, 0, 0, 1, 10, 0})},
        {"method zero", frame({1, 0, 0, 0, 1, 0, 0})},
        {"empty key", with({0, 1, 1})},
        {"key cut", with({5, 'a', 'b'})},
        {"unknown type", with({1, 'k', 9, 0})},
        {"bool not 0 or 1", with({1, 'k', 1, 2})},
        {"string longer than the frame", with({1, 'k', 2, 10, 0, 0, 0, 'a'})},
        {"rectangle cut", with({1, 'r', 3, 0, 0, 0, 0})},
        {"rectangle with NaN", with(nanRect)},
        {"key twice", with({1, 'k', 1, 1, 1, 'k', 1, 0})},
    };
    const auto good = message(OVXPCMethod::UpperCaseString, {{"text", std::string("after")}}).encode();
    for (const auto& c : cases) {
        auto bytes = c.bytes;
        bytes.insert(bytes.end(), good.begin(), good.end());
        bool failed = false;
        EXPECT_TRUE(readAll(bytes, bytes.size(), &failed).empty()) << c.what;
        EXPECT_TRUE(failed) << c.what;
    }
}

TEST(OVXPCMessage, DescriptionsNeverShowTheToken) {
    OVXPCVoltaneRequiredInfo info{std::string("secret-token-123"), std::string("34359738369"), std::string("500")};
    EXPECT_EQ(info.description(), R"({"roomId":"500","subUid":"34359738369"})");
    EXPECT_EQ(OVXPCVoltaneRequiredInfo{}.description(), R"({"roomId":"","subUid":""})");
    // Bytes from the other process that are no UTF-8 still make a line.
    EXPECT_EQ((OVXPCVoltaneRequiredInfo{std::nullopt, std::nullopt,
                                        std::string("\xc5\xcf"
                                                    "0")}
                   .description()),
              "{\"roomId\":\"\xef\xbf\xbd\xef\xbf\xbd"
              "0\",\"subUid\":\"\"}");
    auto m = message(OVXPCMethod::StartScreenRecord, {{"region", OVXPCRect{0, 0, 640, 360}}});
    m.setInfo(info);
    const std::string text = m.description();
    EXPECT_EQ(text.find("secret-token-123"), std::string::npos) << text;
    EXPECT_NE(text.find("<token>"), std::string::npos);
    EXPECT_NE(text.find("{{0, 0}, {640, 360}}"), std::string::npos);
    EXPECT_EQ(m.info().token, "secret-token-123");
    // A record decoded without a key leaves it unset; a key of the wrong type too.
    auto partial = message(OVXPCMethod::StartScreenRecord, {{"roomId", true}, {"subUid", std::string("1")}});
    EXPECT_FALSE(partial.info().token.has_value());
    EXPECT_FALSE(partial.info().roomId.has_value());
    EXPECT_EQ(partial.info().subUid, "1");
}

}  // namespace
