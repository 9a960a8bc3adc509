// Chat messages without a network: targets, the content registry, the parser
// of queued chat content by action, and the chat service's refusals and
// revocation announcements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "messaging/chat/PRLChatService.h"
#include "messaging/chat/PRLMediaContent.h"
#include "messaging/chat/PRLMessageParser.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/Parlen.h"
#include "messaging/upload/PRLUploadService.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/HttpTestServer.h"
#include "testing/messaging_peer/SdkLines.h"

using namespace std::chrono_literals;

namespace {
std::string textBody(const std::string& t) {
    PRLPBTextMsg m;
    m.set_text(t);
    return m.SerializeAsString();
}
struct SignedIn : ::testing::Test {
    void SetUp() override { PRLUser::setMe(std::make_shared<PRLUser>(5)); }
    void TearDown() override { PRLUser::setMe(nullptr); }
};
}  // namespace

TEST_F(SignedIn, TargetIsTheOtherPartyOrTheReceiver) {
    auto m = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(7));
    m->setSender(std::make_shared<PRLUser>(5));
    EXPECT_EQ(m->target()->ID(), 7u);
    PRLUser::setMe(std::make_shared<PRLUser>(7));
    EXPECT_EQ(m->target()->ID(), 5u);
    PRLUser::setMe(std::make_shared<PRLUser>(9));
    EXPECT_FALSE(m->target());
    auto g = PRLMessage::messageWithContent(nullptr, PRLGroup::groupWithID(12));
    g->setSender(std::make_shared<PRLUser>(5));
    EXPECT_EQ(g->target()->clsString(), "PRLGroup");
    EXPECT_EQ(PRLChatService::targetKey(*PRLAppSession::appSessionWithType("order", 42)), "PRLAppSession_order_42");
}

// The message's text form, as the chat service logs it: the push content's
// place, and the time as a date.
TEST(MessagingMessages, DescriptionShowsThePushContentAndTheDate) {
    auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText("hello"), PRLGroup::groupWithID(12));
    m->setTimestamp(1767225600.5);
    m->setUuid(std::string("u-1"));
    EXPECT_EQ(m->description(),
              "Message{msgType: '0', sender: (null), receiver: Group{ID: 12}, pushContent: (null), timestamp: "
              "2026-01-01 00:00:00 +0000, uuid: u-1, state: (null), content: 'TextContent{text: 'hello'}'}");
    m->setPushContent(PRLPushContent{std::string("Ann"), std::string("hi there"), std::string("i.png"), PRLData{1, 2}});
    EXPECT_NE(m->description().find(", pushContent: PushContent{title: Ann, content: hi there, icon: i.png, "
                                    "payload: <0102>}, timestamp: "),
              std::string::npos)
        << m->description();
}

