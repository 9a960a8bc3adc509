// The chat store service end to end: a client signed in on the real
// signalling peer with the messaging peer behind it. Messages sent and
// received reach the store through the queue, the parser and the chat
// service; chat operations, removals, the filter and a restart are checked on
// the store's rows and its observers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "messaging/chat/PRLMediaContent.h"
#include "messaging/core/Parlen.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "messaging/relation/PRLRelationService.h"
#include "messaging/upload/PRLAliyunService.h"
#include "messaging/store/PRLChatDAO.h"
#include "messaging/store/PRLChatStoreService.h"
#include "logupload/log/CWLog.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "testing/WaitUntil.h"
#include "testing/messaging_peer/MessagingChildClient.h"
#include "testing/messaging_peer/MessagingTestBed.h"
#include "testing/messaging_peer/SdkLines.h"
#include "testing/object_storage_peer/ObjectStoragePeer.h"

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using namespace orvane::testing;

namespace {

constexpr std::uint64_t kA = 1001, kB = 1002;

std::string p2pFromB(const std::string& uuid, const std::string& text) {
    return MessagingTestBed::p2pText(kB, kA, uuid, text);
}

// A revocation of its own message by `from`, as the server queues it for A.
std::string revokeToA(std::uint64_t from, const std::string& uuid) {
    PRLPBRevokeP2PChatRequest revoke;
    revoke.set_from_uid(std::int64_t(from));
    revoke.set_to_uid(kA);
    revoke.set_uuid(uuid);
    return revoke.SerializeAsString();
}

struct ChatEvents : PRLChatObserver {
    int added = 0, updatedLists = 0, willRemove = 0;
    void didAddChat(const PRLChatPtr&) override { ++added; }
    void willRemoveChat(const PRLChatPtr&) override { ++willRemove; }
    void didUpdateChats(const std::vector<PRLChatPtr>&) override { ++updatedLists; }
};

struct MessageEvents : PRLChatStoreMessageObserver {
    std::vector<std::string> events;
    void chatDidAddMessage(const PRLChatPtr&, const PRLMessagePtr& m) override {
        events.push_back("add " + m->primaryKeyStr());
    }
    void chatDidUpdateMessage(const PRLChatPtr&, const PRLMessagePtr& m) override {
        events.push_back("update " + m->primaryKeyStr());
    }
    void chatWillRemoveMessage(const PRLChatPtr&, const std::vector<PRLMessagePtr>& list) override {
        events.push_back("remove " + std::to_string(list.size()));
    }
    void chatWillClearAll(const PRLChatPtr&) override { events.push_back("clear"); }
    std::size_t count(const std::string& e) const { return std::size_t(std::count(events.begin(), events.end(), e)); }
};

class StoreService : public MessagingTestBed {
protected:
    void SetUp() override {
        MessagingTestBed::SetUp();
        peer.setNowMs(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        store().addChatObserver(chats);
        store().addMessageObserver(messages, nullptr);
    }
    void TearDown() override {
        store().removeChatObserver(chats);
        store().removeMessageObserver(messages, nullptr);
        MessagingTestBed::TearDown();
    }
    static PRLChatStoreService& store() { return PRLChatStoreService::instance(); }
    static PRLChatPtr chatOfB() { return store().chatForTarget(std::make_shared<PRLUser>(kB)); }
    // A text from B whose words are its id.
    static PRLMessagePtr textOfB(const std::string& uuid, double time) {
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(uuid), std::make_shared<PRLUser>(kB));
        m->setSender(std::make_shared<PRLUser>(kB));
        m->setUuid(uuid);
        m->setTimestamp(time);
        return m;
    }

    static std::vector<PRLMessagePtr> byUuids(const PRLChatPtr& chat, std::vector<std::string> uuids) {
        bool done = false;
        std::vector<PRLMessagePtr> out;
        store().fetchMessageFromChatByUuids(chat, uuids,
                                            [&](const std::optional<std::vector<PRLMessagePtr>>& m, const PRLError&) {
                                                if (m) out = *m;
                                                done = true;
                                            });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return out;
    }
    static PRLMessageStateKind stateOf(const PRLChatPtr& chat, const std::string& uuid) {
        auto found = byUuids(chat, {uuid});
        return found.size() == 1 && found[0]->state() ? found[0]->state()->kind : PRLMessageStateKind::Init;
    }
    static bool storedIs(const PRLChatPtr& chat, const std::string& uuid, PRLMessageStateKind kind,
                         std::chrono::milliseconds bound = std::chrono::seconds(15)) {
        return MessagingClientStack::until(
            [&] {
                auto found = byUuids(chat, {uuid});
                return found.size() == 1 && found[0]->state() && found[0]->state()->kind == kind;
            },
            bound);
    }
    std::int64_t rows(const std::string& sql, const std::vector<PRLDBValue>& args = {}) {
        std::int64_t n = -1;
        PRLDatabase::instance().dbQueue()->inDatabase([&](PRLDBConnection& db) {
            auto r = db.executeQuery(sql, args);
            if (r && !r->empty()) n = std::get<std::int64_t>(r->front().begin()->second);
        });
        return n;
    }

    std::shared_ptr<ChatEvents> chats = std::make_shared<ChatEvents>();
    std::shared_ptr<MessageEvents> messages = std::make_shared<MessageEvents>();
};

}  // namespace

// A sends to B, B answers twice with the same message, then revokes it: one
// chat row, the messages in B's shard, unread counted once, the revoke stored.
TEST_F(StoreService, SentAndReceivedMessagesReachTheStoreOnce) {
    auto sent = PRLMessage::messageWithContent(PRLTextContent::contentWithText("hello"), std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(sent, c); }));
    const std::string sentUuid = *sent->uuid();
    auto chat = chatOfB();
    ASSERT_TRUE(storedIs(chat, sentUuid, PRLMessageStateKind::Archived));
    EXPECT_EQ(chat->unreadNum(), 0u);  // our own message
    ASSERT_TRUE(store().getChats());
    ASSERT_EQ(store().getChats()->size(), 1u);
    EXPECT_EQ(store().getChats()->front(), chat);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM conversation WHERE target_id = ?", {std::int64_t(kB)}), 1);

    peer.enqueuePrivate(kA, "", 3000, p2pFromB("B-1", "hi A"));
    ASSERT_TRUE(storedIs(chat, "B-1", PRLMessageStateKind::Archived));
    ASSERT_TRUE(chat->latestMessage());
    EXPECT_EQ(chat->latestMessage()->uuid(), "B-1");
    EXPECT_EQ(chat->unreadNum(), 1u);
    const auto shard = PRLChatDAO::messageTableNameForChat(*chat);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + shard + "\""), 2);

    // The same message delivered again is rewritten, not counted again.
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("B-1", "hi A"));
    ASSERT_TRUE(MessagingClientStack::until([&] { return messages->count("update B-1") >= 1; }));
    byUuids(chat, {"B-1"});  // everything queued before has been stored
    EXPECT_EQ(chat->unreadNum(), 1u);
    EXPECT_EQ(messages->count("add B-1"), 1u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + shard + "\""), 2);

    peer.enqueuePrivate(kA, "", 3015, revokeToA(kB, "B-1"));
    EXPECT_TRUE(storedIs(chat, "B-1", PRLMessageStateKind::Revoked));

    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().resetUnread(chat, c); }));
    EXPECT_EQ(chat->unreadNum(), 0u);
    EXPECT_EQ(chats->added, 1);
}

// The chat service's lines name what they concern: every target of a
// forward, joined by ",", and the message itself at each state change.
TEST_F(StoreService, ForwardAndStateLinesNameTheTargetsAndTheMessage) {
    SdkLines sdk;
    auto original =
        PRLMessage::messageWithContent(PRLTextContent::contentWithText("fwd"), std::make_shared<PRLUser>(kB));
    PRLChatService::instance().forwardMessage(original,
                                              {std::make_shared<PRLUser>(kB), std::make_shared<PRLUser>(kB + 1)});
    const bool archived = MessagingClientStack::until(
        [&] { return sdk.mentions("setState: PRLMessageStateArchived, message: Message{"); });
    sdk.stop();
    ASSERT_TRUE(archived);
    // A copy to read: the wait at the end takes the service's locks, which
    // its logging holds while it takes the copy's.
    const std::vector<std::string> seen = sdk.lines();
    const std::regex forward(
        "PRLChatService: -\\[PRLChatService forwardMessage:toTargets:\\] targets: User<0x[0-9a-f]+>\\{ID: " +
        std::to_string(kB) + "\\},User<0x[0-9a-f]+>\\{ID: " + std::to_string(kB + 1) + "\\}, message: Message\\{.*");
    EXPECT_EQ(
        std::count_if(seen.begin(), seen.end(), [&](const std::string& l) { return std::regex_match(l, forward); }), 1);
    EXPECT_GE(std::count_if(seen.begin(), seen.end(),
                            [](const std::string& l) {
                                return l.rfind("PRLChatService: setState: PRLMessageStateInit, message: Message{", 0) ==
                                       0;
                            }),
              2);
    // Both copies come back from the server and close their sends.
    EXPECT_TRUE(MessagingClientStack::until([&] { return PRLChatService::instance().sendingCount() == 0; }));
}

