#pragma once
// A signed-in messaging client for end-to-end tests: the signalling peer with
// the messaging peer behind it, and this process's client opened for one user.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "messaging/proto/PRLPB.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "testing/TempDir.h"
#include "testing/messaging_peer/MessagingClientStack.h"
#include "testing/messaging_peer/MessagingPeer.h"

namespace orvane::testing {

class MessagingTestBed : public ::testing::Test {
public:
    static constexpr std::uint64_t kA = 1001, kB = 1002;

    // The bytes of a one-to-one text as the server queues it.
    static std::string p2pText(std::uint64_t from, std::uint64_t to, const std::string& uuid, const std::string& text) {
        PRLPBTextMsg body;
        body.set_text(text);
        PRLPBP2PChatRequest q;
        q.set_from_uid(std::int64_t(from));
        q.set_to_uid(std::int64_t(to));
        q.set_uuid(uuid);
        q.set_content(body.SerializeAsString());
        return q.SerializeAsString();
    }

    // Runs an operation and waits for its completion on the main queue.
    static PRLError wait(const std::function<void(PRLCompletionHandler)>& op) {
        bool done = false;
        PRLError err;
        op([&](const PRLError& e) {
            err = e;
            done = true;
        });
        EXPECT_TRUE(MessagingClientStack::until([&] { return done; }));
        return err;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(signalling.start());
        peer.install(service, signalling);
        MessagingClientStack::Options o;
        o.lookupPorts = signalling.lookupPorts();
        o.accessPointPort = signalling.accessPointPorts().at(0);
        o.uid = kA;
        o.dataRoot = dir.path();
        configure(o);
        ASSERT_TRUE(stack.start(o));
        ASSERT_FALSE(stack.open(kA));
        // Each queue's first pull after the open is over before a test
        // begins. A push that comes while a pull is on its way only marks the
        // queue as grown, and the queue is pulled again at the next pulse, a
        // minute on: a message a test queues while the open's first page (made
        // before it) is still coming back would reach the client only then,
        // long after the test stopped waiting for it.
        ASSERT_TRUE(MessagingClientStack::until([] { return queuesIdle(); }));
    }
    // Every queue has its start id and no pull in flight.
    static bool queuesIdle() {
        for (const auto& s : PRLMsgQueueService::instance().sources())
            if (!s->seqIdNum() || s->isDraining()) return false;
        return true;
    }
    // A test's own settings of the client, before it starts.
    virtual void configure(MessagingClientStack::Options&) {}
    void TearDown() override {
        stack.close();
        stack.stop();
        signalling.stop();
    }

    TempDir dir{"prl-testbed"};
    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MessagingPeer peer;
    MessagingClientStack stack;
};

}  // namespace orvane::testing
