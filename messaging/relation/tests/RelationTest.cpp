// Relations end to end: friend requests and answers through the messaging
// peer's queue, the stored notifications across a reopen, the friend list
// and the blacklist.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "messaging/core/PRLDatabase.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/Parlen.h"
#include "messaging/relation/PRLBlacklistService.h"
#include "messaging/relation/PRLFriendService.h"
#include "messaging/relation/PRLRelationRPCs.h"
#include "messaging/relation/PRLRelationService.h"
#include "messaging/relation/PRLSSSignalService.h"
#include "messaging/proto/PRLPB.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/messaging_peer/MessagingTestBed.h"
#include "testing/messaging_peer/SdkLines.h"

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

struct RelationEvents : PRLRelationObserver {
    std::vector<std::string> events;
    void didAddNotification(const PRLEstablishmentNotificationPtr& n) override { add("add", n); }
    void didUpdateNotification(const PRLEstablishmentNotificationPtr& n) override { add("update", n); }
    void didRemoveNotification(const PRLEstablishmentNotificationPtr& n) override { add("remove", n); }
    void add(const std::string& what, const PRLEstablishmentNotificationPtr& n) {
        events.push_back(what + " " + std::to_string(n->relation().user()->ID()) + " " + std::to_string(n->state()));
    }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

struct BlockEvents : PRLBlacklistObserver {
    std::vector<std::string> events;
    void didUpdateBlacklist(const std::vector<PRLUserPtr>& l) override {
        events.push_back("list " + std::to_string(l.size()));
    }
    void didBlockUser(const PRLUserPtr& u) override { events.push_back("block " + std::to_string(u->ID())); }
    void didBlockByUser(const PRLUserPtr& u) override { events.push_back("blocked by " + std::to_string(u->ID())); }
    void didUnblockUser(const PRLUserPtr& u) override { events.push_back("unblock " + std::to_string(u->ID())); }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

class Relations : public MessagingTestBed {
protected:
    void SetUp() override {
        MessagingTestBed::SetUp();
        PRLRelationService::instance().addRelationObserver(events);
    }
    void TearDown() override {
        PRLRelationService::instance().removeRelationObserver(events);
        MessagingTestBed::TearDown();
    }
    static std::vector<PRLEstablishmentNotificationPtr> list() {
        bool done = false;
        std::vector<PRLEstablishmentNotificationPtr> out;
        PRLRelationService::instance().listNotifications([&](const auto& l, const PRLError& e) {
            EXPECT_FALSE(e);
            if (l) out = *l;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return out;
    }
    static bool isFriend(std::uint64_t uid) {
        bool done = false, yes = false;
        PRLFriendService::instance().isFriend(std::make_shared<PRLUser>(uid), [&](bool f, const PRLError&) {
            yes = f;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return yes;
    }

    // The next commit after such a change to the notification table is
    // refused: a deferred foreign key that only the commit checks.
    static void refuseCommitsAfter(const char* change) {
        auto q = PRLDatabase::instance().dbQueue();
        ASSERT_TRUE(q);
        auto& db = q->database();
        ASSERT_TRUE(db.executeUpdate("PRAGMA foreign_keys = ON"));
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
        ASSERT_TRUE(
            db.executeUpdate("CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
        ASSERT_TRUE(db.executeUpdate(std::string("CREATE TRIGGER refuse_commit AFTER ") + change +
                                     " ON relation_notification BEGIN INSERT INTO child VALUES (1); END"));
    }

    std::shared_ptr<RelationEvents> events = std::make_shared<RelationEvents>();
};

}  // namespace

// B asks A; A accepts with the request's token; the decision comes back as a
// push, the friendship as another; the stored notification survives a reopen.
TEST_F(Relations, AFriendRequestAcceptedMakesFriendsAndIsKept) {
    const std::string token("\x00\x01token\xff", 8);
    peer.requestFriendship(kB, kA, "hello from B", token);
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("add 1002 0"); }));
    auto pending = list();
    ASSERT_EQ(pending.size(), 1u);
    auto n = pending[0];
    EXPECT_EQ(n->state(), PRLEstablishmentStateWaiting);
    ASSERT_TRUE(n->request());
    EXPECT_EQ(n->request()->extra, "hello from B");
    EXPECT_EQ(n->request()->token, PRLBytes(token.begin(), token.end()));
    // The text form names the applicant's words and that a token came, never the token itself.
    EXPECT_NE(n->description().find("extra: 'hello from B', token: present"), std::string::npos) << n->description();
    EXPECT_EQ(n->description().find("token\xff"), std::string::npos);

    EXPECT_FALSE(wait([&](PRLCompletionHandler c) {
        PRLRelationService::instance().respondRelationNotification(n, PRLRelationActionAccept, "welcome", c);
    }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("update 1002 1"); }));
    EXPECT_NE(list().at(0)->description().find("RelationResponse{action: 0, responser: "), std::string::npos);
    EXPECT_NE(list().at(0)->description().find(", extra: 'welcome'}"), std::string::npos)
        << list().at(0)->description();
    ASSERT_TRUE(MessagingClientStack::until([&] { return isFriend(kB); }));
    EXPECT_EQ(peer.friendsOf(kA), (std::set<std::uint64_t>{kB}));

    // An answered request cannot be answered again; an unknown action is refused.
    auto again = wait([&](PRLCompletionHandler c) {
        PRLRelationService::instance().respondRelationNotification(list().at(0), PRLRelationActionReject, "", c);
    });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, PRLValidationErrorCode);