// Two peers whose chats share a shard each send a message with the same uuid
// (the sender chooses it): each chat keeps its own, a second delivery and a
// revocation touch only the sender's chat, and a message without a uuid is
// not stored at all.
TEST_F(StoreService, AUuidNamesAMessageOnlyWithinItsChat) {
    std::uint64_t kC = kB + 1;
    while (PRLChatDAO::dbTable(kC) != PRLChatDAO::dbTable(kB)) ++kC;
    auto b = chatOfB();
    auto c = store().chatForTarget(std::make_shared<PRLUser>(kC));
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("same", "from B"));
    peer.enqueuePrivate(kA, "", 3000, MessagingTestBed::p2pText(kC, kA, "same", "from C"));
    ASSERT_TRUE(storedIs(c, "same", PRLMessageStateKind::Archived));
    ASSERT_TRUE(storedIs(b, "same", PRLMessageStateKind::Archived));
    auto textOf = [&](const PRLChatPtr& chat) {
        auto found = byUuids(chat, {"same"});
        auto t = found.size() == 1 ? std::dynamic_pointer_cast<PRLTextContent>(found[0]->content()) : nullptr;
        return t ? t->text() : std::string("<") + std::to_string(found.size()) + " messages>";
    };
    EXPECT_EQ(textOf(b), "from B");
    EXPECT_EQ(textOf(c), "from C");

    // C's second delivery rewrites C's row only; C's revocation revokes only C's.
    peer.enqueuePrivate(kA, "", 3000, MessagingTestBed::p2pText(kC, kA, "same", "from C again"));
    ASSERT_TRUE(MessagingClientStack::until([&] { return textOf(c) == "from C again"; }));
    peer.enqueuePrivate(kA, "", 3015, revokeToA(kC, "same"));
    ASSERT_TRUE(storedIs(c, "same", PRLMessageStateKind::Revoked));
    EXPECT_EQ(stateOf(b, "same"), PRLMessageStateKind::Archived);
    EXPECT_EQ(textOf(b), "from B");
    const auto shard = PRLChatDAO::messageTableNameForChat(*b);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + shard + "\" WHERE primary_str = 'same'"), 2);

    // Without a uuid: refused on receipt, and by the store's own operation.
    const auto unread = b->unreadNum();
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("", "no uuid"));
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("after", "with uuid"));
    ASSERT_TRUE(storedIs(b, "after", PRLMessageStateKind::Archived));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + shard + "\" WHERE primary_str = ''"), 0);
    EXPECT_EQ(b->unreadNum(), unread + 1);
    auto bare = PRLMessage::messageWithContent(PRLTextContent::contentWithText("mine"), std::make_shared<PRLUser>(kB));
    bare->setUuid("");
    auto err = wait([&](PRLCompletionHandler done) { store().addOrUpdateMessage(bare, b, done); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, PRLInvalidParameterErrorCode);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + shard + "\" WHERE primary_str = ''"), 0);
}

// A chat write acknowledged while another thread holds a transaction open
// (as the relation service does for a push) outlives that transaction's
// rollback; and friend requests stored by the relation service while the
// store writes its chat lose nothing on either side.
TEST_F(StoreService, WritesBesideAnotherThreadsTransactionAreKept) {
    auto chat = chatOfB();
    ASSERT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    auto storedPriority = [&] {
        return rows("SELECT priority FROM conversation WHERE target_id = ?", {std::int64_t(kB)});
    };

    std::atomic<bool> open{false}, acknowledged{false};
    std::thread other([&] {
        PRLDBTransaction([&](PRLDBConnection& db, bool& rollback) {
            open = true;
            // Long enough for a write that slips into this transaction to be
            // acknowledged; a write that waits its turn just lets it pass.
            for (int i = 0; i < 100 && !acknowledged; ++i) std::this_thread::sleep_for(10ms);
            db.executeUpdate("DELETE FROM relation_notification");
            rollback = true;
        });
    });
    while (!open) std::this_thread::yield();
    PRLError err = prl_errorWithCode(1);
    store().setPriority(5, chat, [&](const PRLError& e) {
        err = e;
        acknowledged = true;
    });
    EXPECT_TRUE(MessagingClientStack::until([&] { return acknowledged.load(); }));
    other.join();
    EXPECT_FALSE(err);
    EXPECT_EQ(storedPriority(), 5);

    constexpr int kRequests = 30;
    int acknowledgedWrites = 0;
    for (int i = 0; i < kRequests; ++i) {
        peer.requestFriendship(2000 + std::uint64_t(i), kA, "hello", "t-" + std::to_string(i));
        store().setTags({"tag-" + std::to_string(i)}, chat, [&](const PRLError& e) { acknowledgedWrites += !e; });
        store().setPriority(100 + i, chat, [&](const PRLError& e) { acknowledgedWrites += !e; });
    }
    auto listed = [] {
        bool done = false;
        std::size_t n = 0;
        PRLRelationService::instance().listNotifications([&](const auto& l, const PRLError&) {
            n = l ? l->size() : 0;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return n;
    };
    ASSERT_TRUE(MessagingClientStack::until([&] {
        return acknowledgedWrites == 2 * kRequests && listed() == kRequests;
    })) << acknowledgedWrites
        << " writes, " << listed() << " requests";
    EXPECT_EQ(rows("SELECT COUNT(*) FROM relation_notification"), kRequests);
    EXPECT_EQ(storedPriority(), 100 + kRequests - 1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM conversation WHERE target_id = ? AND tags LIKE ?",
                   {std::int64_t(kB), "%tag-" + std::to_string(kRequests - 1) + "%"}),
              1);
}

// Calls time out quickly here; the chosen answers come later still.
template <std::uint32_t TimeoutMs>
class TimingOutStore : public StoreService {
protected:
    void configure(MessagingClientStack::Options& o) override { o.requestTimeoutMs = TimeoutMs; }
};
using QuickTimeOutStore = TimingOutStore<300>;
using SlowTimeOutStore = TimingOutStore<3000>;

// A send whose answer times out fails with 1005 and stays in the sending
// list; the server's own copy, arriving after the time-out, archives it.
TEST_F(QuickTimeOutStore, ATimedOutSendIsSettledByTheLateServerCopy) {
    // The first pulls after the open are over: nothing fetches the quiet copy early.
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") >= 1; }));
    PRLWorkQueue()->sync([] {});
    platform::drainMainQueue();
    peer.setOwnCopiesQuiet(true);
    peer.delayNext("P2PChat", 2000);
    auto late = PRLMessage::messageWithContent(PRLTextContent::contentWithText("slow"), std::make_shared<PRLUser>(kB));
    auto err = wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(late, c); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, PRLTimeoutErrorCode);
    auto chat = chatOfB();
    ASSERT_TRUE(storedIs(chat, *late->uuid(), PRLMessageStateKind::Failed));
    EXPECT_EQ(PRLChatService::instance().sendingCount(), 1u);
    peer.enqueuePrivate(kA, "", 7000, "");  // any push: the next pull brings the late copy
    EXPECT_TRUE(storedIs(chat, *late->uuid(), PRLMessageStateKind::Archived));
    EXPECT_TRUE(MessagingClientStack::until([&] { return PRLChatService::instance().sendingCount() == 0; }));
}

// The server's copy first (announced at once; the call waits long enough for
// it even on a loaded machine), the answer after the time-out: the send
// counts as done.
TEST_F(SlowTimeOutStore, ATimedOutSendWhoseCopyCameFirstSucceeds) {
    peer.delayNext("P2PChat", 5000);
    auto early =
        PRLMessage::messageWithContent(PRLTextContent::contentWithText("copied"), std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(early, c); }));
    auto chat = chatOfB();
    EXPECT_TRUE(storedIs(chat, *early->uuid(), PRLMessageStateKind::Archived));
    EXPECT_EQ(chat->unreadNum(), 0u);
}

// A queued text longer than the link can carry (4 MiB + 4 KB) never arrives:
// each answer that holds it breaks the link. The queue gets past it, skipping
// its sequence id and reporting it, and the next message is stored.
using OversizeStore = TimingOutStore<2000>;
TEST_F(OversizeStore, AMessageTooLongForTheLinkIsSkippedAndTheNextOneStored) {
    auto chat = chatOfB();
    const std::uint64_t huge =
        peer.enqueuePrivate(kA, "", 3000, p2pFromB("huge", std::string(4 * 1024 * 1024 + 4096, 'x')));
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("after", "the next one"));
    ASSERT_TRUE(storedIs(chat, "after", PRLMessageStateKind::Archived, 120s));
    EXPECT_TRUE(byUuids(chat, {"huge"}).empty());
    auto reports = peer.acquiredReports(kA, "");
    EXPECT_NE(std::find(reports.begin(), reports.end(), huge), reports.end());
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == huge + 1; }));
    // A message after it comes straight through again.
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("later", "and another"));
    EXPECT_TRUE(storedIs(chat, "later", PRLMessageStateKind::Archived));
}

// The same with the client's own time-outs, and the message already queued
// when the client opens, so both queue sources pull their first pages
// together and the link breaks under both. The queue gets past it and the
// messages after it are stored.
// The same with the client's own time-outs, after a restart of the client
// that left a pull unanswered (its answer held past the restart): both queue
// sources pull their pages beside it and the link breaks under them. The
// queue still gets past the long message and stores the next one, and the
// one after it comes straight through.
class OversizeStoreWithTheClientsTimeOuts : public StoreService {};
TEST_F(OversizeStoreWithTheClientsTimeOuts, AfterARestartWithAPullUnansweredTheQueueGetsPastAMessageTooLong) {
    auto chat = chatOfB();
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") >= 1; }));
    const auto before = peer.callCount("PullMsg");
    peer.delayNext("PullMsg", 30000);
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("before", "its pull held"));
    ASSERT_TRUE(MessagingClientStack::until([&] { return peer.callCount("PullMsg") > before; }));
    stack.close();
    stack.stop();
    MessagingClientStack::Options o;
    o.lookupPorts = signalling.lookupPorts();
    o.accessPointPort = signalling.accessPointPorts().at(0);
    o.uid = kA;
    o.dataRoot = dir.path();
    ASSERT_TRUE(stack.start(o));
    ASSERT_FALSE(stack.open(kA));
    const std::uint64_t huge =
        peer.enqueuePrivate(kA, "", 3000, p2pFromB("huge", std::string(4 * 1024 * 1024 + 4096, 'x')));
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("after", "the next one"));
    ASSERT_TRUE(storedIs(chat, "after", PRLMessageStateKind::Archived, 150s));
    EXPECT_TRUE(byUuids(chat, {"huge"}).empty());
    // Only the long one is skipped: the message before it, pulled alone
    // beside it, is stored.
    EXPECT_TRUE(storedIs(chat, "before", PRLMessageStateKind::Archived));
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == huge + 1; }));
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("later", "and another"));
    EXPECT_TRUE(storedIs(chat, "later", PRLMessageStateKind::Archived));
}

