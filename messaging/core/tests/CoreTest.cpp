// The core's building blocks: the service registry's ordering and undo, the
// channel's failure mapping, log ids, hashes, environments, targets, and the
// logging bridge's handling of outside text.

#include <gtest/gtest.h>

#include "messaging/core/PRLChannelStateService.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLLogIdGenerator.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLServiceChannel.h"
#include "messaging/core/PRLUtil.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "logupload/log/CWLog.h"
#include "messaging/core/Parlen.h"
#include "testing/CommaLocale.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/messaging_peer/SdkLines.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Journal {
    std::vector<std::string> events;
};

class FakeService : public PRLService {
public:
    FakeService(std::string name, Journal& j, std::set<std::string> open = {}, std::set<std::string> planted = {},
                std::set<std::string> stat = {})
        : name_(std::move(name)),
          j_(j),
          open_(std::move(open)),
          planted_(std::move(planted)),
          static_(std::move(stat)) {}
    void prepareService() override { j_.events.push_back("prepare " + name_); }
    void openServiceWithCompletionHandler(PRLCompletionHandler c) override {
        j_.events.push_back("open " + name_);
        if (fail)
            c(prl_errorWithCode(4242, "boom " + name_));
        else
            c(std::nullopt);
    }
    void closeService() override { j_.events.push_back("close " + name_); }
    std::set<std::string> staticDependencies() const override { return static_; }
    std::set<std::string> inherentDynamicDependencies() const override { return open_; }
    std::set<std::string> plantingDynamicDependencies() const override { return planted_; }
    std::string serviceName() const override { return name_; }
    bool fail = false;

private:
    std::string name_;
    Journal& j_;
    std::set<std::string> open_, planted_, static_;
};

std::size_t indexOf(const std::vector<std::string>& v, const std::string& e) {
    return std::size_t(std::find(v.begin(), v.end(), e) - v.begin());
}

PRLError openAndWait(PRLServiceProvider& p) {
    bool done = false;
    PRLError result;
    p.openServicesWithCompletionHandler([&](const PRLError& e) {
        result = e;
        done = true;
    });
    EXPECT_TRUE(platform::drainMainQueueUntil([&] { return done; }, 5s));
    return result;
}

}  // namespace

