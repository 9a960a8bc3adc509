// The message queue and the chat service end to end over the real signalling
// stack: queued messages reach their parsers once, sequence ids are stored
// and reported as the server gives them, shared pushes that continue the
// sequence are taken directly, a page that answers after a close never
// touches the next user's ids, and a start-id failure does not replay what
// was taken before. Also the entry object's lifecycle errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>

#include "messaging/chat/PRLChatService.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/Parlen.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/messaging_peer/MessagingClientStack.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/messaging_peer/SdkLines.h"

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

constexpr std::uint64_t kA = 1001, kB = 1002;

class Recorder : public PRLMsgParser {
public:
    std::vector<std::pair<std::string, std::uint64_t>> got;  // source, seq id
    // While set, the parser keeps each message's delivery, as a parser that
    // stores later does: the message counts as stored once it lets go.
    bool keepDeliveries = false;
    std::vector<std::shared_ptr<PRLMsgDelivery>> kept;
    void parse(const PRLPBMsg& m, const std::shared_ptr<PRLMsgQueueSource>& s) override {
        got.emplace_back(s ? s->description() : "", std::uint64_t(m.seq_id()));
        if (keepDeliveries) kept.push_back(PRLMsgDelivery::current());
    }
    std::size_t count(const std::string& source) const {
        return std::size_t(std::count_if(got.begin(), got.end(), [&](auto& p) { return p.first == source; }));
    }
};

class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(signalling.start());
        peer.install(service, signalling);
        o.lookupPorts = signalling.lookupPorts();
        o.accessPointPort = signalling.accessPointPorts().at(0);
        o.uid = kA;
        o.dataRoot = dir.path();
        configure(o);
        ASSERT_TRUE(stack.start(o));
        PRLMsgQueueService::instance().registerMsgParser(recorder);
    }
    virtual void configure(MessagingClientStack::Options&) {}
    void TearDown() override {
        PRLMsgQueueService::instance().unregisterMsgParser(recorder);
        if (Parlen::state() == PRLStateOpened) stack.close();
        stack.stop();
        signalling.stop();
    }
    std::shared_ptr<PRLMsgQueueSource> source(const std::string& name) {
        for (auto& s : PRLMsgQueueService::instance().sources())
            if (s->description() == name) return s;
        return nullptr;
    }
    bool idle(const std::string& name, std::uint64_t seq) {
        return MessagingClientStack::until([&] {
            auto s = source(name);
            return s && s->seqIdNum() == seq && !s->isDraining();
        });
    }
    // Once the work queue has run everything queued to it so far (a pulse
    // among them).
    static bool workQueueRan() {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        PRLWorkQueue()->async([ran] { *ran = true; });
        return MessagingClientStack::until([&] { return ran->load(); });
    }
    // A's first message taken and its session closed again: the start of
    // the rows whose answers come after a close.
    void takeOneAndClose(std::uint64_t& taken) {
        ASSERT_FALSE(stack.open(kA));
        ASSERT_TRUE(idle("PrivateSource()", 0));
        taken = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "x");
        ASSERT_TRUE(idle("PrivateSource()", taken));
        ASSERT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == taken; }));
        ASSERT_FALSE(stack.close());
    }
    // A session of A opened and closed, a message queued for A while away,
    // and the next page answer held back by `delayMs`.
    void queueWhileAway(int delayMs, std::uint64_t& queued, std::uint64_t& pulls) {
        ASSERT_FALSE(stack.open(kA));
        ASSERT_TRUE(idle("PrivateSource()", 0));
        ASSERT_FALSE(stack.close());
        queued = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "while away", false);
        peer.delayNext("PullMsg", delayMs);
        pulls = peer.callCount("PullMsg");
    }
    // Puts a source taken out of the running service back at the row's end.
    struct SourcePutBack {
        std::shared_ptr<PRLMsgQueueSource> source;
        ~SourcePutBack() { PRLMsgQueueService::instance().addSource(source); }
    };
    std::optional<std::uint64_t> stored(std::uint64_t uid, const std::string& key) {
        auto d = platform::UserDefaults::standardUserDefaults();
        auto full = key + "_" + std::to_string(PRLContext::sharedContext().appId()) + "_china_public_shared_" +
                    std::to_string(uid);
        if (!d->hasKey(full)) return std::nullopt;
        return d->objectForKey(full).get<std::uint64_t>();
    }

    TempDir dir{"prl-queue"};
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MessagingPeer peer;
    MessagingClientStack stack;
    MessagingClientStack::Options o;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Requests time out after 2 s, so that answers that break the link fail soon.
class OversizeQueue : public Queue {
protected:
    void configure(MessagingClientStack::Options& options) override { options.requestTimeoutMs = 2000; }
};

}  // namespace

// Each sequence-id call goes by its own name and function, with the fields of
// its queue in its request.
TEST(QueueRequests, EachSequenceIdCallHasItsNameFunctionAndFields) {
    const struct {
        std::shared_ptr<PRLPBRPC> rpc;
        const char* type;
        const char* function;
        const char* fields;
    } cases[] = {
        {std::make_shared<PRLFetchPrivateMaxSeqIdRPC>("t", nullptr), "PRLFetchPrivateMaxSeqIdRPC", "GetMaxSeqId",
         "topic: \"t\""},
        {std::make_shared<PRLFetchSharedMaxSeqIdRPC>(7, "t", nullptr), "PRLFetchSharedMaxSeqIdRPC", "GetGrpSysMaxSeqId",
         "group_id: 7 topic: \"t\""},
        {std::make_shared<PRLFetchPrivateSeqIdRPC>("t", nullptr), "PRLFetchPrivateSeqIdRPC", "GetMaxAcquiredSeqID",
         "topic: \"t\""},
        {std::make_shared<PRLFetchSharedSeqIdRPC>(7, "t", nullptr), "PRLFetchSharedSeqIdRPC",
         "GetMaxAcquiredGroupSeqID", "group_id: 7 topic: \"t\""},
        {std::make_shared<PRLReportPrivateSeqIdRPC>(9, "t", nullptr), "PRLReportPrivateSeqIdRPC", "SetMaxAcquiredSeqID",
         "seq_id: 9 topic: \"t\""},
        {std::make_shared<PRLReportSharedSeqIdRPC>(9, 7, "t", nullptr), "PRLReportSharedSeqIdRPC",
         "SetMaxAcquiredGroupSeqID", "group_id: 7 seq_id: 9 topic: \"t\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rpc->typeName(), c.type);
        EXPECT_EQ(c.rpc->shortFunctionName(), c.function) << c.type;
        const std::string text = c.rpc->request()->ShortDebugString();
        EXPECT_NE(text.find(c.fields), std::string::npos) << c.type << ": " << text;
    }
}

// A call's log shows the request it sends in text form, and an answer that
// does not decode as its bytes; the unreadable answer ends the call with the
// parse error.
TEST(QueueRequests, TheLogShowsTheRequestAndAnUnreadableAnswer) {
    std::vector<std::string> lines;
    std::mutex mu;
    const auto appLogger = PRLLoggerContainer::instance().logger();
    PRLLoggerContainer::instance().setLogger([&](unsigned, const std::string& line) {
        std::lock_guard<std::mutex> g(mu);
        lines.push_back(line);
    });
    std::optional<PRLError> answered;
    auto rpc =
        PRLFetchPrivateMaxSeqIdRPC::rpcWithTopic("t-31", [&](std::uint64_t, const PRLError& e) { answered = e; });
    EXPECT_TRUE(rpc->buildRequestPayload());
    rpc->handleResponseData(PRLBytes{0x08, 0x96, 0x01, 0xff, 0xff}, std::nullopt);
    PRLLoggerContainer::instance().setLogger(appLogger);
    ASSERT_TRUE(answered && *answered);
    EXPECT_EQ((*answered)->code, PRLParseServerDataErrorCode);
    const struct {
        const char* what;
        std::regex line;
    } cases[] = {
        {"the request", std::regex(R"(RPC request info: cim\.proto\.GetMaxSeqIdRequest: \{.*topic: "t-31".*\})")},
        {"the answer", std::regex(R"(Parse cim\.proto\.GetMaxSeqIdResponse failed, data: <089601ff ff>, error: )")},
    };
    std::lock_guard<std::mutex> g(mu);
    for (const auto& c : cases)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return std::regex_search(l, c.line);
        })) << c.what;
}