    ASSERT_FALSE(stack.close());
    ASSERT_FALSE(stack.open(kA));
    auto reloaded = list();
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0]->state(), PRLEstablishmentStateAccepted);
    EXPECT_EQ(reloaded[0]->request()->token, PRLBytes(token.begin(), token.end()));
    EXPECT_EQ(reloaded[0]->response()->extra, "welcome");                    // the decision push echoes the answer
    ASSERT_TRUE(MessagingClientStack::until([&] { return isFriend(kB); }));  // fetched again at open

    EXPECT_FALSE(
        wait([&](PRLCompletionHandler c) { PRLRelationService::instance().removeNotification(reloaded[0], c); }));
    EXPECT_TRUE(list().empty());
    auto gone =
        wait([&](PRLCompletionHandler c) { PRLRelationService::instance().removeNotification(reloaded[0], c); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, PRLResourceNotFoundErrorCode);
}

TEST_F(Relations, ARejectedRequestAndAnswersThatAreRefused) {
    peer.requestFriendship(kB, kA, "", "t-1");
    ASSERT_TRUE(MessagingClientStack::until([&] { return list().size() == 1; }));
    auto n = list()[0];
    SdkLines sdk;
    auto bad =
        wait([&](PRLCompletionHandler c) { PRLRelationService::instance().respondRelationNotification(n, 7, "", c); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->code, PRLInvalidParameterErrorCode);
    // The answer is logged with its action before the action is judged.
    EXPECT_TRUE(sdk.has("PRLRelationService: action: 7, respondRelationNotification: " + n->description()));
    sdk.stop();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) {
        PRLRelationService::instance().respondRelationNotification(n, PRLRelationActionReject, "no", c);
    }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("update 1002 2"); }));
    EXPECT_FALSE(isFriend(kB));

    // A's own request to someone else is kept with A as the applicant; A
    // cannot answer it.
    peer.requestFriendship(kA, 1003, "me to C", "t-2");
    ASSERT_TRUE(MessagingClientStack::until([&] { return list().size() == 2; }));
    for (auto& x : list()) {
        if (x->relation().owner()->ID() != 1003) continue;
        auto e = wait([&](PRLCompletionHandler c) {
            PRLRelationService::instance().respondRelationNotification(x, PRLRelationActionAccept, "", c);
        });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, PRLValidationErrorCode);
    }
}

// Adding a friend has no request of its own: once the SDK is open the call
// sends nothing and its completion never runs (an is-friend asked after it
// is answered, through the same main queue, while it stays silent); before
// the SDK is open it answers 1011.
TEST_F(Relations, AddingAFriendAnswersOnlyWhenTheSdkIsNotReady) {
    bool addDone = false;
    PRLFriendService::instance().addFriend(std::make_shared<PRLUser>(1003), std::nullopt,
                                           [&](const PRLError&) { addDone = true; });
    EXPECT_FALSE(isFriend(1003));
    EXPECT_FALSE(addDone);
    EXPECT_TRUE(peer.friendsOf(kA).empty());

    ASSERT_FALSE(stack.close());
    std::optional<PRLError> closed;
    PRLFriendService::instance().addFriend(std::make_shared<PRLUser>(1003), std::nullopt,
                                           [&](const PRLError& e) { closed = e; });
    ASSERT_TRUE(MessagingClientStack::until([&] { return closed.has_value(); }));
    ASSERT_TRUE(*closed);
    EXPECT_EQ((*closed)->code, PRLBadUserErrorCode);
    EXPECT_FALSE(addDone);
}

