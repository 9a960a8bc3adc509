// The object-storage client against the TLS peer on loopback: a signed put
// stored byte for byte with progress, refused credentials, a certificate the
// client does not trust, cancel, and credentials fetched again after expiry.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Clock.h"
#include "platform/objectstorage/ObjectStorageClient.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/object_storage_peer/ObjectStoragePeer.h"

namespace {

using orvane::testing::ObjectStoragePeer;
using orvane::testing::TestCertificate;
using platform::ObjectStorageClient;
using platform::ObjectStorageCredentials;

struct Outcome {
    std::mutex mu;
    bool done = false;
    std::optional<platform::Error> error;
    std::vector<std::int64_t> sent;
    ObjectStorageClient::Completion completion() {
        return [this](const std::optional<platform::Error>& e) {
            std::lock_guard<std::mutex> l(mu);
            error = e;
            done = true;
        };
    }
    ObjectStorageClient::Progress progress() {
        return [this](std::int64_t, std::int64_t total, std::int64_t) {
            std::lock_guard<std::mutex> l(mu);
            sent.push_back(total);
        };
    }
    bool wait() {
        return orvane::testing::waitUntil(
            [&] {
                std::lock_guard<std::mutex> l(mu);
                return done;
            },
            std::chrono::seconds(10));
    }
};

class ObjectStorageClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        peer.addCredentials("AK1", "secret-1", "token-1");
        caFile = cert.writeCertificate((dir / "ca.pem").string());
        file = (dir / "logs.zip").string();
        std::ofstream(file, std::ios::binary) << std::string(300000, 'z') << "end";
    }
    std::unique_ptr<ObjectStorageClient> client(std::function<std::optional<ObjectStorageCredentials>()> provider,
                                                std::string ca = "") {
        platform::ObjectStorageOptions o;
        o.caFile = ca.empty() ? caFile : ca;
        return std::make_unique<ObjectStorageClient>("https://" + peer.endpointHost(), std::move(provider), o);
    }
    static std::optional<ObjectStorageCredentials> good() {
        return ObjectStorageCredentials{"AK1", "secret-1", "token-1", 0};
    }

    orvane::testing::TempDir dir{"objstore"};
    TestCertificate cert = TestCertificate::generate();
    ObjectStoragePeer peer{cert};
    std::string caFile, file;
};

TEST_F(ObjectStorageClientTest, ASignedPutIsStoredWithProgress) {
    auto c = client(good);
    Outcome o;
    c->putObject({"logs", "0_1_2_3_iOS_2020-01-01-10-00-00.zip", file}, o.progress(), o.completion());
    ASSERT_TRUE(o.wait());
    EXPECT_FALSE(o.error) << o.error->description();
    auto stored = peer.object("logs", "0_1_2_3_iOS_2020-01-01-10-00-00.zip");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 300003u);
    EXPECT_EQ(stored->substr(stored->size() - 3), "end");
    ASSERT_FALSE(o.sent.empty());
    EXPECT_EQ(o.sent.back(), 300003);
    EXPECT_TRUE(std::is_sorted(o.sent.begin(), o.sent.end()));
}

TEST_F(ObjectStorageClientTest, FailuresCarryTheirCause) {
    struct Case {
        const char* name;
        std::function<std::optional<ObjectStorageCredentials>()> provider;
        bool untrusted;
        std::int64_t code;
    } cases[] = {
        {"wrong secret",
         [] {
             return std::optional<ObjectStorageCredentials>({"AK1", "other", "token-1", 0});
         },
         false, 403},
        {"no credentials", [] { return std::optional<ObjectStorageCredentials>(); }, false,
         ObjectStorageClient::kNoCredentials},
        {"untrusted certificate", good, true, ObjectStorageClient::kTransport},
    };
    for (auto& c : cases) {
        std::string ca = caFile;
        if (c.untrusted) ca = TestCertificate::generate().writeCertificate((dir / "other.pem").string());
        auto cl = client(c.provider, ca);
        Outcome o;
        cl->putObject({"logs", "k.zip", file}, nullptr, o.completion());
        ASSERT_TRUE(o.wait()) << c.name;
        ASSERT_TRUE(o.error) << c.name;
        EXPECT_EQ(o.error->code, c.code) << c.name;
    }
    EXPECT_FALSE(peer.object("logs", "k.zip"));
}

TEST_F(ObjectStorageClientTest, CancelEndsAHeldPut) {
    peer.setHold(true);
    auto c = client(good);
    Outcome o;
    auto task = c->putObject({"logs", "held.zip", file}, nullptr, o.completion());
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return peer.heldCount() == 1; }, std::chrono::seconds(10)));
    task->cancel();
    ASSERT_TRUE(o.wait());
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, ObjectStorageClient::kCancelled);
    peer.setHold(false);
}

TEST_F(ObjectStorageClientTest, ExpiredCredentialsAreFetchedAgain) {
    auto clock = std::make_shared<platform::FakeClock>(1'000'000);
    platform::ScopedClock scoped(clock);
    std::atomic<int> fetches{0};
    auto c = client([&]() -> std::optional<ObjectStorageCredentials> {
        ++fetches;
        return ObjectStorageCredentials{"AK1", "secret-1", "token-1", clock->nowWallMs() + 60'000};
    });
    for (int i = 0; i < 2; ++i) {
        Outcome o;
        c->putObject({"logs", "a.zip", file}, nullptr, o.completion());
        ASSERT_TRUE(o.wait());
        EXPECT_FALSE(o.error);
    }
    EXPECT_EQ(fetches, 1);
    clock->advance(61'000);
    Outcome o;
    c->putObject({"logs", "a.zip", file}, nullptr, o.completion());
    ASSERT_TRUE(o.wait());
    EXPECT_FALSE(o.error);
    EXPECT_EQ(fetches, 2);
}

// Threads of this process, and its memory mappings (a thread's stack and its
// guard page stay mapped until the thread is joined).
std::size_t taskCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}
std::size_t mappingCount() {
    std::ifstream in("/proc/self/maps");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// 200 puts, ten at a time: once the first rounds have warmed the client up,
// the rest add neither threads nor mappings.
TEST_F(ObjectStorageClientTest, ManyPutsLeaveThreadsAndMappingsFlat) {
    const std::string small = (dir / "small.bin").string();
    std::ofstream(small, std::ios::binary) << std::string(1000, 's');
    auto c = client(good);
    auto round = [&](int r) {
        std::vector<std::unique_ptr<Outcome>> outcomes;
        for (int i = 0; i < 10; ++i) {
            outcomes.push_back(std::make_unique<Outcome>());
            c->putObject({"logs", "r" + std::to_string(r) + "-" + std::to_string(i), small}, nullptr,
                         outcomes.back()->completion());
        }
        for (auto& o : outcomes) {
            ASSERT_TRUE(o->wait());
            ASSERT_FALSE(o->error) << o->error->description();
        }
    };
    for (int r = 0; r < 2; ++r) round(r);
    const std::size_t tasks = taskCount(), maps = mappingCount();
    for (int r = 2; r < 20; ++r) round(r);
    EXPECT_LE(taskCount(), tasks + 1);  // the peer's thread of the last connection may not have ended yet
    // A little slack for the allocator; a thread kept per put would add
    // two mappings for each of the 180.
    EXPECT_LE(mappingCount(), maps + 40);
    EXPECT_TRUE(peer.object("logs", "r19-9"));
}

}  // namespace
