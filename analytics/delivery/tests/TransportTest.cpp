#include "analytics/delivery/Transport.h"

#include <gtest/gtest.h>

#include "analytics/base/StatvoApplication.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "analytics/base/tests/StatvoTestSupport.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Clock.h"
#include "testing/FreePort.h"
#include "testing/analytics_peer/AnalyticsPeer.h"

using namespace statvo;
using orvane::testing::AnalyticsPeer;
using Fault = AnalyticsPeer::Fault;

namespace {

class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        server->setServerUrl(peer.reportUrl());
        transport = makeTransport();
    }
    void TearDown() override {
        transport.reset();
        platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    std::shared_ptr<Transport> makeTransport() {
        auto t = Transport::create(
            std::make_shared<PersistencePipeHelper>(home.dir.path() / "docs", "persistencepipe", lock));
        t->setServerInfo(server);
        t->setSendMode(false);
        return t;
    }
    static std::string query(const std::string& act, int n = 0) {
        return "act=" + act + "&time=" + std::to_string(1700000000 + n) + "&appkey=k&key=x&uid=" + std::to_string(n);
    }
    bool drainUntil(const std::function<bool()>& p, int ms = 5000) {
        return platform::drainMainQueueUntil(p, std::chrono::milliseconds(ms));
    }
    // Waits until the sender rests (no send in flight) with `attempts` made.
    bool settle(std::size_t attempts) {
        return drainUntil([&] {
            return peer.attemptCount() >= attempts && !transport->manager()->isRuning() &&
                   transport->flush(std::chrono::seconds(1));
        });
    }
    void networkChange() { platform::NotificationCenter::defaultCenter().post(kStatvoNetworkStateNotification); }
    // Holds the transport queue until the returned gate is signalled (or a
    // bound passes), so that work given to it meanwhile waits.
    std::shared_ptr<platform::DispatchSemaphore> holdTransportQueue() {
        auto gate = platform::DispatchSemaphore::create(0);
        transport->getQueue()->async([gate] { gate->wait(std::chrono::seconds(5)); });
        return gate;
    }
    // Queues a report and makes sure a start finds it. The add runs on the
    // transport queue while its own start runs at once on this thread, so
    // that start may or may not see the report; holding the queue makes it
    // miss every time, and the network coming back once the queue has caught
    // up is the trigger that sends it.
    void queueReport(const std::string& text, bool isFirst = false) {
        auto gate = holdTransportQueue();
        transport->addOneString(text, isFirst);
        gate->signal();
        ASSERT_TRUE(transport->flush(std::chrono::seconds(2)));
        networkChange();
    }
    std::int32_t headRetryCount() {
        auto r = transport->pipe()->getOneObj();
        return r ? r->retry_count : -1;
    }

    test::StatvoHome home;
    std::mutex lock;
    AnalyticsPeer peer{{StatvoSettings::shared().signingText, StatvoSettings::shared().listKeyText,
                        StatvoSettings::shared().configKeyText}};
    std::shared_ptr<StatvoServerInfo> server = std::make_shared<StatvoServerInfo>();
    std::shared_ptr<Transport> transport;
};

TEST_F(Delivery, GetRequestCarriesTheQueryAndLeavesTheQueue) {
    queueReport(query("mbsdklogin", 1));
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1 && transport->pipe()->getArrayCount() == 0; }));
    auto r = peer.reports().front();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/c.gif?" + query("mbsdklogin", 1));
    EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(r.param("uid"), "1");
}

// The request path is all of the report URL after its host and port, a
// query of the URL's own included; the report's query text follows it.
TEST_F(Delivery, TheRequestPathIsTheUrlAfterItsHostAndPort) {
    server->setServerUrl(peer.reportUrl() + "?via=1");
    queueReport(query("mbsdklogin", 2));
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1 && transport->pipe()->getArrayCount() == 0; }));
    EXPECT_EQ(peer.reports().front().target, "/c.gif?via=1?" + query("mbsdklogin", 2));
}