// A media (or text) body that does not parse gives no content, and its line
// shows the bytes that were read.
TEST(MessagingMessages, AnUnreadableMediaBodyIsLoggedWithItsBytes) {
    // Field 1 announces five bytes and one follows.
    const PRLData cut = {0x0a, 0x05, 0x61};
    const struct {
        const char* line;
        std::function<bool()> made;
    } cases[] = {
        {"PRLContent: Parse TextMsg error, data: <0a0561>",
         [&] { return PRLTextContent::contentWithEncodeData(cut) != nullptr; }},
        {"PRLContent: Parse ImageMsg error, data: <0a0561>",
         [&] { return PRLImageContent::contentWithEncodeData(cut) != nullptr; }},
        {"PRLContent: Parse AudioMsg error, data: <0a0561>",
         [&] { return PRLAudioContent::contentWithEncodeData(cut) != nullptr; }},
        {"PRLContent: Parse VideoMsg error, data: <0a0561>",
         [&] { return PRLVideoContent::contentWithEncodeData(cut) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        orvane::testing::SdkLines lines;
        const bool made = c.made();
        lines.stop();
        EXPECT_FALSE(made);
        EXPECT_EQ(lines.linesAt(PRLLogLevelError), std::vector<std::string>{c.line});
    }
}

// An image content measures its picture at once wherever the address
// points: a local file, or a remote copy fetched from its server; an
// address that gives no picture measures 0 by 0.
TEST(MessagingMessages, AnImageIsMeasuredAtItsLocalOrRemoteAddress) {
    const std::string ppm = "P6\n5 2\n255\n" + std::string(5 * 2 * 3, '\x40');
    orvane::testing::HttpTestServer server;
    ASSERT_TRUE(server.start());
    orvane::testing::HttpResponse picture = orvane::testing::HttpResponse::withStatus(200, ppm);
    picture.headers.push_back({"Content-Type", "image/x-portable-pixmap"});
    server.respond("GET", "/i/p.ppm", picture);
    const std::string local = ::testing::TempDir() + "orvane-measured.ppm";
    {
        std::FILE* f = std::fopen(local.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(ppm.data(), 1, ppm.size(), f);
        std::fclose(f);
    }
    const struct {
        std::string url;
        std::int32_t width, height;
    } cases[] = {
        {PRLFileURLWithPath(local), 5, 2},
        {server.url("/i/p.ppm"), 5, 2},
        {server.url("/i/missing.ppm"), 0, 0},
        // Only a file, or the web's protocols for an address elsewhere.
        {"data:image/x-portable-pixmap;base64,UDYKNSAyCjI1NQpAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEA=", 0, 0},
        {"file:" + local, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto image = PRLImageContent::contentWithURL(c.url);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
    }
    std::remove(local.c_str());
}

// Messages are known by their uuid: two with the same uuid hash alike
// whatever else they hold, and one without a uuid hashes as 0.
TEST(MessagingMessages, AMessageHashesAsItsUuid) {
    auto a = PRLMessage::messageWithContent(PRLTextContent::contentWithText("hi"), std::make_shared<PRLUser>(7));
    auto b = PRLMessage::messageWithContent(nullptr, PRLGroup::groupWithID(12));
    EXPECT_EQ(a->hash(), 0u);
    a->setUuid(std::string("6F1C2A3B-0000-4000-8000-000000000001"));
    b->setUuid(std::string("6F1C2A3B-0000-4000-8000-000000000001"));
    b->setTimestamp(1767225600);
    ASSERT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->hash(), std::hash<std::string>{}("6F1C2A3B-0000-4000-8000-000000000001"));
    b->setUuid(std::string("6F1C2A3B-0000-4000-8000-000000000002"));
    EXPECT_NE(a->hash(), b->hash());
}

// A message made from a content takes the content's type; made from no
// content, the type of no class: unknown. A message made from its receiver
// alone has type 0.
TEST(MessagingMessages, AMessageTakesItsTypeFromItsContent) {
    auto to = std::make_shared<PRLUser>(7);
    const std::pair<PRLContentPtr, std::int32_t> cases[] = {
        {PRLTextContent::contentWithText("hi"), 0},
        {std::make_shared<PRLAppContent>(10001, PRLData{1}), 10001},
        {std::make_shared<PRLNotificationContent>(PRLData{}), PRLUnknownMsgType},
        {nullptr, PRLUnknownMsgType},
    };
    for (const auto& [content, type] : cases) {
        auto m = PRLMessage::messageWithContent(content, to);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->msgType(), type) << (content ? content->description() : "no content");
    }
    EXPECT_EQ(PRLMessage(to).msgType(), 0);
    EXPECT_FALSE(PRLMessage::messageWithContent(PRLTextContent::contentWithText("hi"), nullptr));
}

// The contents' text forms, as the messages' lines show them: a text with
// its text as it stands, a notification with its bytes.
TEST(MessagingContents, TextFormsShowTheTextAndTheBytes) {
    const std::pair<PRLContentPtr, std::string> cases[] = {
        {PRLTextContent::contentWithText("see you at 5, {} 100%"), "TextContent{text: 'see you at 5, {} 100%'}"},
        {PRLTextContent::contentWithText(""), "TextContent{text: ''}"},
        {std::make_shared<PRLNotificationContent>(PRLData{0x0a, 0xff, 0x00}), "NotiicationContent{data: <0aff00>}"},
        {std::make_shared<PRLNotificationContent>(PRLData{}), "NotiicationContent{data: <>}"},
        {std::make_shared<PRLAppContent>(10001, PRLData{1, 2}), "AppContent{type: '10001'}"},
    };
    for (const auto& [content, text] : cases) EXPECT_EQ(content->description(), text);
}

// The built-in contents answer their own type numbers, and an application's
// content the type it was given, also after it is changed.
TEST(MessagingContents, EachContentAnswersItsOwnType) {
    auto app = PRLAppContent::contentWithType(10001, PRLData{1});
    const std::pair<PRLContentPtr, std::int32_t> cases[] = {
        {PRLTextContent::contentWithText("hi"), 0},
        {app, 10001},
        {PRLNotificationContent::notificationWithData(PRLData{7}), PRLUnknownMsgType},
        {PRLContent::contentWithEncodeDataForType(PRLData{}, 1), 1},
        {PRLContent::contentWithEncodeDataForType(PRLData{}, 3), 3},
        {PRLContent::contentWithEncodeDataForType(PRLData{}, 4), 4},
    };
    for (const auto& [content, type] : cases) {
        ASSERT_TRUE(content);
        ASSERT_TRUE(content->msgType()) << content->description();
        EXPECT_EQ(*content->msgType(), type) << content->description();
    }
    app->setType(20002);
    app->setData(PRLData{3, 4});
    EXPECT_EQ(app->msgType(), 20002);
    EXPECT_EQ(PRLContent::typeForContent(*app), 20002);
    EXPECT_EQ(*PRLContent::encodeDataWithContent(*app), (PRLData{3, 4}));
}

TEST(MessagingContents, RegistryTypes) {
    auto text = PRLContent::contentWithEncodeDataForType(PRLData{}, 0);
    ASSERT_TRUE(std::dynamic_pointer_cast<PRLTextContent>(text));
    EXPECT_EQ(std::static_pointer_cast<PRLTextContent>(text)->text(), "");
    EXPECT_FALSE(PRLContent::contentWithEncodeDataForType(PRLData{1}, 2));
    EXPECT_FALSE(PRLContent::contentWithEncodeDataForType(PRLData{1}, -1));
    auto app = PRLContent::contentWithEncodeDataForType(PRLData{1, 2}, 10001);
    ASSERT_TRUE(app);
    EXPECT_EQ(PRLContent::typeForContent(*app), 10001);
    EXPECT_EQ(*PRLContent::encodeDataWithContent(*app), (PRLData{1, 2}));
    EXPECT_EQ(PRLContent::typeForContent(PRLNotificationContent({})), PRLUnknownMsgType);
}

// The registry answers which kind a number stands for, and lists every
// number with its kind; 2 (web addresses) and negative numbers have none.
TEST(MessagingContents, TheRegistryNamesTheKindOfEachNumber) {
    const std::pair<std::int32_t, std::optional<std::string>> cases[] = {
        {0, "PRLTextContent"},  {1, "PRLImageContent"}, {3, "PRLAudioContent"},
        {4, "PRLVideoContent"}, {2, std::nullopt},      {-1, std::nullopt},
    };
    const auto all = PRLContent::typeToContentClass();
    for (const auto& [type, kind] : cases) {
        EXPECT_EQ(PRLContent::classForType(type), kind) << type;
        const auto it = all.find(type);
        EXPECT_EQ(it == all.end() ? std::nullopt : std::optional<std::string>(it->second), kind) << type;
        if (kind) EXPECT_EQ(PRLContent::typeForContentClass(*kind), type);
    }
}

// The built-in contents register themselves when the registry is first used,
// each with the registration line. The child process starts afresh (the
// "threadsafe" style runs this test alone in a new process), so its registry
// is made there, after the logger is set.
namespace {
// In a process of its own: the registration lines of the registry's first use.
[[noreturn]] void exitWithTheBuiltInRegistrationLines() {
    orvane::testing::SdkLines sdk;
    PRLContent::registeredTypes();
    sdk.stop();
    std::vector<std::string> lines;
    for (const auto& l : sdk.lines())
        if (l.find("__registerContentClass") != std::string::npos) lines.push_back(l);
    const std::vector<std::string> expected = {"PRLContent: __registerContentClass class: PRLTextContent, type: 0",
                                               "PRLContent: __registerContentClass class: PRLImageContent, type: 1",
                                               "PRLContent: __registerContentClass class: PRLAudioContent, type: 3",
                                               "PRLContent: __registerContentClass class: PRLVideoContent, type: 4"};
    for (auto& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
    std::_Exit(lines == expected ? 0 : 1);
}
}  // namespace

TEST(MessagingContents, TheBuiltInRegistrationsAreLogged) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithTheBuiltInRegistrationLines(), ::testing::ExitedWithCode(0), "");
}

// An application's own registration says what the registry holds after it.
TEST(MessagingContents, AnApplicationsRegistrationLogsTheWholeRegistry) {
    PRLContent::registeredTypes();  // the built-ins are in (and logged) before
    // The kit logs from its work queue and other threads too: the lines are
    // gathered under a lock.
    orvane::testing::SdkLines sdk;
    PRLContent::registerForContentClass(
        "OrderCard", [](const PRLData& d) -> PRLContentPtr { return std::make_shared<PRLAppContent>(10002, d); },
        10002);
    sdk.stop();
    const auto lines = sdk.lines();
    const std::vector<std::string> expected = {
        "PRLContent: __registerContentClass class: OrderCard, type: 10002",
        "PRLContent: after self.typeToContentClass: {0 = PRLTextContent; 1 = PRLImageContent; 3 = PRLAudioContent; "
        "4 = PRLVideoContent; 10002 = OrderCard}"};
    EXPECT_EQ(lines, expected);
}

TEST_F(SignedIn, ParserBuildsOneMessagePerKnownAction) {
    PRLPBP2PChatRequest p2p;
    p2p.set_from_uid(7);
    p2p.set_to_uid(5);
    p2p.set_content(textBody("hi"));
    p2p.set_uuid("U1");
    auto m = PRLMessageParser::parseContent(p2p.SerializeAsString(), 2.5, 3000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sender()->ID(), 7u);
    EXPECT_EQ(m->receiver(), PRLUser::getMe());
    EXPECT_EQ(m->state()->kind, PRLMessageStateKind::Archived);
    EXPECT_EQ(m->uuid(), "U1");
    EXPECT_EQ(m->extra(), "");
    EXPECT_TRUE(m->pushContent());
    EXPECT_EQ(m->timestamp(), 2.5);

    PRLPBBatchMPChatRequest batch;
    batch.set_from_id_type("nobody");
    batch.set_to_id_type("app/order");
    batch.set_to_id(42);
    batch.set_content(textBody("x"));
    auto b = PRLMessageParser::parseContent(batch.SerializeAsString(), 1, 3009);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->sender());
    EXPECT_EQ(b->receiver()->clsString(), "PRLAppSession_order");

    PRLPBRevokeP2PChatRequest revoke;
    revoke.set_from_uid(7);
    revoke.set_to_uid(5);
    revoke.set_uuid("U1");
    auto r = PRLMessageParser::parseContent(revoke.SerializeAsString(), 1, 3015);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state()->kind, PRLMessageStateKind::Revoked);
    EXPECT_FALSE(r->content());

    PRLPBGroupNotifyRequest note;
    note.set_group_id(12);
    note.set_content("raw");
    auto n = PRLMessageParser::parseContent(note.SerializeAsString(), 1, 6002);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->msgType(), PRLUnknownMsgType);

    for (int action : {3011, 3013, 3014, 3016, 3017, 7001}) EXPECT_FALSE(PRLMessageParser::parseContent("", 1, action));
    p2p.set_msg_type(2);
    EXPECT_FALSE(PRLMessageParser::parseContent(p2p.SerializeAsString(), 1, 3000));
    EXPECT_FALSE(PRLMessageParser::parseContent("\xff\xff\xff", 1, 3000));
    EXPECT_EQ(PRLMessageParser::makeIdentifiable("group/x", 3)->clsString(), "PRLGroup");
    EXPECT_FALSE(PRLMessageParser::makeIdentifiable("USER", 3));
}