// Each request is made by its class-level maker and its fields stay
// properties: what is set after making is what the request sends, and a
// completion handler set to none is replaced by one that does nothing.
TEST(QueueRequests, FieldsSetAfterMakingAreTheOnesSent) {
    const struct {
        std::function<std::shared_ptr<PRLPBRPC>()> make;
        const char* fields;
    } cases[] = {
        {[] {
             auto r = PRLPullPrivateMessagesRPC::rpcWithStartSeqId(1, "a", 5, false, nullptr);
             r->startSeqId = 41;
             r->size = 0x100000007;  // the low 32 bits are the limit
             r->statisDeliveryDelay = true;
             r->topic = "t";
             return r;
         },
         "exclusive_start_seq_id: 41 limit: 7 statis_delivery_delay: true topic: \"t\""},
        {[] {
             auto r = PRLPullSharedMessagesRPC::rpcWithGroupId(2, "a", 1, 5, false, nullptr);
             r->groupId = 7;
             r->startSeqId = 41;
             r->topic = "t";
             return r;
         },
         "group_id: 7 exclusive_start_seq_id: 41 limit: 5"},
        {[] {
             auto r = PRLFetchPrivateMaxSeqIdRPC::rpcWithTopic("a", nullptr);
             r->setTopic("t");
             return r;
         },
         "topic: \"t\""},
        {[] {
             auto r = PRLFetchSharedMaxSeqIdRPC::rpcWithGroupId(2, "a", nullptr);
             r->setGroupId(7);
             r->setTopic("t");
             EXPECT_EQ(r->groupId(), 7u);
             return r;
         },
         "group_id: 7 topic: \"t\""},
        {[] {
             auto r = PRLFetchPrivateSeqIdRPC::rpcWithTopic("a", nullptr);
             r->setTopic("t");
             EXPECT_EQ(r->topic(), "t");
             return r;
         },
         "topic: \"t\""},
        {[] {
             auto r = PRLFetchSharedSeqIdRPC::rpcWithGroupId(2, "a", nullptr);
             r->setGroupId(7);
             r->setTopic("t");
             return r;
         },
         "group_id: 7 topic: \"t\""},
        {[] {
             auto r = PRLReportPrivateSeqIdRPC::rpcWithSeqId(1, "a", nullptr);
             r->setSeqId(9);
             r->setTopic("t");
             EXPECT_EQ(r->seqId(), 9u);
             return r;
         },
         "seq_id: 9 topic: \"t\""},
        {[] {
             auto r = PRLReportSharedSeqIdRPC::rpcWithSeqId(1, 2, "a", nullptr);
             r->setSeqId(9);
             r->setGroupId(7);
             r->setTopic("t");
             EXPECT_EQ(r->groupId(), 7u);
             return r;
         },
         "group_id: 7 seq_id: 9 topic: \"t\""},
    };
    for (const auto& c : cases) {
        auto rpc = c.make();
        const std::string text = rpc->request()->ShortDebugString();
        EXPECT_NE(text.find(c.fields), std::string::npos) << rpc->typeName() << ": " << text;
    }

    const platform::Error failure =
        prl_errorWithCode(PRLTimeoutErrorCode, "The request is timeout, please try it later.");
    auto fetch = PRLFetchSharedSeqIdRPC::rpcWithGroupId(7, "t", nullptr);
    fetch->setCompletionHandler(nullptr);
    ASSERT_TRUE(fetch->completionHandler());
    fetch->handleError(failure);  // nothing to call, and nothing breaks
    std::optional<std::uint64_t> got;
    fetch->setCompletionHandler([&](std::uint64_t v, const PRLError& e) {
        got = v;
        EXPECT_TRUE(e);
    });
    fetch->handleError(failure);
    EXPECT_EQ(got, 0u);

    auto report = PRLReportPrivateSeqIdRPC::rpcWithSeqId(9, "t", nullptr);
    report->setCompletionHandler(nullptr);
    ASSERT_TRUE(report->completionHandler());
    report->handleError(failure);

    auto pull = PRLPullPrivateMessagesRPC::rpcWithStartSeqId(1, "t", 5, false, nullptr);
    int pulls = 0;
    pull->setCompletionHandler([&](std::shared_ptr<PRLRPCPullResponse> r, const PRLError& e) {
        ++pulls;
        EXPECT_FALSE(r);
        EXPECT_TRUE(e);
    });
    pull->handleError(failure);
    EXPECT_EQ(pulls, 1);
}