TEST(MessagingRegistry, OpensInDependencyOrderAndClosesInReverse) {
    Journal j;
    PRLServiceProvider p;
    p.registerService(std::make_shared<FakeService>("Queue", j, std::set<std::string>{}, std::set<std::string>{},
                                                    std::set<std::string>{PRLChannelServiceKey}));
    p.registerService(
        std::make_shared<FakeService>("Chat", j, std::set<std::string>{"Store"}, std::set<std::string>{"Queue"}));
    p.registerService(std::make_shared<FakeService>("Store", j, std::set<std::string>{"Db"}));
    p.registerService(std::make_shared<FakeService>("Db", j));
    p.registerService(std::make_shared<FakeService>("Channel", j), PRLChannelServiceKey);
    p.prepareServices();
    EXPECT_LT(indexOf(j.events, "prepare Channel"), indexOf(j.events, "prepare Queue"));
    j.events.clear();
    EXPECT_FALSE(openAndWait(p));
    auto opened = j.events;
    ASSERT_EQ(opened.size(), 5u);
    EXPECT_LT(indexOf(opened, "open Db"), indexOf(opened, "open Store"));
    EXPECT_LT(indexOf(opened, "open Store"), indexOf(opened, "open Chat"));
    EXPECT_LT(indexOf(opened, "open Chat"), indexOf(opened, "open Queue"));
    j.events.clear();
    p.closeServicesWithCompletionHandler(nullptr);
    ASSERT_EQ(j.events.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(j.events[i], "close " + opened[4 - i].substr(5));
}

TEST(MessagingRegistry, FailingServiceClosesTheOnesBeforeInReverse) {
    Journal j;
    PRLServiceProvider p;
    p.registerService(std::make_shared<FakeService>("A", j));
    p.registerService(std::make_shared<FakeService>("B", j, std::set<std::string>{"A"}));
    auto c = std::make_shared<FakeService>("C", j, std::set<std::string>{"B"});
    c->fail = true;
    p.registerService(c);
    p.registerService(std::make_shared<FakeService>("D", j, std::set<std::string>{"C"}));
    auto e = openAndWait(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 4242);
    EXPECT_EQ(j.events, (std::vector<std::string>{"open A", "open B", "open C", "close B", "close A"}));
}

// A service that never becomes ready (a cycle, or a dependency no service
// registered) is left out of the order and never prepared, opened or closed;
// the rest open normally and the open succeeds.
TEST(MessagingRegistry, ServicesInACycleOrMissingADependencyAreLeftOutAndTheRestOpen) {
    Journal j;
    PRLServiceProvider p;
    p.registerService(std::make_shared<FakeService>("Rooms", j, std::set<std::string>{"PRLChannel"},
                                                    std::set<std::string>{}, std::set<std::string>{"PRLChannel"}));
    p.registerService(std::make_shared<FakeService>("X", j, std::set<std::string>{"Y"}));
    p.registerService(std::make_shared<FakeService>("Y", j, std::set<std::string>{"X"}));
    p.registerService(std::make_shared<FakeService>("Db", j));
    p.registerService(std::make_shared<FakeService>("Store", j, std::set<std::string>{"Db"}));
    p.prepareServices();
    EXPECT_EQ(j.events, (std::vector<std::string>{"prepare Db", "prepare Store", "prepare X", "prepare Y"}))
        << "Rooms needs an unregistered key to be prepared too";
    j.events.clear();
    EXPECT_FALSE(openAndWait(p));
    EXPECT_EQ(j.events, (std::vector<std::string>{"open Db", "open Store"}));
    j.events.clear();
    p.closeServicesWithCompletionHandler(nullptr);
    EXPECT_EQ(j.events, (std::vector<std::string>{"close Store", "close Db"}));
}

TEST(MessagingRegistry, DiagramHasOneLinePerArrowAndBareKeys) {
    std::map<std::string, std::set<std::string>> g{{"A", {"B", "D"}}, {"B", {}}};
    EXPECT_EQ(PRLServiceProvider::dependencyDiagram(g), "```mermaid\ngraph TD\nA-->B\nA-->D\nB\n```");
}

TEST(MessagingChannel, SignallingFailuresMapToSdkErrors) {
    struct Case {
        int sdk, svc;
        std::int64_t code;
        std::string text;
    } cases[] = {
        {1, 404, 4000, "找不到服务(404)"},
        {1, 200, 4000, "请求业务服务成功(200)"},
        {1, 405, 4000, "UNKNOW-未知服务错误(405)"},
        {-255, 0, 1004, "The network is not correct, please check."},
        {-1, 0, 1004, "The network is not correct, please check."},
        {-2, 0, 1009, "Please call [[ServiceCore getInstance] bind:sBlock:fBlock:] first."},
        {-3, 0, 1005, "The request is timeout, please try it later."},
        {7, 0, 4000, "raw"},
    };
    for (auto& c : cases) {
        auto e = PRLServiceChannel::mapFailure(c.sdk, c.svc, platform::Error("sig", c.sdk, "raw"));
        EXPECT_EQ(e.domain, PRLErrorDomain);
        EXPECT_EQ(e.code, c.code) << c.sdk;
        EXPECT_EQ(e.message, c.text) << c.sdk;
    }
}

namespace {

// Every answer the channel gives one RPC.
struct AnsweredRPC : PRLRPC {
    std::vector<PRLError> answers;
    std::optional<PRLBytes> buildRequestPayload() override { return PRLBytes{1, 2, 3}; }
    void handleResponseData(const std::optional<PRLBytes>&, const PRLError& error) override {
        answers.push_back(error);
    }
    PRLProtoNames names() override { return {"svc_chat", "SendMessage", "pb"}; }
    std::string typeName() const override { return "AnsweredRPC"; }
};

// While it lives the service core hands out no signalling channel: the core
// was never started or has been stopped.
struct NoSignallingChannel {
    NoSignallingChannel() {
        PRLServiceChannel::setSignallingChannelProvider([] { return std::shared_ptr<IServiceChannel>(); });
    }
    ~NoSignallingChannel() { PRLServiceChannel::setSignallingChannelProvider(nullptr); }
};

}  // namespace

// With no signalling channel an RPC cannot be sent; its caller waits for the
// answer (the object storage's credential fetch blocks a thread on it), so
// it is answered once, as a network failure, instead of never.
TEST(MessagingChannel, AnRpcWithNoSignallingChannelIsAnsweredAsANetworkFailure) {
    NoSignallingChannel none;
    auto channel = PRLServiceChannel::channelWithMode(std::make_shared<PRLServiceChannelDelegateMode>());
    auto rpc = std::make_shared<AnsweredRPC>();
    channel->runRPC(rpc);
    platform::drainMainQueueUntil([] { return false; }, 100ms);
    ASSERT_EQ(rpc->answers.size(), 1u);
    ASSERT_TRUE(rpc->answers[0]);
    EXPECT_EQ(rpc->answers[0]->code, PRLNetworkNotFoundErrorCode);
    EXPECT_EQ(rpc->answers[0]->message, "The network is not correct, please check.");
}

// A groupcast (un)subscription with no signalling channel is not made and
// not answered; the preparation with no channel joins nothing and says
// nothing.
TEST(MessagingChannel, WithNoSignallingChannelGroupcastIsNotAnsweredAndPreparationIsSilent) {
    NoSignallingChannel none;
    orvane::testing::SdkLines seen;
    auto channel = PRLServiceChannel::channelWithMode(std::make_shared<PRLServiceChannelDelegateMode>());
    channel->prepareService();
    int answers = 0;
    channel->subscribeGroupcast("room-7", [&](const PRLError&) { ++answers; });
    channel->unsubscribeGroupcast("room-7", [&](const PRLError&) { ++answers; });
    channel->subscribeGroupcast("room-7", nullptr);
    platform::drainMainQueueUntil([] { return false; }, 100ms);
    EXPECT_EQ(answers, 0);
    for (const std::string& line : seen.lines()) EXPECT_EQ(line.find("PRLServiceChannel"), std::string::npos) << line;
}

// The autonomous open of a signed-in user binds on the signalling channel;
// with none there is nobody to bind, so the open fails (the SDK then closes
// what opened before) instead of opening over an unbound user. An anonymous
// user's open binds nothing and still succeeds.
TEST(MessagingChannel, AnAutonomousOpenWithNoSignallingChannelFails) {
    NoSignallingChannel none;
    auto channel = PRLServiceChannel::channelWithMode(PRLServiceChannelAutonomousMode::modeWithTokenType(
        1, [](std::uint64_t) { return std::optional<Bytes>(Bytes{7}); }));
    struct Case {
        std::uint64_t uid;
        bool fails;
    } cases[] = {{5, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        PRLUser::setMe(std::make_shared<PRLUser>(c.uid));
        int answers = 0;
        PRLError e;
        channel->openServiceWithCompletionHandler([&](const PRLError& x) {
            ++answers;
            e = x;
        });
        platform::drainMainQueueUntil([&] { return answers > 0; }, 2s);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(bool(e), c.fails);
        if (e) {
            EXPECT_EQ(e->code, PRLNetworkNotFoundErrorCode);
        }
        channel->closeService();
    }
    PRLUser::setMe(nullptr);
}

// The hash runs over 64 bits and is reduced by whatever modulus the caller
// gives; only as many bytes as the text has UTF-16 units enter it, each
// widened with its sign.
TEST(MessagingIds, TheHashIsReducedByTheGivenModulus) {
    struct Case {
        const char* text;
        std::uint64_t modulus;
        std::uint64_t hash;
    } cases[] = {
        {"abc", 1, 0},
        {"abc", 7, 5},
        {"abc", 1024, 645},
        {"device-0123456789abcdef", 1000, 958},
        {"device-0123456789abcdef", ~0ull, 11290160160584815958ull},  // past 2^63, not reduced
        {"\xC3\xA9\xE4\xB8\xAD", 1024, 143},                          // two units: the bytes C3 A9 only
        {"\xC3\xA9\xE4\xB8\xAD", ~0ull, 137444812943ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PRLLogIdGenerator::generateHashNum(c.text, c.modulus), c.hash);
    }
}

// A zero modulus is a caller's mistake: it stops the process rather than
// handing out a made-up device hash.
TEST(MessagingIdsDeathTest, AZeroModulusIsNoHash) {
    volatile std::uint64_t zero = 0;
    EXPECT_DEATH(PRLLogIdGenerator::generateHashNum("abc", zero), "");
}

TEST(MessagingIds, LogIdLayoutAndCounterWrap) {
    EXPECT_EQ(PRLLogIdGenerator::generateHashNum("abc", 1024), 645u);
    EXPECT_EQ(PRLLogIdGenerator::generateHashNum("", 1024), 0u);
    PRLLogIdGenerator g(3, "abc");
    g.setBeginTime(1700000000000ull);
    EXPECT_EQ(g.generateLogId(), 0xCFE56800300A1400ull);
    for (int i = 0; i < 4; ++i) g.generateLogId();
    EXPECT_EQ(g.generateLogId(), 0xCFE56800300A1405ull);
    g.setCurrLoopCount(1022);
    EXPECT_EQ(g.generateLogId() & 0x3FF, 1022u);
    EXPECT_EQ(g.generateLogId() & 0x3FF, 0u);
    EXPECT_NE(g.beginTime(), 1700000000000ull);
    PRLLogIdGenerator t19(19, "abc");
    EXPECT_EQ((t19.generateLogId() >> 28) & 0xF, 3u);
}

// The four fields can be written after creation; the next id is made of
// them as they then are.
TEST(MessagingIds, FieldsWrittenAfterCreationMakeTheNextId) {
    PRLLogIdGenerator g(0, "");
    g.setBeginTime(1700000000000ull);
    g.setTermType(19);
    g.setDeviceHashID(645);
    g.setCurrLoopCount(5);
    EXPECT_EQ(g.termType(), 19u);
    EXPECT_EQ(g.deviceHashID(), 645u);
    EXPECT_EQ(g.generateLogId(), 0xCFE56800300A1405ull);
}

TEST(MessagingIds, DjbHashAddsTheSignedLowByteOfEachUnit) {
    EXPECT_EQ(DJBHash(""), 5381u);
    EXPECT_EQ(DJBHash("abc"), 193485963u);
    EXPECT_EQ(DJBHash("\xC3\xA9"), 5381u * 33u - 23u);      // U+00E9
    EXPECT_EQ(DJBHash("\xE4\xB8\xAD"), 5381u * 33u + 45u);  // U+4E2D
}

// The packed records' text maps and sets against the SDK's JSON values: an
// absent value is the empty text, a set keeps its texts only, text that is
// not UTF-8 never reaches a JSON value (it could not be written out).
// Numbers in lines that give their decimals: "{:.2f}" and "{:f}" in fixed
// notation (a cost in milliseconds, a time in seconds), "{}" as it comes.
TEST(MessagingLog, FixedDecimalsWhereTheLineAsksForThem) {
    EXPECT_EQ(PRLFormat("cost: {:.2f} ms", 0.012348), "cost: 0.01 ms");
    EXPECT_EQ(PRLFormat("update {:f}", 1798644276001.0), "update 1798644276001.000000");
    EXPECT_EQ(PRLFormat("at {:.2f}, {} left, {:f}", 1798643242.126, 3, 0.5f), "at 1798643242.13, 3 left, 0.500000");
    EXPECT_EQ(PRLFormat("Note{a: {}, t: {:.2f}}", "x", 2.0), "Note{a: x, t: 2.00}");
    EXPECT_EQ(PRLFormat("{:.2f} of a text stays {}", std::string("text"), true), "text of a text stays YES");
    EXPECT_EQ(PRLFormat("unfinished {:.2", 1.0), "unfinished {:.2");
}

// Texts and integers of every width as they read, one-byte integers as
// numbers and a character as itself; a missing text reads "(null)", as an
// absent error does, and the rest of the line stays.
TEST(MessagingLog, TextsAndIntegersAsTheyRead) {
    const char* none = nullptr;
    EXPECT_EQ(PRLFormat("{} {} {} {}", std::int8_t(-5), std::uint8_t(200), 'c', std::string_view("view")),
              "-5 200 c view");
    EXPECT_EQ(PRLFormat("{}|{}|{}", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                        short(-7)),
              "18446744073709551615|-9223372036854775808|-7");
    EXPECT_EQ(PRLFormat("a{}b {} {}", none, 12u, 0.25), "a(null)b 12 0.25");
}

TEST(MessagingConversions, MapsAndSetsOfTexts) {
    struct ToMap {
        const char* dictionary;
        PRLStringMap map;
    };
    for (const auto& c : std::vector<ToMap>{
             {R"({})", {}},
             {R"([1, 2])", {}},
             {R"("text")", {}},
             {R"({"nick": "演示", "photo": null})", {{"nick", "演示"}, {"photo", ""}}},
             {R"({"MeetingID": 123, "on": true, "extra": {"a": [1]}})",
              {{"MeetingID", "123"}, {"on", "true"}, {"extra", R"({"a":[1]})"}}},
         })
        EXPECT_EQ(prl_convertToMap(nlohmann::json::parse(c.dictionary)), c.map) << c.dictionary;

    struct ToSet {
        const char* set;
        std::set<std::string> texts;
    };
    for (const auto& c : std::vector<ToSet>{
             {R"([])", {}},
             {R"({"nick": "x"})", {}},
             {R"(["nick", 7, null, ["photo"], "photo", "nick"])", {"nick", "photo"}},
         })
        EXPECT_EQ(prl_converToCSet(nlohmann::json::parse(c.set)), c.texts) << c.set;

    EXPECT_EQ(prl_dictionaryWithMap({}), nlohmann::json::object());
    const PRLStringMap answered = {{"Name", "周会"}, {"Bulletin", ""}, {"bad\xC3", "v"}, {"k", "bad\xFF"}};
    const auto dictionary = prl_dictionaryWithMap(answered);
    EXPECT_EQ(dictionary, nlohmann::json({{"Name", "周会"}, {"Bulletin", ""}}));
    EXPECT_NO_THROW(dictionary.dump());
    // Back and forth, a map of texts is what it was.
    const PRLStringMap texts = {{"Name", "周会"}, {"Bulletin", ""}};
    EXPECT_EQ(prl_convertToMap(prl_dictionaryWithMap(texts)), texts);
    // No ids give no users.
    EXPECT_FALSE(prl_setWithStdSet({}).has_value());
}

// JSON in and out: only an object or an array is a JSON document to write
// (a bare text, number or null gives none, and so the empty text); reading
// takes any JSON value, absent bytes being an empty object.
TEST(MessagingConversions, JsonDocumentsInAndOut) {
    struct Out {
        nlohmann::json value;
        bool written;
    };
    for (const auto& c : std::vector<Out>{{nlohmann::json::object(), true},
                                          {nlohmann::json::array({1, "a"}), true},
                                          {nlohmann::json({{"k", {1, 2}}}), true},
                                          {nlohmann::json("text"), false},
                                          {nlohmann::json(7), false},
                                          {nlohmann::json(nullptr), false}}) {
        EXPECT_EQ(prl_JSONData(c.value).has_value(), c.written) << c.value.dump();
        EXPECT_EQ(prl_JSONString(c.value).empty(), !c.written) << c.value.dump();
    }
    EXPECT_EQ(prl_JSONString(nlohmann::json({{"k", 1}})), "{\n  \"k\": 1\n}");
    // The text is pretty whatever is asked, and a value that is no document
    // reads as the empty object.
    for (bool pretty : {true, false}) {
        EXPECT_EQ(prl_JSONStringWithPrettyPrint(nlohmann::json({{"k", 1}}), pretty), "{\n  \"k\": 1\n}");
        EXPECT_EQ(prl_JSONStringWithPrettyPrint(nlohmann::json("text"), pretty), "{}");
        EXPECT_EQ(prl_JSONStringWithPrettyPrint(nlohmann::json(nullptr), pretty), "{}");
    }

    EXPECT_EQ(prl_dicWithJSONData(std::nullopt), nlohmann::json::object());
    const std::string array = "[1, 2]";
    EXPECT_EQ(prl_dicWithJSONData(std::vector<std::uint8_t>(array.begin(), array.end())), nlohmann::json({1, 2}));
    EXPECT_FALSE(prl_arrayWithJSONString(std::string()));
    EXPECT_FALSE(prl_arrayWithJSONString(std::string("[1,")));
}

TEST(MessagingContext, EnvironmentTexts) {
    auto china = PRLEnvironment::enviromentWithString("china");
    ASSERT_TRUE(china);
    EXPECT_EQ(china->envType, "public");
    EXPECT_EQ(china->envName, "shared");
    auto three = PRLEnvironment::enviromentWithString("a//c");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->envType, "");
    EXPECT_FALSE(PRLEnvironment::enviromentWithString("a/b"));
    EXPECT_FALSE(PRLEnvironment::enviromentWithString(""));
}

// The messages' database lives in prl_cache: it and the documents folder it
// is made in are the user's alone whatever the umask, when made now, when an
// older version made it open, and when it is moved from the caches folder.
TEST(MessagingContext, TheDataFolderIsTheUsersAlone) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool openBefore;  // docs/prl_cache made 0755 before
        bool inCaches;    // an older prl_cache 0755 in the caches folder
    } cases[] = {{"made now", false, false}, {"made open before", true, false}, {"moved from the caches", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::testing::TempDir dir{"prl-folders"};
        const mode_t oldMask = ::umask(022);
        const fs::path docs = dir.path() / "docs";
        if (c.openBefore) fs::create_directories(docs / "prl_cache");
        if (c.inCaches) {
            fs::create_directories(dir.path() / "caches" / "prl_cache");
            std::ofstream(dir.path() / "caches" / "prl_cache" / "kept") << "x";
        }
        PRLContext::sharedContext().settleDataDirectory(docs, dir.path() / "caches");
        ::umask(oldMask);
        EXPECT_EQ(PRLContext::sharedContext().sdkCachePath(), docs / "prl_cache");
        EXPECT_EQ(fs::exists(docs / "prl_cache" / "kept"), c.inCaches);
        std::vector<fs::path> closed = {docs / "prl_cache"};
        if (!c.openBefore) closed.push_back(docs);  // made here (only the folder asked for is tightened)
        for (const fs::path& p : closed) {
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
        }
    }
}

