#include "analytics/delivery/PersistencePipeHelper.h"

#include <gtest/gtest.h>

#include "analytics/base/tests/StatvoTestSupport.h"
#include "platform/foundation/Clock.h"

using namespace statvo;

namespace {

class PersistencePipe : public ::testing::Test {
protected:
    std::shared_ptr<PersistencePipeHelper> open() {
        return std::make_shared<PersistencePipeHelper>(dir(), "persistencepipe", lock);
    }
    std::filesystem::path dir() const { return home.dir.path() / "docs"; }
    std::vector<std::string> drain(PersistencePipeHelper& pipe) {
        std::vector<std::string> out;
        while (auto r = pipe.getOneObj()) {
            out.push_back(r->persistenceString);
            pipe.removeOneObj(r, true);
        }
        return out;
    }
    std::size_t recordFiles() const {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir())) {
            auto name = e.path().filename().string();
            n += name.size() > 20 && name.compare(name.size() - 20, 20, ".persistencepipefile") == 0;
        }
        return n;
    }
    test::StatvoHome home;
    std::mutex lock;
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped{clock};  // a frozen clock: every add falls in one tick
};

TEST_F(PersistencePipe, EmptyAtFirstStart) {
    auto pipe = open();
    EXPECT_EQ(pipe->getArrayCount(), 0u);
    EXPECT_EQ(pipe->getOneObj(), nullptr);
}

TEST_F(PersistencePipe, ReportsInOneClockTickKeepTheirOrderAndSurviveARestart) {
    auto pipe = open();
    for (int i = 0; i < 11; ++i) pipe->addOneString("act=r" + std::to_string(i), false);
    pipe->addOneString("act=first", true);
    EXPECT_EQ(pipe->getArrayCount(), 12u);
    EXPECT_EQ(recordFiles(), 2u);  // ten records per file
    pipe.reset();
    auto again = open();
    auto order = drain(*again);
    ASSERT_EQ(order.size(), 12u);
    EXPECT_EQ(order.front(), "act=first");
    EXPECT_EQ(order[1], "act=r0");
    EXPECT_EQ(order.back(), "act=r10");
    EXPECT_EQ(recordFiles(), 0u);
}

TEST_F(PersistencePipe, UpdatedRetryCountIsKept) {
    auto pipe = open();
    pipe->addOneString("act=a", false);
    auto r = pipe->getOneObj();
    r->retry_count = 4;
    pipe->updateOneObj(r);
    EXPECT_EQ(open()->getOneObj()->retry_count, 4);
}

TEST_F(PersistencePipe, FreedPlaceInAFileIsReused) {
    auto pipe = open();
    for (int i = 0; i < 10; ++i) pipe->addOneString("act=r" + std::to_string(i), false);
    auto head = pipe->getOneObj();
    pipe->removeOneObj(head, true);
    pipe->addOneString("act=late", false);
    EXPECT_EQ(recordFiles(), 1u);
    auto files = pipe->fileDictionarySnapshot();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second.objCount, 10);
}

TEST_F(PersistencePipe, ExpiredRecordsLeaveAtTheHead) {
    auto pipe = open();
    pipe->addOneString("act=old", false);
    clock->advance(1000);
    pipe->addOneString("act=new", false);
    clock->advance(432000ll * 1000 - 500);  // "old" is now 432000.5 s old, "new" is not
    auto r = pipe->getOneObj();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->persistenceString, "act=new");
    EXPECT_EQ(pipe->getArrayCount(), 1u);
}

TEST_F(PersistencePipe, EntryWhoseFileWasDeletedIsSkipped) {
    auto pipe = open();
    pipe->addOneString("act=a", false);
    clock->advance(10);
    for (int i = 0; i < 10; ++i) pipe->addOneString("act=b" + std::to_string(i), false);
    std::string firstFile = pipe->indexSnapshot().front().filename;
    std::filesystem::remove(dir() / firstFile);
    // The eleventh record went to a second file; the first ten are gone.
    EXPECT_EQ(pipe->getOneObj()->persistenceString, "act=b9");
    pipe.reset();
    EXPECT_EQ(open()->getOneObj()->persistenceString, "act=b9");
}

