// Stored forms of messages: message ids, the JSON and row forms read back,
// states, push contents and the rejected rows.

#include <gtest/gtest.h>

#include <functional>

#include "messaging/chat/PRLMessage.h"
#include "messaging/core/PRLUtil.h"
#include "platform/foundation/JsonFile.h"
#include "testing/messaging_peer/SdkLines.h"

namespace {
PRLMessagePtr sample() {
    auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText("hello"), PRLGroup::groupWithID(77));
    m->setSender(std::make_shared<PRLUser>(5));
    m->setUuid("u-1");
    m->setTimestamp(1600000000.25);
    m->setMsgType(0);
    m->setExtra("x");
    PRLPushContent p;
    p.title = "T";
    p.payload = PRLData{'p', 'l'};
    m->setPushContent(p);
    m->setState(
        PRLMessageState::make(PRLMessageStateKind::Failed, platform::Error("com.parlen.error", 1005, "timed out")));
    return m;
}

void expectSame(const PRLMessage& a, const PRLMessage& b) {
    EXPECT_TRUE(PRLIsEqual(a.receiver(), b.receiver()));
    EXPECT_TRUE(PRLIsEqual(a.sender(), b.sender()));
    EXPECT_EQ(a.timestamp(), b.timestamp());
    EXPECT_EQ(a.uuid(), b.uuid());
    EXPECT_EQ(a.msgType(), b.msgType());
    ASSERT_TRUE(b.content());
    EXPECT_EQ(std::dynamic_pointer_cast<PRLTextContent>(b.content())->text(),
              std::dynamic_pointer_cast<PRLTextContent>(a.content())->text());
    EXPECT_EQ(a.extra(), b.extra());
    ASSERT_TRUE(b.pushContent());
    EXPECT_EQ(b.pushContent()->title, a.pushContent()->title);
    EXPECT_EQ(b.pushContent()->payload, a.pushContent()->payload);
    ASSERT_TRUE(b.state());
    EXPECT_EQ(b.state()->kind, PRLMessageStateKind::Failed);
    ASSERT_TRUE(b.state()->error);
    EXPECT_EQ(b.state()->error->domain, "com.parlen.error");
    EXPECT_EQ(b.state()->error->code, 1005);
    EXPECT_EQ(b.state()->error->message, "timed out");
}
}  // namespace

TEST(MessageEncoding, MessageIdIsFourteenDigitsOfTimeAndSixOfTheUuidHash) {
    struct Case {
        double t;
        std::optional<std::string> uuid;
        const char* id;
    } cases[] = {
        {1600000000.5, "abc", "01600000000500486156"},
        {1600000000.5, std::nullopt, "01600000000500000000"},
        {1600000000.5, "", "01600000000500000000"},
        {0, "abc", "00000000000000486156"},
    };
    for (auto& c : cases) EXPECT_EQ(PRLMessage::createMsgIdWithTimestamp(c.t, c.uuid), c.id);
    EXPECT_EQ(DJBHash("abc"), 193485963u);
    EXPECT_EQ(DJBHash("\xC3\xA9"), 177550u);
}

TEST(MessageEncoding, JsonAndRowFormsReadBack) {
    auto m = sample();
    auto fromJson = PRLMessage::initWithEncodeData(m->encodeData());
    ASSERT_TRUE(fromJson);
    expectSame(*m, *fromJson);
    EXPECT_TRUE(fromJson->hasKvExtra());
    EXPECT_TRUE(fromJson->kvExtra().empty());

    auto row = m->dbDic();
    EXPECT_EQ(row.size(), 14u);
    EXPECT_EQ(row["msg_id"], m->msgId());
    auto fromRow = PRLMessage::initWithDictionary(row);
    ASSERT_TRUE(fromRow);
    expectSame(*m, *fromRow);
}

TEST(MessageEncoding, KeyValueExtrasAbsentEmptyAndPresent) {
    auto m = sample();
    m->clearKvExtra();
    auto r = PRLMessage::initWithDictionary(m->dbDic());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->hasKvExtra());

    m->setKvExtra({});
    r = PRLMessage::initWithDictionary(m->dbDic());
    EXPECT_TRUE(r->hasKvExtra());
    EXPECT_TRUE(r->kvExtra().empty());

    m->setKvExtra({{"a", "1"}, {"b", "two"}});
    r = PRLMessage::initWithDictionary(m->dbDic());
    EXPECT_EQ(r->kvExtra(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));
}

TEST(MessageEncoding, StatesReadBackByKind) {
    using K = PRLMessageStateKind;
    for (K k : {K::Init, K::ContentPreparing, K::Delivering, K::Archived, K::Failed, K::Revoked}) {
        auto m = sample();
        auto s = PRLMessageState::make(k);
        s->progress = 0.5f;
        m->setState(s);
        auto r = PRLMessage::initWithDictionary(m->dbDic());
        ASSERT_TRUE(r && r->state()) << s->name();
        EXPECT_EQ(r->state()->kind, k);
        EXPECT_EQ(r->state()->progress, 0.f);
        EXPECT_FALSE(r->state()->error);
    }
    auto m = sample();
    m->setState(nullptr);
    auto r = PRLMessage::initWithDictionary(m->dbDic());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->state());
    // Older stores named states after chat messages.
    EXPECT_EQ(PRLMessageState::stateWithClassName("PRLChatMessageStateRevoked", std::nullopt)->kind, K::Revoked);
    EXPECT_FALSE(PRLMessageState::stateWithClassName("PRLMessageStateFailed", PRLData{'x'}));
    // A failed state stored without its data is still failed, with no error:
    // read as no state, a send again would give the message a new uuid.
    auto row = sample()->dbDic();
    row["state"] = nlohmann::json{{"stateCls", "PRLMessageStateFailed"}}.dump();
    r = PRLMessage::initWithDictionary(row);
    ASSERT_TRUE(r && r->state());
    EXPECT_EQ(r->state()->kind, K::Failed);
    EXPECT_FALSE(r->state()->error);
}