// Each request kind has its own parse operation, the one its action
// dispatches to: called directly with a body of its kind, it gives that kind's
// message (receiver, sender, state, content).
TEST_F(SignedIn, EachRequestKindHasItsOwnParseOperation) {
    auto typed = [](auto r, const char* to) {
        r.set_from_id_type("user");
        r.set_from_id(7);
        r.set_to_id_type(to);
        r.set_to_id(42);
        r.set_uuid("U9");
        if constexpr (requires { r.set_content(std::string()); }) r.set_content(textBody("x"));
        return r.SerializeAsString();
    };
    auto byUid = [](auto r) {
        r.set_from_uid(7);
        if constexpr (requires { r.set_to_uid(1); }) r.set_to_uid(5);
        if constexpr (requires { r.set_group_id(1); }) r.set_group_id(12);
        r.set_uuid("U9");
        r.set_content(textBody("x"));
        return r.SerializeAsString();
    };
    PRLPBRevokeP2PChatRequest revokeP2P;
    revokeP2P.set_from_uid(7);
    revokeP2P.set_to_uid(5);
    revokeP2P.set_uuid("U9");
    PRLPBBatchNotifyRequest batchNote;
    batchNote.set_from_uid(7);
    batchNote.set_content("raw");
    batchNote.set_uuid("U9");
    PRLPBGroupNotifyRequest groupNote;
    groupNote.set_from_uid(7);
    groupNote.set_group_id(12);
    groupNote.set_content("raw");
    groupNote.set_uuid("U9");
    using Parse = PRLMessagePtr (*)(const std::string&, double);
    const struct {
        std::int32_t action;
        Parse parse;
        std::string body;
        const char* receiver;
        PRLMessageStateKind state;
        bool hasContent;
    } cases[] = {
        {3000, &PRLMessageParser::parseP2PMessage, byUid(PRLPBP2PChatRequest{}), "PRLMe", PRLMessageStateKind::Archived,
         true},
        {3001, &PRLMessageParser::parseGroupMessage, byUid(PRLPBGroupChatRequest{}), "PRLGroup",
         PRLMessageStateKind::Archived, true},
        {3002, &PRLMessageParser::parseFanOutMessage, typed(PRLPBFanoutMPChatRequest{}, "group"), "PRLGroup",
         PRLMessageStateKind::Archived, true},
        {3003, &PRLMessageParser::parseRevokeMessage, typed(PRLPBRevokeMPChatRequest{}, "app/order"),
         "PRLAppSession_order", PRLMessageStateKind::Revoked, false},
        {3004, &PRLMessageParser::parseMultiCastMessage, typed(PRLPBMultiCastMPChatRequest{}, "group"), "PRLGroup",
         PRLMessageStateKind::Archived, true},
        {3005, &PRLMessageParser::parseModifyMessage, typed(PRLPBModifyMPChatRequest{}, "group"), "PRLGroup",
         PRLMessageStateKind::Archived, true},
        {3006, &PRLMessageParser::parseReeditMessage, typed(PRLPBChatMessageModifiedRequest{}, "group"), "PRLGroup",
         PRLMessageStateKind::Archived, true},
        {3007, &PRLMessageParser::parseBatchP2PMessage, byUid(PRLPBBatchP2PChatRequest{}), "PRLMe",
         PRLMessageStateKind::Archived, true},
        {3008, &PRLMessageParser::parseMuticastP2PMessage, byUid(PRLPBMultiCastP2PChatRequest{}), "PRLMe",
         PRLMessageStateKind::Archived, true},
        {3009, &PRLMessageParser::parseBatchAppSessionMessage, typed(PRLPBBatchMPChatRequest{}, "app/order"),
         "PRLAppSession_order", PRLMessageStateKind::Archived, true},
        {3010, &PRLMessageParser::parseBroadcastAppSessionMessage, typed(PRLPBBroadCastMPChatRequest{}, "app/order"),
         "PRLAppSession_order", PRLMessageStateKind::Archived, true},
        {3012, &PRLMessageParser::parseInsertHistoryMessage, typed(PRLPBInsertChatHistoryRequest{}, "group"),
         "PRLGroup", PRLMessageStateKind::Archived, true},
        {3015, &PRLMessageParser::parseRevokeP2PMessage, revokeP2P.SerializeAsString(), "PRLMe",
         PRLMessageStateKind::Revoked, false},
        {6001, &PRLMessageParser::parseBatchNotificationMessage, batchNote.SerializeAsString(), "PRLMe",
         PRLMessageStateKind::Archived, true},
        {6002, &PRLMessageParser::parseGroupNotificationMessage, groupNote.SerializeAsString(), "PRLGroup",
         PRLMessageStateKind::Archived, true},
    };
    for (const auto& c : cases) {
        for (const PRLMessagePtr& m : {c.parse(c.body, 3.5), PRLMessageParser::parseContent(c.body, 3.5, c.action)}) {
            ASSERT_TRUE(m) << c.action;
            EXPECT_EQ(m->receiver()->clsString(), c.receiver) << c.action;
            ASSERT_TRUE(m->sender()) << c.action;
            EXPECT_EQ(m->sender()->ID(), 7u) << c.action;
            EXPECT_EQ(m->state()->kind, c.state) << c.action;
            EXPECT_EQ(bool(m->content()), c.hasContent) << c.action;
            EXPECT_EQ(m->uuid(), "U9") << c.action;
            EXPECT_EQ(m->timestamp(), 3.5) << c.action;
        }
    }
}