// The creation methods make a private or a shared mode by its own class.
// The ids stay in the defaults taken when the service was prepared, also
// once the standard defaults are others; before it nothing is kept.
TEST(QueueSeqIdStorage, IdsStayInTheDefaultsTakenAtPreparation) {
    const auto before = platform::UserDefaults::rootDirectory();
    TempDir first{"prl-seq-first"}, second{"prl-seq-second"};
    const std::string full = PRLSeqIdStorage::fullUserDefaultKeyWithSourceKey("prl_last_seq_id_key");

    platform::UserDefaults::setRootDirectory(first.path());
    PRLSeqIdStorage unprepared;
    unprepared.storeSeqId(5, "prl_last_seq_id_key");
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults()->hasKey(full));
    EXPECT_EQ(unprepared.loadSeqIdWithKey("prl_last_seq_id_key"), std::nullopt);

    PRLSeqIdStorage storage;
    storage.prepareService();
    auto taken = platform::UserDefaults::standardUserDefaults();
    EXPECT_EQ(storage.standardUserDefaults(), taken);
    platform::UserDefaults::setRootDirectory(second.path());
    storage.storeSeqId(9, "prl_last_seq_id_key");
    EXPECT_EQ(taken->objectForKey(full), nlohmann::json(9));
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults()->hasKey(full));
    EXPECT_EQ(storage.loadSeqIdWithKey("prl_last_seq_id_key"), std::optional<std::uint64_t>(9));
    // Written to disk at once: the first root's defaults read afresh have it.
    platform::UserDefaults::setRootDirectory(first.path());
    auto reread = platform::UserDefaults::standardUserDefaults();
    EXPECT_NE(reread, taken);
    EXPECT_EQ(reread->objectForKey(full), nlohmann::json(9));

    platform::UserDefaults::setRootDirectory(before);
}

TEST(QueueModes, ThePrivateAndTheSharedModeAreTheirOwnClasses) {
    auto own = std::dynamic_pointer_cast<PRLMsgQueueSourcePrivateMode>(
        PRLMsgQueueSourceMode::privateModeWithTopic("SignalService/P2P", 3, 300));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->sourceName(), "PrivateSource(SignalService/P2P)");
    EXPECT_EQ(own->fetchStrategyNum(), 3u);
    EXPECT_EQ(own->pullingPeriod(), 300);
    auto group = std::dynamic_pointer_cast<PRLMsgQueueSourceSharedMode>(
        PRLMsgQueueSourceMode::sharedModeWithGroupId(1, "", std::nullopt));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->sourceName(), "SharedSource(1,)");
    EXPECT_EQ(group->pullingPeriod(), 900);
    EXPECT_FALSE(std::dynamic_pointer_cast<PRLMsgQueueSourcePrivateMode>(
        std::shared_ptr<PRLMsgQueueSourceMode>(PRLMsgQueueSourceSharedMode::modeWithGroupId(1, "", 2, 60))));
    EXPECT_FALSE(own->isEqual(*group));
}

// A mode is the same mode again by its topic (and group), whatever its
// strategy and period; it hashes by the same fields.
TEST(QueueModes, EqualModesHashAlikeByTopicAndGroup) {
    const std::hash<std::string> text;
    struct Case {
        std::shared_ptr<PRLMsgQueueSourceMode> a, b;
        bool equal;
    } cases[] = {
        {PRLMsgQueueSourceMode::privateModeWithTopic("a", 3, 300), PRLMsgQueueSourceMode::privateModeWithTopic("a"),
         true},
        {PRLMsgQueueSourceMode::privateModeWithTopic("a"), PRLMsgQueueSourceMode::privateModeWithTopic("b"), false},
        {PRLMsgQueueSourceMode::sharedModeWithGroupId(7, "t", 3), PRLMsgQueueSourceMode::sharedModeWithGroupId(7, "t"),
         true},
        {PRLMsgQueueSourceMode::sharedModeWithGroupId(7, "t"), PRLMsgQueueSourceMode::sharedModeWithGroupId(8, "t"),
         false},
        {PRLMsgQueueSourceMode::privateModeWithTopic(""), PRLMsgQueueSourceMode::sharedModeWithGroupId(0, ""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->isEqual(*c.b), c.equal) << c.a->description() << " " << c.b->description();
        if (c.equal) {
            EXPECT_EQ(c.a->hash(), c.b->hash()) << c.a->description();
        }
    }
    EXPECT_EQ(PRLMsgQueueSourceMode::privateModeWithTopic("SignalService/P2P")->hash(), text("SignalService/P2P"));
    EXPECT_EQ(PRLMsgQueueSourceMode::sharedModeWithGroupId(0x1234, "t")->hash(), text("t") ^ std::size_t{0x1234});
}

TEST_F(Queue, PushedMessagesReachTheParsersOnceAndIdsOnlyGrow) {
    ASSERT_FALSE(stack.open(kA));
    // Nothing acquired yet: the server says so (2004) and the source starts at 0.
    ASSERT_TRUE(idle("PrivateSource()", 0));
    EXPECT_GE(peer.callCount("GetMaxAcquiredSeqID"), 1u);
    EXPECT_GE(peer.callCount("GetMaxAcquiredGroupSeqID"), 1u);
    for (int i = 0; i < 3; ++i) peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "x");
    ASSERT_TRUE(idle("PrivateSource()", 3));
    ASSERT_EQ(recorder->count("PrivateSource()"), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(recorder->got[i].second, i + 1);
    EXPECT_EQ(stored(kA, "prl_last_seq_id_key"), 3u);
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == 3u; }));
    auto reports = peer.acquiredReports(kA, "");
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    // A shared push that continues the sequence is taken without a pull.
    ASSERT_TRUE(idle("SharedSource(1,)", 0));
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g", false);  // seq 1, queued before: pulled
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");         // seq 2: prev 1 != 0 -> pull
    ASSERT_TRUE(idle("SharedSource(1,)", 2));
    auto pulls = peer.callCount("PullGroupSysMsg");
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");  // seq 3 continues 2
    ASSERT_TRUE(idle("SharedSource(1,)", 3));
    EXPECT_EQ(peer.callCount("PullGroupSysMsg"), pulls);
    EXPECT_EQ(recorder->count("SharedSource(1,)"), 3u);
}

