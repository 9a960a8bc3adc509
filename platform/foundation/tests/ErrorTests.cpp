#include <gtest/gtest.h>

#include "platform/foundation/Error.h"

namespace platform {
namespace {

TEST(Error, DescriptionsNameDomainCodeAndMessage) {
    struct Case {
        Error error;
        std::string localized;
        std::string description;
    };
    const Case cases[] = {
        {Error("com.login.zq", 100, "response does not parse"), "response does not parse",
         "Error Domain=com.login.zq Code=100 \"response does not parse\""},
        {Error("PRLErrorDomain", 1005), "PRLErrorDomain error 1005",
         "Error Domain=PRLErrorDomain Code=1005 \"PRLErrorDomain error 1005\""},
        {Error("d", -5, "m", {{"uid", 0}}), "m", "Error Domain=d Code=-5 \"m\" UserInfo={\"uid\":0}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.localized);
        EXPECT_EQ(c.error.description(), c.description);
    }
}

TEST(Error, JsonRoundTripKeepsEveryField) {
    Error e("绑定UID=0非法(-5)", -5, "bind failed", {{"reason", "uid 0"}, {"codes", {1, 2}}});
    auto back = Error::fromJson(e.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
}

TEST(Error, FromJsonRejectsRecordsWithoutDomainOrCode) {
    const nlohmann::json bad[] = {
        nullptr,       nlohmann::json::array(),      {{"domain", "d"}},
        {{"code", 1}}, {{"domain", 1}, {"code", 1}}, {{"domain", "d"}, {"code", "1"}},
    };
    for (const auto& j : bad) EXPECT_FALSE(Error::fromJson(j)) << j.dump();
}

}  // namespace
}  // namespace platform