// A removal whose database work cannot run (the store went away under an
// open SDK) reports the failure and keeps the notification, instead of
// reporting a removal that never happened.
TEST_F(Relations, ARemovalTheStoreCannotCarryOutFailsAndKeepsTheNotification) {
    peer.requestFriendship(kB, kA, "hi", "t-9");
    ASSERT_TRUE(MessagingClientStack::until([&] { return list().size() == 1; }));
    auto n = list()[0];
    PRLDatabase::instance().closeService();
    auto e = wait([&](PRLCompletionHandler c) { PRLRelationService::instance().removeNotification(n, c); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLIOErrorCode);
    EXPECT_EQ(e->message.rfind("Remove notification from DB error: ", 0), 0u) << e->message;
    EXPECT_EQ(list().size(), 1u);
    EXPECT_FALSE(events->has("remove 1002 0"));
}

// A removal whose commit the database refuses (a deferred check that only
// the commit makes) leaves the row in the table: the caller hears the
// failure, the notification stays listed and no observer hears a removal.
TEST_F(Relations, ARemovalWhoseCommitFailsReportsItAndKeepsTheNotification) {
    peer.requestFriendship(kB, kA, "hi", "t-8");
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("add 1002 0"); }));
    auto n = list().at(0);
    ASSERT_NO_FATAL_FAILURE(refuseCommitsAfter("DELETE"));
    auto e = wait([&](PRLCompletionHandler c) { PRLRelationService::instance().removeNotification(n, c); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLIOErrorCode);
    EXPECT_TRUE(PRLRelationNotificationDAO::checkRelationNotification(*n));
    EXPECT_EQ(list().size(), 1u);
    EXPECT_FALSE(events->has("remove 1002 0"));
}

// A store whose commit the database refuses (a deferred check that only
// the commit makes) tells no observer and leaves no row, the map keeping the
// notification; the next push for the relation stores the whole row.
TEST_F(Relations, AStoreWhoseCommitFailsTellsNoObserver) {
    ASSERT_NO_FATAL_FAILURE(refuseCommitsAfter("INSERT"));
    peer.requestFriendship(kB, kA, "hi", "t-4");
    ASSERT_TRUE(MessagingClientStack::until([&] { return list().size() == 1; }));
    auto n = list()[0];
    EXPECT_FALSE(events->has("add 1002 0"));
    EXPECT_FALSE(PRLRelationNotificationDAO::checkRelationNotification(*n));

    ASSERT_TRUE(PRLDatabase::instance().dbQueue()->database().executeUpdate("DROP TRIGGER refuse_commit"));
    peer.requestFriendship(kB, kA, "again", "t-5");
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("add 1002 0"); }));
    EXPECT_TRUE(PRLRelationNotificationDAO::checkRelationNotification(*n));
}

// The listing's line names each notification it delivers, and the friend
// list's line at opening each friend, as their text forms (which leave out
// the token).
TEST_F(Relations, ListingLinesNameWhatTheyList) {
    SdkLines sdk;
    auto logged = [&](const std::string& line) { return sdk.has(line); };
    peer.requestFriendship(kB, kA, "words", "t-3");
    ASSERT_TRUE(MessagingClientStack::until([&] { return events->has("add 1002 0"); }));
    auto n = list().at(0);
    EXPECT_TRUE(logged("PRLRelationService: list notifications result: (\n    " + n->description() + "\n)"));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) {
        PRLRelationService::instance().respondRelationNotification(n, PRLRelationActionAccept, "", c);
    }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return isFriend(kB); }));
    ASSERT_FALSE(stack.close());
    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(MessagingClientStack::until([&] { return isFriend(kB); }));
    const auto friendLine = "PRLFriendService: List friend success: (\n    " + PRLUser(kB).description() + "\n)";
    sdk.stop();
    const auto lines = sdk.lines();
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        // A user's text form carries its address: compare what follows it.
        auto cut = [](const std::string& t) { return t.substr(0, t.find("User<")) + t.substr(t.find(">{")); };
        return l.find("User<") != std::string::npos && l.find(">{") != std::string::npos && cut(l) == cut(friendLine);
    });
    EXPECT_TRUE(found) << friendLine;
}