// The server's id is taken as it comes, a lower one too: it is recorded and
// reported, the next pull asks from there, and what that pull brings again
// does not reach the parsers twice.
TEST_F(Queue, ALowerIdFromTheServerIsFollowedWithoutParsingTwice) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    for (int i = 0; i < 3; ++i) peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "x");
    ASSERT_TRUE(idle("PrivateSource()", 3));
    PRLPBPullMsgResponse lower;
    lower.set_max_seq_id(1);
    lower.set_has_more(false);
    peer.answerRawNext("PullMsg", lower.SerializeAsString());
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "y");  // seq 4; its pull gets the answer above
    ASSERT_TRUE(idle("PrivateSource()", 1));
    EXPECT_EQ(stored(kA, "prl_last_seq_id_key"), 1u);
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == 1u; }));
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "z");  // seq 5: pulled from 1
    ASSERT_TRUE(idle("PrivateSource()", 5));
    std::vector<std::uint64_t> parsed;
    for (auto& [name, seq] : recorder->got)
        if (name == "PrivateSource()") parsed.push_back(seq);
    EXPECT_EQ(parsed, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST_F(Queue, APageThatAnswersAfterCloseNeverTouchesTheNextUser) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "x");
    ASSERT_TRUE(idle("PrivateSource()", 1));
    // The next page of A answers late, after A has closed and B has opened.
    peer.delayNext("PullMsg", 300);
    SdkLines sdk;
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "y");
    ASSERT_TRUE(MessagingClientStack::until([&] { return source("PrivateSource()")->isDraining(); }));
    ASSERT_FALSE(stack.close());
    ASSERT_TRUE(stack.bind(kB));
    ASSERT_FALSE(stack.open(kB));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    ASSERT_TRUE(MessagingClientStack::until([&] { return sdk.mentions("Drop a page asked for another user"); }));
    sdk.stop();
    EXPECT_EQ(stored(kA, "prl_last_seq_id_key"), 1u);
    // B starts from nothing (the server has no record: 0), never from A's 2.
    EXPECT_EQ(stored(kB, "prl_last_seq_id_key"), 0u);
    EXPECT_EQ(peer.acquiredReports(kB, ""), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(recorder->count("PrivateSource()"), 1u);
}

// Nor does a start id asked for A that answers once B has opened: B's source
// does not take it, record it under B's keys or report it as B's.
TEST_F(Queue, AStartIdThatAnswersAfterCloseNeverTouchesTheNextUser) {
    std::uint64_t taken = 0;
    ASSERT_NO_FATAL_FAILURE(takeOneAndClose(taken));
    const auto forB = peer.enqueuePrivate(kB, "", cim::proto::KNotifyBuddyAdded, "for B", false);
    // A's start id (fetch strategy 1 asks the server) answers while B's is
    // still awaited.
    peer.delayNext("GetMaxAcquiredSeqID", 1500);
    auto asked = peer.callCount("GetMaxAcquiredSeqID");
    ASSERT_FALSE(stack.open(kA, 1));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("GetMaxAcquiredSeqID") > asked; }));
    ASSERT_FALSE(stack.close());
    ASSERT_TRUE(stack.bind(kB));
    peer.delayNext("GetMaxAcquiredSeqID", 3000);
    asked = peer.callCount("GetMaxAcquiredSeqID");
    ASSERT_FALSE(stack.open(kB, 1));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("GetMaxAcquiredSeqID") > asked; }));
    ASSERT_TRUE(idle("PrivateSource()", forB));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kB, "") == forB; }));
    EXPECT_EQ(peer.acquiredReports(kB, ""), (std::vector<std::uint64_t>{0, forB}));
    EXPECT_EQ(stored(kB, "prl_last_seq_id_key"), forB);
    std::vector<std::uint64_t> parsed;
    for (auto& [name, seq] : recorder->got)
        if (name == "PrivateSource()") parsed.push_back(seq);
    EXPECT_EQ(parsed, (std::vector<std::uint64_t>{taken, forB}));
}

// A page that answers after its source has stopped (here removed from the
// running service, and still held) is taken as any page: its message reaches
// the parsers and its id is recorded, here and on the server.
TEST_F(Queue, APageThatAnswersAfterItsSourceStoppedIsTaken) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    const auto first = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "x");
    ASSERT_TRUE(idle("PrivateSource()", first));
    auto held = source("PrivateSource()");
    SourcePutBack putBack{held};
    peer.delayNext("PullMsg", 800);
    const auto pulls = peer.callCount("PullMsg");
    const auto late = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "late");
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") > pulls; }));
    PRLMsgQueueService::instance().removeSource(held);
    ASSERT_TRUE(workQueueRan());
    ASSERT_FALSE(source("PrivateSource()"));
    EXPECT_FALSE(held->isDraining());
    ASSERT_TRUE(MessagingClientStack::until([&] { return held->seqIdNum() == late; }));
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == late; }));
    EXPECT_EQ(stored(kA, "prl_last_seq_id_key"), late);
    EXPECT_EQ(recorder->count("PrivateSource()"), 2u);
    EXPECT_EQ(peer.callCount("PullMsg"), pulls + 1);
}

// A start id that comes after its source has stopped is taken as the start
// describes: the source records it (it held none) and pulls from it.
TEST_F(Queue, AStartIdThatComesAfterItsSourceStoppedIsTakenAndPulledFrom) {
    std::uint64_t taken = 0;
    ASSERT_NO_FATAL_FAILURE(takeOneAndClose(taken));
    const auto queued = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "while away", false);
    // Fetch strategy 1 asks the server for the start id; its answer is slow.
    peer.delayNext("GetMaxAcquiredSeqID", 800);
    const auto asked = peer.callCount("GetMaxAcquiredSeqID");
    ASSERT_FALSE(stack.open(kA, 1));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("GetMaxAcquiredSeqID") > asked; }));
    auto held = source("PrivateSource()");
    ASSERT_TRUE(held && !held->seqIdNum());
    SourcePutBack putBack{held};
    PRLMsgQueueService::instance().removeSource(held);
    ASSERT_TRUE(workQueueRan());
    ASSERT_FALSE(source("PrivateSource()"));
    ASSERT_TRUE(MessagingClientStack::until([&] { return held->seqIdNum() == queued && !held->isDraining(); }));
    EXPECT_EQ(recorder->count("PrivateSource()"), 2u);
    EXPECT_EQ(recorder->got.back().second, queued);
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == queued; }));
}

// The pulse lets a new chain start when the one in flight has gone quiet; the
// quiet chain's page, when it does come, is taken all the same. Here the new
// chain's page fails, so only the late page brings the message.
TEST_F(Queue, ThePageOfAChainThePulseTookOverIsTakenWhenItComes) {
    std::uint64_t queued = 0, pulls = 0;
    ASSERT_NO_FATAL_FAILURE(queueWhileAway(1500, queued, pulls));
    SdkLines sdk;
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") > pulls; }));
    auto s = source("PrivateSource()");
    ASSERT_TRUE(s && s->isDraining());
    // Nothing taken since the start: the pulse finds the source overdue.
    peer.failNext("PullMsg", 4000, "down");
    PRLMsgQueueService::instance().pulse();
    ASSERT_TRUE(MessagingClientStack::until([&] { return sdk.mentions("Source is draining..."); }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") == pulls + 2; }));
    ASSERT_TRUE(idle("PrivateSource()", queued));
    EXPECT_EQ(recorder->count("PrivateSource()"), 1u);
    EXPECT_EQ(stored(kA, "prl_last_seq_id_key"), queued);
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == queued; }));
    ASSERT_TRUE(workQueueRan());
    EXPECT_EQ(peer.callCount("PullMsg"), pulls + 2);
    sdk.stop();
}