// A request whose content the registry cannot make gives no message; after
// the registry's own line, the parser's shows the content's type and bytes.
TEST_F(SignedIn, AContentTheRegistryCannotMakeIsLoggedWithItsBytes) {
    PRLPBP2PChatRequest p2p;
    p2p.set_from_uid(7);
    p2p.set_to_uid(5);
    p2p.set_msg_type(2);
    p2p.set_content(textBody("hi"));
    orvane::testing::SdkLines lines;
    EXPECT_FALSE(PRLMessageParser::parseContent(p2p.SerializeAsString(), 1, 3000));
    lines.stop();
    const auto errors = lines.linesAt(PRLLogLevelError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "PRLMessageParser: Parse content data error, please check it, type: 2 data: <0a026869>");
}

// Key-value extras exist only where the request kind carries them; a
// composed message has none until the application sets some, so its row
// holds the empty text rather than an empty map.
TEST_F(SignedIn, KeyValueExtrasOnlyWhereTheRequestCarriesThem) {
    auto composed = PRLMessage::messageWithContent(PRLTextContent::contentWithText("hi"), PRLGroup::groupWithID(12));
    EXPECT_FALSE(composed->hasKvExtra());
    EXPECT_EQ(composed->dbDic()["kv_extra"], "");

    auto typed = [](auto r) {
        r.set_from_id_type("user");
        r.set_from_id(7);
        r.set_to_id_type("user");
        r.set_to_id(5);
        r.set_uuid("U1");
        if constexpr (requires { r.set_content(std::string()); }) r.set_content(textBody("x"));
        if constexpr (requires { r.mutable_extensions(); }) (*r.mutable_extensions())["k"] = "v";
        return r.SerializeAsString();
    };
    PRLPBP2PChatRequest p2p;
    p2p.set_from_uid(7);
    p2p.set_to_uid(5);
    p2p.set_content(textBody("x"));
    PRLPBRevokeP2PChatRequest revokeP2P;
    revokeP2P.set_from_uid(7);
    revokeP2P.set_to_uid(5);
    PRLPBRevokeMPChatRequest revokeMP;
    revokeMP.set_from_id_type("user");
    revokeMP.set_from_id(7);
    revokeMP.set_to_id_type("user");
    revokeMP.set_to_id(5);
    PRLPBChatMessageModifiedRequest reedit;
    reedit.set_from_id_type("user");
    reedit.set_from_id(7);
    reedit.set_to_id_type("user");
    reedit.set_to_id(5);
    reedit.set_content(textBody("x"));
    PRLPBBatchNotifyRequest note;
    note.set_from_uid(7);
    note.set_content("raw");
    const struct {
        std::int32_t action;
        std::string body;
        bool hasKvExtra;
    } cases[] = {
        {3000, p2p.SerializeAsString(), true},           {3015, revokeP2P.SerializeAsString(), true},
        {3005, typed(PRLPBModifyMPChatRequest{}), true}, {3003, revokeMP.SerializeAsString(), false},
        {3006, reedit.SerializeAsString(), false},       {3012, typed(PRLPBInsertChatHistoryRequest{}), false},
        {6001, note.SerializeAsString(), false},
    };
    for (const auto& c : cases) {
        auto m = PRLMessageParser::parseContent(c.body, 1, c.action);
        ASSERT_TRUE(m) << c.action;
        EXPECT_EQ(m->hasKvExtra(), c.hasKvExtra) << c.action;
        EXPECT_EQ(m->dbDic()["kv_extra"] == "", !c.hasKvExtra) << c.action;
    }
}