// Listings sort and describe the notifications on the work queue while
// another thread stores pushes into the same notifications: every listing
// sees the whole set, and the last one stored lists first (the thread
// sanitizer build checks that the two never touch a notification at once).
TEST_F(Relations, ListingWhileAnotherThreadStoresSeesWholeNotifications) {
    auto push = [](std::uint64_t buddy, const std::string& words) {
        cim::proto::NotifyAddBuddyRequest m;
        m.set_buddy_uid(std::int64_t(buddy));
        m.set_extension(words);
        m.set_token("t");
        PRLPBMsg msg;
        msg.set_action(cim::proto::KNotifyAddBuddy);
        msg.set_content(m.SerializeAsString());
        PRLRelationService::instance().parse(msg, nullptr);
    };
    const std::uint64_t buddies[] = {2001, 2002, 2003, 2004};
    for (std::uint64_t b : buddies) push(b, "first");
    ASSERT_EQ(list().size(), std::size(buddies));

    constexpr int kRounds = 200;
    std::atomic<int> listed{0}, whole{0};
    std::thread storer([&] {
        for (int i = 0; i < kRounds; ++i) push(buddies[i % std::size(buddies)], "again " + std::to_string(i));
    });
    for (int i = 0; i < kRounds; ++i)
        PRLRelationService::instance().listNotifications([&](const auto& l, const PRLError& e) {
            EXPECT_FALSE(e);
            if (l && l->size() == std::size(buddies)) ++whole;
            ++listed;
        });
    storer.join();
    ASSERT_TRUE(MessagingClientStack::until([&] { return listed == kRounds; }));
    EXPECT_EQ(whole, kRounds);
    auto last = list();
    ASSERT_EQ(last.size(), std::size(buddies));
    EXPECT_EQ(last[0]->relation().user()->ID(), buddies[(kRounds - 1) % std::size(buddies)]);
    EXPECT_TRUE(
        std::is_sorted(last.begin(), last.end(), [](auto& a, auto& b) { return a->updateTime() > b->updateTime(); }));
}

TEST(RelationTokens, StoredAsBase64InLinesOf64) {
    PRLBytes token(100);
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = std::uint8_t(i * 7);
    const auto text = PRLBase64Encode(token, 64);
    EXPECT_EQ(text.size(), 136u + 2 * 2);
    EXPECT_EQ(text.find("\r\n"), 64u);
    EXPECT_EQ(text.rfind("\r\n"), 64u + 2 + 64);
    EXPECT_EQ(PRLBase64Decode(text), token);
    EXPECT_TRUE(PRLBase64Decode("").empty());

    auto n = std::make_shared<PRLEstablishmentNotification>(
        PRLRelation::relationWithOwner(std::make_shared<PRLUser>(1), std::make_shared<PRLUser>(2)));
    n->setRequest(PRLRelationRequest{std::make_shared<PRLUser>(2), "x\"y", token});
    n->setResponse(PRLRelationResponse{PRLRelationActionReject, std::make_shared<PRLUser>(1), std::nullopt});
    PRLEstablishmentNotification back(n->relation());
    back.readContentText(n->contentText());
    EXPECT_EQ(back.request()->token, token);
    EXPECT_EQ(back.request()->extra, "x\"y");
    EXPECT_EQ(back.state(), PRLEstablishmentStateRejected);
    back.readContentText("not json");
    EXPECT_FALSE(back.request());
}