// When the quiet chain's late page repeats a message that the new chain
// handed over and that is still being stored, its id waits for that store:
// a store that fails leaves the id where it was, and the message comes again.
TEST_F(Queue, ALatePageRepeatingAMessageStillBeingStoredWaitsForItsStore) {
    std::uint64_t queued = 0, pulls = 0;
    ASSERT_NO_FATAL_FAILURE(queueWhileAway(1000, queued, pulls));
    SdkLines sdk;
    auto pagesTaken = [&] {
        const auto all = sdk.lines();
        return std::count_if(all.begin(), all.end(),
                             [](const auto& l) { return l.rfind("PrivateSource(): handleDrainingSuccess", 0) == 0; });
    };
    recorder->keepDeliveries = true;
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") > pulls; }));
    PRLMsgQueueService::instance().pulse();  // the new chain's page comes first
    ASSERT_TRUE(MessagingClientStack::until([&] { return recorder->count("PrivateSource()") == 1; }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return pagesTaken() == 2; }));
    ASSERT_TRUE(workQueueRan());
    EXPECT_EQ(recorder->count("PrivateSource()"), 1u);
    EXPECT_NE(stored(kA, "prl_last_seq_id_key"), queued);
    EXPECT_NE(source("PrivateSource()")->seqIdNum(), queued);

    ASSERT_EQ(recorder->kept.size(), 1u);
    recorder->kept.front()->fail();
    recorder->keepDeliveries = false;
    recorder->kept.clear();
    ASSERT_TRUE(MessagingClientStack::until([&] { return !source("PrivateSource()")->isDraining(); }));
    ASSERT_TRUE(workQueueRan());
    EXPECT_NE(stored(kA, "prl_last_seq_id_key"), queued);
    EXPECT_NE(peer.acquired(kA, ""), queued);
    const auto next = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "next");
    ASSERT_TRUE(idle("PrivateSource()", next));
    std::vector<std::uint64_t> parsed;
    for (auto& [name, seq] : recorder->got)
        if (name == "PrivateSource()") parsed.push_back(seq);
    EXPECT_EQ(parsed, (std::vector<std::uint64_t>{queued, queued, next}));
    sdk.stop();
}

TEST_F(Queue, AFailedStartIdDoesNotReplayWhatWasTaken) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "a");
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "b");
    ASSERT_TRUE(idle("PrivateSource()", 2));
    ASSERT_FALSE(stack.close());
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "c", false);
    // Fetch strategy 1 asks the server, which fails: the source pulls from 0.
    peer.failNext("GetMaxAcquiredSeqID", 4000, "down");
    ASSERT_FALSE(stack.open(kA, 1));
    ASSERT_TRUE(idle("PrivateSource()", 3));
    ASSERT_EQ(recorder->count("PrivateSource()"), 3u);
    EXPECT_EQ(recorder->got.back().second, 3u);
}

TEST_F(Queue, ChatMessagesTravelThroughTheQueue) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    struct Observer : PRLMessageObserver {
        std::vector<std::string> seen;
        void didSendMessage(const PRLMessagePtr& m) override { seen.push_back("sent " + m->state()->name()); }
        void didReceiveMessage(const PRLMessagePtr& m) override {
            auto t = std::dynamic_pointer_cast<PRLTextContent>(m->content());
            seen.push_back("got " + (t ? t->text() : std::string("?")));
        }
    };
    auto obs = std::make_shared<Observer>();
    auto other = std::make_shared<PRLUser>(2002);
    auto& chat = PRLChatService::instance();
    chat.addMessageObserver(obs, other);
    auto msg = PRLMessage::messageWithContent(PRLTextContent::contentWithText("hello"), other);
    PRLError sent = prl_errorWithCode(1);
    chat.sendMessage(msg, [&](const PRLError& e) { sent = e; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return !sent; }));
    EXPECT_EQ(msg->state()->kind, PRLMessageStateKind::Archived);
    // The server's copy in A's own queue closes the sending record silently.
    ASSERT_TRUE(MessagingClientStack::until([&] { return chat.sendingCount() == 0; }));
    // A reply from 2002 reaches the observers of that conversation.
    PRLPBP2PChatRequest reply;
    reply.set_from_uid(2002);
    reply.set_to_uid(std::int64_t(kA));
    reply.set_msg_type(0);
    PRLPBTextMsg text;
    text.set_text("hi there");
    reply.set_content(text.SerializeAsString());
    reply.set_uuid("U-1");
    peer.enqueuePrivate(kA, "", cim::proto::KP2Pchat, reply.SerializeAsString());
    ASSERT_TRUE(MessagingClientStack::until([&] { return obs->seen.size() == 2; }));
    EXPECT_EQ(obs->seen, (std::vector<std::string>{"sent PRLMessageStateArchived", "got hi there"}));
    chat.removeMessageObserver(obs, other);
}

TEST_F(Queue, EntryObjectLifecycleErrors) {
    ASSERT_FALSE(stack.open(kA));
    PRLError e = prl_errorWithCode(1);
    Parlen::setTags({"vip"}, [&](const PRLError& x) { e = x; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return !e; }));
    EXPECT_EQ(peer.tagsOf(kA), (std::set<std::string>{"vip"}));
    EXPECT_EQ(Parlen::tags(), (std::set<std::string>{"vip"}));
    Parlen::openWithUid(kB, "china", 0, std::nullopt, [&](const PRLError& x) { e = x; });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLThrottlingErrorCode);
    EXPECT_NE(e->message.find("RequstUid: 1002, currentUid:1001"), std::string::npos);
    ASSERT_FALSE(stack.close());
    Parlen::closeWithCompletionHandler([&](const PRLError& x) { e = x; });
    EXPECT_EQ(e->message, "The Parlen SDK is closed.");
    Parlen::setTags({"x"}, [&](const PRLError& x) { e = x; });
    EXPECT_EQ(e->code, PRLBadUserErrorCode);
    Parlen::openWithUid(kA, "a/b", 0, std::nullopt, [&](const PRLError& x) { e = x; });
    EXPECT_EQ(e->code, PRLInvalidParameterErrorCode);
    EXPECT_EQ(Parlen::state(), PRLStateClosed);
    Parlen::registerChannel(PRLContext::sharedContext().channel(), [&](const PRLError& x) { e = x; });
    EXPECT_EQ(e->code, PRLBadUserErrorCode);
}

