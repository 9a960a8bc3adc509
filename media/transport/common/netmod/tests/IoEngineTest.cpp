#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/netmod/AdaptLock.h"
#include "media/transport/common/netmod/CConnMgr.h"
#include "media/transport/common/netmod/IoEngine.h"
#include "media/transport/common/utils/tests/CaughtSignal.h"
#include "media/transport/common/utils/tests/DescriptorFlood.h"

using namespace mediaNetMod;
using namespace std::chrono_literals;

namespace {

// Counts what the loop reports for one descriptor.
struct FakeConn : public IConn {
    int fd = -1;
    std::atomic<int> reads{0}, sends{0}, errors{0};
    int onRecv() override {
        ++reads;
        return 0;
    }
    void onError() override {
        ++errors;
        IoEngine::Instance()->setEvent(this, fd, IoEngine::kForget, false);
    }
    void onSend() override { ++sends; }
    bool isActive() override { return fd != -1; }
    bool onAccept() override { return false; }
};

template <class Pred>
bool waitUntil(Pred pred) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class IoEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_loop.joinable()) {
            IoEngine::Instance()->stop();
            m_loop.join();
        }
        for (int fd : m_fds) ::close(fd);
        if (CConnMgr::Peek()) CConnMgr::Release();
        IoEngine::Release();
        AdaptLock::Release();
    }
    void startLoop() {
        m_loop = std::thread([] { IoEngine::Instance()->run(nullptr); });
    }
    // Connections outlive the loop: TearDown stops it before they go.
    std::vector<FakeConn> m_conns = std::vector<FakeConn>(101);
    FakeConn good, bad;
    std::thread m_loop;
    std::vector<int> m_fds;
};

}  // namespace

TEST_F(IoEngineTest, OnlyTheLowestHundredDescriptorsAreWatched) {
    auto& conns = m_conns;
    for (auto& c : conns) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        ASSERT_EQ(::write(p[1], "r", 1), 1);  // stays readable: nobody reads it
        m_fds.push_back(p[0]);
        m_fds.push_back(p[1]);
        c.fd = p[0];
        IoEngine::Instance()->setEvent(&c, c.fd, IoEngine::kRead, true);
    }
    // The read ends were opened in ascending order; the last has the highest number.
    startLoop();
    ASSERT_TRUE(waitUntil([&] {
        for (size_t i = 0; i < 100; ++i)
            if (conns[i].reads.load() < 2) return false;  // at least two full passes
        return true;
    }));
    EXPECT_EQ(conns[100].reads.load(), 0);
}

TEST_F(IoEngineTest, ClosedDescriptorFailsItsConnection) {
    int p[2], q[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::pipe(q), 0);
    m_fds = {p[0], p[1], q[1]};
    good.fd = p[0];
    bad.fd = q[0];
    IoEngine::Instance()->setEvent(&good, good.fd, IoEngine::kRead, true);
    IoEngine::Instance()->setEvent(&bad, bad.fd, IoEngine::kRead, true);
    ::close(q[0]);  // closed under the engine
    startLoop();
    ASSERT_TRUE(waitUntil([&] { return bad.errors.load() == 1; }));
    EXPECT_FALSE(IoEngine::Instance()->hasConn(bad.fd));
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return good.reads.load() > 0; }));
    EXPECT_EQ(good.errors.load(), 0);
}

// Sockets numbered above FD_SETSIZE are watched like any other, both ways.
TEST_F(IoEngineTest, DescriptorsNumberedAboveTheDescriptorSetLimitAreWatched) {
    DescriptorFlood flood;
    if (!flood.ok()) GTEST_SKIP() << "cannot open more than FD_SETSIZE descriptors here";
    int p[2], q[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::pipe(q), 0);
    m_fds = {p[0], p[1], q[0], q[1]};
    ASSERT_GE(p[0], FD_SETSIZE);
    FakeConn& reader = m_conns[0];
    FakeConn& writer = m_conns[1];
    reader.fd = p[0];
    writer.fd = q[1];
    IoEngine::Instance()->setEvent(&reader, reader.fd, IoEngine::kRead, true);
    IoEngine::Instance()->setEvent(&writer, writer.fd, IoEngine::kWrite, true);
    startLoop();
    ASSERT_TRUE(waitUntil([&] { return writer.sends.load() > 0; }));
    EXPECT_EQ(reader.reads.load(), 0);  // nothing to read yet
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return reader.reads.load() > 0; }));
    EXPECT_EQ(reader.errors.load() + writer.errors.load(), 0);
}