// The add is handed to the transport queue and its start runs at once on
// the caller's thread. A start that finds the queue without the new report
// sends nothing; the report stays stored and goes at the next trigger,
// whichever it is.
TEST_F(Delivery, AStartThatMissesTheNewReportSendsNothingAndTheReportGoesAtTheNextTrigger) {
    const struct {
        const char* trigger;
        bool byNetwork;
    } rows[] = {{"network change", true}, {"later report", false}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trigger);
        peer.clearReports();
        ASSERT_TRUE(transport->flush(std::chrono::seconds(2)));
        const std::size_t emptyStarts = home.writer->count("发送完毕！");
        const std::string missed = query("mbsdkrun", ++n);
        auto gate = holdTransportQueue();
        transport->addOneString(missed, false);
        // The start has run on this thread; the add still waits behind the gate.
        EXPECT_EQ(transport->pipe()->getArrayCount(), 0u);
        EXPECT_EQ(home.writer->count("发送完毕！"), emptyStarts + 1);
        gate->signal();
        ASSERT_TRUE(transport->flush(std::chrono::seconds(2)));
        EXPECT_EQ(transport->pipe()->getArrayCount(), 1u);
        EXPECT_FALSE(transport->manager()->isRuning());
        ASSERT_TRUE(settle(0));
        EXPECT_EQ(peer.attemptCount(), 0u);

        std::size_t expected = 1;
        if (row.byNetwork) {
            networkChange();
        } else {
            transport->addOneString(query("mbsdkrun", 100 + n), false);  // its start finds the first
            expected = 2;
        }
        ASSERT_TRUE(drainUntil([&] {
            return peer.reportCount() == expected && transport->pipe()->getArrayCount() == 0 &&
                   !transport->manager()->isRuning();
        }));
        EXPECT_EQ(peer.reports().front().param("uid"), std::to_string(n));
        EXPECT_EQ(peer.attemptCount(), expected);
    }
}

TEST_F(Delivery, ReportsQueuedDuringASendFollowInOrder) {
    // The first goes at once; the next two are queued behind it, their own
    // starts refused while it is in flight.
    queueReport(query("mbsdkevent", 0));
    for (int i = 1; i < 3; ++i) transport->addOneString(query("mbsdkevent", i), false);
    // A delivered report starts the next; should the queue have been empty at
    // that moment, the network coming back sends the rest.
    ASSERT_TRUE(transport->flush(std::chrono::seconds(2)));
    networkChange();
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 3; }));
    auto reports = peer.reports();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reports[static_cast<size_t>(i)].param("uid"), std::to_string(i));
    EXPECT_EQ(peer.attemptCount(), 3u);  // nothing sent twice
}

TEST_F(Delivery, EncryptedPostIsOpenedByTheCollector) {
    auto s = StatvoSettings::shared();
    s.rsaPublicKey = peer.publicKeyBase64();
    StatvoSettings::setShared(s);
    transport->setSendMode(true);
    std::string q = query("mbsdklogin", 5);
    queueReport(q);
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1; }));
    auto r = peer.reports().front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, q);
    EXPECT_EQ(r.postRetries, 0);
    EXPECT_TRUE(r.postLengthOk);
    EXPECT_NE(r.target.find("/c.gif?act=mbsdkdata&smkdata=00000004"), std::string::npos);
    EXPECT_NE(r.target.find("&EC=0&appkey=k&enc=b64"), std::string::npos);
}

TEST_F(Delivery, PostBuildFailureFallsBackToGet) {
    auto s = StatvoSettings::shared();
    s.rsaPublicKey = peer.publicKeyBase64();
    StatvoSettings::setShared(s);
    transport->setSendMode(true);
    queueReport("act=a&time=1&appkey=last");  // "appkey=" ends the text
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1; }));
    EXPECT_EQ(peer.reports().front().method, "GET");
    EXPECT_TRUE(home.writer->has("Statvo NSException:NSRangeException"));
}