// Stored ids and actions are written as unsigned integers; any other number
// in a damaged store (negative, fractional, beyond 64 bits) reads as absent,
// not as some id or action it happens to convert to.
TEST(RelationNotifications, StoredNumbersThatAreNotUnsignedIntegersReadAsAbsent) {
    const nlohmann::json cases[] = {-1, 2.5, 1e100, -1e100};
    for (const auto& v : cases) {
        const nlohmann::json inner{{"action", v}, {"responser_id", v}};
        const nlohmann::json request{{"requester_id", v}};
        const nlohmann::json stored{{"response_info", inner.dump()}, {"request_info", request.dump()}};
        PRLEstablishmentNotification n(
            PRLRelation::relationWithOwner(std::make_shared<PRLUser>(1), std::make_shared<PRLUser>(2)));
        n.readContentText(stored.dump());
        ASSERT_TRUE(n.response()) << v;
        EXPECT_EQ(n.response()->action, std::uint64_t(PRLRelationActionAccept)) << v;
        EXPECT_EQ(n.response()->responser ? n.response()->responser->ID() : 0, 0u) << v;
        ASSERT_TRUE(n.request()) << v;
        EXPECT_EQ(n.request()->requester ? n.request()->requester->ID() : 0, 0u) << v;
    }
}

// Each call's log lines carry its own class name as their tag, whichever
// server function it reaches, and its failure reaches its completion.
TEST(RelationCalls, LogLinesCarryTheCallsOwnName) {
    SdkLines sdk;
    const auto user = std::make_shared<PRLUser>(9);
    const PRLBytes token{1, 2, 3};
    struct Case {
        const char* type;
        const char* function;
        std::function<std::shared_ptr<PRLRPC>(PRLCompletionHandler)> make;
    };
    const Case cases[] = {
        {"PRLRemoveFriendRPC", "DeleteBuddy",
         [&](PRLCompletionHandler c) { return PRLRemoveFriendRPC::rpcWithFriend(user, "bye", c); }},
        {"PRLAcceptFriendRequestRPC", "AcceptAddBuddy",
         [&](PRLCompletionHandler c) { return PRLAcceptFriendRequestRPC::rpcWithUser(user, token, "ok", c); }},
        {"PRLRejectFriendRequestRPC", "RejectAddBuddy",
         [&](PRLCompletionHandler c) { return PRLRejectFriendRequestRPC::rpcWithUser(user, token, "no", c); }},
        {"PRLBlockUserRPC", "AddBlacklist",
         [&](PRLCompletionHandler c) { return PRLBlockUserRPC::rpcWithUser(user, c); }},
        {"PRLUnblockUserRPC", "RemoveBlacklist",
         [&](PRLCompletionHandler c) { return PRLUnblockUserRPC::rpcWithUser(user, c); }},
    };
    for (const auto& c : cases) {
        sdk.clear();
        PRLError got;
        auto rpc = c.make([&](const PRLError& e) { got = e; });
        EXPECT_EQ(rpc->names().function, std::string("cim.proto.ProxyService.") + c.function) << c.type;
        rpc->handleResponseData(std::nullopt, prl_errorWithCode(PRLTimeoutErrorCode, "late"));
        ASSERT_TRUE(got) << c.type;
        EXPECT_EQ(got->code, PRLTimeoutErrorCode) << c.type;
        const auto lines = sdk.lines();
        ASSERT_FALSE(lines.empty()) << c.type;
        EXPECT_EQ(lines.front().rfind(std::string(c.type) + ": Channel error: ", 0), 0u) << lines.front();
    }
}

// The answer to a friend request carries the server's token back; the log
// line of the request shows the request's fields and the token's length,
// never its bytes.
TEST(RelationCalls, TheRequestsLogLineHidesTheToken) {
    SdkLines sdk;
    const auto user = std::make_shared<PRLUser>(9);
    const std::string secret = "tok-7f3a9c";
    const PRLBytes token(secret.begin(), secret.end());
    const std::function<std::shared_ptr<PRLRPC>()> makers[] = {
        [&] { return PRLAcceptFriendRequestRPC::rpcWithUser(user, token, "glad to", nullptr); },
        [&] { return PRLRejectFriendRequestRPC::rpcWithUser(user, token, "sorry", nullptr); },
    };
    for (const auto& make : makers) {
        sdk.clear();
        ASSERT_TRUE(make()->buildRequestPayload());
        const auto lines = sdk.lines();
        const auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("RPC request info: ") != std::string::npos;
        });
        ASSERT_NE(it, lines.end());
        EXPECT_NE(it->find("(10 bytes, not shown)"), std::string::npos) << *it;
        EXPECT_EQ(it->find(secret), std::string::npos) << *it;
        EXPECT_TRUE(it->find("glad to") != std::string::npos || it->find("sorry") != std::string::npos) << *it;
    }
}