// A store file damaged while the client was closed (cut in half, or its
// header overwritten) is set aside at the next start, kept as it was, and a
// new file takes the messages that arrive after it.
TEST_F(StoreService, ADamagedStoreFileIsSetAsideAndANewOneKeepsTheNextMessages) {
    namespace fs = std::filesystem;
    const fs::path file = PRLDatabase::instance().dbQueue()->path();
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
    } damages[] = {
        {"cut in half", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"header overwritten",
         [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             const std::string junk(100, '\x5a');
             f.write(junk.data(), std::streamsize(junk.size()));
         }},
    };
    auto setAside = [&] {
        std::vector<std::pair<fs::path, std::uintmax_t>> out;
        for (auto& e : fs::directory_iterator(file.parent_path()))
            if (e.path().filename().string().rfind("xuim.db.damaged-", 0) == 0 &&
                e.path().filename().string().find("-wal") == std::string::npos &&
                e.path().filename().string().find("-shm") == std::string::npos)
                out.emplace_back(e.path(), fs::file_size(e.path()));
        return out;
    };
    std::size_t n = 0;
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string before = "before-" + std::to_string(n), after = "after-" + std::to_string(n);
        peer.enqueuePrivate(kA, "", 3000, p2pFromB(before, "kept by the old file"));
        ASSERT_TRUE(storedIs(chatOfB(), before, PRLMessageStateKind::Archived));
        ASSERT_FALSE(stack.close());
        const auto size = fs::file_size(file);
        ASSERT_GE(size, 4096u * 4);
        d.apply(file);
        const auto damagedSize = fs::file_size(file);

        ASSERT_FALSE(stack.open(kA));
        peer.enqueuePrivate(kA, "", 3000, p2pFromB(after, "kept by the new file"));
        EXPECT_TRUE(storedIs(chatOfB(), after, PRLMessageStateKind::Archived));
        EXPECT_TRUE(byUuids(chatOfB(), {before}).empty());  // it went with the old file
        EXPECT_EQ(rows("SELECT COUNT(*) FROM relation_notification"), 0);
        auto aside = setAside();
        ASSERT_EQ(aside.size(), n + 1);
        EXPECT_TRUE(std::any_of(aside.begin(), aside.end(), [&](auto& a) { return a.second == damagedSize; }));
        ++n;
    }
    // The new file is sound: the next start keeps it and what it holds.
    ASSERT_FALSE(stack.close());
    ASSERT_FALSE(stack.open(kA));
    EXPECT_TRUE(storedIs(chatOfB(), "after-1", PRLMessageStateKind::Archived));
    EXPECT_EQ(setAside().size(), 2u);
}

// A store whose chat list cannot be made (its name taken by a view) still
// opens: the message that comes cannot be written, so it is not taken from
// the server's queue. Once the file is mended the message comes.
TEST_F(StoreService, AStoreThatCannotKeepMessagesOpensAndTakesNothing) {
    struct Parsed : PRLMessageObserver {
        std::mutex mu;
        std::set<std::string> uuids;
        void didReceiveMessage(const PRLMessagePtr& m) override {
            std::lock_guard<std::mutex> g(mu);
            uuids.insert(m->uuid().value_or(""));
        }
        bool saw(const std::string& uuid) {
            std::lock_guard<std::mutex> g(mu);
            return uuids.count(uuid) == 1;
        }
    };
    auto parsed = std::make_shared<Parsed>();
    PRLChatService::instance().addMessageObserver(parsed, nullptr);
    struct Unobserve {
        std::shared_ptr<Parsed> p;
        ~Unobserve() { PRLChatService::instance().removeMessageObserver(p, nullptr); }
    } unobserve{parsed};
    const auto file = PRLDatabase::instance().dbQueue()->path();
    ASSERT_FALSE(stack.close());
    auto exec = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    exec("DROP TABLE conversation; CREATE VIEW conversation AS SELECT 1 AS x");
    const auto taken = peer.acquired(kA, "");
    ASSERT_FALSE(stack.open(kA));
    EXPECT_TRUE(PRLChatStoreService::instance().getChats().value_or(std::vector<PRLChatPtr>{}).empty());
    std::shared_ptr<PRLMsgQueueSource> source;
    for (auto& s : PRLMsgQueueService::instance().sources())
        if (!s->mode()->isShared()) source = s;
    ASSERT_TRUE(source);
    const auto seq = peer.enqueuePrivate(kA, "", 3000, p2pFromB("waits", "for a store"));
    ASSERT_TRUE(MessagingClientStack::until([&] { return parsed->saw("waits"); }));
    ASSERT_TRUE(MessagingClientStack::until([&] { return !source->isDraining(); }, 30s));
    EXPECT_EQ(peer.acquired(kA, ""), taken);

    ASSERT_FALSE(stack.close());
    exec("DROP VIEW conversation");
    ASSERT_FALSE(stack.open(kA));
    EXPECT_TRUE(storedIs(chatOfB(), "waits", PRLMessageStateKind::Archived));
    EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == seq; }));
}

// A store that opened soundly but cannot write when a message comes (another
// connection holds the file's write lock past the store's wait) does not let
// the queue record it as taken, here or on the server, whether the message
// was pushed or pulled. Once the store can write again, the next message
// pulls it again and both are stored.
TEST_F(StoreService, AMessageTheStoreCouldNotWriteIsNotTakenAndComesAgain) {
    struct Parsed : PRLMessageObserver {
        std::set<std::string> uuids;
        void didReceiveMessage(const PRLMessagePtr& m) override { uuids.insert(m->uuid().value_or("")); }
    };
    auto parsed = std::make_shared<Parsed>();
    PRLChatService::instance().addMessageObserver(parsed, nullptr);
    struct Unobserve {
        std::shared_ptr<Parsed> p;
        ~Unobserve() { PRLChatService::instance().removeMessageObserver(p, nullptr); }
    } unobserve{parsed};
    std::shared_ptr<PRLMsgQueueSource> source;
    for (auto& s : PRLMsgQueueService::instance().sources())
        if (!s->mode()->isShared()) source = s;
    ASSERT_TRUE(source);
    const auto file = PRLDatabase::instance().dbQueue()->path();

    struct Case {
        const char* name;
        bool firstAnnounced;  // pushed alone, or pulled with a second one
    } cases[] = {{"pushed", true}, {"pulled", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = c.name;
        peer.enqueuePrivate(kA, "", 3000, p2pFromB(tag + "-before", "stored as usual"));
        ASSERT_TRUE(storedIs(chatOfB(), tag + "-before", PRLMessageStateKind::Archived));
        const auto taken = peer.maxSeqId(kA, "");
        ASSERT_TRUE(MessagingClientStack::until(
            [&] { return peer.acquired(kA, "") == taken && source->seqIdNum() == taken && !source->isDraining(); }));

        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(holder);
        std::vector<std::string> held = {tag + "-held"};
        peer.enqueuePrivate(kA, "", 3000, p2pFromB(held.back(), "not writable now"), c.firstAnnounced);
        if (!c.firstAnnounced) {
            held.push_back(tag + "-held-2");
            peer.enqueuePrivate(kA, "", 3000, p2pFromB(held.back(), "pulls the first"));
        }
        // Handed to the store, then the store's write has failed and the
        // source has settled the outcome.
        ASSERT_TRUE(MessagingClientStack::until([&] { return parsed->uuids.count(held.back()) == 1; }));
        ASSERT_TRUE(MessagingClientStack::until([&] { return !source->isDraining(); }, 30s));
        EXPECT_EQ(source->seqIdNum(), taken);
        EXPECT_EQ(PRLSeqIdStorage::instance().loadSeqIdWithKey(source->mode()->sourceKey()), taken);
        EXPECT_EQ(peer.acquired(kA, ""), taken);
        EXPECT_TRUE(byUuids(chatOfB(), held).empty());

        ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);
        const auto last = peer.enqueuePrivate(kA, "", 3000, p2pFromB(tag + "-after", "the store writes again"));
        EXPECT_TRUE(storedIs(chatOfB(), tag + "-after", PRLMessageStateKind::Archived));
        for (const auto& uuid : held) EXPECT_TRUE(storedIs(chatOfB(), uuid, PRLMessageStateKind::Archived)) << uuid;
        EXPECT_TRUE(MessagingClientStack::until([&] { return peer.acquired(kA, "") == last; }));
        EXPECT_EQ(PRLSeqIdStorage::instance().loadSeqIdWithKey(source->mode()->sourceKey()), last);
    }
}

// Messages pending when the SDK closed are failed at the next open; the
// chat list comes back from the table.
TEST_F(StoreService, PendingMessagesFailAtTheNextOpen) {
    auto chat = chatOfB();
    auto pending =
        PRLMessage::messageWithContent(PRLTextContent::contentWithText("on its way"), std::make_shared<PRLUser>(kB));
    pending->setSender(PRLUser::getMe());
    pending->setUuid("P-1");
    pending->setTimestamp(PRLCurrentTimestamp());
    pending->setState(PRLMessageState::make(PRLMessageStateKind::Delivering));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(pending, chat, c); }));
    EXPECT_EQ(stateOf(chat, "P-1"), PRLMessageStateKind::Delivering);

    ASSERT_FALSE(stack.close());
    EXPECT_FALSE(store().getChats());
    auto err = wait([&](PRLCompletionHandler c) { store().resetUnread(chat, c); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, PRLBadUserErrorCode);

    ASSERT_FALSE(stack.open(kA));
    ASSERT_TRUE(store().getChats());
    ASSERT_EQ(store().getChats()->size(), 1u);
    auto again = chatOfB();
    EXPECT_NE(again, chat);  // a new object read from the table
    EXPECT_EQ(stateOf(again, "P-1"), PRLMessageStateKind::Failed);
    EXPECT_EQ(
        rows("SELECT COUNT(*) FROM \"" + PRLChatDAO::messageTableNameForChat(*again) + "\" WHERE pendding_flag = 1"),
        0);
}