TEST(MessagingTargets, UsersRoomsAndTypedParties) {
    PRLUser::setMe(std::make_shared<PRLUser>(7));
    auto me = PRLUser::getMe();
    EXPECT_EQ(PRLUser::userWithID(7), me);
    auto plain = std::make_shared<PRLUser>(7);
    EXPECT_TRUE(plain->isEqual(*me));
    EXPECT_EQ(plain->hash(), me->hash());
    EXPECT_FALSE(PRLChatRoom(5).isEqual(PRLUser(5)));
    EXPECT_TRUE(PRLChatRoom(5).isEqual(*PRLChatRoom(5).copy()));
    PRLUser::setMe(nullptr);
    EXPECT_EQ(PRLUser::userWithID(0), nullptr);

    auto u = PRLIdentifiableHelper::makeIdentifiable("USER", 7);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->clsString(), "PRLUser");
    EXPECT_FALSE(PRLIdentifiableHelper::makeIdentifiable("app", 7));
    auto app = PRLIdentifiableHelper::makeIdentifiable("app/Game", 7);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->clsString(), "PRLAppSession_Game");
    EXPECT_EQ(PRLIdentifiableHelper::makeTypeFromTarget(std::make_shared<PRLMe>(1)), "user");
    auto back = PRLIDFactory::makeID("PRLAppSession_order", 42);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->clsString(), "PRLAppSession_order");
    EXPECT_FALSE(PRLIDFactory::makeID("Nope", 1));
}