TEST_F(Relations, BlockingAndUnblocking) {
    auto& blacklist = PRLBlacklistService::instance();
    auto watch = std::make_shared<BlockEvents>();
    blacklist.addObserver(watch);
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { blacklist.blockUser(std::make_shared<PRLUser>(kB), c); }));
    EXPECT_TRUE(blacklist.isBlocked(std::make_shared<PRLUser>(kB)));
    EXPECT_EQ(peer.blacklistOf(kA), (std::set<std::uint64_t>{kB}));
    ASSERT_TRUE(MessagingClientStack::until([&] { return watch->has("block 1002") && watch->has("list 1"); }));

    // Someone else blocks A: only observers hear of it.
    cim::proto::NotifyBlacklistAddedRequest by;
    by.set_initiate_uid(1003);
    by.set_added_uid(kA);
    peer.enqueuePrivate(kA, "", cim::proto::KNotifyBlacklistAddedRequest, by.SerializeAsString());
    ASSERT_TRUE(MessagingClientStack::until([&] { return watch->has("blocked by 1003"); }));
    EXPECT_FALSE(blacklist.isBlocked(std::make_shared<PRLUser>(1003)));

    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { blacklist.unblockUser(std::make_shared<PRLUser>(kB), c); }));
    EXPECT_FALSE(blacklist.isBlocked(std::make_shared<PRLUser>(kB)));
    ASSERT_TRUE(MessagingClientStack::until([&] { return watch->has("unblock 1002"); }));
    blacklist.removeObserver(watch);

    ASSERT_FALSE(stack.close());
    EXPECT_FALSE(blacklist.getBlacklist());
    auto e = wait([&](PRLCompletionHandler c) { blacklist.blockUser(std::make_shared<PRLUser>(kB), c); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, PRLBadUserErrorCode);
}

// The SDK talks through the signalling channel the core has now: once the
// core was stopped and made again (a new channel object, as a sign-out and a
// new sign-in make), the next calls go through the new channel, not the one
// the SDK found when it was prepared.
TEST_F(Relations, CallsGoThroughTheSignallingChannelMadeAfterARestart) {
    auto& blacklist = PRLBlacklistService::instance();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { blacklist.blockUser(std::make_shared<PRLUser>(kB), c); }));
    ASSERT_FALSE(stack.close());
    stack.stop();

    MessagingClientStack again;
    MessagingClientStack::Options o;
    o.lookupPorts = signalling.lookupPorts();
    o.accessPointPort = signalling.accessPointPorts().at(0);
    o.uid = kA;
    o.dataRoot = dir.path();
    ASSERT_TRUE(again.start(o));
    ASSERT_FALSE(again.open(kA));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { blacklist.unblockUser(std::make_shared<PRLUser>(kB), c); }));
    EXPECT_TRUE(peer.blacklistOf(kA).empty());
    again.close();
}

// A blacklist or friend push that does not decode is dropped, and its line
// shows the queued message itself.
TEST_F(Relations, AnUndecodablePushIsLoggedWithItsMessage) {
    struct Case {
        std::int32_t action;
        const char* head;
    };
    const Case cases[] = {
        {cim::proto::KNotifyBlacklistRemovedRequest,
         "PRLBlacklistService: Can't parse NotifyBlacklistRemovedRequest the data from the server, please check it, "
         "msg: "},
        {cim::proto::KNotifyBuddyAdded,
         "PRLFriendService: Can't parse PRLPBNotifyBuddyAddedRequest the data from the server, please check it, "
         "msg: "},
        {cim::proto::KNotifyAddBuddy,
         "PRLRelationService: Can't parse PRLPBNotifyAddBuddyRequest the data from the server, please check it, "
         "msg: "},
    };
    auto watch = std::make_shared<BlockEvents>();
    PRLBlacklistService::instance().addObserver(watch);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        SdkLines lines;
        const auto seq = peer.enqueuePrivate(kA, "", c.action, "\xff\xff");
        std::string line;
        ASSERT_TRUE(MessagingClientStack::until([&] { return !(line = lines.lastStartingWith(c.head)).empty(); }));
        line = line.substr(std::string(c.head).size());
        EXPECT_NE(line.find("seq_id: " + std::to_string(seq)), std::string::npos) << line;
        EXPECT_NE(line.find("action: " + std::to_string(c.action)), std::string::npos) << line;
        EXPECT_NE(line.find("content: \"\\377\\377\""), std::string::npos) << line;
    }
    PRLBlacklistService::instance().removeObserver(watch);
    EXPECT_TRUE(watch->events.empty());
}

