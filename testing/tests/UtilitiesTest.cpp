#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "testing/FreePort.h"
#include "testing/LoopbackClient.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

using namespace orvane::testing;
using namespace std::chrono_literals;

TEST(TempDirTest, CreatesAFreshDirectoryAndRemovesItWithItsContents) {
    std::filesystem::path kept;
    {
        TempDir a("orvane-unit");
        TempDir b("orvane-unit");
        EXPECT_NE(a.path(), b.path());
        ASSERT_TRUE(std::filesystem::is_directory(a.path()));
        auto file = a.write("nested/deeper/file.txt", "content");
        EXPECT_EQ(file, a / "nested/deeper/file.txt");
        EXPECT_EQ(a.read("nested/deeper/file.txt"), "content");
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(WaitUntilTest, ReturnsTrueOnceThePredicateHoldsAndFalseAtTheBound) {
    std::atomic<bool> flag{false};
    std::thread setter([&] { flag = true; });
    EXPECT_TRUE(waitUntil([&] { return flag.load(); }));
    setter.join();
    int calls = 0;
    EXPECT_FALSE(waitUntil(
        [&] {
            ++calls;
            return false;
        },
        20ms));
    EXPECT_GT(calls, 1);
}

TEST(FreePortTest, PortsAreUsableAndRefusingPortRefuses) {
    EXPECT_NE(freeTcpPort(), 0);
    EXPECT_NE(freeUdpPort(), 0);
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    TcpTestClient c;
    EXPECT_FALSE(c.connect(refusing.port()));
}

TEST(FreePortTest, SilentUdpPortNeverAnswers) {
    SilentUdpPort silent;
    UdpTestClient c;
    const Bytes hello{1, 2, 3};
    ASSERT_TRUE(c.sendTo(silent.port(), hello));
    EXPECT_FALSE(c.receive(50ms));
}
