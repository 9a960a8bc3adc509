#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "analytics/base/StatvoSettings.h"
#include "shared/OVEngineSettings.h"
#include "shared/OVSettings.h"
#include "client/common/OVStringUtils.h"
#include "client/common/OVUidConvertTool.h"
#include "framework/nimbo/Nimbo.h"
#include "framework/registry/ATHMidFeedbackImpl.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/StatvoLinkModule.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

TEST(Validate, EmailTable) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"user@example.com", true},
        {"first.last@mail.example.org", true},
        {"a-b|c@ex.cn", true},
        {"a..b@example.com", false},   // two dots in a row
        {"user@localhost", false},     // domain without a dot
        {"-user@example.com", false},  // begins with a hyphen
        {"user@example.c", false},     // one-letter top-level domain
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(ov::isValidEmail(c.text), c.valid) << c.text;
}

// The pattern alone decides, whatever the length: a long address is one, and
// a long text that is none is answered as quickly as a short one.
TEST(Validate, EmailOfAnyLength) {
    const std::string local(300, 'a');
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {local + "@example.com", true},
        {local + ".b-c|d@mail-1.example.org", true},
        {"u@" + std::string(300, 'x') + ".cn", false},  // a one-character local part
        {"ab@" + std::string(300, 'x') + ".cn", true},
        {local + "!@example.com", false},
        {local + "@a-b-c.example.com", false},  // a label with two hyphens
    };
    for (auto& c : cases) EXPECT_EQ(ov::isValidEmail(c.text), c.valid) << c.text.substr(0, 40);
}

TEST(Validate, MobileAndNumberTable) {
    struct Case {
        const char* text;
        bool mobile;
        bool number;
    } cases[] = {
        {"13600001234", true, true},      {"1360000123", false, true},  // 1 + nine digits
        {"136000012345", false, true},                                  // 1 + eleven digits
        {"23600001234", false, true},                                   // starts with 2
        {"+8613600001234", false, false}, {"007", false, true},        {"12a", false, false}, {"", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ov::isMobilePhoneNumber(c.text), c.mobile) << c.text;
        EXPECT_EQ(ov::isNumber(c.text), c.number) << c.text;
    }
}

TEST(CountedLength, CountsNonZeroUtf16leBytes) {
    EXPECT_EQ(ov::charNumber(std::string("abc")), 3u);
    EXPECT_EQ(ov::charNumber(std::string("中文")), 4u);
    EXPECT_EQ(ov::charNumber(std::string("a中一")), 4u);             // U+4E00 counts 1
    EXPECT_EQ(ov::charNumber(std::string("\xF0\x9F\x98\x80")), 3u);  // U+1F600
}

TEST(CountedLength, LimitStringTable) {
    struct Case {
        std::string text;
        long limit;
        std::string want;
    } cases[] = {
        {"abcdefghij", 8, "abcdefgh..."},
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdefghij", 0, "abcdefghij"},
        {"会议主题测试名", 8, "会议主题..."},
        // A cut never splits a character outside the basic plane: its first
        // half alone would fit, but is no character.
        {"ab\xF0\x9F\x98\x80", 4, "ab..."},
    };
    for (auto& c : cases) EXPECT_EQ(ov::limitString(c.text, c.limit, "..."), c.want) << c.text;
    EXPECT_FALSE(ov::limitString(std::nullopt, 3, "...").has_value());
}

TEST(UrlParameters, SplitsAndDecodes) {
    auto p = ov::paramtersWithURLString("p?a=1&b=%E4%B8%AD;c=x=y&d");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p["a"], "1");
    EXPECT_EQ(p["b"], "中");
    EXPECT_TRUE(ov::paramtersWithURLString(nlohmann::json::array()).empty());
    EXPECT_EQ(ov::paramtersWithURLString("https://h/cb?code=1&code=2")["code"], "2");
    // A broken escape leaves the value empty rather than reading past the end.
    EXPECT_EQ(ov::paramtersWithURLString("x?code=%E")["code"], "");
}

