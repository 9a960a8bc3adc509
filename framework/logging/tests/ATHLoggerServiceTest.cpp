#include <gtest/gtest.h>

#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "framework/registry/ATHContext.h"

namespace {

TEST(ATHLoggerService, ResolvedByProtocolThroughTheComponentContext) {
    auto service = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
    ASSERT_TRUE(service);
    EXPECT_EQ(service, ATHLogger::service());
    auto rec = std::make_shared<RecordingAppender>();
    ATHLogger::sharedInstance()->addAppender(rec);
    service->log(false, ATHLogLevelAll, ATHLogFlagInfo, "/src/App/AppDelegate.mm", "launch", 12, "App", "started");
    EXPECT_EQ(rec->raw(), std::vector<std::string>{"started"});
    ASSERT_EQ(rec->lines().size(), 1u);
    EXPECT_NE(rec->lines()[0].find("[AppDelegate(line:12)] [App] started"), std::string::npos);
}

}  // namespace