// The mode is the caller's to choose both ways: with a usable key, the
// plain mode still sends GET, and turning POST back on sends POST again.
TEST_F(Delivery, SendModeChoosesTheRequestFormEvenWithAKey) {
    auto s = StatvoSettings::shared();
    s.rsaPublicKey = peer.publicKeyBase64();
    StatvoSettings::setShared(s);
    const struct {
        bool usePost;
        const char* method;
    } cases[] = {{false, "GET"}, {true, "POST"}, {false, "GET"}};
    int n = 0;
    for (const auto& c : cases) {
        peer.clearReports();
        transport->setSendMode(c.usePost);
        queueReport(query("mbsdkevent", n++));
        ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1; })) << c.usePost;
        EXPECT_EQ(peer.reports().front().method, c.method) << c.usePost;
    }
}

TEST_F(Delivery, WithoutAKeyThePostModeSendsGet) {
    transport->setSendMode(true);
    queueReport(query("mbsdkrun"));
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1; }));
    EXPECT_EQ(peer.reports().front().method, "GET");
}

TEST_F(Delivery, EachFaultCountsAsOneFailureAndTheRecordIsRetriedAtOnce) {
    transport->manager()->setTimeouts(
        {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    for (Fault fault : {Fault::Status500, Fault::CloseBeforeHead, Fault::NoAnswer, Fault::FakeOkInNon200}) {
        peer.clearReports();
        peer.setFault(fault, 1);
        queueReport(query("mbsdkerror", static_cast<int>(fault)));
        ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1 && transport->pipe()->getArrayCount() == 0; }))
            << static_cast<int>(fault);
        EXPECT_EQ(peer.attemptCount(), 2u) << static_cast<int>(fault);
    }
}