TEST(Formats, TimeAndTenThousand) {
    EXPECT_EQ(ov::convertTime(59.9), "00:00:59");
    EXPECT_EQ(ov::convertTime(3725), "01:02:05");
    EXPECT_EQ(ov::convertTime(360000), "100:00:00");
    EXPECT_EQ(ov::tenThousandFormatString("9999"), "9999");
    EXPECT_EQ(ov::tenThousandFormatString("99999"), "9.9万");
    EXPECT_EQ(ov::tenThousandFormatString("12345"), "1.2万");
    EXPECT_EQ(ov::tenThousandFormatString("20000"), "2万");
}

TEST(Formats, JSONStringWritesOnlyObjectsAndArrays) {
    const struct {
        nlohmann::json value;
        bool pretty;
        std::optional<std::string> text;
    } cases[] = {
        {{{"a", 1}}, false, R"({"a":1})"},
        {{{"a", 1}}, true, "{\n  \"a\": 1\n}"},
        {nlohmann::json::array({1, "x"}), false, R"([1,"x"])"},
        // A bare value is no JSON document, and a number that JSON cannot
        // write would come out as null.
        {5, false, std::nullopt},
        {"text", false, std::nullopt},
        {nullptr, false, std::nullopt},
        {{{"a", std::nan("")}}, false, std::nullopt},
        {nlohmann::json::array({std::numeric_limits<double>::infinity()}), false, std::nullopt},
        {{{"a", std::string("\xff")}}, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ov::JSONString(c.value, c.pretty), c.text)
            << c.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(Formats, SafeString) {
    EXPECT_EQ(OVSafeString("x"), "x");
    EXPECT_EQ(OVSafeString(42), "42");
    EXPECT_EQ(OVSafeString(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(OVSafeString(nullptr), "");
    EXPECT_EQ(OVSafeString(nlohmann::json::object()), "");
}

TEST(Colors, HexTable) {
    auto c = ov::colorWithHexString("  #448aff ");
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->r, 68 / 255.f);
    EXPECT_FLOAT_EQ(c->g, 138 / 255.f);
    EXPECT_FLOAT_EQ(c->b, 1.f);
    EXPECT_FLOAT_EQ(c->a, 1.f);
    c = ov::colorWithHexString("#FF000080");
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->r, 1.f);
    EXPECT_FLOAT_EQ(c->a, 128 / 255.f);
    c = ov::colorWithHexString("#FFF");
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->g, 15 / 255.f);
    c = ov::colorWithHexString("0x212427");
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->r, 0x21 / 255.f);
    EXPECT_FALSE(ov::colorWithHexString("#12345"));
    EXPECT_FALSE(ov::colorWithHexString(""));
}

TEST(UidTool, SubUidBit35) {
    EXPECT_EQ(OVUidConvertTool::subUidFromMainUid(0), 0u);
    EXPECT_EQ(OVUidConvertTool::subUidFromMainUid(1001), 1001u | 0x800000000ull);
    EXPECT_EQ(OVUidConvertTool::mainUidFromSubUid(1001), 1001u);
    EXPECT_EQ(OVUidConvertTool::mainUidFromSubUid(0x800000000ull | 7), 7u);
    EXPECT_TRUE(OVUidConvertTool::isSubUid(0x800000000ull));
    EXPECT_FALSE(OVUidConvertTool::isSubUid(0));
}

TEST(Logs, PhoneShowsLastFourDigits) {
    EXPECT_EQ(ov::maskPhone("008613600001234"), "***********1234");
    EXPECT_EQ(ov::maskPhone("123"), "***");
}