namespace {
// The server's notice that user 7 revoked the message `uuid` it sent to 5.
PRLPBMsg RevokeNotice(const std::string& uuid) {
    PRLPBRevokeP2PChatRequest r;
    r.set_from_uid(7);
    r.set_to_uid(5);
    r.set_uuid(uuid);
    PRLPBMsg m;
    m.set_action(3015);
    m.set_content(r.SerializeAsString());
    return m;
}
}  // namespace

TEST_F(SignedIn, RevocationsAreAnnouncedOncePerPair) {
    struct Obs : PRLMessageObserver {
        int revoked = 0;
        void didRevokeMessage(const PRLMessagePtr&) override { ++revoked; }
    };
    auto obs = std::make_shared<Obs>();
    auto& chat = PRLChatService::instance();
    chat.addMessageObserver(obs, nullptr);
    // The service outlives the test and keeps the revocations it announced:
    // each run revokes messages of its own.
    static int run = 0;
    const std::string ofThisRun = "#" + std::to_string(++run);
    auto notice = [&](const std::string& uuid) { return RevokeNotice(uuid + ofThisRun); };
    chat.parse(notice("R1"), nullptr);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return obs->revoked == 1; }, 5s));
    chat.parse(notice("R1"), nullptr);  // the second report of the same revocation
    chat.parse(notice("R2"), nullptr);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return obs->revoked == 2; }, 5s));
    chat.parse(notice("R1"), nullptr);  // a third one is news again
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return obs->revoked == 3; }, 5s));
    chat.removeMessageObserver(obs, nullptr);
}