// A failed state's stored error code reads as an integer: a fraction is
// truncated, and a number beyond 64 bits in a damaged store, which has no
// integer value, reads as no code.
TEST(MessageEncoding, AStoredErrorCodeReadsAsAnIntegerAndBeyondSixtyFourBitsAsZero) {
    const std::pair<nlohmann::json, std::int64_t> cases[] = {{-7, -7},   {42, 42},   {2.5, 2},
                                                             {-3.9, -3}, {1e100, 0}, {-1e100, 0}};
    for (const auto& [stored, code] : cases) {
        const std::string text = nlohmann::json{{"errorDescription", "lost"}, {"errorCode", stored}}.dump();
        auto s = PRLMessageState::stateWithClassName("PRLMessageStateFailed", PRLData(text.begin(), text.end()));
        ASSERT_TRUE(s && s->error) << stored;
        EXPECT_EQ(s->error->code, code) << stored;
        EXPECT_EQ(s->error->message, "lost");
    }
}

TEST(MessageEncoding, RejectedRowsAndCorrectedTypes) {
    const auto row = sample()->dbDic();
    auto with = [&](const char* key, nlohmann::json value) {
        auto d = row;
        d[key] = std::move(value);
        return d;
    };
    auto without = [&](const char* key) {
        auto d = row;
        d.erase(key);
        return d;
    };
    // Each rejection gives no message and says why.
    const struct {
        const char* what;
        std::function<PRLMessagePtr()> read;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty object",
         [] {
             return PRLMessage::initWithEncodeData(PRLData{'{', '}'});
         },
         {"PRLMessage: Decode data from db error."}},
        {"not JSON",
         [] {
             return PRLMessage::initWithEncodeData(PRLData{'[', '1'});
         },
         {"PRLMessage: Decode data from db error."}},
        {"unknown receiver kind",
         [&] { return PRLMessage::initWithDictionary(with("receiverCls", "PRLNothing")); },
         {"PRLIDFactory: Error clsString: PRLNothing",
          "PRLMessage: Decode data from db failure, the receiverCls(PRLNothing) is not correct."}},
        {"body that is no text content",
         [&] {
             return PRLMessage::initWithDictionary(with("contentStr", platform::base64Encode(PRLData{0xff, 0xfe})));
         },
         {"PRLContent: Parse TextMsg error, data: <fffe>", "PRLMessage: Content data is not correct, data: <fffe>"}},
        {"no body",
         [&] { return PRLMessage::initWithDictionary(without("contentStr")); },
         {"PRLMessage: Content is not correct."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::testing::SdkLines lines;
        const bool read = c.read() != nullptr;
        lines.stop();
        EXPECT_FALSE(read);
        EXPECT_EQ(lines.linesAt(PRLLogLevelError), c.lines);
    }

    auto fixed = row;
    fixed["msgType"] = 3;
    auto r = PRLMessage::initWithDictionary(fixed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msgType(), 0);

    // A sender of an unknown kind is left out; the message still reads.
    fixed = row;
    fixed["senderCls"] = "PRLNothing";
    r = PRLMessage::initWithDictionary(fixed);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->sender());
}

TEST(MessageEncoding, PushContentLeavesOutAPayloadThatIsNotText) {
    PRLPushContent p;
    p.content = "c";
    p.payload = PRLData{0xff, 0xfe};
    auto back = PRLPushContent::initWithEncodeData(p.encodeData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->content, "c");
    EXPECT_FALSE(back->payload);
    EXPECT_FALSE(back->title);
    EXPECT_FALSE(PRLPushContent::initWithEncodeData(PRLData{'n', 'o'}));
}

TEST(MessageEncoding, IdsBeyondDoublePrecisionKeepEveryBit) {
    const std::uint64_t big = (1ull << 63) + 3;
    auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText("x"), std::make_shared<PRLUser>(big));
    m->setSender(std::make_shared<PRLUser>(big - 2));
    m->setUuid("big");
    auto r = PRLMessage::initWithEncodeData(m->encodeData());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->receiver()->ID(), big);
    EXPECT_EQ(r->sender()->ID(), big - 2);
}

// Application texts are not always UTF-8 (a Latin-1 extra, say). Writing a
// message must still give a form that reads back, with the bad bytes replaced,
// rather than an empty object that drops the whole message or its extras.
TEST(MessageEncoding, TextsThatAreNotUtf8StillReadBack) {
    auto m = sample();
    m->setExtra("caf\xE9");
    m->setKvExtra({{"k", "\xE9t\xE9"}});
    PRLPushContent p;
    p.title = "\xC3";
    m->setPushContent(p);

    auto fromJson = PRLMessage::initWithEncodeData(m->encodeData());
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(fromJson->uuid(), m->uuid());
    EXPECT_EQ(fromJson->extra(), std::optional<std::string>("caf\xEF\xBF\xBD"));
    ASSERT_TRUE(fromJson->pushContent());
    EXPECT_EQ(fromJson->pushContent()->title, std::optional<std::string>("\xEF\xBF\xBD"));

    auto fromRow = PRLMessage::initWithDictionary(m->dbDic());
    ASSERT_TRUE(fromRow);
    EXPECT_EQ(fromRow->kvExtra(), (std::map<std::string, std::string>{{"k", "\xEF\xBF\xBDt\xEF\xBF\xBD"}}));
    ASSERT_TRUE(fromRow->pushContent());
    EXPECT_EQ(fromRow->pushContent()->title, std::optional<std::string>("\xEF\xBF\xBD"));
}