TEST_F(StoreService, ChatOperationsTagsPriorityAndRemoval) {
    auto b = chatOfB();
    EXPECT_EQ(chatOfB(), b);  // the same object until stored, and after
    auto c = store().chatForTarget(std::make_shared<PRLUser>(1003));
    b->setTimestamp(5);
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().addOrUpdateChat(b, h); }));
    EXPECT_GT(b->timestamp(), 1e9);  // stored with the current time
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().addOrUpdateChat(c, h); }));
    EXPECT_EQ(chatOfB(), b);
    EXPECT_EQ(store().getChats()->front(), c);  // the later one first

    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().setPriority(1, b, h); }));
    EXPECT_EQ(store().getChats()->front(), b);  // priority before time

    struct Case {
        const char* what;
        std::function<void(PRLCompletionHandler)> op;
        std::optional<std::int64_t> code;
        std::vector<std::string> tags;
    };
    const std::vector<Case> cases = {
        {"set",
         [&](PRLCompletionHandler h) {
             store().setTags({"work", "", "home"}, b, h);
         },
         {},
         {"home", "work"}},
        {"add new",
         [&](PRLCompletionHandler h) {
             store().addTags({"work", "vip"}, b, h);
         },
         {},
         {"home", "work", "vip"}},
        {"add nothing new",
         [&](PRLCompletionHandler h) { store().addTags({"vip"}, b, h); },
         {},
         {"home", "work", "vip"}},
        {"add only empty",
         [&](PRLCompletionHandler h) { store().addTags({""}, b, h); },
         PRLInvalidParameterErrorCode,
         {"home", "work", "vip"}},
        {"remove unknown",
         [&](PRLCompletionHandler h) { store().removeTags({"none"}, b, h); },
         {},
         {"home", "work", "vip"}},
        {"remove", [&](PRLCompletionHandler h) { store().removeTags({"work"}, b, h); }, {}, {"home", "vip"}},
    };
    for (auto& k : cases) {
        auto e = wait(k.op);
        EXPECT_EQ(e ? std::optional<std::int64_t>(e->code) : std::nullopt, k.code) << k.what;
        EXPECT_EQ(b->tags().value_or(std::vector<std::string>{}), k.tags) << k.what;
    }
    ASSERT_EQ(store().getChatsByTag("vip")->size(), 1u);
    EXPECT_FALSE(store().getChatsByTag(""));
    EXPECT_TRUE(store().getChatsByTag("none")->empty());

    // Removal keeps the rows, marked removed; the chat object is reset and
    // handed out again; stored again it shows none of the old messages.
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("B-9", "before removal"));
    ASSERT_TRUE(storedIs(b, "B-9", PRLMessageStateKind::Archived));
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().removeChat(b, h); }));
    EXPECT_EQ(chats->willRemove, 1);
    EXPECT_EQ(chatOfB(), b);
    EXPECT_EQ(b->unreadNum(), 0u);
    EXPECT_FALSE(b->tags());
    EXPECT_EQ(store().getChats()->size(), 1u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + PRLChatDAO::messageTableNameForChat(*b) + "\" WHERE del_flag = 1"), 1);
    auto err = wait([&](PRLCompletionHandler h) { store().resetUnread(b, h); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, PRLInvalidParameterErrorCode);  // not stored any more
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().addOrUpdateChat(b, h); }));
    bool done = false;
    std::optional<std::vector<PRLMessagePtr>> page;
    PRLMessageFetchClauses newest;
    newest.limit = 20;
    store().fetchMessageFromChatByClauses(b, newest,
                                          [&](const std::optional<std::vector<PRLMessagePtr>>& m, const PRLError&) {
                                              page = m;
                                              done = true;
                                          });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->empty());
    EXPECT_EQ(byUuids(b, {"B-9"}).size(), 1u);  // by uuid, removed ones too
}

TEST_F(StoreService, RemovingMessagesMovesTheLatestBack) {
    auto b = chatOfB();
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("R-1", "one"));
    ASSERT_TRUE(storedIs(b, "R-1", PRLMessageStateKind::Archived));
    peer.advanceMs(1000);
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("R-2", "two"));
    ASSERT_TRUE(storedIs(b, "R-2", PRLMessageStateKind::Archived));
    EXPECT_EQ(b->unreadNum(), 2u);

    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().removeMessageFromChatByUuids(b, {"R-2"}, h); }));
    ASSERT_TRUE(b->latestMessage());
    EXPECT_EQ(b->latestMessage()->uuid(), "R-1");
    EXPECT_EQ(b->unreadNum(), 2u);
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) {
        store().removeMessageFromChatByClauses(b, PRLMessageRemoveClauses::clausesWithAllMessage(), h);
    }));
    EXPECT_FALSE(b->latestMessage());
    EXPECT_EQ(b->unreadNum(), 0u);
    EXPECT_GT(b->timestamp(), 0);  // the time stays
    EXPECT_TRUE(
        MessagingClientStack::until([&] { return messages->count("clear") == 1 && messages->count("remove 1") == 1; }));
    auto err = wait([&](PRLCompletionHandler h) { store().removeMessageFromChatByUuids(b, {}, h); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, PRLInvalidParameterErrorCode);
}

// A fetch by uuids asks first whether the chat is stored, then whether it was
// given any uuid: an empty list for a chat that is not stored is refused for
// the chat.
TEST_F(StoreService, AnEmptyUuidListIsCheckedAfterTheChatIsFound) {
    auto b = chatOfB();
    ASSERT_FALSE(wait([&](PRLCompletionHandler h) { store().addOrUpdateChat(b, h); }));
    const struct {
        PRLChatPtr chat;
        std::string text;
    } cases[] = {
        {b, "Invaild uuids: "},
        {store().chatForTarget(std::make_shared<PRLUser>(1003)), "Chat can not be found: "},
    };
    for (const auto& k : cases) {
        bool done = false;
        PRLError error;
        store().fetchMessageFromChatByUuids(k.chat, {},
                                            [&](const std::optional<std::vector<PRLMessagePtr>>& m, const PRLError& e) {
                                                EXPECT_FALSE(m);
                                                error = e;
                                                done = true;
                                            });
        ASSERT_TRUE(MessagingClientStack::until([&] { return done; }));
        ASSERT_TRUE(error) << k.text;
        EXPECT_EQ(error->code, PRLInvalidParameterErrorCode);
        EXPECT_EQ(error->message.rfind(k.text, 0), 0u) << error->message;
    }
}

// The filter: a delegate that declines keeps messages out; one that takes
// longer than the wait is overruled by the default (one-to-one chats kept).
TEST_F(StoreService, TheFilterDecidesAndASlowOneIsOverruled) {
    struct Decline : PRLChatStoreServiceDelegate {
        std::atomic<int> calls{0};
        bool shouldAcceptMessage(const PRLMessagePtr&) override {
            ++calls;
            return false;
        }
    };
    struct Slow : PRLChatStoreServiceDelegate {
        std::atomic<bool> release{false};
        bool shouldAcceptMessage(const PRLMessagePtr&) override {
            for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(5ms);
            return false;
        }
    };
    auto decline = std::make_shared<Decline>();
    store().setDelegate(decline);
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("F-1", "declined"));
    auto slow = std::make_shared<Slow>();
    // Once F-1 went through the filter, the slow one answers the next.
    ASSERT_TRUE(MessagingClientStack::until([&] { return decline->calls == 1; }));
    store().setDelegate(slow);
    store().setFilterWaitSeconds(0.2f);
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("F-2", "overruled"));
    auto b = chatOfB();
    EXPECT_TRUE(MessagingClientStack::until([&] { return store().getChats() && !store().getChats()->empty(); }));
    slow->release = true;
    store().setFilterWaitSeconds(3.0f);
    EXPECT_TRUE(storedIs(b, "F-2", PRLMessageStateKind::Archived));
    EXPECT_TRUE(byUuids(b, {"F-1"}).empty());
    EXPECT_EQ(b->unreadNum(), 1u);
    decline.reset();
    slow.reset();
    EXPECT_TRUE(store().delegate());  // the default again
}

// Messages handed over together are taken in one after another: each passes
// the filter and is stored in its own transaction before the filter is asked
// about the next, so the filter sees the store as the messages before left it.
TEST_F(StoreService, EachMessageIsStoredBeforeTheNextOneIsFiltered) {
    struct Watch : PRLChatStoreServiceDelegate {
        std::function<void(const PRLMessagePtr&)> seen;
        bool shouldAcceptMessage(const PRLMessagePtr& m) override {
            seen(m);
            return true;
        }
    };
    const auto shard = PRLChatDAO::messageTableNameForChat(*chatOfB());
    std::atomic<bool> asked{false};
    std::atomic<std::int64_t> firstStored{-1};
    auto watch = std::make_shared<Watch>();
    watch->seen = [&](const PRLMessagePtr& m) {
        if (m->uuid() != "ONE-BY-ONE-2") return;
        firstStored = rows("SELECT COUNT(*) FROM \"" + shard + "\" WHERE primary_str = 'ONE-BY-ONE-1'");
        asked = true;
    };
    store().setDelegate(watch);
    // The work queue is held until both messages are handed over, so that
    // they wait for it together.
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    PRLWorkQueue()->async([gate] {
        std::unique_lock<std::mutex> l(gate->mu);
        gate->cv.wait_for(l, 30s, [&] { return gate->open; });
    });
    for (const char* uuid : {"ONE-BY-ONE-1", "ONE-BY-ONE-2"}) {
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(uuid), std::make_shared<PRLUser>(kA));
        m->setSender(std::make_shared<PRLUser>(kB));
        m->setUuid(uuid);
        store().didReceiveMessage(m);
    }
    {
        std::lock_guard<std::mutex> g(gate->mu);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(MessagingClientStack::until([&] { return asked.load(); }));
    EXPECT_EQ(firstStored.load(), 1);
    EXPECT_TRUE(MessagingClientStack::until([&] { return byUuids(chatOfB(), {"ONE-BY-ONE-2"}).size() == 1; }));
}

