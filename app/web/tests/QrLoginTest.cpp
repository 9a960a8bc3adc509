#include <gtest/gtest.h>

#include "app/web/OVQrLogin.h"

namespace {
const char* kCallback = "https://web.orvane.invalid/WxQrLoginCallback.html";
}

TEST(QrLogin, CallbackNavigationsTable) {
    struct Case {
        const char* url;
        const char* code;
    } cases[] = {
        {"https://web.orvane.invalid/WxQrLoginCallback.html?code=abc&state=x", "abc"},
        {"https://web.orvane.invalid/WxQrLoginCallback.html?state=x&code=%E4%B8%AD", "中"},
        {"https://web.orvane.invalid/WxQrLoginCallback.html?code=", nullptr},  // empty code: shown
        {"https://web.orvane.invalid/WxQrLoginCallback.html", nullptr},
        // Any address that begins with the callback page's is the callback.
        {"https://web.orvane.invalid/WxQrLoginCallback.html/again?code=abc", "abc"},
        {"https://web.orvane.invalid/other.html?code=abc", nullptr},        // another page of the site
        {"https://evil.invalid/WxQrLoginCallback.html?code=abc", nullptr},  // another site
        {"http://web.orvane.invalid/WxQrLoginCallback.html?code=abc", nullptr},
        {"https://web.orvane.invalid:8443/WxQrLoginCallback.html?code=abc", nullptr},
        {"not a url", nullptr},
    };
    for (auto& c : cases) {
        auto code = ovqr::wechatCodeFromNavigation(c.url, kCallback);
        if (c.code)
            EXPECT_EQ(code, std::string(c.code)) << c.url;
        else
            EXPECT_FALSE(code.has_value()) << c.url;
    }
}

TEST(QrLogin, BindingMessagesTable) {
    nlohmann::json good = {{"uid", "18446744073709"}, {"credit", "c1"}};
    struct Case {
        const char* name;
        nlohmann::json body;
        bool accepted;
        std::int64_t uid;
    } cases[] = {
        {"lgnBindMobileSuccess", good, true, 18446744073709},
        {"onOsBindMobileSuccess", {{"uid", 42}, {"credit", "c2"}}, true, 42},
        {"Test", good, false, 0},
        {"lgnBindMobileSuccess", {{"uid", 42}, {"credit", ""}}, false, 0},
        {"lgnBindMobileSuccess", {{"uid", 42}}, false, 0},
        {"lgnBindMobileSuccess", nlohmann::json::array({1, 2}), false, 0},
        {"lgnBindMobileSuccess", {{"uid", 42}, {"credit", 12345}}, true, 42},  // a number credit becomes text
        // A page's number may come as a float: one within 64 bits gives the
        // uid, others name nobody (as a missing uid does).
        {"lgnBindMobileSuccess", {{"uid", 42.0}, {"credit", "c3"}}, true, 42},
        {"lgnBindMobileSuccess", {{"uid", 1e100}, {"credit", "c3"}}, true, 0},
        {"lgnBindMobileSuccess", {{"uid", -1e100}, {"credit", "c3"}}, true, 0},
    };
    for (auto& c : cases) {
        auto r = ovqr::bindSuccessFromMessage(c.name, c.body);
        EXPECT_EQ(r.has_value(), c.accepted) << c.name << " " << c.body.dump();
        if (r) {
            EXPECT_EQ(r->uid, c.uid);
        }
    }
}

TEST(QrLogin, ProfileUpdateAfterBinding) {
    auto req = ovqr::setUserNickRequest({{"thirdData", {{"nickname", "昵称"}, {"avatar", "https://a/x.png"}}}}, 7);
    ASSERT_TRUE(req);  // no "user_status" counts as 0
    EXPECT_EQ(req->uid(), 7u);
    EXPECT_EQ(req->nick(), "昵称");
    EXPECT_EQ(req->images(), "https://a/x.png");
    req = ovqr::setUserNickRequest(
        {{"user_status", 0}, {"thirdData", {{"nickname", ""}, {"avatar", "https://a/y.png"}}}}, 7);
    ASSERT_TRUE(req);
    EXPECT_TRUE(req->nick().empty());
    EXPECT_EQ(req->images(), "https://a/y.png");
    EXPECT_FALSE(ovqr::setUserNickRequest({{"user_status", 1}, {"thirdData", {{"nickname", "n"}}}}, 7));
    EXPECT_FALSE(ovqr::setUserNickRequest({{"user_status", 0}, {"thirdData", "text"}}, 7));
    // A status given as a float counts by its integer value, cut toward 0;
    // one beyond 64 bits is not 0.
    const struct {
        double status;
        bool update;
    } floats[] = {{0.0, true}, {0.5, true}, {-0.9, true}, {1.0, false}, {-1.5, false}, {1e100, false}, {-1e100, false}};
    for (const auto& f : floats)
        EXPECT_EQ(
            ovqr::setUserNickRequest({{"user_status", f.status}, {"thirdData", {{"nickname", "n"}}}}, 7).has_value(),
            f.update)
            << f.status;
    // A boolean status counts as the number it stands for: true is 1.
    for (bool status : {false, true})
        EXPECT_EQ(
            ovqr::setUserNickRequest({{"user_status", status}, {"thirdData", {{"nickname", "n"}}}}, 7).has_value(),
            !status)
            << status;
}
