#pragma once
// A fresh log SDK under a temporary directory: caches, user defaults and the
// log root all inside it, no loggers, sequence ids loaded again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/logging/ATHLogger.h"
#include "logupload/log/CWLog.h"
#include "logupload/log/CWLogTypes.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace cwlog_test {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::setDirectoryRoot(dir.path());
        platform::UserDefaults::setRootDirectory(dir / "defaults");
        platform::UserDefaults::resetSharedInstances();
        CWSequenceIdGenerator::sharedInstance().reset();
        CWLog::sharedInstance().resetForTesting((dir / "caches" / "CWLogs").string());
    }
    void TearDown() override {
        CWLog::flush();
        CWLog::sharedInstance().resetForTesting((dir / "caches" / "CWLogs").string());
        ATHLogger::flushAll();
    }
    std::filesystem::path root() const { return CWLog::sharedInstance().defaultLogFilePath(); }
    // Every ".log" file directly in a folder, joined in name order.
    static std::string logText(const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".log") files.push_back(it->path());
        std::sort(files.begin(), files.end());
        std::string all;
        for (auto& f : files) {
            std::ifstream in(f);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    static bool waitForText(const std::filesystem::path& folder, const std::string& part) {
        return orvane::testing::waitUntil(
            [&] {
                CWLog::flush();
                return logText(folder).find(part) != std::string::npos;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(5));
    }

    orvane::testing::TempDir dir{"cwlog"};
};

}  // namespace cwlog_test
