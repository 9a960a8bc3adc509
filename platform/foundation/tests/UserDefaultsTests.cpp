#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/JsonFile.h"
#include "platform/foundation/UserDefaults.h"
#include "TempDir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setRootDirectory(dir.path()); }
    void TearDown() override { UserDefaults::setRootDirectory({}); }

    fs::path suiteFile(const std::string& name) const { return dir.path() / (name + ".json"); }
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

TEST_F(UserDefaultsTest, EveryTypeSurvivesASaveAndAFreshInstance) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    {
        auto d = UserDefaults::standardUserDefaults();
        d->setString("会议 room", "name");
        d->setInteger(INT64_C(-9007199254740993), "big");
        d->setDouble(0.75, "volume");
        d->setBool(true, "mirror");
        d->setObject({{"a", {1, 2, 3}}, {"b", nullptr}}, "json");
        d->setData(bytes, "blob");
        d->setData({}, "emptyBlob");
        d->setString("gone", "removed");
        d->removeObjectForKey("removed");
        ASSERT_TRUE(d->synchronize());
    }
    UserDefaults::resetSharedInstances();
    auto d = UserDefaults::open(suiteFile("standard"));
    EXPECT_EQ(d->stringForKey("name"), "会议 room");
    EXPECT_EQ(d->integerForKey("big"), INT64_C(-9007199254740993));
    EXPECT_DOUBLE_EQ(d->doubleForKey("volume"), 0.75);
    EXPECT_TRUE(d->boolForKey("mirror"));
    EXPECT_EQ(d->objectForKey("json"), (nlohmann::json{{"a", {1, 2, 3}}, {"b", nullptr}}));
    EXPECT_EQ(d->dataForKey("blob"), bytes);
    EXPECT_EQ(d->dataForKey("emptyBlob"), std::vector<std::uint8_t>());
    EXPECT_FALSE(d->hasKey("removed"));
    EXPECT_EQ(d->dictionaryRepresentation().size(), 7u);
}

TEST_F(UserDefaultsTest, TypedGettersConvertBetweenNumbersBooleansAndText) {
    auto d = UserDefaults::suite("conversions");
    const auto stored = nlohmann::json::parse(R"({
        "int": 12, "float": 2.9, "true": true, "numText": "  42abc", "yes": "YES", "no": "NO",
        "zeroText": "0", "text": "hello", "arr": [1], "dataLike": {"$data": "AQID"},
        "huge": 1.5e300, "hugeNegative": -1e19
    })");
    for (const auto& [k, v] : stored.items()) d->setObject(v, k);

    struct Case {
        const char* key;
        std::int64_t integer;
        double dbl;
        bool boolean;
        std::optional<std::string> string;
    };
    const Case cases[] = {
        {"int", 12, 12.0, true, "12"},
        {"float", 2, 2.9, true, "2.9"},
        {"true", 1, 1.0, true, std::nullopt},
        {"numText", 42, 42.0, true, "  42abc"},
        {"yes", 0, 0.0, true, "YES"},
        {"no", 0, 0.0, false, "NO"},
        {"zeroText", 0, 0.0, false, "0"},
        {"text", 0, 0.0, false, "hello"},
        {"arr", 0, 0.0, false, std::nullopt},
        {"missing", 0, 0.0, false, std::nullopt},
        // Stored numbers past the integer range read as its nearer end.
        {"huge", INT64_MAX, 1.5e300, true, "1.5e+300"},
        {"hugeNegative", INT64_MIN, -1e19, true, "-1e+19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d->integerForKey(c.key), c.integer);
        EXPECT_DOUBLE_EQ(d->doubleForKey(c.key), c.dbl);
        EXPECT_EQ(d->boolForKey(c.key), c.boolean);
        EXPECT_EQ(d->stringForKey(c.key), c.string);
    }
    EXPECT_EQ(d->dataForKey("dataLike"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(d->dataForKey("text"), std::nullopt);
    EXPECT_TRUE(d->objectForKey("missing").is_null());
}

TEST_F(UserDefaultsTest, ChangesAreSavedWithoutAnExplicitSynchronize) {
    UserDefaults::suite("auto")->setInteger(7, "k");
    auto saved = [&] {
        auto j = JsonFile::read(suiteFile("auto"));
        return j && j->value("k", 0) == 7;
    };
    EXPECT_TRUE(drainMainQueueUntil(saved, 5000ms));
}

class CorruptFileTest : public UserDefaultsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CorruptFileTest, UnreadableContentIsSetAsideAndTheSuiteStartsEmpty) {
    const std::string content = GetParam();
    { std::ofstream(suiteFile("prefs"), std::ios::binary) << content; }

    auto d = UserDefaults::suite("prefs");
    EXPECT_TRUE(d->dictionaryRepresentation().empty());
    d->setBool(true, "fresh");
    ASSERT_TRUE(d->synchronize());

    auto files = filesInDir();
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    EXPECT_EQ(files[0], "prefs.json");
    ASSERT_TRUE(files[1].starts_with("prefs.json.corrupt-")) << files[1];
    EXPECT_EQ(JsonFile::readFile(dir.path() / files[1]), content);
    EXPECT_EQ(JsonFile::read(suiteFile("prefs")), (nlohmann::json{{"fresh", true}}));
}

// A stored value `levels` arrays (or objects) deep below the top object.
std::string nestedArrays(int levels) { return "{\"v\":" + std::string(levels, '[') + std::string(levels, ']') + "}"; }
std::string nestedObjects(int levels) {
    std::string s = "{\"v\":";
    for (int i = 0; i < levels; ++i) s += "{\"a\":";
    return s + "1" + std::string(levels + 1, '}');
}

INSTANTIATE_TEST_SUITE_P(Contents, CorruptFileTest,
                         ::testing::Values(std::string("{\"truncated\": tr"), std::string(""), std::string("[1, 2, 3]"),
                                           std::string("\x00\xff\xfe garbage", 11), nestedArrays(100000),
                                           nestedObjects(100000), nestedArrays(JsonFile::kMaxDepth)));

// Just inside the bound a nested value is an ordinary value: kept, read and
// written back.
TEST_F(UserDefaultsTest, AValueNestedUpToTheBoundIsKept) {
    const std::string content = nestedObjects(JsonFile::kMaxDepth - 1);
    { std::ofstream(suiteFile("standard"), std::ios::binary) << content; }
    auto d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d->objectForKey("v"), nlohmann::json::parse(content)["v"]);
    d->setBool(true, "fresh");
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"standard.json"});
    auto saved = JsonFile::read(suiteFile("standard"));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["v"], nlohmann::json::parse(content)["v"]);
}