// A source made without a mode, or none at all, handed to the running
// service: it follows no queue and does nothing, and the other sources go on.
TEST_F(Queue, ASourceWithoutAModeDoesNothing) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    auto modeless = PRLMsgQueueSource::sourceWithMode(nullptr);
    auto& service = PRLMsgQueueService::instance();
    const auto held = service.sources().size();
    service.addSource(nullptr);
    service.addSource(modeless);
    service.pullManually();
    ASSERT_TRUE(MessagingClientStack::until([&] { return service.sources().size() == held + 1; }));
    EXPECT_EQ(modeless->description(), "(null)");
    EXPECT_FALSE(modeless->isEqual(*PRLMsgQueueSource::sourceWithMode(nullptr)));
    modeless->didReceiveTimePulse(nullptr);
    modeless->didNetworkReconnect(nullptr);
    modeless->setSeqId(5, true);
    EXPECT_FALSE(modeless->seqIdNum());
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "after");
    ASSERT_TRUE(idle("PrivateSource()", 1));
    service.removeSource(nullptr);
    service.removeSource(modeless);
    ASSERT_FALSE(stack.close());
    modeless->stop();
    EXPECT_EQ(recorder->count("PrivateSource()"), 1u);
    EXPECT_EQ(recorder->count("(null)"), 0u);
}

// A private push that comes while a pull chain runs is only noted: the chain
// ends without pulling again, and the next pulse pulls although the source's
// period has not run out.
TEST_F(Queue, APrivatePushDuringAPullIsPulledAtTheNextPulse) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    peer.delayNext("PullMsg", 800);
    const auto pulls = peer.callCount("PullMsg");
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "first");
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") > pulls; }));
    // The slow page has been made without the second message.
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "second");
    ASSERT_TRUE(idle("PrivateSource()", 1));
    EXPECT_TRUE(source("PrivateSource()")->sourceChanged());
    ASSERT_TRUE(workQueueRan());
    EXPECT_EQ(peer.callCount("PullMsg"), pulls + 1);
    EXPECT_FALSE(source("PrivateSource()")->isDraining());
    PRLMsgQueueService::instance().pulse();
    ASSERT_TRUE(idle("PrivateSource()", 2));
    EXPECT_EQ(recorder->count("PrivateSource()"), 2u);
    EXPECT_FALSE(source("PrivateSource()")->sourceChanged());
}

// A shared push that comes while a pull chain runs is ignored: it does not
// make the source pull, at the chain's end or at a pulse; the next push, which
// does not continue the source's id, pulls the message it carried.
TEST_F(Queue, ASharedPushDuringAPullIsIgnored) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("SharedSource(1,)", 0));
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g", false);  // seq 1, queued before
    peer.delayNext("PullGroupSysMsg", 800);
    const auto pulls = peer.callCount("PullGroupSysMsg");
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");  // seq 2: prev 1 != 0 -> slow pull
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullGroupSysMsg") > pulls; }));
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");  // seq 3 during the pull
    ASSERT_TRUE(idle("SharedSource(1,)", 2));
    EXPECT_FALSE(source("SharedSource(1,)")->sourceChanged());
    PRLMsgQueueService::instance().pulse();
    ASSERT_TRUE(workQueueRan());
    EXPECT_FALSE(source("SharedSource(1,)")->isDraining());
    EXPECT_EQ(peer.callCount("PullGroupSysMsg"), pulls + 1);
    EXPECT_EQ(source("SharedSource(1,)")->seqIdNum(), 2u);
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");  // seq 4: prev 3 != 2 -> pull
    ASSERT_TRUE(idle("SharedSource(1,)", 4));
    std::vector<std::uint64_t> parsed;
    for (auto& [name, seq] : recorder->got)
        if (name == "SharedSource(1,)") parsed.push_back(seq);
    EXPECT_EQ(parsed, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

// A page's or a push's id is recorded once its messages are stored. A push
// that comes after the page's answer, while they are being stored, came after
// the pull: it is taken as soon as they are, not left for the next pulse, and
// a shared push that continues the id just recorded is taken without a pull.
TEST_F(Queue, APushWhileTheMessagesBeforeItAreStoredIsTakenOnceTheyAre) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    ASSERT_TRUE(idle("SharedSource(1,)", 0));
    SdkLines sdk;
    auto logged = [&](const std::string& text) {
        return MessagingClientStack::until([&] { return sdk.mentions(text); });
    };
    auto storeKept = [&] {
        recorder->keepDeliveries = false;
        recorder->kept.clear();
    };

    recorder->keepDeliveries = true;
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "first");
    ASSERT_TRUE(MessagingClientStack::until([&] { return recorder->count("PrivateSource()") == 1; }));
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "second");
    ASSERT_TRUE(logged("privateSrouceDidChang, topic: , seqId: 2"));
    storeKept();
    ASSERT_TRUE(idle("PrivateSource()", 2));
    EXPECT_EQ(recorder->count("PrivateSource()"), 2u);

    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g", false);  // seq 1, queued before
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");         // seq 2: pulled with 1
    ASSERT_TRUE(idle("SharedSource(1,)", 2));
    const auto pulls = peer.callCount("PullGroupSysMsg");
    recorder->keepDeliveries = true;
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");  // seq 3 continues 2: taken
    ASSERT_TRUE(MessagingClientStack::until([&] { return recorder->count("SharedSource(1,)") == 3; }));
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "g");  // seq 4 continues 3
    ASSERT_TRUE(logged("sharedSrouceDidChange, groupId: 1, topic: , seqId: 4"));
    storeKept();
    ASSERT_TRUE(idle("SharedSource(1,)", 4));
    EXPECT_EQ(peer.callCount("PullGroupSysMsg"), pulls);
    EXPECT_EQ(recorder->count("SharedSource(1,)"), 4u);
}

// Tags given at open go to the server once; tags the server refuses are kept
// all the same.
TEST_F(Queue, TagsAtOpenAreSentOnceAndRefusedTagsAreKept) {
    ASSERT_FALSE(stack.open(kA));
    EXPECT_EQ(peer.callCount("SetUserTags"), 0u);  // opened without tags
    ASSERT_FALSE(stack.close());
    bool done = false;
    PRLError opened = prl_errorWithCode(1);
    Parlen::openWithUid(kA, "china", 0, std::set<std::string>{"gold"}, [&](const PRLError& e) {
        opened = e;
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    ASSERT_FALSE(opened);
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.tagsOf(kA) == std::set<std::string>{"gold"}; }));
    EXPECT_EQ(peer.callCount("SetUserTags"), 1u);

    peer.failNext("SetUserTags", 2001, "no");
    PRLError refused;
    done = false;
    Parlen::setTags({"platinum"}, [&](const PRLError& e) {
        refused = e;
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 2001);
    EXPECT_EQ(Parlen::tags(), (std::set<std::string>{"platinum"}));
}