TEST_F(SignedIn, SendingNeedsAnOpenSdk) {
    PRLError e;
    PRLChatService::instance().sendMessage(
        PRLMessage::messageWithContent(PRLTextContent::contentWithText("x"), std::make_shared<PRLUser>(7)),
        [&](const PRLError& x) { e = x; });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLBadUserErrorCode);
}

// The sending adapters are asked in the order they were registered: the
// first that makes a request decides, with the completion it was handed,
// and the later ones are not asked; a message no adapter takes has none.
TEST(MessagingAdapters, TheFirstAdapterThatMakesARequestDecides) {
    auto service = std::make_shared<PRLChatService>();
    auto message = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(7));
    EXPECT_EQ(service->makeSendingRPC(message, nullptr), nullptr);

    std::vector<int> asked;
    std::shared_ptr<PRLRPC> made;
    service->registerSendingAdapter([&](const PRLMessagePtr&, PRLCompletionHandler) -> std::shared_ptr<PRLRPC> {
        asked.push_back(1);
        return nullptr;
    });
    for (int n : {2, 3})
        service->registerSendingAdapter(
            [&, n](const PRLMessagePtr& m, PRLCompletionHandler c) -> std::shared_ptr<PRLRPC> {
                asked.push_back(n);
                auto rpc = std::make_shared<PRLSendP2PMessageRPC>(m, c);
                rpc->handleError(prl_errorWithCode(PRLTimeoutErrorCode, "late"));
                if (!made) made = rpc;
                return rpc;
            });
    int failedWith = 0;
    auto rpc = service->makeSendingRPC(message, [&](const PRLError& e) { failedWith = e ? e->code : -1; });
    EXPECT_EQ(rpc, made);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(failedWith, PRLTimeoutErrorCode);
}