// The store's lines: a removal names the chats left in the list, and a filter
// that answered too late names when the wait began, in milliseconds.
TEST_F(StoreService, RemovalAndLateFilterLinesNameTheListAndTheTime) {
    // The lines live as long as the logger that writes them: a line the store's
    // queue is writing as the test puts the application's logger back still
    // has somewhere to go.
    struct Lines {
        std::mutex mu;
        std::vector<std::string> all;
    };
    const auto sink = std::make_shared<Lines>();
    const auto appLogger = PRLLoggerContainer::instance().logger();
    Parlen::setLogger([sink](unsigned, const std::string& line) {
        std::lock_guard<std::mutex> g(sink->mu);
        sink->all.push_back(line);
    });
    auto seen = [&](const std::regex& r) {
        std::lock_guard<std::mutex> g(sink->mu);
        return std::any_of(sink->all.begin(), sink->all.end(),
                           [&](const std::string& l) { return std::regex_search(l, r); });
    };

    auto b = chatOfB();
    auto c = store().chatForTarget(std::make_shared<PRLUser>(1003));
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().addOrUpdateChat(b, h); }));
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().addOrUpdateChat(c, h); }));
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().removeChat(b, h); }));
    EXPECT_TRUE(
        seen(std::regex("After chat\\(Chat\\{target: User<0x[0-9a-f]+>\\{ID: " + std::to_string(kB) +
                        "\\}\\}\\) from cache, cache: \\{Chat\\{target: User<0x[0-9a-f]+>\\{ID: 1003\\}\\}\\}$")));

    struct Slow : PRLChatStoreServiceDelegate {
        std::atomic<bool> release{false};
        bool shouldAcceptMessage(const PRLMessagePtr&) override {
            for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(5ms);
            return true;
        }
    };
    auto slow = std::make_shared<Slow>();
    store().setDelegate(slow);
    store().setFilterWaitSeconds(0.2f);
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("L-1", "late"));
    const std::regex late("\\[didReceiveMessage\\] shouldAcceptMessage timeout: [0-9]{13}\\.[0-9]{6}!$");
    EXPECT_TRUE(MessagingClientStack::until([&] { return seen(late); }));
    slow->release = true;
    store().setFilterWaitSeconds(3.0f);
    EXPECT_TRUE(storedIs(b, "L-1", PRLMessageStateKind::Archived));
    Parlen::setLogger(appLogger);
}

namespace {
// Object storage on loopback with the credentials the messaging peer hands out.
class MediaStore : public StoreService {
protected:
    void SetUp() override {
        StoreService::SetUp();
        ASSERT_TRUE(oss.start());
        oss.addCredentials("ak-1", "sk-1", "tok-1");
        peer.setOssToken("ak-1", "sk-1", "tok-1", 0);
        auto& s = PRLObjectStorageSettings::shared();
        saved = s;
        const std::string host = oss.endpointHost();
        s.endpointHost = [host](const std::string&) { return host; };
        s.downloadHost = [](const std::string& region, std::uint64_t app) {
            return "files-" + region + "-" + std::to_string(app) + ".test";
        };
        s.caFile = cert.writeCertificate((dir.path() / "ca.pem").string());
        PRLAliyunUploader::sharedUploader()->resetServiceForTesting();
    }
    void TearDown() override {
        PRLObjectStorageSettings::shared() = saved;
        PRLAliyunUploader::sharedUploader()->resetServiceForTesting();
        oss.stop();
        StoreService::TearDown();
    }
    // A 4 x 3 picture (binary PPM).
    std::string picture(const std::string& name) {
        auto path = (dir.path() / name).string();
        std::ofstream f(path, std::ios::binary);
        f << "P6\n4 3\n255\n" << std::string(4 * 3 * 3, '\x7f');
        return path;
    }
    static std::string fileBytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // A video of `name` with a cover picture, prepared while the storage
    // holds both uploads and refuses the cover's with 500: both uploads held.
    struct HeldVideo {
        std::string cover, videoPath;
        std::shared_ptr<PRLVideoContent> video;
        std::atomic<int> completions{0};
        std::mutex mu;
        PRLError result;
    };
    void prepareHeldVideoWithARefusedCover(const std::string& name, HeldVideo& v) {
        v.cover = picture(name + ".ppm");
        v.videoPath = (dir.path() / (name + ".mp4")).string();
        std::ofstream(v.videoPath, std::ios::binary) << std::string(9000, 'v');
        v.video = PRLVideoContent::contentWithURL(PRLFileURLWithPath(v.videoPath), PRLFileURLWithPath(v.cover));
        ASSERT_TRUE(v.video);
        oss.holdKeysEndingWith(".ppm");
        oss.holdKeysEndingWith(".mp4");
        oss.failKeysEndingWith(".ppm", 500);
        v.video->prepareWithStateChangeHandler(nullptr, [&v](const PRLError& e) {
            std::lock_guard<std::mutex> g(v.mu);
            v.result = e;
            ++v.completions;
        });
        ASSERT_TRUE(MessagingClientStack::until([&] { return oss.heldCount() == 2; }, 30s));
    }

    TestCertificate cert = TestCertificate::generate();
    ObjectStoragePeer oss{cert};
    PRLObjectStorageSettings saved;
};

struct States : PRLMessageStateObserver {
    std::vector<float> preparing;
    std::vector<PRLMessageStateKind> kinds;
    void didMessageUpdateState(const PRLMessagePtr&, const PRLMessageStatePtr& s) override {
        kinds.push_back(s->kind);
        if (s->kind == PRLMessageStateKind::ContentPreparing) preparing.push_back(s->progress);
    }
};
}  // namespace

// A sends an image to B: the file goes up with the credentials from the
// server, the message carries the download address and its thumbnail, the
// store keeps the sent copy; an image B sends comes back as an image.
TEST_F(MediaStore, AnImageIsUploadedWithATokenAndSentWithItsRemoteAddress) {
    const auto path = picture("photo.ppm");
    auto image = PRLImageContent::contentWithURL(PRLFileURLWithPath(path));
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 3);
    auto m = PRLMessage::messageWithContent(image, std::make_shared<PRLUser>(kB));
    auto states = std::make_shared<States>();
    PRLChatService::instance().addStateObserver(states, nullptr);
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(m, c); }));

    const std::string expectedPrefix = "https://files-cn-shenzhen-4242.test/1001/";
    ASSERT_TRUE(image->URL());
    const std::string remote = *image->URL();
    EXPECT_EQ(remote.rfind(expectedPrefix, 0), 0u) << remote;
    EXPECT_TRUE(remote.ends_with("_" + std::to_string(fileBytes(path).size()) + ".ppm")) << remote;
    EXPECT_EQ(image->thumbnailURL(), remote + "?x-oss-process=image/resize,m_lfit,h_300,w_300");
    auto puts = oss.puts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_TRUE(puts[0].signatureOk);
    EXPECT_EQ(puts[0].bucket, "cim-cn-shenzhen-4242");
    EXPECT_EQ(remote, "https://files-cn-shenzhen-4242.test/" + puts[0].key);
    EXPECT_EQ(puts[0].body, fileBytes(path));
    EXPECT_GE(peer.callCount("GetOssToken"), 1u);

    ASSERT_TRUE(MessagingClientStack::until([&] { return !states->preparing.empty(); }));
    EXPECT_FLOAT_EQ(states->preparing.back(), 1.0f);  // a fraction for images
    PRLChatService::instance().removeStateObserver(states, nullptr);

    auto chat = chatOfB();
    ASSERT_TRUE(storedIs(chat, *m->uuid(), PRLMessageStateKind::Archived));
    auto stored = byUuids(chat, {*m->uuid()});
    auto storedImage = std::dynamic_pointer_cast<PRLImageContent>(stored.at(0)->content());
    ASSERT_TRUE(storedImage);
    EXPECT_EQ(storedImage->URL(), remote);

    PRLPBP2PChatRequest back;
    back.set_from_uid(kB);
    back.set_to_uid(kA);
    back.set_uuid("IMG-B");
    back.set_msg_type(1);
    const auto body = *image->encodeData();
    back.set_content(std::string(body.begin(), body.end()));
    peer.enqueuePrivate(kA, "", 3000, back.SerializeAsString());
    ASSERT_TRUE(storedIs(chat, "IMG-B", PRLMessageStateKind::Archived));
    auto received = std::dynamic_pointer_cast<PRLImageContent>(byUuids(chat, {"IMG-B"}).at(0)->content());
    ASSERT_TRUE(received);
    EXPECT_EQ(received->URL(), remote);
    EXPECT_EQ(received->thumbnailURL(), image->thumbnailURL());
    EXPECT_EQ(received->width(), 4);
}