TEST_F(UserDefaultsTest, ConcurrentWritersAllLand) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 100;
    auto d = UserDefaults::suite("concurrent");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                // Each writer goes through the shared lookup, as separate components do.
                UserDefaults::suite("concurrent")
                    ->setInteger(t * 1000 + k, "t" + std::to_string(t) + "k" + std::to_string(k));
                if (k % 25 == 0) d->synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d->synchronize());

    auto reread = UserDefaults::open(suiteFile("concurrent"));
    auto all = reread->dictionaryRepresentation();
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kKeys));
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(reread->integerForKey("t" + std::to_string(t) + "k" + std::to_string(k)), t * 1000 + k);
}

TEST_F(UserDefaultsTest, ReadersNeverSeeAPartialFileAndNoTemporaryFileRemains) {
    auto d = UserDefaults::suite("atomic");
    d->setString(std::string(200000, 'x'), "padding");
    ASSERT_TRUE(d->synchronize());
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!stop) {
            auto j = JsonFile::read(suiteFile("atomic"));
            if (!j || !j->is_object() || !j->contains("padding")) ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 50; ++i) {
        d->setInteger(i, "generation");
        d->setString(std::string(100000 + i * 1000, static_cast<char>('a' + i % 26)), "padding");
        ASSERT_TRUE(d->synchronize());
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"atomic.json"}));
    EXPECT_EQ(UserDefaults::open(suiteFile("atomic"))->integerForKey("generation"), 49);
}

TEST_F(UserDefaultsTest, SuitesAreSeparateFilesAndNamesCannotLeaveTheRoot) {
    auto a = UserDefaults::suite("org.orvane.a");
    auto b = UserDefaults::suite("../escape/b");
    EXPECT_EQ(a, UserDefaults::suite("org.orvane.a"));
    a->setInteger(1, "k");
    b->setInteger(2, "k");
    ASSERT_TRUE(a->synchronize());
    ASSERT_TRUE(b->synchronize());
    EXPECT_EQ(a->filePath(), suiteFile("org.orvane.a"));
    EXPECT_EQ(b->filePath().parent_path(), dir.path());
    EXPECT_EQ(UserDefaults::suite("org.orvane.a")->integerForKey("k"), 1);
    EXPECT_EQ(UserDefaults::suite("../escape/b")->integerForKey("k"), 2);
    EXPECT_EQ(filesInDir().size(), 2u);
}