// The SDK open while its channel is gone: a send and a revoke each complete
// with the network error instead of leaving the caller waiting.
TEST(MessagingWithoutChannel, SendAndRevokeCompleteWithTheNetworkError) {
    Parlen::startSDKWithAppId(4242, PRLTokenProvider{});
    bool opened = false;
    Parlen::openWithUid(5, "china", 0, std::nullopt, [&](const PRLError& e) { opened = !e; });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return opened; }, 5s));
    PRLContext::sharedContext().setChannel(nullptr);
    auto& chat = PRLChatService::instance();
    using Operation = std::function<void(const PRLMessagePtr&, PRLCompletionHandler)>;
    const std::pair<const char*, Operation> operations[] = {
        {"send", [&](const PRLMessagePtr& m, PRLCompletionHandler c) { chat.sendMessage(m, std::move(c)); }},
        {"revoke",
         [&](const PRLMessagePtr& m, PRLCompletionHandler c) {
             m->setSender(PRLUser::getMe());
             m->setUuid("no-channel");
             chat.revokeMessage(m, std::move(c));
         }},
    };
    // The kit logs from its work queue and other threads too: the lines are
    // gathered under a lock.
    orvane::testing::SdkLines sdk;
    std::vector<PRLMessagePtr> messages;
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        std::optional<PRLError> result;
        messages.push_back(
            PRLMessage::messageWithContent(PRLTextContent::contentWithText("x"), std::make_shared<PRLUser>(7)));
        operation(messages.back(), [&](const PRLError& e) { result = e; });
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return result.has_value(); }, 5s));
        ASSERT_TRUE(*result);
        EXPECT_EQ((*result)->code, PRLNetworkNotFoundErrorCode);
    }
    sdk.stop();
    // The revoke's end names the whole message, as its start does.
    const std::string finished = "PRLChatService: revoke message(" + messages.back()->description() +
                                 ") finished, error: Error Domain=com.parlen.error Code=1004 \"The network is not "
                                 "correct, please check.\"";
    EXPECT_TRUE(sdk.has(finished)) << finished;
    Parlen::closeWithCompletionHandler(nullptr);
    platform::drainMainQueue();
    Parlen::resetForTesting();
    PRLContext::sharedContext().resetForTesting();
    PRLUser::setMe(nullptr);
}

TEST(MessagingRemoveClauses, UuidsAreBoundNeverPasted) {
    EXPECT_EQ(PRLMessageRemoveClauses::clausesWithAllMessage().whereCaluseInTable("primary_str").first, "1 = 1");
    auto a = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(1));
    a->setUuid("x' OR '1'='1");
    auto b = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(1));
    b->setUuid("B");
    auto [clause, args] = PRLMessageRemoveClauses::clausesWithMessages({a, b}).whereCaluseInTable("primary_str");
    EXPECT_EQ(clause, "primary_str IN (?, ?)");
    EXPECT_EQ(args, (std::vector<std::string>{"x' OR '1'='1", "B"}));
    PRLRPCPullResponse none({}, false, 0);
    EXPECT_TRUE(none.messages().empty());
    EXPECT_FALSE(none.hasMore());
}

// The clauses hold a set of messages: one given twice is held once.
TEST(MessagingRemoveClauses, AMessageGivenTwiceIsHeldOnce) {
    auto a = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(1));
    auto b = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(1));
    const auto clauses = PRLMessageRemoveClauses::clausesWithMessages({a, b, a});
    ASSERT_TRUE(clauses.messages());
    EXPECT_EQ(*clauses.messages(), (std::vector<PRLMessagePtr>{a, b}));
    EXPECT_EQ(PRLMessageRemoveClauses::clausesWithMessage(a).messages()->size(), 1u);
    // Made from a set directly: the same set; from none: every message.
    const PRLMessageRemoveClauses made(std::vector<PRLMessagePtr>{b, a, b});
    EXPECT_EQ(*made.messages(), (std::vector<PRLMessagePtr>{b, a}));
    EXPECT_EQ(PRLMessageRemoveClauses(std::nullopt).whereCaluseInTable("primary_str").first, "1 = 1");
}

// Messages are equal by their uuid: two objects of one message (as the store
// and a page answer each make) are held once, the first given keeping its
// place, and the clause names that message once.
TEST(MessagingRemoveClauses, EqualMessagesAreHeldOnce) {
    auto messageWithUuid = [](const char* uuid) {
        auto m = PRLMessage::messageWithContent(nullptr, std::make_shared<PRLUser>(1));
        m->setUuid(std::string(uuid));
        return m;
    };
    auto first = messageWithUuid("U-1"), again = messageWithUuid("U-1"), other = messageWithUuid("U-2");
    const auto clauses = PRLMessageRemoveClauses::clausesWithMessages({first, other, again});
    ASSERT_TRUE(clauses.messages());
    EXPECT_EQ(*clauses.messages(), (std::vector<PRLMessagePtr>{first, other}));
    EXPECT_EQ(clauses.whereCaluseInTable("uuid").second, (std::vector<std::string>{"U-1", "U-2"}));
}