// Without credentials the upload fails, the message is failed with that error
// and keeps its local address; a later send uploads again and succeeds.
TEST_F(MediaStore, AFailedUploadFailsTheMessageAndASecondSendUploadsAgain) {
    const auto path = picture("again.ppm");
    auto audio = PRLAudioContent::contentWithURL(PRLFileURLWithPath(path), 7);
    auto m = PRLMessage::messageWithContent(audio, std::make_shared<PRLUser>(kB));
    peer.failNext("GetOssToken", 2004, "no token");
    auto err = wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(m, c); });
    ASSERT_TRUE(err);
    EXPECT_EQ(audio->URL(), PRLFileURLWithPath(path));
    ASSERT_TRUE(storedIs(chatOfB(), *m->uuid(), PRLMessageStateKind::Failed));
    EXPECT_TRUE(oss.puts().empty());

    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(m, c); }));
    ASSERT_TRUE(audio->URL());
    EXPECT_EQ(audio->URL()->rfind("https://", 0), 0u);
    EXPECT_EQ(oss.puts().size(), 1u);
    EXPECT_TRUE(storedIs(chatOfB(), *m->uuid(), PRLMessageStateKind::Archived));
}

// The upload progress of an image is a debug line and of an audio an info
// line, each with the percent to two decimals.
TEST_F(MediaStore, UploadProgressLinesSayThePercentWithTwoDecimals) {
    SdkLines sdk;
    auto image = PRLMessage::messageWithContent(PRLImageContent::contentWithURL(PRLFileURLWithPath(picture("p.ppm"))),
                                                std::make_shared<PRLUser>(kB));
    auto audio = PRLMessage::messageWithContent(
        PRLAudioContent::contentWithURL(PRLFileURLWithPath(picture("a.ppm")), 3), std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(image, c); }));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(audio, c); }));
    sdk.stop();
    const auto lines = sdk.levelledLines();
    auto has = [&](unsigned level, const std::string& line) {
        return std::find(lines.begin(), lines.end(), std::make_pair(level, line)) != lines.end();
    };
    EXPECT_TRUE(has(PRLLogLevelDebug, "PRLContent: upload image percent: 100.00"));
    EXPECT_TRUE(has(PRLLogLevelInfo, "PRLContent: upload audio percent: 100.00"));
    EXPECT_TRUE(MessagingClientStack::until([&] { return PRLChatService::instance().sendingCount() == 0; }));
}

// Two requests for one file while it uploads share one transfer and hear the
// same address; cancelling ends every waiter with an error; a new request
// afterwards starts afresh.
TEST_F(MediaStore, WaitersOfOneFileShareATransferAndACancelEndsThemAll) {
    const auto url = PRLFileURLWithPath(picture("shared.ppm"));
    struct Waiter {
        bool done = false;
        std::optional<std::string> url;
        PRLError error;
    };
    auto start = [&](Waiter& w) {
        // The ends arrive on the storage client's thread: the test reads them on the main queue.
        PRLUploadService::instance().uploadFile(url, nullptr,
                                                [&w](const std::optional<std::string>& u, const PRLError& e) {
                                                    platform::DispatchQueue::main()->async([&w, u, e] {
                                                        w.url = u;
                                                        w.error = e;
                                                        w.done = true;
                                                    });
                                                });
    };
    Waiter a, b;
    oss.setHold(true);
    start(a);
    start(b);
    ASSERT_TRUE(MessagingClientStack::until([&] { return oss.heldCount() == 1; }));
    oss.setHold(false);
    oss.dropHeld();
    ASSERT_TRUE(MessagingClientStack::until([&] { return a.done && b.done; }, 30s));
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.error.has_value(), b.error.has_value());

    Waiter c, d, e;
    oss.setHold(true);
    start(c);
    start(d);
    ASSERT_TRUE(MessagingClientStack::until([&] { return oss.heldCount() == 1; }));
    PRLUploadService::instance().cancelUploadFile(url);
    ASSERT_TRUE(MessagingClientStack::until([&] { return c.done && d.done; }, 30s));
    EXPECT_TRUE(c.error);
    EXPECT_TRUE(d.error);
    EXPECT_FALSE(c.url);
    oss.setHold(false);
    oss.dropHeld();
    start(e);
    ASSERT_TRUE(MessagingClientStack::until([&] { return e.done; }, 30s));
    EXPECT_FALSE(e.error);
    EXPECT_TRUE(e.url);
}

// A video and its cover go up side by side, each reporting its share of the
// whole, and the preparation completes on a background queue; a video file
// that cannot be read fails the preparation instead of sending its local
// address.
TEST_F(MediaStore, AVideoUploadsItsCoverAlongsideAndAnUnreadableOneFails) {
    const auto cover = picture("cover.ppm");
    const auto videoPath = (dir.path() / "clip.mp4").string();
    std::ofstream(videoPath, std::ios::binary) << std::string(9000, 'v');
    auto video = PRLVideoContent::contentWithURL(PRLFileURLWithPath(videoPath), PRLFileURLWithPath(cover));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->fileSize(), 9000);
    EXPECT_EQ(video->coverWidth(), 4);
    std::mutex mu;
    std::vector<float> shares;
    int completions = 0;
    PRLError result;
    std::string completedOn;
    video->prepareWithStateChangeHandler(
        [&](float p) {
            std::lock_guard<std::mutex> g(mu);
            shares.push_back(p);
        },
        [&](const PRLError& e) {
            std::lock_guard<std::mutex> g(mu);
            result = e;
            completedOn = platform::DispatchQueue::currentLabel();
            ++completions;
        });
    ASSERT_TRUE(MessagingClientStack::until(
        [&] {
            std::lock_guard<std::mutex> g(mu);
            return completions == 1;
        },
        30s));
    EXPECT_FALSE(result);
    EXPECT_TRUE(platform::DispatchQueue::isGlobalQueueLabel(completedOn)) << completedOn;
    const double total = 9000.0 + double(fileBytes(cover).size());
    {
        std::lock_guard<std::mutex> g(mu);
        ASSERT_FALSE(shares.empty());
        EXPECT_NEAR(*std::max_element(shares.begin(), shares.end()), 9000.0 * 100.0 / total, 0.01);
        EXPECT_NE(std::find_if(shares.begin(), shares.end(),
                               [&](float s) { return std::abs(s - (total - 9000.0) * 100.0 / total) < 0.01; }),
                  shares.end());
    }
    EXPECT_EQ(oss.puts().size(), 2u);
    EXPECT_EQ(video->URL()->rfind("https://", 0), 0u);
    EXPECT_EQ(video->coverThumbnailURL(), *video->coverURL() + "?x-oss-process=image/resize,m_lfit,h_300,w_300");
    video->prepareWithStateChangeHandler(nullptr, [&](const PRLError& e) { EXPECT_FALSE(e); });  // nothing left to do
    EXPECT_EQ(oss.puts().size(), 2u);

    const auto emptyPath = (dir.path() / "empty.mp4").string();
    std::ofstream(emptyPath, std::ios::binary).flush();
    auto broken = PRLVideoContent::contentWithURL(PRLFileURLWithPath(emptyPath), std::nullopt);
    auto m = PRLMessage::messageWithContent(broken, std::make_shared<PRLUser>(kB));
    auto err = wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(m, c); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, PRLInvalidParameterErrorCode);
    EXPECT_EQ(broken->URL(), PRLFileURLWithPath(emptyPath));
    EXPECT_FALSE(PRLVideoContent::contentWithURL("", std::nullopt));
}

// A video whose cover upload fails completes with that failure even when the
// video's own upload then ends well: here the cover's failure reaches the
// content first and the video's success after it (the video's put was
// answered before the cover's failure could cancel it).
TEST_F(MediaStore, AVideoWhoseCoverFailsFailsAlsoWhenTheVideoThenEndsWell) {
    HeldVideo v;
    ASSERT_NO_FATAL_FAILURE(prepareHeldVideoWithARefusedCover("late", v));
    // The work queue, where both uploads' ends are handled, waits meanwhile.
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    auto blocked = std::make_shared<std::atomic<bool>>(false);
    PRLWorkQueue()->async([letGo, blocked] {
        *blocked = true;
        while (!*letGo) std::this_thread::sleep_for(1ms);
    });
    struct Release {
        std::shared_ptr<std::atomic<bool>> letGo;
        ~Release() { *letGo = true; }
    } release{letGo};
    ASSERT_TRUE(MessagingClientStack::until([&] { return blocked->load(); }, 10s));
    const auto answered = [&](const std::string& suffix, int status) {
        for (const auto& p : oss.puts())
            if (p.key.size() > suffix.size() && p.key.ends_with(suffix) && p.status == status) return true;
        return false;
    };
    oss.releaseKeysEndingWith(".ppm");
    ASSERT_TRUE(MessagingClientStack::until([&] { return answered(".ppm", 500); }, 30s));
    // Time for the client to hand the cover's end to the waiting work queue
    // before the video's answer goes out.
    std::this_thread::sleep_for(300ms);
    oss.releaseKeysEndingWith(".mp4");
    ASSERT_TRUE(MessagingClientStack::until([&] { return answered(".mp4", 200); }, 30s));
    std::this_thread::sleep_for(300ms);
    *letGo = true;
    ASSERT_TRUE(MessagingClientStack::until([&] { return v.completions.load() == 1; }, 30s));
    std::lock_guard<std::mutex> g(v.mu);
    EXPECT_TRUE(v.result) << "the cover's failure was reported as success";
    EXPECT_EQ(v.video->coverURL(), PRLFileURLWithPath(v.cover));
}