// Equal users hash alike: a signed-in user object kept from before (or made
// for another id) is equal to a plain user of its id, so it hashes as one.
TEST(MessagingTargets, EqualUsersHashAlikeWhoeverIsSignedIn) {
    const std::optional<std::uint64_t> signedIn[] = {std::nullopt, 7, 5};
    for (const auto& who : signedIn) {
        PRLUser::setMe(who ? std::make_shared<PRLUser>(*who) : nullptr);
        const PRLMe me(5);
        const PRLUser plain(5);
        EXPECT_TRUE(me.isEqual(plain));
        EXPECT_TRUE(plain.isEqual(me));
        EXPECT_EQ(me.hash(), plain.hash()) << "signed in: " << (who ? std::to_string(*who) : "none");
    }
    PRLUser::setMe(nullptr);
}

TEST(MessagingTargets, ACopyIsTheSameTargetWithTheSameClassText) {
    const std::vector<PRLIdentifiablePtr> targets = {
        std::make_shared<PRLUser>(3),
        std::make_shared<PRLGroup>(12),
        std::make_shared<PRLChatRoom>(5),
        PRLAppSession::appSessionWithType("order", 42),
        PRLAppSession::appSessionWithType("", 42),
        std::make_shared<PRLAppSession>(42),  // no type at all
    };
    for (const auto& t : targets) {
        auto c = t->copy();
        ASSERT_TRUE(c) << t->description();
        EXPECT_NE(c.get(), t.get());
        EXPECT_TRUE(c->isEqual(*t)) << t->description() << " vs " << c->description();
        EXPECT_EQ(c->clsString(), t->clsString());
        EXPECT_EQ(c->ID(), t->ID());
    }
}