// An answer that comes back after newer tags were sent does not bring back
// the tags it carried: the later call's tags stay, the ones the server holds
// and the shared pulls must carry.
TEST_F(Queue, ALateAnswerDoesNotBringBackOlderTags) {
    ASSERT_FALSE(stack.open(kA));
    peer.delayNext("SetUserTags", 600);
    int done = 0;
    Parlen::setTags({"old"}, [&](const PRLError&) { ++done; });
    Parlen::setTags({"new"}, [&](const PRLError&) { ++done; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done == 2; }));
    EXPECT_EQ(peer.callCount("SetUserTags"), 2u);
    EXPECT_EQ(peer.tagsOf(kA), (std::set<std::string>{"new"}));
    EXPECT_EQ(Parlen::tags(), (std::set<std::string>{"new"}));
}

// An empty set given at open is a choice of the application, not "no tags":
// the server hears it and forgets the tags of the session before.
TEST_F(Queue, AnEmptyTagSetAtOpenClearsTheServersTags) {
    auto openWith = [&](std::optional<std::set<std::string>> tags) {
        bool done = false;
        PRLError opened = prl_errorWithCode(1);
        Parlen::openWithUid(kA, "china", 0, std::move(tags), [&](const PRLError& e) {
            opened = e;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return opened;
    };
    ASSERT_FALSE(stack.open(kA));  // starts the SDK
    ASSERT_FALSE(stack.close());
    ASSERT_FALSE(openWith(std::set<std::string>{"gold"}));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.tagsOf(kA) == std::set<std::string>{"gold"}; }));
    ASSERT_FALSE(stack.close());

    ASSERT_FALSE(openWith(std::set<std::string>{}));
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.tagsOf(kA).empty(); }));
}

// Closing the queue runs its rollback and says so: "Finish rollback for" after
// its sources stopped, "Rollback for" for an anonymous user, whose sources
// never ran.
TEST_F(Queue, CloseSaysWhichRollbackItRan) {
    struct Case {
        std::uint64_t uid;
        const char* said;
        const char* notSaid;
    };
    for (const auto& c :
         {Case{kA, "PRLMsgQueueService: Finish rollback for PRLMsgQueueService", "PRLMsgQueueService: Rollback for"},
          Case{0, "PRLMsgQueueService: Rollback for PRLMsgQueueService", "PRLMsgQueueService: Finish rollback for"}}) {
        ASSERT_FALSE(stack.open(c.uid)) << c.uid;
        SdkLines sdk;
        const auto closed = stack.close();
        PRLWorkQueue()->sync([] {});
        sdk.stop();
        ASSERT_FALSE(closed) << c.uid;
        EXPECT_TRUE(sdk.mentions(c.said)) << c.uid;
        EXPECT_FALSE(sdk.mentions(c.notSaid)) << c.uid;
    }
}

// A page taken says when, in seconds with two decimals; a push is logged
// whole, the message a shared one carries included.
TEST_F(Queue, APageTakenLogsItsTimeWithTwoDecimalsAndAPushWhole) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    ASSERT_TRUE(idle("SharedSource(1,)", 0));
    SdkLines lines;
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "x");
    ASSERT_TRUE(idle("PrivateSource()", 1));
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "group words", false);  // seq 1, pulled
    peer.enqueueShared(1, "", cim::proto::KGroupNotify, "more words");          // seq 2, pushed with its message
    ASSERT_TRUE(idle("SharedSource(1,)", 2));
    const auto all = lines.lines();
    auto logged = [&](const std::string& pattern) {
        const std::regex re(pattern);
        return std::any_of(all.begin(), all.end(), [&](auto& l) { return std::regex_match(l, re); });
    };
    EXPECT_TRUE(logged("PrivateSource\\(\\): handleDrainingSuccess lastPullAt: [0-9]{10}\\.[0-9]{2}"));
    EXPECT_TRUE(logged("PrivateSource\\(\\): Parse success IMPushMsgRequest, request: .*uid: 1001 seq_id: 1( .*)?"));
    EXPECT_TRUE(
        logged("SharedSource\\(1,\\): Parse success IMPushGroupSysMsgRequest, request: .*group_id: 1 .*"
               "msg \\{.*content: \"more words\".*\\}.*"));
}