// When both uploads of a video end with an error, the preparation reports
// the error of the one that ended last: here the cover is refused, which
// cancels the held video, and the video's cancellation comes after.
TEST_F(MediaStore, AVideoWhoseUploadsBothFailReportsTheErrorThatEndedLast) {
    HeldVideo v;
    ASSERT_NO_FATAL_FAILURE(prepareHeldVideoWithARefusedCover("refused", v));
    oss.releaseKeysEndingWith(".ppm");
    ASSERT_TRUE(MessagingClientStack::until([&] { return v.completions.load() == 1; }, 30s));
    oss.releaseKeysEndingWith(".mp4");
    oss.dropHeld();
    std::lock_guard<std::mutex> g(v.mu);
    ASSERT_TRUE(v.result);
    EXPECT_EQ(v.result->domain, platform::kObjectStorageErrorDomain);
    EXPECT_EQ(v.result->code, platform::ObjectStorageClient::kCancelled) << v.result->message;
    EXPECT_EQ(v.video->URL(), PRLFileURLWithPath(v.videoPath));
    EXPECT_EQ(v.video->coverURL(), PRLFileURLWithPath(v.cover));
}

// Two clients: A (this process) sends B (another process) a text and an
// image; B's queue, parser, chat service and store take both in: one chat,
// two unread, the image latest.
TEST_F(MediaStore, ATextAndAnImageReachTheOtherClientsStore) {
    ChildClient b(MESSAGING_TEST_CLIENT, signalling.accessPointPorts().at(0), signalling.lookupPorts().at(0), kB,
                  dir.path() / "b");
    ASSERT_EQ(b.waitFor("ready"), "ready");
    auto text =
        PRLMessage::messageWithContent(PRLTextContent::contentWithText("hello B"), std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(text, c); }));
    auto image = PRLMessage::messageWithContent(PRLImageContent::contentWithURL(PRLFileURLWithPath(picture("b.ppm"))),
                                                std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(image, c); }));
    const std::string expected = "chat 2 " + *image->uuid() + " PRLImageContent 1";
    std::string seen;
    ASSERT_TRUE(MessagingClientStack::until([&] {
        b.send("chat " + std::to_string(kA));
        seen = b.waitFor("chat ");
        return seen == expected;
    })) << seen;
    // A's own copies: one chat, nothing unread, nothing left sending.
    auto mine = chatOfB();
    ASSERT_TRUE(storedIs(mine, *image->uuid(), PRLMessageStateKind::Archived));
    EXPECT_EQ(mine->unreadNum(), 0u);
    EXPECT_TRUE(MessagingClientStack::until([&] { return PRLChatService::instance().sendingCount() == 0; }));
}

// The log files may be uploaded: the storage credentials never reach them,
// and the extras people attach only as fields of the request that sends
// them; the lines about the same sends, receives and uploads do (at every
// level, debug included), with the texts of the messages as their text
// forms show them.
TEST_F(MediaStore, CredentialsStayOutOfTheLogFilesAndExtrasShowOnlyInTheRequest) {
    const std::filesystem::path root = dir.path() / "logs";
    platform::Bundle::setDirectoryRoot(dir.path());
    CWLog::sharedInstance().resetForTesting(root.string());
    CWLog::sharedInstance().setDefaultLogLevel(CWLogLevelVerbose);
    PRLResetLoggerSetupForTesting();
    const auto appLogger = PRLLoggerContainer::instance().logger();
    Parlen::setLogger(nullptr);
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        Parlen::setLogger(appLogger);
        CWLog::flush();
        CWLog::sharedInstance().resetForTesting(root.string());
        PRLResetLoggerSetupForTesting();
        platform::Bundle::setDirectoryRoot({});
    }};
    oss.addCredentials("ak-2", "sk-hidden-5521", "tok-hidden-5521");
    peer.setOssToken("ak-2", "sk-hidden-5521", "tok-hidden-5521", 0);

    // The push content's title and text are logged with the message, as its
    // text form shows them.
    const std::vector<std::string> secrets = {"sk-hidden-5521", "tok-hidden-5521", "tok-friend-5521"};
    const std::vector<std::string> extras = {"extension: \"extra-9917\"", "value: \"kv-value-9917\""};
    auto text =
        PRLMessage::messageWithContent(PRLTextContent::contentWithText("out-text-9917"), std::make_shared<PRLUser>(kB));
    PRLPushContent push;
    push.title = "push-title-9917";
    push.content = "push-body-9917";
    text->setPushContent(push);
    text->setExtra("extra-9917");
    text->setKvExtra({{"k", "kv-value-9917"}});
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(text, c); }));
    auto image = PRLMessage::messageWithContent(PRLImageContent::contentWithURL(PRLFileURLWithPath(picture("log.ppm"))),
                                                std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(image, c); }));
    ASSERT_EQ(oss.puts().size(), 1u);
    EXPECT_TRUE(oss.puts()[0].signatureOk);
    // A friend request queued before the text: its token, which accepts the
    // request, is a credential too, though every queued message passes the
    // chat service's parser.
    peer.requestFriendship(kB, kA, "hello", "tok-friend-5521");
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("LOG-B", "in-text-9917"));
    auto chat = chatOfB();
    // A private push that comes while a pull chain of the queue is in flight
    // (the sends' own, on a loaded machine) is taken at the queue's next
    // pulse, which its timer gives every 60 s: the wait pulses the queue as
    // that timer would, twice a second.
    auto next = std::chrono::steady_clock::now();
    ASSERT_TRUE(MessagingClientStack::until([&] {
        if (std::chrono::steady_clock::now() >= next) {
            PRLMsgQueueService::instance().pulse();
            next += std::chrono::milliseconds(500);
        }
        auto found = byUuids(chat, {"LOG-B"});
        return found.size() == 1 && found[0]->state() && found[0]->state()->kind == PRLMessageStateKind::Archived;
    }));
    ASSERT_TRUE(storedIs(chat, *text->uuid(), PRLMessageStateKind::Archived));

    auto logged = [&] { return orvane::testing::filesBelow(root); };
    // The traffic itself is in the log: the sends, the token, the received copy.
    std::string all;
    ASSERT_TRUE(waitUntil(
        [&] {
            CWLog::flush();
            all = logged();
            return all.find("RPC request info: cim.proto.P2PChatRequest") != std::string::npos &&
                   all.find("Fetch aliyun token success") != std::string::npos &&
                   all.find("uuid: LOG-B, state: ") != std::string::npos;
        },
        15s))
        << all.substr(0, 4000);
    for (auto& s : secrets) EXPECT_EQ(all.find(s), std::string::npos) << s;
    std::vector<std::string> withExtras;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);)
        if (line.find("extra-9917") != std::string::npos || line.find("kv-value-9917") != std::string::npos)
            withExtras.push_back(line);
    ASSERT_FALSE(withExtras.empty()) << "no request with the extras in the log";
    for (const auto& line : withExtras) {
        EXPECT_NE(line.find("RPC request info: cim.proto.P2PChatRequest: {"), std::string::npos) << line;
        for (const auto& x : extras) EXPECT_NE(line.find(x), std::string::npos) << x << " in " << line;
    }
    EXPECT_NE(all.find("PushContent{title: push-title-9917, content: push-body-9917, icon: (null), payload: (null)}"),
              std::string::npos);
    for (const char* text : {"TextContent{text: 'out-text-9917'}", "TextContent{text: 'in-text-9917'}"})
        EXPECT_NE(all.find(text), std::string::npos) << text;
    EXPECT_TRUE(MessagingClientStack::until([&] { return PRLChatService::instance().sendingCount() == 0; }));
}

// The latest message and the chat's time are those of the last message
// taken in, whatever its own time: an older one taken in later moves the
// chat's time back, in memory and in its row.
TEST_F(StoreService, AnOlderMessageTakenInLaterBecomesTheLatest) {
    auto chat = chatOfB();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    for (const auto& [uuid, time] : {std::pair<std::string, double>{"NEW-2000", 2000.0}, {"OLD-1000", 1000.0}}) {
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(uuid), std::make_shared<PRLUser>(kB));
        m->setUuid(uuid);
        m->setTimestamp(time);
        EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(m, chat, c); }));
        ASSERT_TRUE(chat->latestMessage());
        EXPECT_EQ(*chat->latestMessage()->uuid(), uuid);
        EXPECT_EQ(chat->timestamp(), time);
    }
    EXPECT_EQ(rows("SELECT COUNT(*) FROM conversation WHERE target_id = ? AND timestamp = 1000", {std::int64_t(kB)}),
              1);
}

// A stored message taken in again (a failed send sent again, with its new
// time) becomes the chat's latest message and gives the chat its time, as
// any message taken in does; it is not counted in the unread number again.
TEST_F(StoreService, AStoredMessageTakenInAgainBecomesTheLatest) {
    auto chat = chatOfB();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    auto first = textOfB("AGAIN-1", 1000.0);
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(first, chat, c); }));
    EXPECT_FALSE(
        wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(textOfB("AGAIN-2", 2000.0), chat, c); }));
    ASSERT_EQ(*chat->latestMessage()->uuid(), "AGAIN-2");
    EXPECT_EQ(chat->unreadNum(), 2u);

    first->setTimestamp(3000.0);
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(first, chat, c); }));
    ASSERT_TRUE(chat->latestMessage());
    EXPECT_EQ(*chat->latestMessage()->uuid(), "AGAIN-1");
    EXPECT_EQ(chat->timestamp(), 3000.0);
    EXPECT_EQ(chat->unreadNum(), 2u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM conversation WHERE target_id = ? AND timestamp = 3000", {std::int64_t(kB)}),
              1);
    EXPECT_EQ(messages->count("add AGAIN-1"), 1u);
    EXPECT_EQ(messages->count("update AGAIN-1"), 1u);
}