TEST_F(IoEngineTest, RegistrationFlags) {
    FakeConn c;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    m_fds = {p[0], p[1]};
    IoEngine* e = IoEngine::Instance();
    FakeConn inactive;
    e->setEvent(&inactive, 99, IoEngine::kRead, true);  // no descriptor: ignored
    EXPECT_FALSE(e->hasConn(99));
    c.fd = p[0];
    e->setEvent(&c, c.fd, IoEngine::kReadWrite, true);
    EXPECT_TRUE(e->isWatched(c.fd, IoEngine::kRead));
    EXPECT_TRUE(e->isWatched(c.fd, IoEngine::kWrite));
    e->setEvent(&c, c.fd, IoEngine::kWrite, false);
    EXPECT_FALSE(e->isWatched(c.fd, IoEngine::kWrite));
    EXPECT_TRUE(e->hasConn(c.fd));  // removal keeps the map entry
    e->setEvent(&c, c.fd, IoEngine::kForget, false);
    EXPECT_FALSE(e->isWatched(c.fd, IoEngine::kRead));
    EXPECT_FALSE(e->hasConn(c.fd));
}

TEST_F(IoEngineTest, StopBeforeRunEndsAtFirstCheck) {
    IoEngine::Instance()->stop();
    IoEngine::Instance()->run(nullptr);  // returns at once
    SUCCEED();
}

namespace {
// Takes the byte that made its pipe readable, as a real connection reads
// its socket dry.
struct DrainingConn : public FakeConn {
    int onRecv() override {
        char b;
        [[maybe_unused]] ssize_t n = ::read(fd, &b, 1);
        return FakeConn::onRecv();
    }
};
}  // namespace

// The loop is woken by nothing but its own time-out: with nothing watched it
// passes every 20 ms, with descriptors that stay quiet every 50 ms, and a
// packet, a newly watched descriptor and a connection queued for removal are
// each served at one of those passes.
TEST_F(IoEngineTest, TheLoopPassesOnItsTimeOutAndServesWhatArrives) {
    int p[2], q[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::pipe(q), 0);
    m_fds = {p[0], p[1], q[0], q[1]};
    DrainingConn reader, later;
    reader.fd = p[0];
    later.fd = q[0];
    IoEngine* e = IoEngine::Instance();
    CConnMgr* connections = CConnMgr::Instance();  // made before the loop, as the module does
    startLoop();
    const uint64_t idle = e->turns();
    ASSERT_TRUE(waitUntil([&] { return e->turns() >= idle + 3; })) << "nothing watched";

    e->setEvent(&reader, reader.fd, IoEngine::kRead, true);
    const uint64_t quiet = e->turns();
    ASSERT_TRUE(waitUntil([&] { return e->turns() >= quiet + 3; })) << "a quiet descriptor watched";
    EXPECT_EQ(reader.reads.load(), 0);

    ASSERT_EQ(::write(p[1], "y", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return reader.reads.load() == 1; }));
    ASSERT_EQ(::write(q[1], "z", 1), 1);  // readable before it is watched
    e->setEvent(&later, later.fd, IoEngine::kRead, true);
    ASSERT_TRUE(waitUntil([&] { return later.reads.load() == 1; }));
    connections->delayRemove(12345);  // no such connection: only dropped from the queue
    ASSERT_TRUE(waitUntil([&] { return connections->pendingCount() == 0; }));
    EXPECT_EQ(reader.errors.load() + later.errors.load(), 0);
}

// A wait cut short by a signal is a failed wait like any other: counted, and
// every 50th logged.
TEST_F(IoEngineTest, WaitsEndedBySignalsAreCountedAsFailures) {
    const transport_test::CaughtSignal caught(SIGUSR1);
    ASSERT_TRUE(caught.installed());
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    m_fds = {p[0], p[1]};
    DrainingConn quiet;
    quiet.fd = p[0];
    IoEngine* e = IoEngine::Instance();
    e->setEvent(&quiet, quiet.fd, IoEngine::kRead, true);
    LogCapture cap;
    startLoop();
    const pthread_t loop = m_loop.native_handle();
    EXPECT_TRUE(waitUntil([&] {
        ::pthread_kill(loop, SIGUSR1);
        return cap.contains("[netio] IoEngine::run, select failed, lasterror 4");
    }));
    EXPECT_EQ(quiet.reads.load() + quiet.errors.load(), 0);
    IoEngine::Instance()->stop();
    m_loop.join();
}