// A collector that is there but misbehaves. The sender judges an attempt
// by the response's head: a head saying 200 delivers the report whatever
// follows it (held, cut, or not the picture asked for); a held request
// times out on the sender's own read time-out and a server error fails,
// and either keeps the report queued, counted, to go once the collector
// behaves.
TEST_F(Delivery, AStallingCollectorKeepsTheReportUntilItAnswersAndAHeadOf200DeliversIt) {
    using orvane::testing::Stall;
    transport->manager()->setTimeouts(
        {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    struct Row {
        Stall mode;
        bool delivered;
    };
    const Row rows[] = {
        {Stall::Hold, false},        {Stall::HeadThenHold, true}, {Stall::CloseMidBody, true},
        {Stall::WrongStatus, false}, {Stall::GarbageBody, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::testing::stallName(row.mode));
        peer.http().setStall(row.mode);
        const std::size_t before = peer.attemptCount();
        queueReport(query("mbsdkevent", ++n));
        ASSERT_TRUE(settle(before + (row.delivered ? 1 : 4)));
        if (row.delivered) {
            EXPECT_EQ(transport->pipe()->getArrayCount(), 0u);
            EXPECT_EQ(peer.attemptCount(), before + 1);
            continue;
        }
        // Four attempts at once, each failed, the report still at the head.
        EXPECT_EQ(peer.attemptCount(), before + 4);
        EXPECT_EQ(transport->pipe()->getArrayCount(), 1u);
        EXPECT_EQ(headRetryCount(), 4);
        peer.http().setStall(Stall::Off);
        networkChange();
        ASSERT_TRUE(drainUntil([&] { return transport->pipe()->getArrayCount() == 0; }));
        ASSERT_TRUE(settle(before + 5));
        EXPECT_EQ(peer.attempts().back().param("uid"), std::to_string(n));
    }
}

TEST_F(Delivery, FourAttemptsAtOnceThenOnePerTriggerThenDroppedAtTheTenth) {
    peer.setFault(Fault::Status500);
    queueReport(query("mbsdkdo"));
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(peer.attemptCount(), 4u);
    EXPECT_EQ(headRetryCount(), 4);
    EXPECT_EQ(transport->manager()->backOffInterval(), 10);
    // A queued report's start (which finds the failed head) is refused by the
    // back-off; a network change is not.
    transport->addOneString(query("mbsdkdo", 2), false);
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(peer.attemptCount(), 4u);
    for (std::size_t n = 5; n <= 10; ++n) {
        networkChange();
        ASSERT_TRUE(settle(n)) << n;
        EXPECT_EQ(peer.attemptCount(), n);
    }
    EXPECT_TRUE(home.writer->has("Too Many retry count:10 remove it!!!!!!!"));
    EXPECT_TRUE(home.writer->has("Statvo Has  Network, try start send"));
    // The second report is now the head, untouched.
    EXPECT_EQ(transport->pipe()->getArrayCount(), 1u);
    EXPECT_EQ(headRetryCount(), 0);
}

TEST_F(Delivery, BackOffGrowsAndANetworkChangeClearsIt) {
    auto clock = std::make_shared<platform::FakeClock>(platform::Clock::system()->nowWallMs());
    platform::ScopedClock scoped(clock);
    auto m = transport->manager();
    std::vector<double> intervals;
    for (int i = 0; i < 9; ++i) {
        m->sendBack(false, "");
        intervals.push_back(m->backOffInterval());
    }
    std::vector<double> expected{0, 0, 0, 10, 30, 70, 150, 310, 310};
    EXPECT_EQ(intervals, expected);
    ASSERT_TRUE(settle(0));
    // The second report's start finds the first one queued and is refused:
    // 310 s have not passed.
    transport->addOneString(query("mbsdkrun"), false);
    ASSERT_TRUE(transport->flush(std::chrono::seconds(2)));
    transport->addOneString(query("mbsdkrun", 1), false);
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(peer.attemptCount(), 0u);
    EXPECT_EQ(transport->pipe()->getArrayCount(), 2u);
    clock->advance(311 * 1000);
    transport->addOneString(query("mbsdkrun", 2), false);
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 3; }));
    ASSERT_TRUE(settle(3));
    for (int i = 0; i < 5; ++i) m->sendBack(false, "");
    EXPECT_GT(m->backOffInterval(), 0);
    networkChange();
    EXPECT_EQ(m->backOffInterval(), 0);
    EXPECT_EQ(m->failCount(), 0);
}

TEST_F(Delivery, FallbackAddressCarriesTheServerNameInHost) {
    server->setServerUrl("http://collector.statvo.invalid:" + std::to_string(peer.port()) + "/c.gif");
    server->setFallbackIpArray(std::vector<std::string>{"127.0.0.1"});
    queueReport(query("mbsdkinstall"));
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1; }));
    EXPECT_EQ(peer.reports().front().host, "collector.statvo.invalid:" + std::to_string(peer.port()));
    EXPECT_EQ(transport->getUrl(server, 3), peer.reportUrl("127.0.0.1"));
    for (int n : {0, 1, 2, 4, 7}) EXPECT_EQ(transport->getUrl(server, n), server->serverUrl()) << n;
    for (int n : {3, 5, 6, 8, 9}) EXPECT_NE(transport->getUrl(server, n), server->serverUrl()) << n;
    server->setFallbackIpArray(std::vector<std::string>{});
    EXPECT_EQ(transport->getUrl(server, 5), server->serverUrl());
}

TEST_F(Delivery, UnreachableCollectorKeepsReportsAcrossARestart) {
    orvane::testing::RefusingPort refusing;
    server->setServerUrl("http://127.0.0.1:" + std::to_string(refusing.port()) + "/c.gif");
    // The first report fails its four attempts; the next two wait behind it.
    queueReport(query("mbsdkpage", 0));
    for (int i = 1; i < 3; ++i) transport->addOneString(query("mbsdkpage", i), false);
    ASSERT_TRUE(drainUntil([&] {
        return transport->pipe()->getArrayCount() == 3 && headRetryCount() == 4 && !transport->manager()->isRuning();
    }));
    transport.reset();
    server->setServerUrl(peer.reportUrl());
    transport = makeTransport();
    EXPECT_EQ(transport->pipe()->getArrayCount(), 3u);
    networkChange();
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 3 && transport->pipe()->getArrayCount() == 0; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(peer.reports()[static_cast<size_t>(i)].param("uid"), std::to_string(i));
}