// A message removed from a listed chat and taken in again (a second
// delivery, history fetched again) is rewritten with its removal mark kept;
// it stays out of the chat's latest message and its unread number, which
// would otherwise show a message the chat no longer shows.
TEST_F(StoreService, ARemovedMessageTakenInAgainStaysOutOfTheChat) {
    auto chat = chatOfB();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    for (auto [uuid, time] : {std::pair{"GONE-1", 1000.0}, std::pair{"GONE-2", 2000.0}})
        EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(textOfB(uuid, time), chat, c); }));
    EXPECT_FALSE(wait([&](PRLCompletionHandler h) { store().removeMessageFromChatByUuids(chat, {"GONE-2"}, h); }));
    ASSERT_EQ(*chat->latestMessage()->uuid(), "GONE-1");
    ASSERT_EQ(chat->unreadNum(), 2u);
    const double time = chat->timestamp();

    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(textOfB("GONE-2", 3000.0), chat, c); }));
    ASSERT_TRUE(chat->latestMessage());
    EXPECT_EQ(*chat->latestMessage()->uuid(), "GONE-1");
    EXPECT_EQ(chat->timestamp(), time);
    EXPECT_EQ(chat->unreadNum(), 2u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + PRLChatDAO::messageTableNameForChat(*chat) +
                   "\" WHERE primary_str = 'GONE-2' AND del_flag = 1"),
              1);
}

// A message is known by its uuid within its chat: two messages without one
// would share one row, the second taking the first one's place. Such a
// message is refused with 1002 and nothing of it is stored.
TEST_F(StoreService, AMessageWithoutUuidIsRefusedAndNothingIsStored) {
    auto chat = chatOfB();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    for (const char* text : {"first without uuid", "second without uuid"}) {
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(text), std::make_shared<PRLUser>(kB));
        m->setTimestamp(2000.0);
        auto e = wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(m, chat, c); });
        ASSERT_TRUE(e) << text;
        EXPECT_EQ(e->code, PRLInvalidParameterErrorCode);
        EXPECT_EQ(e->localizedDescription(), "Message uuid can not be empty.");
    }
    EXPECT_FALSE(chat->latestMessage());
    EXPECT_EQ(chat->unreadNum(), 0u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + PRLChatDAO::messageTableNameForChat(*chat) + "\""), 0);
}

// The latest message written again with another time (the server's time of a
// send, a correction) gives the chat that time, earlier or later, in memory
// and in its row: the chat's time is its latest message's.
TEST_F(StoreService, TheLatestMessageWrittenAgainGivesTheChatItsTime) {
    auto chat = chatOfB();
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateChat(chat, c); }));
    auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText("timed"), std::make_shared<PRLUser>(kB));
    m->setSender(std::make_shared<PRLUser>(kA));
    m->setUuid("TIMED-1");
    for (const double time : {2000.0, 1500.0, 2500.0}) {
        m->setTimestamp(time);
        EXPECT_FALSE(wait([&](PRLCompletionHandler c) { store().addOrUpdateMessage(m, chat, c); }));
        ASSERT_TRUE(chat->latestMessage());
        EXPECT_EQ(chat->latestMessage()->timestamp(), time);
        EXPECT_EQ(chat->timestamp(), time);
        EXPECT_EQ(
            rows("SELECT COUNT(*) FROM conversation WHERE target_id = ? AND timestamp = ?", {std::int64_t(kB), time}),
            1)
            << time;
    }
    EXPECT_EQ(messages->count("add TIMED-1"), 1u);
    EXPECT_EQ(messages->count("update TIMED-1"), 2u);
}

// A send answered without a server time keeps its local send time: the
// message, its stored row and the chat's time stay in the present instead of
// going back to 1970.
TEST_F(StoreService, AnAnswerWithoutATimeKeepsTheLocalSendTime) {
    peer.answerRawNext("P2PChat", PRLPBP2PChatResponse{}.SerializeAsString());  // code 0, no time
    const double before = PRLCurrentTimestamp();
    auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText("untimed"), std::make_shared<PRLUser>(kB));
    EXPECT_FALSE(wait([&](PRLCompletionHandler c) { PRLChatService::instance().sendMessage(m, c); }));
    const double after = PRLCurrentTimestamp();
    EXPECT_GE(m->timestamp(), before - 1);
    EXPECT_LE(m->timestamp(), after + 1);
    auto chat = chatOfB();
    ASSERT_TRUE(storedIs(chat, *m->uuid(), PRLMessageStateKind::Archived));
    EXPECT_EQ(byUuids(chat, {*m->uuid()}).at(0)->timestamp(), m->timestamp());
    EXPECT_GE(chat->timestamp(), before - 1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + PRLChatDAO::messageTableNameForChat(*chat) +
                       "\" WHERE primary_str = ? AND msg_id = ? AND timestamp = ?",
                   {*m->uuid(), m->msgId(), m->timestamp()}),
              1);
    // The server's own copy (the bare answer stood in for the call) closes the send.
    peer.enqueuePrivate(kA, "", 3000, MessagingTestBed::p2pText(kA, kB, *m->uuid(), "untimed"));
    EXPECT_TRUE(MessagingClientStack::until([&] { return PRLChatService::instance().sendingCount() == 0; }));
}

// The store reports its open first and then puts its undo in place: a close
// from inside its completion finds nothing to undo, and the next close undoes
// the open, leaving no chat list and no message observer behind.
TEST_F(StoreService, TheUndoOfTheOpenIsInPlaceOnceTheOpenIsReported) {
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("U-1", "before"));
    ASSERT_TRUE(storedIs(chatOfB(), "U-1", PRLMessageStateKind::Archived));
    PRLWorkQueue()->sync([&] {
        store().closeService();
        store().openServiceWithCompletionHandler([&](const PRLError& e) {
            EXPECT_FALSE(e);
            ASSERT_TRUE(store().getChats());
            EXPECT_EQ(store().getChats()->size(), 1u);
            store().closeService();
        });
    });
    ASSERT_TRUE(store().getChats());
    EXPECT_EQ(store().getChats()->size(), 1u);
    PRLWorkQueue()->sync([&] { store().closeService(); });
    EXPECT_FALSE(store().getChats());

    // A later message reaches the chat service's observers, not the store.
    struct Seen : PRLMessageObserver {
        std::atomic<bool> got{false};
        void didReceiveMessage(const PRLMessagePtr& m) override {
            if (m->uuid() == "U-2") got = true;
        }
    };
    auto seen = std::make_shared<Seen>();
    PRLChatService::instance().addMessageObserver(seen, nullptr);
    SdkLines sdk;
    peer.enqueuePrivate(kA, "", 3000, p2pFromB("U-2", "after"));
    const bool got = MessagingClientStack::until([&] { return seen->got.load(); });
    platform::drainMainQueue();
    PRLWorkQueue()->sync([] {});
    sdk.stop();
    PRLChatService::instance().removeMessageObserver(seen, nullptr);
    ASSERT_TRUE(got);
    for (auto& l : sdk.lines()) EXPECT_EQ(l.find("PRLChatStoreService: didReceiveMessage"), std::string::npos) << l;
    EXPECT_FALSE(store().getChats());
}

// A credential call answered late is waited for as long as it takes (the
// channel's time-out ends a call that gets no answer): the upload goes on
// with the credentials it brings, after one call.
TEST_F(MediaStore, ASlowCredentialAnswerIsWaitedForAndTheUploadGoesOn) {
    peer.delayNext("GetOssToken", 4000);
    const auto url = PRLFileURLWithPath(picture("wait.ppm"));
    std::atomic<bool> done{false};
    std::optional<std::string> uploaded;
    PRLError error;
    PRLUploadService::instance().uploadFile(url, nullptr, [&](const std::optional<std::string>& u, const PRLError& e) {
        platform::DispatchQueue::main()->async([&, u, e] {
            uploaded = u;
            error = e;
            done = true;
        });
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done.load(); }, 30s));
    EXPECT_FALSE(error);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(oss.puts().size(), 1u);
    EXPECT_EQ(peer.callCount("GetOssToken"), 1u);
}

// An upload of a file asked for from the completion of its previous upload
// starts afresh and ends: the finished task is out of the map before its
// waiters hear the end, so the new request cannot join it.
TEST_F(MediaStore, AnUploadAskedForFromThePreviousOnesCompletionStartsAfresh) {
    const auto url = PRLFileURLWithPath(picture("again.ppm"));
    std::atomic<bool> secondDone{false};
    std::optional<std::string> second;
    PRLUploadService::instance().uploadFile(url, nullptr, [&](const std::optional<std::string>&, const PRLError&) {
        PRLUploadService::instance().uploadFile(url, nullptr,
                                                [&](const std::optional<std::string>& u, const PRLError&) {
                                                    platform::DispatchQueue::main()->async([&, u] {
                                                        second = u;
                                                        secondDone = true;
                                                    });
                                                });
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return secondDone.load(); }, 30s))
        << "the second upload joined the finished one and never ended";
    EXPECT_TRUE(second);
    EXPECT_EQ(oss.puts().size(), 2u);
}

// The waiters hear the end of an upload on the storage client's thread,
// like its progress: neither on the SDK's work queue nor on the main queue.
TEST_F(MediaStore, WaitersHearTheEndOnTheStorageClientsThread) {
    const auto url = PRLFileURLWithPath(picture("thread.ppm"));
    std::atomic<bool> done{false};
    std::atomic<bool> onWorkQueue{true}, onMain{true};
    PRLUploadService::instance().uploadFile(url, nullptr, [&](const std::optional<std::string>&, const PRLError&) {
        onWorkQueue = PRLWorkQueue()->isCurrent();
        onMain = platform::DispatchQueue::main()->isCurrent();
        done = true;
    });
    ASSERT_TRUE(MessagingClientStack::until([&] { return done.load(); }, 30s));
    EXPECT_FALSE(onWorkQueue);
    EXPECT_FALSE(onMain);
}

// Before its first open the store lists no chats (an empty list); only a
// closed store has no list at all.
TEST(StoreServiceObject, ANewStoreHasAnEmptyChatList) {
    auto fresh = std::make_shared<PRLChatStoreService>();
    auto chats = fresh->getChats();
    ASSERT_TRUE(chats);
    EXPECT_TRUE(chats->empty());
    EXPECT_EQ(fresh->getChatsByTag("vip"), std::vector<PRLChatPtr>{});
}