TEST_F(UserDefaultsTest, TwoWritersOfOneFileKeepEachOthersKeys) {
    // As the application and the capture helper sharing a suite would.
    auto app = UserDefaults::open(suiteFile("shared"));
    auto helper = UserDefaults::open(suiteFile("shared"));
    app->setString("/logs/helper", "helperLogDir");
    app->setInteger(1, "both");
    ASSERT_TRUE(app->synchronize());
    helper->setBool(true, "agreed");
    helper->setInteger(2, "both");
    ASSERT_TRUE(helper->synchronize());
    app->removeObjectForKey("agreed");
    ASSERT_TRUE(app->synchronize());
    EXPECT_EQ(JsonFile::read(suiteFile("shared")), (nlohmann::json{{"helperLogDir", "/logs/helper"}, {"both", 2}}));
    // A synchronize with nothing to save picks up the other's changes.
    ASSERT_TRUE(helper->synchronize());
    EXPECT_FALSE(helper->hasKey("agreed"));
    EXPECT_EQ(helper->stringForKey("helperLogDir"), "/logs/helper");
    EXPECT_EQ(app->integerForKey("both"), 2);
}

TEST_F(UserDefaultsTest, AFailedSaveKeepsChangesPendingForTheNextOne) {
    auto blocked = dir.path() / "blocked";
    { std::ofstream(blocked) << "a file where the directory should be"; }
    auto d = UserDefaults::open(blocked / "prefs.json");
    d->setBool(true, "k");
    EXPECT_FALSE(d->synchronize());
    fs::remove(blocked);
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(JsonFile::read(blocked / "prefs.json"), (nlohmann::json{{"k", true}}));
}

// Counts the openings of one file of a folder, as the kernel reports them.
// Its closings are watched too: the kernel folds an event into an identical
// one still unread, so back-to-back openings alone would count as one.
class OpenCounter {
public:
    OpenCounter(const fs::path& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    int count() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if ((e->mask & IN_OPEN) != 0 && e->len > 0 && name_ == e->name) ++opened_;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return opened_;
    }

private:
    int fd_;
    std::string name_;
    int opened_ = 0;
};

TEST_F(UserDefaultsTest, ChangesSavedAtOnceLeaveAtMostTheOneDelayedSaveBehind) {
    // As the message queue keeps its ids: every change saved at once. Each
    // synchronize() reads the file once to merge; a delayed save with
    // nothing left to save only reads it again.
    auto d = UserDefaults::open(suiteFile("ids"));
    d->setInteger(0, "id");
    ASSERT_TRUE(d->synchronize());
    OpenCounter opens(dir.path(), "ids.json");
    ASSERT_TRUE(opens.watching());
    constexpr int kSaves = 10;
    for (int i = 1; i <= kSaves; ++i) {
        d->setInteger(i, "id");
        ASSERT_TRUE(d->synchronize());
    }
    // Every delayed save is due well within the bound.
    drainMainQueueUntil([] { return false; }, 1000ms);
    const int delayed = opens.count() - kSaves;
    EXPECT_GE(delayed, 1);  // the one made by the first change
    EXPECT_LT(delayed, kSaves / 2) << "one delayed save left behind per change";
    EXPECT_EQ(JsonFile::read(suiteFile("ids")), (nlohmann::json{{"id", kSaves}}));
}

TEST_F(UserDefaultsTest, AnInstanceSavingOnSynchronizeLeavesNoDelayedSaveAndSavesWhenItGoes) {
    {
        auto d = UserDefaults::open(suiteFile("tool"), UserDefaults::Saving::OnSynchronize);
        d->setInteger(1, "id");
        OpenCounter opens(dir.path(), "tool.json");
        ASSERT_TRUE(opens.watching());
        ASSERT_TRUE(d->synchronize());
        const int bySynchronize = opens.count();
        d->setInteger(2, "id");
        // A delayed save of either change would be due well within the bound.
        drainMainQueueUntil([] { return false; }, 1000ms);
        EXPECT_EQ(opens.count(), bySynchronize) << "a delayed save read or wrote the file";
        EXPECT_EQ(JsonFile::read(suiteFile("tool")), (nlohmann::json{{"id", 1}}));
    }
    EXPECT_EQ(JsonFile::read(suiteFile("tool")), (nlohmann::json{{"id", 2}}));
}

}  // namespace
}  // namespace platform
