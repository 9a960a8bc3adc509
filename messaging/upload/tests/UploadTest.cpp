// The pieces of attachment upload that need no server: the region table,
// object keys, download and thumbnail addresses, progress steps and file
// addresses. Transfers through the object-storage peer are tested end to end
// with the chat store.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/upload/PRLAliyunService.h"
#include "testing/TempDir.h"

TEST(MessagingUpload, RegionsBucketsAndAddresses) {
    struct Case {
        const char* region;
        const char* expected;
    };
    for (auto c : {Case{"china", "cn-shenzhen"}, Case{"shenzhen", "cn-shenzhen"}, Case{"indonesia", "ap-southeast-5"},
                   Case{"america", "us-east-1"}, Case{"brazil", "us-east-1"}, Case{"india", "ap-south-1"},
                   Case{"Dubai", "me-east-1"}, Case{"dubai", "cn-shenzhen"}, Case{"KL", "ap-southeast-3"},
                   Case{"", "cn-shenzhen"}})
        EXPECT_EQ(PRLAliyunService::uploadRegionForRegion(c.region), c.expected) << c.region;

    PRLContext::sharedContext().setAppId(77);
    PRLAliyunService svc("cim-us-east-1", "oss.example.invalid", "files.example.invalid", "us-east-1");
    EXPECT_EQ(svc.bucketName(), "cim-us-east-1-77");
    EXPECT_EQ(svc.urlForObjectKey("42/K_1.png"), "https://files.example.invalid/42/K_1.png");
    const std::string u = "https://files.example.invalid/42/K_1.png";
    EXPECT_EQ(PRLAliyunUploader::thumbnailUrl(u, 300, 300), u + "?x-oss-process=image/resize,m_lfit,h_300,w_300");
    EXPECT_EQ(PRLAliyunUploader::thumbnailUrl(u, 400, 200), u + "?x-oss-process=image/resize,m_lfit,h_200,w_400");
}

TEST(MessagingUpload, ObjectKeysNameUserUuidSizeAndExtension) {
    orvane::testing::TempDir dir("prl-upload");
    PRLUser::setMe(std::make_shared<PRLUser>(42));
    {
        std::ofstream(dir / "a.png") << std::string(2048, 'x');
        std::ofstream(dir / "plain") << std::string(2048, 'x');
    }
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    auto key = PRLAliyunService::objectKeyForFile(PRLFileURLWithPath((dir / "a.png").string()));
    EXPECT_TRUE(std::regex_match(key, std::regex("42/" + std::string("[0-9A-F-]{36}") + "_2048\\.png"))) << key;
    EXPECT_TRUE(std::regex_search(key, uuid));
    auto bare = PRLAliyunService::objectKeyForFile(PRLFileURLWithPath((dir / "plain").string()));
    EXPECT_TRUE(std::regex_match(bare, std::regex("42/[0-9A-F-]{36}_2048\\."))) << bare;
    auto missing = PRLAliyunService::objectKeyForFile(PRLFileURLWithPath((dir / "none.jpg").string()));
    EXPECT_TRUE(std::regex_match(missing, std::regex("42/[0-9A-F-]{36}_0\\.jpg"))) << missing;
    EXPECT_EQ(PRLAliyunService::getFileSizeAtPathURL("https://x.invalid/a.png"), 0);
    EXPECT_EQ(PRLFileSizeAtPath("https://x.invalid/a.png"), -1);
    EXPECT_EQ(PRLFileSizeAtPath(PRLFileURLWithPath((dir / "a.png").string())), 2048);
    EXPECT_EQ(PRLFilePathFromURL("file://localhost/tmp/x"), "/tmp/x");
    PRLUser::setMe(nullptr);
}

// A file of 1,000 bytes: 5 bytes is below 1 %, 10 bytes is 1 %, 15 bytes is
// still 1 %, the end is 100 %.
TEST(MessagingUpload, ProgressOnlyWhenTheWholePercentGrows) {
    float last = 0;
    std::vector<float> reported;
    for (std::int64_t sent : {5, 10, 15, 1000})
        if (auto p = PRLAliyunService::percentToReport(last, sent, 1000)) reported.push_back(*p);
    EXPECT_EQ(reported, (std::vector<float>{1.0f, 100.0f}));
    float fresh = 0;
    EXPECT_FALSE(PRLAliyunService::percentToReport(fresh, 10, 0));
    EXPECT_EQ(*PRLAliyunService::percentToReport(fresh, 127, 1000), 12.7f);
}

// Without a registered uploader the request cannot run: its caller hears so
// at once instead of waiting for an end that never comes (a media message
// would stay in preparation for ever).
TEST(MessagingUpload, WithoutAnUploaderTheRequestEndsWithAnError) {
    auto& service = PRLUploadService::instance();
    const auto registered = service.uploader();
    service.registerUploader(nullptr);
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> address = std::string("unset");
    PRLError error;
    int progressCalls = 0;
    service.uploadFile(
        PRLFileURLWithPath("/nonexistent/a.png"), [&](float) { ++progressCalls; },
        [&](const std::optional<std::string>& url, const PRLError& e) {
            std::lock_guard<std::mutex> g(mu);
            address = url;
            error = e;
            done = true;
            cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(mu);
    const bool ended = cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    lock.unlock();
    service.registerUploader(registered);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(address.has_value());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, PRLUninitializedErrorCode);
    EXPECT_EQ(progressCalls, 0);
}