// With nobody signed in a push belongs to nobody here: it is logged as not
// the user's and nobody hears of it.
TEST(BlacklistPushes, WithNobodySignedInAPushIsNotTheUsers) {
    PRLUser::setMe(nullptr);
    auto watch = std::make_shared<BlockEvents>();
    auto& blacklist = PRLBlacklistService::instance();
    blacklist.addObserver(watch);
    const std::pair<std::int32_t, const char*> cases[] = {
        {cim::proto::KNotifyBlacklistAddedRequest,
         "PRLBlacklistService: Receive error block message which is not belong to me."},
        {cim::proto::KNotifyBlacklistRemovedRequest,
         "PRLBlacklistService: Receive error unblock message which is not belong to me."},
    };
    for (const auto& [action, line] : cases) {
        SdkLines sdk;
        cim::proto::NotifyBlacklistAddedRequest push;
        push.set_initiate_uid(1003);
        push.set_added_uid(1004);
        PRLPBMsg msg;
        msg.set_action(action);
        msg.set_content(push.SerializeAsString());
        blacklist.parse(msg, nullptr);
        EXPECT_EQ(sdk.lastStartingWith(line), line) << action;
    }
    // Observers are served on the main queue: once a mark queued after the
    // pushes has run, any call for them would have run too.
    bool marked = false;
    platform::DispatchQueue::main()->async([&] { marked = true; });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return marked; }, 5s));
    blacklist.removeObserver(watch);
    EXPECT_TRUE(watch->events.empty());
}

namespace {
struct Signals : PRLSSSignalListener {
    std::vector<std::string> got;
    void didReceiveMessage(const PRLSSMessagePtr& m, const PRLUserPtr& from) override {
        std::string extras;
        for (auto& [k, v] : m->appExtras()) extras += k + "=" + v;
        got.push_back(m->type() + " " + std::string(m->data().begin(), m->data().end()) + " " +
                      std::to_string(from->ID()) + " " + extras);
    }
};
}  // namespace

// A signal to oneself both ways: reliably through the queue (no options) and
// unreliably as a direct push (fresh options); the acceptance time is the
// server's; the online check asks the server.
TEST_F(Relations, SignalsReachListenersBothWays) {
    auto& signals = PRLSSSignalService::instance();
    auto listener = std::make_shared<Signals>();
    signals.addListener(listener);
    peer.setNowMs(1500);
    const auto queued = peer.maxSeqId(kA, "");
    auto reliable = PRLSSMessage::messageWithType("ring", PRLBytes{'h', 'i'});
    reliable->setAppExtras({{"k", "v"}});
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) {
        signals.sendMessage(reliable, std::nullopt, std::make_shared<PRLUser>(kA), c);
    }));
    EXPECT_EQ(reliable->serverAcceptedTs(), 1.5);
    ASSERT_TRUE(MessagingClientStack::until([&] { return listener->got.size() == 1; }));
    EXPECT_EQ(listener->got[0], "ring hi 1001 k=v");
    EXPECT_EQ(peer.maxSeqId(kA, ""), queued + 1);  // through the queue

    auto quick = PRLSSMessage::messageWithType("tap", PRLBytes{'!'});
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) {
        signals.sendMessage(quick, PRLSSSendingOptions{}, std::make_shared<PRLUser>(kA), c);
    }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return listener->got.size() == 2; }));
    EXPECT_EQ(listener->got[1], "tap ! 1001 ");
    EXPECT_EQ(peer.maxSeqId(kA, ""), queued + 1);  // pushed, not queued

    bool done = false, online = false;
    signals.queryOnlineStatusForUser(std::make_shared<PRLUser>(kA), [&](bool o, const PRLError& e) {
        EXPECT_FALSE(e);
        online = o;
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    EXPECT_TRUE(online);
    done = false;
    signals.queryOnlineStatusForUser(std::make_shared<PRLUser>(4040), [&](bool o, const PRLError&) {
        online = o;
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    EXPECT_FALSE(online);
    signals.removeListener(listener);
}