TEST(MessagingLog, OutsideTextIsNeverAFormat) {
    orvane::testing::SdkLines sdk;
    PRLLoge("Tag", "server said {} and {}", std::string("%s%n{}"), 3);
    sdk.stop();
    const auto lines = sdk.levelledLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(unsigned(PRLLogLevelError), std::string("Tag: server said %s%n{} and 3")));
    EXPECT_EQ(prl2cwLoggerFlag(32), 16u);
}

// Setting a logger only stores it: a call of the logger it replaced that
// another thread had begun goes on, on that call's own copy, after the
// replacement has returned, and every line logged after the replacement
// reaches the new logger alone. A logger's state is its own (it keeps what
// it writes into), so the call that ends late touches nothing that has gone.
// A logger may also replace itself from inside its call.
TEST(MessagingLog, AReplacedLoggerFinishesItsCallAndTheNewOneGetsEveryLaterLine) {
    struct Held {
        std::mutex mu;
        std::condition_variable changed;
        bool entered = false, released = false, ended = false;
        std::vector<std::string> lines;
    };
    auto old = std::make_shared<Held>();
    PRLLoggerContainer::instance().setLogger([old](unsigned, const std::string& line) {
        std::unique_lock<std::mutex> g(old->mu);
        old->entered = true;
        old->changed.notify_all();
        old->changed.wait_for(g, std::chrono::seconds(30), [&] { return old->released; });
        old->lines.push_back(line);
        old->ended = true;
    });
    auto release = [old] {
        std::lock_guard<std::mutex> g(old->mu);
        old->released = true;
        old->changed.notify_all();
    };
    auto entered = [old] {
        std::lock_guard<std::mutex> g(old->mu);
        return old->entered;
    };
    auto ended = [old] {
        std::lock_guard<std::mutex> g(old->mu);
        return old->ended;
    };
    std::thread logging([] { PRLLogi("Tag", "begun before"); });
    ASSERT_TRUE(orvane::testing::waitUntil(entered));

    std::unique_ptr<orvane::testing::SdkLines> next;
    std::atomic<bool> replaced{false};
    std::thread replacing([&] {
        next = std::make_unique<orvane::testing::SdkLines>();
        replaced = true;
    });
    const bool returned = orvane::testing::waitUntil([&] { return replaced.load(); }, std::chrono::seconds(2));
    const bool oldStillRunning = !ended();
    if (returned) PRLLogi("Tag", "after");
    release();
    logging.join();
    replacing.join();
    EXPECT_TRUE(returned) << "the replacement waited for the replaced logger's call";
    EXPECT_TRUE(oldStillRunning);
    {
        std::lock_guard<std::mutex> g(old->mu);
        EXPECT_EQ(old->lines, std::vector<std::string>{"Tag: begun before"});
    }
    PRLLogi("Tag", "later still");
    EXPECT_EQ(next->lines(), (std::vector<std::string>{"Tag: after", "Tag: later still"}));
    next.reset();
    PRLLoggerContainer::instance().setLogger(nullptr);

    auto calls = std::make_shared<std::atomic<int>>(0);
    PRLLoggerContainer::instance().setLogger([calls](unsigned, const std::string&) {
        ++*calls;
        PRLLoggerContainer::instance().setLogger(nullptr);
    });
    PRLLogi("Tag", "first");
    PRLLogi("Tag", "second");
    EXPECT_EQ(calls->load(), 1);
}