TEST(Settings, TrustedWebUrlsTable) {
    OVSettings s;
    s.webBaseUrl = "https://web.orvane.invalid";
    struct Case {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://web.orvane.invalid/bind?x=1", true},
        {"https://WEB.orvane.invalid:443/bind", true},
        {"http://web.orvane.invalid/bind", false},
        {"https://evil.invalid/bind", false},
        {"https://web.orvane.invalid:8443/bind", false},
        {"https://user@web.orvane.invalid/bind", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (auto& c : cases) EXPECT_EQ(s.isTrustedWebUrl(c.url), c.trusted) << c.url;
    s.webBaseUrl = "http://127.0.0.1:8080";
    EXPECT_FALSE(s.isTrustedWebUrl("http://127.0.0.1:8080/bind"));
    s.allowLoopbackHttp = true;
    EXPECT_TRUE(s.isTrustedWebUrl("http://127.0.0.1:8080/bind"));
    EXPECT_FALSE(s.isTrustedWebUrl("http://127.0.0.1:8081/bind"));
}

// The analytics key is a deployment setting: the built-in default, then the
// settings file, then the environment.
TEST(Settings, AnalyticsKeyDefaultFileThenEnvironment) {
    orvane::testing::TempDir dir("orvane-settings");
    platform::UserDefaults::setRootDirectory(dir.path());
    platform::UserDefaults::resetSharedInstances();
    unsetenv("ORVANE_ANALYTICS_KEY");
    EXPECT_EQ(OVSettings::load().analyticsAppKey, "a3f08e5b27d4c61e9b0f7a2d5c8e41b6");

    dir.write("settings.json", R"({"analyticsAppKey":"key-from-file"})");
    platform::UserDefaults::resetSharedInstances();
    EXPECT_EQ(OVSettings::load().analyticsAppKey, "key-from-file");

    setenv("ORVANE_ANALYTICS_KEY", "key-from-env", 1);
    EXPECT_EQ(OVSettings::load().analyticsAppKey, "key-from-env");
    setenv("ORVANE_ANALYTICS_KEY", "", 1);  // empty counts as unset
    EXPECT_EQ(OVSettings::load().analyticsAppKey, "key-from-file");
    unsetenv("ORVANE_ANALYTICS_KEY");
    platform::UserDefaults::resetSharedInstances();
    platform::UserDefaults::setRootDirectory({});
}

TEST(TextOps, FiltersAndSmallOperationsTable) {
    EXPECT_EQ(ov::trimEmojiCharacter("会议😀ok\n"), "会议ok\n");
    // Kept ranges are matched whatever the case: the Kelvin sign, the long s
    // and both Greek mus stay, other Greek letters go.
    EXPECT_EQ(ov::trimEmojiCharacter("\u212A\u017F\u039C\u03BC\u03A9\u0101"), "\u212A\u017F\u039C\u03BC");
    EXPECT_EQ(ov::trimEmojiAndSpecailCharacter("a-b_中文!9"), "ab中文9");
    EXPECT_EQ(ov::cleanSpecialTextByReplacingControlCharacter(std::string("a\x01\xE2\x80\x8B"
                                                                          "b")),
              "ab");
    EXPECT_FALSE(ov::cleanSpecialTextByReplacingControlCharacter(std::nullopt));
    EXPECT_EQ(ov::numberStringFromNumber(12345, "人数"), "人数：1.2万");
    EXPECT_EQ(ov::numberStringFromNumber(42, ""), "42");
    EXPECT_FALSE(ov::numberStringFromNumber(std::nullopt, "x"));
    EXPECT_EQ(ov::removeDecimalZeros("1.50"), "1.5");
    EXPECT_EQ(ov::removeDecimalZeros("10.0"), "10");
    EXPECT_EQ(ov::removeDecimalZeros("1.2.0"), "1.2.0");
    EXPECT_EQ(ov::lowercaseFirstLetterString("Meeting"), "meeting");
    // Any first character is raised by 32, not only a capital letter.
    EXPECT_EQ(ov::lowercaseFirstLetterString("1st"), "Qst");
    EXPECT_EQ(ov::lowercaseFirstLetterString("中文"), "\u4E4D文");
    EXPECT_EQ(ov::lowercaseFirstLetterString(""), "");
    EXPECT_EQ(ov::removeUrlParams("https://h/p?x=1"), "https://h/p");
    EXPECT_EQ(ov::getWidthFromImageUrl("https://img.invalid/a.png?thumb/w/120/h/80"), 120);
    EXPECT_EQ(ov::getHeightFromImageUrl("https://img.invalid/a.png?thumb/w/120/h/80"), 80);
    EXPECT_EQ(ov::getWidthFromImageUrl("https://h/w/1/h/2"), 0);
    EXPECT_EQ(ov::trimmingWhitespaceCharacter("  a b \n"), "a b \n");
    EXPECT_EQ(ov::trimmingWhitespaceAndNewlineCharacter(" \n a \n"), "a");
}

// The servers of the engines that keep their own settings: left on their
// reserved names unless the settings file or the environment names them,
// and then every media name, the access point's ports, the analytics
// collector of both report kinds and the feedback service follow.
TEST(Settings, ServerSettingsReachTheEnginesOnlyWhenSet) {
    orvane::testing::TempDir dir("orvane-settings");
    platform::UserDefaults::setRootDirectory(dir.path());
    platform::UserDefaults::resetSharedInstances();
    for (const char* v : {"ORVANE_MEDIA_HOST", "ORVANE_MEDIA_PORT", "ORVANE_ANALYTICS_HOST", "ORVANE_FEEDBACK_URL"})
        unsetenv(v);
    const std::string feedbackDefault = ATHMidFeedbackImpl::endpoint();
    auto putBack = [&] {
        DnsHostSettings::set(DnsHostSettings::defaults());
        ApLinkSettings::set(ApLinkSettings());
        statvo::StatvoSettings::setShared(statvo::StatvoSettings());
        StatvoHostSettings::set(StatvoHostSettings());
        ATHMidFeedbackImpl::setEndpoint(feedbackDefault);
    };

    OVApplySettingsToEngines(OVSettings::load());
    for (const auto& h : DnsHostSettings::current().hosts) EXPECT_NE(h.find(".invalid"), std::string::npos) << h;
    EXPECT_EQ(ApLinkSettings::current().ports, ApLinkSettings().ports);
    EXPECT_NE(statvo::StatvoSettings::shared().reportUrl.find(".invalid"), std::string::npos);
    EXPECT_NE(StatvoHostSettings::current().longHost.find(".invalid"), std::string::npos);
    EXPECT_EQ(ATHMidFeedbackImpl::endpoint(), feedbackDefault);

    dir.write("settings.json", R"({"mediaHost":"10.1.2.3","mediaPorts":"4100, 4101","analyticsHost":"10.1.2.4:8081",
                                   "feedbackUrl":"http://10.1.2.5:9000"})");
    platform::UserDefaults::resetSharedInstances();
    OVApplySettingsToEngines(OVSettings::load());
    for (const auto& h : DnsHostSettings::current().hosts) EXPECT_EQ(h, "10.1.2.3");
    EXPECT_EQ(ApLinkSettings::current().ports, (std::vector<std::uint16_t>{4100, 4101}));
    EXPECT_EQ(statvo::StatvoSettings::shared().reportUrl, "http://10.1.2.4:8081/c.gif");
    EXPECT_EQ(statvo::StatvoSettings::shared().configHost, "http://10.1.2.4:8081");
    EXPECT_EQ(StatvoHostSettings::current().longHost, "10.1.2.4");
    EXPECT_EQ(StatvoHostSettings::current().longPort, 8081);
    EXPECT_EQ(StatvoHostSettings::current().shortHost, "10.1.2.4:8081");
    EXPECT_EQ(ATHMidFeedbackImpl::endpoint(), "http://10.1.2.5:9000");
    putBack();

    // The environment wins; a port list with anything but ports in it is no list.
    struct Case {
        const char* ports;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        {"4200", {4200}}, {" 4200 ,4201", {4200, 4201}}, {"0", {}}, {"70000", {}}, {"42a", {}}, {"4200,", {}},
        {",", {}},
    };
    for (const auto& c : cases) {
        setenv("ORVANE_MEDIA_PORT", c.ports, 1);
        EXPECT_EQ(OVSettings::load().mediaPorts, c.expected) << c.ports;
    }
    setenv("ORVANE_MEDIA_HOST", "127.0.0.1", 1);
    setenv("ORVANE_MEDIA_PORT", "4300", 1);
    OVApplySettingsToEngines(OVSettings::load());
    EXPECT_EQ(DnsHostSettings::current().hosts[DnsHostSettings::kApMain], "127.0.0.1");
    EXPECT_EQ(ApLinkSettings::current().ports, std::vector<std::uint16_t>{4300});
    putBack();
    for (const char* v : {"ORVANE_MEDIA_HOST", "ORVANE_MEDIA_PORT"}) unsetenv(v);
    platform::UserDefaults::resetSharedInstances();
    platform::UserDefaults::setRootDirectory({});
}

// The remote configuration service the media engine asks: the reserved
// name until the settings file or the environment names one, the
// environment over the file; a trailing slash is not doubled before the
// query's path.
TEST(Settings, RemoteConfigurationServiceFollowsFileAndEnvironment) {
    orvane::testing::TempDir dir("orvane-settings-remote-config");
    platform::UserDefaults::setRootDirectory(dir.path());
    unsetenv("ORVANE_REMOTE_CONFIG_URL");
    const std::string reserved = nimbo::getRequestUrl(nimbo::Production);
    ASSERT_EQ(reserved, "https://nimbo.orvane.invalid/configs/httpQuery");
    const struct {
        const char* file;  // the settings file's "remoteConfigUrl" (null: absent)
        const char* env;   // ORVANE_REMOTE_CONFIG_URL (null: unset)
        const char* asked;
    } cases[] = {
        {nullptr, nullptr, "https://nimbo.orvane.invalid/configs/httpQuery"},
        {"", nullptr, "https://nimbo.orvane.invalid/configs/httpQuery"},
        {"http://10.1.2.6:9100", nullptr, "http://10.1.2.6:9100/configs/httpQuery"},
        {"http://10.1.2.6:9100/", nullptr, "http://10.1.2.6:9100/configs/httpQuery"},
        {nullptr, "http://127.0.0.1:9200", "http://127.0.0.1:9200/configs/httpQuery"},
        {"http://10.1.2.6:9100", "http://127.0.0.1:9200", "http://127.0.0.1:9200/configs/httpQuery"},
        {"http://10.1.2.6:9100", "", "http://10.1.2.6:9100/configs/httpQuery"},  // an empty variable is unset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "(no key)") + " / " + (c.env ? c.env : "(unset)"));
        dir.write("settings.json", c.file ? std::string(R"({"remoteConfigUrl":")") + c.file + "\"}" : "{}");
        platform::UserDefaults::resetSharedInstances();
        if (c.env)
            setenv("ORVANE_REMOTE_CONFIG_URL", c.env, 1);
        else
            unsetenv("ORVANE_REMOTE_CONFIG_URL");
        nimbo::setProductionEndpoint("https://nimbo.orvane.invalid");
        OVApplySettingsToEngines(OVSettings::load());
        EXPECT_EQ(nimbo::getRequestUrl(nimbo::Production), c.asked);
        // The test endpoint is no server of a deployment: it stays reserved.
        EXPECT_EQ(nimbo::getRequestUrl(nimbo::Test), "http://192.0.2.1:80/configs/httpQuery");
    }
    nimbo::setProductionEndpoint("https://nimbo.orvane.invalid");
    unsetenv("ORVANE_REMOTE_CONFIG_URL");
    platform::UserDefaults::resetSharedInstances();
    platform::UserDefaults::setRootDirectory({});
}

TEST(TextOps, TrimmingACharacterSetAtEitherEnd) {
    const struct {
        const char* in;
        std::u32string set;
        const char* leading;
        const char* trailing;
    } cases[] = {
        {"--会议--", U"-", "会议--", "--会议"},
        {"----", U"-", "", ""},  // every character in the set
        {"", U"-", "", ""},
        {"😀a😀", U"😀", "a😀", "😀a"},  // a character outside the basic plane
        {"abc", U"", "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ov::stringByTrimmingLeadingCharactersInSet(c.in, c.set), c.leading);
        EXPECT_EQ(ov::stringByTrimmingTrailingCharactersInSet(c.in, c.set), c.trailing);
    }
    EXPECT_EQ(ov::stringByTrimmingLeadingWhitespaceAndNewlineCharacters("\n \u3000a b \n"), "a b \n");
    EXPECT_EQ(ov::stringByTrimmingTrailingWhitespaceAndNewlineCharacters("\n a b \t\n"), "\n a b");
}

// White space is every space of the text, not only ASCII's: the full-width
// space of Chinese input, the no-break and the narrow spaces; newlines are
// trimmed only by the operations that name them. A zero-width space is no
// white space.
TEST(TextOps, TrimmingWhiteSpaceTakesEverySpaceOfTheText) {
    const struct {
        const char* in;
        const char* spaces;    // trimmingWhitespaceCharacter
        const char* newlines;  // the three operations with newlines
        const char* leading;
        const char* trailing;
    } cases[] = {
        {"\u3000会议\u3000", "会议", "会议", "会议\u3000", "\u3000会议"},
        {"\u00A0a\u2009", "a", "a", "a\u2009", "\u00A0a"},
        {"\u1680\u2000a\u200A\u202F\u205F", "a", "a", "a\u200A\u202F\u205F", "\u1680\u2000a"},
        {"\u2028a\u0085", "\u2028a\u0085", "a", "a\u0085", "\u2028a"},
        {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"},
        {"\u3000\t \u3000", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ov::trimmingWhitespaceCharacter(c.in), c.spaces);
        EXPECT_EQ(ov::trimmingWhitespaceAndNewlineCharacter(c.in), c.newlines);
        EXPECT_EQ(ov::stringByTrimmingLeadingWhitespaceAndNewlineCharacters(c.in), c.leading);
        EXPECT_EQ(ov::stringByTrimmingTrailingWhitespaceAndNewlineCharacters(c.in), c.trailing);
    }
}

TEST(TextOps, SafeSubstringKeepsComposedCharactersWhole) {
    const struct {
        const char* in;
        std::size_t location, length;
        const char* out;
    } cases[] = {
        {"abcdef", 1, 3, "bcd"},
        {"a😀b", 1, 1, "😀"},  // half of a surrogate pair widens to the pair
        {"a😀b", 2, 2, "😀b"},
        {"e\u0301x", 0, 1, "e\u0301"},                        // a base with its combining accent
        {"👍🏽!", 0, 1, "👍🏽"},                      // a skin tone stays on its emoji
        {"x🇨🇳y", 2, 1, "🇨🇳"},                                 // a flag's two regional indicators
        {"👨‍👩‍👧z", 0, 2, "👨‍👩‍👧"},  // a joined family
        {"abc", 2, 10, "c"},                                  // past the end: cut to the end
        {"abc", 5, 1, ""},
        {"会议室", 1, 1, "议"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ov::safeSubstringWithRange(c.in, c.location, c.length), c.out);
    }
}

TEST(Formats, CommaStringGroupsByTheLocale) {
    EXPECT_EQ(ov::convertCommaString(0), "0");
    EXPECT_EQ(ov::convertCommaString(999), "999");
    EXPECT_EQ(ov::convertCommaString(1000), "1,000");
    EXPECT_EQ(ov::convertCommaString(1234567), "1,234,567");
    EXPECT_EQ(ov::convertCommaString(18446744073709551615ull), "18,446,744,073,709,551,615");
}