TEST_F(Delivery, NothingStartsInTheBackgroundOrWithoutNetwork) {
    StatvoApplication::setActive(false);
    transport->addOneString(query("mbsdkrun"), false);
    ASSERT_TRUE(drainUntil([&] { return home.writer->has("Exit sureStart, App in background"); }));
    StatvoApplication::setActive(true);
    auto s = StatvoSettings::shared();
    s.reachabilityHost = "down.invalid";
    StatvoSettings::setShared(s);
    networkChange();
    EXPECT_TRUE(home.writer->has("Statvo lost Network"));
    transport->addOneString(query("mbsdkrun", 1), false);
    ASSERT_TRUE(drainUntil([&] { return home.writer->has("Exit sureStart, Statvo No Network"); }));
    EXPECT_EQ(peer.attemptCount(), 0u);
    s.reachabilityHost = "localhost";
    StatvoSettings::setShared(s);
    ASSERT_TRUE(transport->flush(std::chrono::seconds(2)));  // both reports stored
    networkChange();
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 2; }));
}

// The send step answers the notification whoever posts it: with no object
// it sends the queue's head, with a record it sends that record.
TEST_F(Delivery, ASendDataNotificationFromAnyPosterSendsTheReport) {
    transport->pipe()->addOneString(query("mbsdkrun", 1), false);
    platform::NotificationCenter::defaultCenter().post(kSessionManagerSendDataNotification);
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 1 && transport->pipe()->getArrayCount() == 0; }));
    EXPECT_EQ(peer.reports().front().param("uid"), "1");

    ASSERT_TRUE(settle(1));
    transport->pipe()->addOneString(query("mbsdkrun", 2), false);
    auto given = std::make_shared<PersistencePipeObject>();
    given->persistenceString = query("mbsdkrun", 9);
    platform::NotificationCenter::defaultCenter().post(kSessionManagerSendDataNotification, nlohmann::json::object(),
                                                       SessionManager::Record(given));
    ASSERT_TRUE(drainUntil([&] { return peer.reportCount() == 3 && transport->pipe()->getArrayCount() == 0; }));
    EXPECT_EQ(peer.reports()[1].param("uid"), "9");
    EXPECT_EQ(peer.reports()[2].param("uid"), "2");
}

TEST(SessionManagerText, StatusLineDecides) {
    struct Case {
        const char* head;
        bool ok;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n", true},
        // The collector's word for a taken report is "200 OK"; a 200 without it is not taken.
        {"HTTP/1.0 200\r\n\r\n", false},
        {"HTTP/1.1 200 Fine\r\n\r\n", false},
        {"HTTP/1.1 503 Unavailable, not 200 OK\r\n\r\n", false},
        {"HTTP/1.1 500 Error\r\nX-Note: 200 OK\r\n\r\n", false},
        {"HTTP/1.1 2000 OK\r\n\r\n", false},
        {"garbage 200 OK\r\n\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionManager::isSuccessHead(c.head), c.ok) << c.head;
}

TEST(SessionManagerText, QueryParameter) {
    EXPECT_EQ(SessionManager::subStringByKey("appkey", "act=a&appkey=k1&x=2"), "k1");
    EXPECT_EQ(SessionManager::subStringByKey("appkey", "act=a&appkey=&x=2"), "");
    EXPECT_EQ(SessionManager::subStringByKey("appkey", "act=a"), "");
    EXPECT_EQ(SessionManager::subStringByKey("appkey", "act=a&appkey="), "");
    EXPECT_THROW(SessionManager::subStringByKey("appkey", "act=a&appkey=k"), StatvoException);
}

}  // namespace