namespace {
// Everything the log SDK wrote into one module's folder.
std::string logFolderText(const std::filesystem::path& folder) {
    std::string all;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::ifstream in(it->path());
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The log SDK writing into a fresh folder for the test, and as it was after.
struct LogModulesInTempDir {
    orvane::testing::TempDir dir{"prllog"};
    const std::filesystem::path root = dir / "logs";
    LogModulesInTempDir() {
        platform::Bundle::setDirectoryRoot(dir.path());
        CWLog::sharedInstance().resetForTesting(root.string());
        PRLResetLoggerSetupForTesting();
    }
    ~LogModulesInTempDir() {
        CWLog::sharedInstance().resetForTesting(root.string());
        PRLResetLoggerSetupForTesting();
        platform::Bundle::setDirectoryRoot({});
    }
};
}  // namespace

// Without an application logger the lines go to the log SDK: "Parlen" for the
// SDK's own lines, "ZQServiceSDK" for the signalling SDK's, each in its own
// folder, filtered by the module's level; with a logger set, only the logger.
TEST(MessagingLog, WithoutAnAppLoggerLinesReachTheLogModules) {
    LogModulesInTempDir logs;
    const std::filesystem::path& root = logs.root;

    PRLLoge("Tag", "lost {} of {}", 2, 5);
    PRLLogd("Tag", "debug detail");  // the modules' default level stops at info
    PRLServiceLog(PRLLogLevelError, "link 7 closed");
    Parlen::setLogger([](unsigned, const std::string&) {});
    PRLLogi("Tag", "to the app only");
    Parlen::setLogger(nullptr);

    const auto text = logFolderText;
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            CWLog::flush();
            return text(root / "Parlen").find("Tag: lost 2 of 5") != std::string::npos &&
                   text(root / "ZQServiceSDK").find("link 7 closed") != std::string::npos;
        },
        10s));
    CWLog::flush();
    const std::string parlen = text(root / "Parlen");
    EXPECT_NE(parlen.find(" Error [Parlen] "), std::string::npos) << parlen;
    EXPECT_EQ(parlen.find("debug detail"), std::string::npos);
    EXPECT_EQ(parlen.find("to the app only"), std::string::npos);
    EXPECT_EQ(parlen.find("link 7 closed"), std::string::npos);
}