TEST_F(PersistencePipe, RemovingTheLastRecordDeletesItsFile) {
    auto pipe = open();
    pipe->addOneString("act=a", false);
    pipe->removeOneObj(pipe->getOneObj(), true);
    EXPECT_EQ(recordFiles(), 0u);
    auto stranger = std::make_shared<PersistencePipeObject>();
    stranger->persistenceObjId = 12345;
    pipe->removeOneObj(stranger, false);  // not queued: nothing changes
    EXPECT_EQ(pipe->getArrayCount(), 0u);
}

TEST_F(PersistencePipe, OrphanRecordFileIsAdoptedWithCountZero) {
    std::filesystem::create_directories(dir());
    home.dir.write("docs/1.000000.persistencepipe.persistencepipefile", "{}");
    auto pipe = open();
    auto files = pipe->fileDictionarySnapshot();
    ASSERT_EQ(files.count("1.000000.persistencepipe.persistencepipefile"), 1u);
    EXPECT_EQ(files["1.000000.persistencepipe.persistencepipefile"].objCount, 0);
    pipe->addOneString("act=a", false);
    EXPECT_EQ(pipe->indexSnapshot().front().filename, "1.000000.persistencepipe.persistencepipefile");
}

TEST_F(PersistencePipe, DamagedIndexIsRebuiltFromTheRecordFiles) {
    {
        auto pipe = open();
        pipe->addOneString("act=a", false);
        clock->advance(10);
        pipe->addOneString("act=b", false);
    }
    home.dir.write("docs/persistencepipe.indexfile", "[{\"Key\": \"not a number\"");
    auto pipe = open();
    EXPECT_TRUE(home.writer->has("add Event Into Queue Exception!"));
    EXPECT_TRUE(std::filesystem::exists(dir() / "persistencepipe.indexfile.damaged"));
    std::vector<std::string> expected{"act=a", "act=b"};
    EXPECT_EQ(drain(*pipe), expected);
}

TEST_F(PersistencePipe, DamagedRecordFileLosesOnlyItsOwnRecords) {
    auto pipe = open();
    for (int i = 0; i < 10; ++i) pipe->addOneString("act=a" + std::to_string(i), false);
    clock->advance(10);
    for (int i = 0; i < 2; ++i) pipe->addOneString("act=b" + std::to_string(i), false);
    std::string firstFile = pipe->indexSnapshot().front().filename;
    home.dir.write("docs/" + firstFile, "\x01garbage");
    std::vector<std::string> expected{"act=b0", "act=b1"};
    EXPECT_EQ(drain(*pipe), expected);
    EXPECT_TRUE(std::filesystem::exists(dir() / (firstFile + ".damaged")));
    pipe->addOneString("act=c", false);
    EXPECT_EQ(open()->getOneObj()->persistenceString, "act=c");
}

TEST(PersistencePipeFiles, DecodersRefuseWrongShapes) {
    using H = PersistencePipeHelper;
    EXPECT_FALSE(H::decodeIndex(nlohmann::json::object()));
    EXPECT_FALSE(H::decodeIndex(nlohmann::json::parse(R"([{"Key":1}])")));
    EXPECT_TRUE(H::decodeIndex(nlohmann::json::parse(R"([{"Key":1.5,"Filename":"f"}])")));
    EXPECT_FALSE(H::decodeRecords(nlohmann::json::parse(R"({"1":{"Key":1,"Value":2}})")));
    auto r = H::decodeRecords(nlohmann::json::parse(R"({"1":{"Key":1,"Value":"act=x"}})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at(1.0).retry_count, 0);  // absent retry count reads as 0
    EXPECT_FALSE(H::decodeFileDictionary(nlohmann::json::parse(R"({"f":{"Filename":"f","Count":"x"}})")));
}

}  // namespace