// The three sending calls keep the message they carry and the completion
// they tell, both readable and replaceable: a replaced message is the one the
// request is built from, a replaced completion the one the outcome reaches,
// and no completion at all one that does nothing.
template <class Call>
void keepsItsMessageAndCompletion(const PRLIdentifiablePtr& receiver) {
    SCOPED_TRACE(Call::rpcWithMessage(nullptr, nullptr)->typeName());
    auto first = PRLMessage::messageWithContent(PRLTextContent::contentWithText("a"), receiver);
    first->setUuid(std::string("U-first"));
    auto second = PRLMessage::messageWithContent(PRLTextContent::contentWithText("b"), receiver);
    second->setUuid(std::string("U-second"));

    std::shared_ptr<Call> call = Call::rpcWithMessage(first, nullptr);
    EXPECT_EQ(call->message(), first);
    ASSERT_TRUE(call->completionHandler());
    call->handleError(platform::Error("lost", 1004));  // told to no one, and harmless

    std::vector<int> told;
    call->setCompletionHandler([&told](const PRLError& e) { told.push_back(e ? static_cast<int>(e->code) : 0); });
    call->setMessage(second);
    EXPECT_EQ(call->message(), second);
    auto sent = call->request();
    const auto* field = sent->GetDescriptor()->FindFieldByName("uuid");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(sent->GetReflection()->GetString(*sent, field), "U-second");
    call->handleError(platform::Error("timeout", 1005));
    EXPECT_EQ(told, std::vector<int>{1005});

    call->setCompletionHandler(nullptr);
    ASSERT_TRUE(call->completionHandler());
    call->handleError(platform::Error("lost", 1004));
    EXPECT_EQ(told, std::vector<int>{1005});
}

TEST_F(SignedIn, SendCallsKeepTheirMessageAndCompletion) {
    keepsItsMessageAndCompletion<PRLSendP2PMessageRPC>(std::make_shared<PRLUser>(7));
    keepsItsMessageAndCompletion<PRLSendAppSessionMessageRPC>(PRLAppSession::appSessionWithType("order", 42));
    keepsItsMessageAndCompletion<PRLRevokeP2PMessageRPC>(std::make_shared<PRLUser>(7));
}

// A revocation announced before the service closes is still known after it
// opens again: the server's copy of it, pulled after the reopen, is told no
// second time, and a new revocation still is.
TEST_F(SignedIn, ARevocationAnnouncedBeforeACloseIsNotToldAgainAfterIt) {
    struct Obs : PRLMessageObserver {
        std::mutex mu;
        std::vector<std::string> uuids;
        void didRevokeMessage(const PRLMessagePtr& m) override {
            std::lock_guard<std::mutex> g(mu);
            uuids.push_back(m->uuid().value_or(""));
        }
        std::vector<std::string> seen() {
            std::lock_guard<std::mutex> g(mu);
            return uuids;
        }
    };
    auto obs = std::make_shared<Obs>();
    auto& chat = PRLChatService::instance();
    chat.addMessageObserver(obs, nullptr);
    static int run = 0;
    const std::string suffix = "#close" + std::to_string(++run);
    auto notice = [&](const std::string& uuid) { return RevokeNotice(uuid + suffix); };
    chat.parse(notice("C1"), nullptr);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return obs->seen().size() == 1; }, 5s));
    chat.closeService();
    chat.openServiceWithCompletionHandler([](const PRLError&) {});
    chat.parse(notice("C1"), nullptr);  // the server's copy of the same revocation
    chat.parse(notice("C2"), nullptr);
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            auto s = obs->seen();
            return !s.empty() && s.back() == "C2" + suffix;
        },
        5s));
    EXPECT_EQ(obs->seen(), (std::vector<std::string>{"C1" + suffix, "C2" + suffix}));
    chat.removeMessageObserver(obs, nullptr);
}

// A message sent without a content carries the type of no content class,
// 2147483647, and an empty body, to a user and to an app session alike.
TEST_F(SignedIn, AMessageWithoutContentIsSentWithTheUnknownType) {
    const std::vector<PRLIdentifiablePtr> receivers = {std::make_shared<PRLUser>(7),
                                                       PRLAppSession::appSessionWithType("order", 42)};
    for (const auto& receiver : receivers) {
        auto m = PRLMessage::messageWithContent(nullptr, receiver);
        ASSERT_TRUE(m);
        m->setUuid(std::string("U-empty"));
        std::unique_ptr<google::protobuf::Message> sent;
        if (std::dynamic_pointer_cast<PRLUser>(receiver))
            sent = PRLSendP2PMessageRPC::rpcWithMessage(m, nullptr)->request();
        else
            sent = PRLSendAppSessionMessageRPC::rpcWithMessage(m, nullptr)->request();
        ASSERT_TRUE(sent);
        const auto* d = sent->GetDescriptor();
        const auto* r = sent->GetReflection();
        EXPECT_EQ(r->GetInt32(*sent, d->FindFieldByName("msg_type")), PRLUnknownMsgType) << receiver->description();
        EXPECT_EQ(r->GetString(*sent, d->FindFieldByName("content")), "") << receiver->description();
    }
}