// The signalling core the autonomous mode starts writes its lines through the
// mode, at no level of its own (0): they are the service log's info lines.
TEST(MessagingLog, SignallingCoreLinesReachTheServiceLogAtInfo) {
    LogModulesInTempDir logs;
    const std::filesystem::path& root = logs.root;

    auto mode = PRLServiceChannelAutonomousMode::modeWithTokenType(1);
    std::shared_ptr<ZQServiceLogHandler> handler = mode;
    handler->onServiceLog(0, "gslb answered in 40 ms");

    const auto folder = root / "ZQServiceSDK";
    auto text = [&] { return logFolderText(folder); };
    const bool arrived = orvane::testing::waitUntil(
        [&] {
            CWLog::flush();
            return text().find("gslb answered in 40 ms") != std::string::npos;
        },
        3s);
    EXPECT_TRUE(arrived) << text();
    EXPECT_NE(text().find(" Info [ZQServiceSDK] "), std::string::npos) << text();
}

TEST(MessagingRollback, NewestFirstOnceAndNamesKeepTheFirst) {
    std::vector<std::string> ran;
    PRLRollback r("R");
    r.push("a", [&] { ran.push_back("a1"); });
    r.push("a", [&] { ran.push_back("a2"); });
    r.push("b", [&] { ran.push_back("b"); });
    r.push("c", nullptr);
    std::string named;
    r.flushWithcompletionHandler([&](const std::string& n) { named = n; });
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "a1"}));
    EXPECT_EQ(named, "R");
    r.flushWithcompletionHandler([&](const std::string& n) { named = n + "2"; });
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(named, "R2");
}