// A push that does not parse is logged with the decoder's fixed text (the
// decoder says no more than that it failed) and changes nothing.
TEST_F(Queue, AnUnreadablePushIsLoggedAndChangesNothing) {
    ASSERT_FALSE(stack.open(kA));
    const PRLBytes cut = {0x0a, 0x05, 0x61};  // field 1 announces five bytes, one follows
    const struct {
        std::shared_ptr<PRLMsgQueueSourceMode> mode;
        const char* function;
        const char* line;
    } cases[] = {
        {PRLMsgQueueSourceMode::privateModeWithTopic("bad"), "cim.proto.PushService.IMPushMsg",
         "PrivateSource(bad): Parse IMPushMsgRequest error: malformed push"},
        {PRLMsgQueueSourceMode::sharedModeWithGroupId(9, "bad"), "cim.proto.PushService.IMPushGroupSysMsg",
         "SharedSource(9,bad): Parse IMPushGroupSysMsgRequest error: malformed push"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        bool changed = false;
        c.mode->startWithSourceChangeHandler(
            [&](std::uint64_t, const std::optional<PRLPBMsg>&, std::uint64_t) { changed = true; });
        SdkLines lines;
        c.mode->didReceiveNotification("service_api_gateway", c.function, cut);
        c.mode->stop();
        EXPECT_FALSE(changed);
        const auto all = lines.lines();
        EXPECT_NE(std::find(all.begin(), all.end(), std::string(c.line)), all.end());
    }
}

// The newest id of a queue, asked for a mode that follows only what comes
// from now on: what the answer logs names the queue's kind.
TEST_F(Queue, TheNewestIdFetchLogsForItsKindOfQueue) {
    ASSERT_FALSE(stack.open(kA));
    struct Case {
        std::shared_ptr<PRLMsgQueueSourceMode> mode;
        const char* said;
    };
    for (const auto& c : {Case{PRLMsgQueueSourceMode::privateModeWithTopic("t", 3),
                               "PrivateSource(t): Fetch finished, remainTries: 3, max seqId: 0, error: (null)"},
                          Case{PRLMsgQueueSourceMode::sharedModeWithGroupId(7, "t", 3),
                               "SharedSource(7,t): Fetch finished, max remainTries: 3 seqId: 0, error: (null)"}}) {
        SdkLines sdk;
        bool done = false;
        c.mode->loadSeqIdWithCompletionHandler([&](std::uint64_t, const PRLError&) { done = true; });
        const bool answered = MessagingClientStack::until([&] { return done; });
        sdk.stop();
        ASSERT_TRUE(answered) << c.said;
        EXPECT_TRUE(sdk.has(c.said)) << c.said;
    }
}

// A message too long for the link (4 MiB + 4 KB), queued after the server's
// ids have jumped by 20: the source gets past it by recording its own id, so
// no id of the gap is ever recorded as taken (each would cost two more link
// breaks) and the message after it arrives. Queued while the user is signed
// in, its push names its id; queued before the sign-in, its id is searched
// with single pulls between the position and the server's newest id, a few
// link breaks for the whole gap.
TEST_F(OversizeQueue, AMessageTooLongForTheLinkAfterAGapInIdsIsSkippedAtItsOwnId) {
    struct Case {
        bool atSignIn;
        std::size_t mostBreaks;  // the first page, two single pulls, and two for each halving of the 22 ids searched
    };
    struct PutBack {
        std::shared_ptr<PRLMsgQueueSource> source;
        ~PutBack() {
            if (source) PRLMsgQueueService::instance().addSource(source);
        }
    } putBack;
    for (const Case c : {Case{false, 3}, Case{true, 3 + 2 * 5}}) {
        SCOPED_TRACE(c.atSignIn ? "waiting at sign-in" : "queued while signed in");
        ASSERT_FALSE(stack.open(kA));
        SdkLines lines;  // once the SDK has set its own logger, at its first start
        // The private queue alone pulls: every page that breaks the link is
        // its own, as when the other queues are quiet.
        ASSERT_TRUE(MessagingClientStack::until([&] {
            auto s = source("SharedSource(1,)");
            return !s || (s->seqIdNum() && !s->isDraining());
        }));
        if (const auto shared = source("SharedSource(1,)")) {
            PRLMsgQueueService::instance().removeSource(shared);
            putBack.source = shared;
        }
        const auto before = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "before");
        ASSERT_TRUE(idle("PrivateSource()", before));
        recorder->got.clear();
        if (c.atSignIn) {
            ASSERT_FALSE(stack.close());
        }
        const std::size_t linesBefore = lines.lines().size();
        peer.skipPrivateSeqIds(kA, "", 20);
        const auto huge =
            peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, std::string(4 * 1024 * 1024 + 4096, 'x'));
        ASSERT_EQ(huge, before + 21);
        const auto after = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "after");
        if (c.atSignIn) {
            ASSERT_FALSE(stack.open(kA));
        }
        ASSERT_TRUE(MessagingClientStack::until(
            [&] {
                auto s = source("PrivateSource()");
                return s && s->seqIdNum() == after && !s->isDraining();
            },
            120s));
        const auto all = lines.lines();
        const auto breaks = std::count_if(all.begin() + std::ptrdiff_t(linesBefore), all.end(), [](const auto& l) {
            return l.rfind("PrivateSource(): A page of ", 0) == 0 && l.find("broke the link") != std::string::npos;
        });
        const auto reports = peer.acquiredReports(kA, "");
        for (const auto r : reports)
            EXPECT_FALSE(r > before && r < huge) << "an id of the gap recorded as taken: " << r;
        EXPECT_NE(std::find(reports.begin(), reports.end(), huge), reports.end());
        std::vector<std::uint64_t> taken;
        for (const auto& [name, seq] : recorder->got)
            if (name == "PrivateSource()") taken.push_back(seq);
        EXPECT_EQ(taken, (std::vector<std::uint64_t>{after}));
        EXPECT_LE(std::size_t(breaks), c.mostBreaks);
        ASSERT_FALSE(stack.close());
    }
}

// With no session there is no channel to ask: a start id that has to be
// fetched is answered at once with the network error, so that whoever
// waits for it is not left waiting.
TEST_F(Queue, AStartIdFetchWithoutAChannelFailsWithTheNetworkError) {
    auto& context = PRLContext::sharedContext();
    // An earlier session's channel is kept after its close: it comes back
    // however the test ends.
    struct Restore {
        PRLContext& context;
        std::shared_ptr<PRLChannel> kept;
        ~Restore() { context.setChannel(kept); }
    } restore{context, context.channel()};
    context.setChannel(nullptr);
    for (const auto& mode : {PRLMsgQueueSourceMode::privateModeWithTopic("t", 1),
                             PRLMsgQueueSourceMode::sharedModeWithGroupId(7, "t", 3)}) {
        std::atomic<bool> done{false};
        PRLError error;
        mode->loadSeqIdWithCompletionHandler([&](std::uint64_t v, const PRLError& e) {
            EXPECT_EQ(v, 0u);
            error = e;
            done = true;
        });
        ASSERT_TRUE(MessagingClientStack::until([&] { return done.load(); })) << mode->sourceName();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, PRLNetworkNotFoundErrorCode);
    }
}

// A page asked for while there is no channel goes nowhere and never answers:
// the source counts as pulling until a pulse finds it overdue, as with any
// chain that went quiet, and only then pulls again.
TEST_F(Queue, APullWithoutAChannelHoldsTheSourceUntilThePulse) {
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(idle("PrivateSource()", 0));
    auto s = source("PrivateSource()");
    ASSERT_TRUE(s);
    // The source's own steps, as the service hands them on.
    auto onWorkQueue = [&](void (PRLMsgQueueSource::*step)(const std::shared_ptr<PRLMsgQueueMessageDispatcher>&)) {
        PRLWorkQueue()->async([s, step] { (s.get()->*step)(PRLMsgQueueService::instancePtr()); });
        return workQueueRan();
    };
    auto& context = PRLContext::sharedContext();
    auto kept = context.channel();
    struct Restore {
        PRLContext& context;
        std::shared_ptr<PRLChannel> kept;
        ~Restore() { context.setChannel(kept); }
    } restore{context, kept};
    context.setChannel(nullptr);
    const auto pulls = peer.callCount("PullMsg");
    ASSERT_TRUE(onWorkQueue(&PRLMsgQueueSource::didNetworkReconnect));
    EXPECT_TRUE(s->isDraining());

    // With the channel back, a message queued without a push waits: another
    // reason to pull finds the source still pulling.
    context.setChannel(kept);
    const auto queued = peer.enqueuePrivate(kA, "", cim::proto::KNotifyBuddyAdded, "held", false);
    ASSERT_TRUE(onWorkQueue(&PRLMsgQueueSource::didNetworkReconnect));
    EXPECT_TRUE(s->isDraining());
    EXPECT_EQ(peer.callCount("PullMsg"), pulls);

    SdkLines sdk;
    ASSERT_TRUE(onWorkQueue(&PRLMsgQueueSource::didReceiveTimePulse));
    ASSERT_TRUE(idle("PrivateSource()", queued));
    EXPECT_TRUE(sdk.mentions("Source is draining..."));
    EXPECT_EQ(recorder->count("PrivateSource()"), 1u);
    sdk.stop();
}
