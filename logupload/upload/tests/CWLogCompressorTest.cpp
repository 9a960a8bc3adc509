// Compression of the log folder into a zip archive read back with minizip.
#include "logupload/log/tests/LogFixture.h"

#include <future>

#include "logupload/log/CWLogger.h"
#include "logupload/upload/CWLogCompressor.h"
#include "testing/log_peer/ZipReader.h"

namespace cwlog_test {
namespace {

namespace fs = std::filesystem;

class CWLogCompressorTest : public LogFixture {
protected:
    struct Result {
        std::optional<std::string> path;
        std::optional<platform::Error> error;
    };
    Result compress(const std::optional<std::string>& name) {
        std::promise<Result> p;
        compressor.compressAllLogsWithFileName(name, [&](const auto& path, const auto& error) {
            p.set_value({path, error});
        });
        auto f = p.get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }
    CWLogCompressor compressor{(dir / "caches" / "CWLogs-Zip-Temp").string()};
};

TEST_F(CWLogCompressorTest, EveryFileIsAnEntryUnderTheFolderName) {
    auto& log = CWLog::sharedInstance();
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("ZQServiceSDK")));
    log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "a parlen line");
    log.log(CWLogFlagInfo, "ZQServiceSDK", "", __FILE__, "", 0, "a service line");
    ASSERT_TRUE(waitForText(root() / "Parlen", "a parlen line"));
    ASSERT_TRUE(waitForText(root() / "ZQServiceSDK", "a service line"));
    dir.write("caches/CWLogs/Parlen/deeper/extra.txt", "extra");

    auto r = compress("1_2_3_4_iOS_2020-01-01-10-00-00.zip");
    ASSERT_TRUE(r.path) << (r.error ? r.error->description() : "");
    EXPECT_EQ(*r.path, (dir / "caches" / "CWLogs-Zip-Temp" / "1_2_3_4_iOS_2020-01-01-10-00-00.zip").string());
    auto entries = orvane::testing::readZip(*r.path);
    ASSERT_TRUE(entries);
    bool parlen = false, service = false;
    for (auto& [name, content] : *entries) {
        EXPECT_EQ(name.rfind("CWLogs/", 0), 0u) << name;
        if (name.rfind("CWLogs/Parlen/", 0) == 0 && content.find("a parlen line") != std::string::npos) parlen = true;
        if (name.rfind("CWLogs/ZQServiceSDK/", 0) == 0 && content.find("a service line") != std::string::npos)
            service = true;
    }
    EXPECT_TRUE(parlen);
    EXPECT_TRUE(service);
    EXPECT_EQ(entries->at("CWLogs/Parlen/deeper/extra.txt"), "extra");

    // A second compression leaves only its own archive.
    auto second = compress("second.zip");
    ASSERT_TRUE(second.path);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(compressor.compressingTempPath())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"second.zip"});
    std::optional<platform::Error> error;
    EXPECT_TRUE(compressor.clearTempFiles(&error));
    EXPECT_FALSE(fs::exists(compressor.compressingTempPath()));
}

TEST_F(CWLogCompressorTest, RefusalsComeAtOnceWithTheirCodes) {
    // No loggers at all: nothing to pack.
    EXPECT_EQ(compress("x.zip").error->code, 2021);
    CWLog::sharedInstance().addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    dir.write("caches/CWLogs-Zip-Temp/keep.txt", "kept");
    for (const auto& name : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto r = compress(name);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 2022);
        EXPECT_EQ(r.error->domain, "com.clawden.error");
    }
    EXPECT_TRUE(fs::exists(dir / "caches/CWLogs-Zip-Temp/keep.txt"));  // refused before touching the folder

    // Any other name is the caller's: the archive goes where the temporary
    // folder joined with it points, so a name through a folder that is not
    // there fails as a zip, after the folder was cleared.
    auto r = compress("a/b.zip");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 2020);
    EXPECT_FALSE(fs::exists(dir / "caches/CWLogs-Zip-Temp/keep.txt"));
}

// Something other than a folder where the temporary folder goes is left
// alone (only a folder is cleared, and a folder is made only where nothing
// is): the archive cannot be written below it, which fails as a zip.
TEST_F(CWLogCompressorTest, AFileWhereTheTemporaryFolderGoesFailsAsAZip) {
    CWLog::sharedInstance().addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
    dir.write("caches/CWLogs-Zip-Temp", "not a folder");
    auto r = compress("x.zip");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 2020);
    EXPECT_EQ(r.error->domain, "com.clawden.error");
    EXPECT_FALSE(r.path);
    EXPECT_TRUE(fs::is_regular_file(dir / "caches/CWLogs-Zip-Temp"));
    EXPECT_FALSE(compressor.isCompressing());
}

}  // namespace
}  // namespace cwlog_test