TEST(MessagingUtil, TimedWaitReportsTimeoutAndMainQueueRunsInline) {
    auto q = platform::DispatchQueue::createSerial("t");
    EXPECT_FALSE(PRLScheduleTimingTaskSync(
        q, [] {}, 0));
    auto release = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(PRLScheduleTimingTaskSync(
        q,
        [release] {
            while (!*release) std::this_thread::sleep_for(1ms);
        },
        0.05f));
    *release = true;
    q->sync([] {});  // the late block has ended
    bool ran = false;
    PRLExecuteOnMainQueue([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(PRLIsValidTimeInterval(946655999.9));
    EXPECT_TRUE(PRLIsValidTimeInterval(946656000.0));
}

// The main-queue test is about the queue, not the thread: a block the main
// thread runs on the work queue through sync() is on the work queue, so work
// meant for the main queue is queued there rather than run inside it.
TEST(MessagingUtil, IsMainQueueAnswersForTheQueueNotTheThread) {
    ASSERT_TRUE(platform::DispatchQueue::isMainThread());
    EXPECT_TRUE(PRLIsMainQueue());
    bool insideWork = true;
    bool ranInside = false;
    PRLWorkQueue()->sync([&] {
        insideWork = PRLIsMainQueue();
        PRLExecuteOnMainQueue([&] { ranInside = true; });
    });
    EXPECT_FALSE(insideWork);
    EXPECT_FALSE(ranInside) << "main-queue work ran inside the work queue's block";
    platform::drainMainQueue();
    EXPECT_TRUE(ranInside);
    bool onMain = false;
    platform::DispatchQueue::main()->sync([&] { onMain = PRLIsMainQueue(); });
    EXPECT_TRUE(onMain);
    bool onPlainThread = true;
    std::thread([&] { onPlainThread = PRLIsMainQueue(); }).join();
    EXPECT_FALSE(onPlainThread);
}

// The work queue can be one the program drives itself: set to the main
// queue, work sent to it waits for the main queue's drain and runs on the
// draining thread; set back, it has a serial queue of its own again.
TEST(MessagingUtil, WorkRunsOnTheQueueSetForIt) {
    struct Restore {
        ~Restore() { PRLSetWorkQueue(nullptr); }
    } restore;
    const auto own = PRLWorkQueue();
    EXPECT_EQ(own->label(), "com.parlen.work");
    PRLSetWorkQueue(platform::DispatchQueue::main());
    EXPECT_EQ(PRLWorkQueue(), platform::DispatchQueue::main());
    std::vector<int> ran;
    PRLWorkQueue()->async([&] { ran.push_back(1); });
    PRLWorkQueue()->async([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty()) << "work ran before the main queue was drained";
    platform::drainMainQueue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    PRLSetWorkQueue(nullptr);
    const auto again = PRLWorkQueue();
    EXPECT_NE(again, platform::DispatchQueue::main());
    EXPECT_EQ(again->label(), "com.parlen.work");
    std::string ranOn;
    PRLWorkQueue()->sync([&] { ranOn = platform::DispatchQueue::currentLabel(); });
    EXPECT_EQ(ranOn, "com.parlen.work");
}

// Numbers in texts from a server are read with a point, also where the C
// library's locale writes a decimal comma.
// The error of a base operation meant for subclasses names the operation and
// the class it was called on.
TEST(MessagingUtil, NotImplementedNamesTheOperationAndTheSuperclass) {
    const std::logic_error e = PRLNotImplementedException("shortFunctionName", "PRLPBRPC");
    EXPECT_STREQ(e.what(), "Called shortFunctionName on superclass PRLPBRPC, this should only be called on subclasses");
}

TEST(MessagingUtil, NumbersFromServerTextsIgnoreTheLocale) {
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"30.5", 30.5}, {" 7", 7},  {"+2.5e1", 25}, {"12abc", 12}, {"", 0},      {"x1", 0},
        {"0,5", 0},     {"inf", 0}, {"-inf", 0},    {"nan", 0},    {"1e400", 0},
    };
    auto check = [&](const char* where) {
        for (auto& c : cases) EXPECT_EQ(PRLDoubleFromText(c.text), c.want) << "'" << c.text << "', " << where;
    };
    check("C locale");
    orvane::testing::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why();
    check("decimal-comma locale");
}

TEST(MessagingChannelState, SevenStatusesBecomeThreeStates) {
    struct Obs : PRLChannelStateObserver {
        std::vector<std::string> seen;
        void didChangeChannelStateFrom(std::int64_t a, std::int64_t b) override {
            seen.push_back(std::to_string(a) + ">" + std::to_string(b));
        }
    };
    auto obs = std::make_shared<Obs>();
    auto& s = PRLChannelStateService::instance();
    s.onChannelStatus(0);  // the service outlives the test: start from no link
    s.addChannelStateObserver(obs);
    for (int status : {1, 3, 6, 4, 5, 9}) s.onChannelStatus(status);
    s.removeChannelStateObserver(obs);
    EXPECT_EQ(obs->seen, (std::vector<std::string>{"0>1", "1>2", "2>0", "0>1"}));
    EXPECT_EQ(s.serviceChannelStatus(), 9);
}

// No channel to register: the registration completes and the context and
// the service registry hold nothing, so the start still makes its own.
TEST(MessagingEntry, RegisteringNoChannelCompletesAndLeavesNone) {
    bool called = false;
    PRLError e;
    Parlen::registerChannel(nullptr, [&](const PRLError& x) {
        called = true;
        e = x;
    });
    ASSERT_TRUE(called);
    EXPECT_FALSE(e) << e->message;
    EXPECT_FALSE(PRLContext::sharedContext().channel());
    EXPECT_FALSE(PRLServiceProvider::instance().serviceForKey(PRLChannelServiceKey));
}

// A start without a token provider keeps its own channel autonomous: the open
// then needs a provider and, given none, falls back to closed after its short
// stay in opening.
TEST(MessagingEntry, StartWithoutProviderIsAutonomousAndOpenNeedsOne) {
    struct Obs : PRLStateObserver {
        std::vector<std::string> seen;
        void didUpdateStateFrom(unsigned a, unsigned b) override {
            seen.push_back(std::to_string(a) + ">" + std::to_string(b));
        }
    };
    auto obs = std::make_shared<Obs>();
    Parlen::addStateObserver(obs);
    Parlen::addStateObserver(obs);
    Parlen::startSDKWithAppId(77);
    auto channel = std::dynamic_pointer_cast<PRLServiceChannel>(PRLContext::sharedContext().channel());
    ASSERT_TRUE(channel);
    auto mode = std::dynamic_pointer_cast<PRLServiceChannelAutonomousMode>(channel->mode());
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->tokenType(), 1u);
    EXPECT_FALSE(mode->hasTokenProvider());
    PRLError e;
    Parlen::openWithUid(5, "china", 0, std::nullopt, [&](const PRLError& x) { e = x; });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLInvalidParameterErrorCode);
    EXPECT_EQ(e->message, "Invalidate tokenProviderBlock parameter, can not be NULL.");
    EXPECT_EQ(Parlen::state(), PRLStateClosed);
    EXPECT_EQ(obs->seen, (std::vector<std::string>{"0>1", "1>2", "2>1"}));
    Parlen::removeStateObserver(obs);
    Parlen::resetForTesting();
    PRLContext::sharedContext().resetForTesting();
    // The start brought up the service core and its workers; they stop here,
    // before the process's static locks they log through are destroyed.
    while (ZQServiceCore::deInit() > 0) {}
}
