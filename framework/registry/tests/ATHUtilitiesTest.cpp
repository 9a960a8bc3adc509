#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <limits>

#include "framework/registry/ATHDeviceModel.h"
#include "framework/registry/ATHFunctions.h"
#include "testing/TempDir.h"

namespace {

TEST(ATHDeviceModel, LocaleCodes) {
    EXPECT_EQ(ATHDeviceModel::languageFromLocaleText("zh-Hans-CN"), "zh");
    EXPECT_EQ(ATHDeviceModel::languageFromLocaleText("en_US.UTF-8"), "en");
    EXPECT_EQ(ATHDeviceModel::countryFromLocaleText("en_US.UTF-8"), "US");
    EXPECT_EQ(ATHDeviceModel::countryFromLocaleText("zh-Hans-CN"), "CN");
    EXPECT_EQ(ATHDeviceModel::countryFromLocaleText("fr"), "");
    EXPECT_EQ(ATHDeviceModel::countryFromLocaleText("C.UTF-8"), "");
    const struct {
        const char *preferred, *locale, *language;
    } cases[] = {
        {"zh_CN:en", "en_US.UTF-8", "zh"},  // the first preferred language wins
        {"", "fr_FR.UTF-8", "fr"},         {"", "C.UTF-8", ""}, {"", "POSIX", ""}, {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ATHDeviceModel::languageCodeFrom(c.preferred, c.locale), c.language)
            << c.preferred << " " << c.locale;
}

TEST(ATHDeviceModel, MacAddressFromTheFirstEthernetInterface) {
    orvane::testing::TempDir dir("athnet");
    dir.write("lo/type", "772\n");
    dir.write("lo/address", "00:00:00:00:00:00\n");
    dir.write("wg0/type", "65534\n");
    // A bond without members is an Ethernet interface with no address of its own.
    dir.write("bond0/type", "1\n");
    dir.write("bond0/address", "00:00:00:00:00:00\n");
    dir.write("eth1/type", "1\n");
    dir.write("eth1/address", "52:54:00:ab:cd:ef\n");
    EXPECT_EQ(ATHDeviceModel::macAddressFromSysfs(dir.path().string()), "52:54:00:AB:CD:EF");
    orvane::testing::TempDir none("athnet");
    none.write("lo/type", "772\n");
    EXPECT_EQ(ATHDeviceModel::macAddressFromSysfs(none.path().string()), "");
    EXPECT_FALSE(ATHDeviceModel::modelName().empty());
    bool granted = false;
    ATHDeviceModel::requestCameraPermissionWithCompletion([&](bool g) { granted = g; });
    EXPECT_TRUE(granted);
}

// The machine's model and the system's version come from the firmware's
// product name and the distribution's release file.
TEST(ATHDeviceModel, ModelNameAndSystemVersionFromTheirFiles) {
    orvane::testing::TempDir dir("athsys");
    dir.write("product_name", "ThinkPad X1 Carbon Gen 9\n");
    dir.write("empty_name", "");
    dir.write("os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n");
    dir.write("no-version", "ID=debian\n");
    EXPECT_EQ(ATHDeviceModel::modelNameFromFile((dir.path() / "product_name").string()), "ThinkPad X1 Carbon Gen 9");
    EXPECT_EQ(ATHDeviceModel::modelNameFromFile((dir.path() / "empty_name").string()), "Unknown Mac");
    EXPECT_EQ(ATHDeviceModel::modelNameFromFile((dir.path() / "missing").string()), "Unknown Mac");
    EXPECT_EQ(ATHDeviceModel::systemVersionFromFile((dir.path() / "os-release").string()), "12");
    EXPECT_EQ(ATHDeviceModel::systemVersionFromFile((dir.path() / "no-version").string()), "");
    EXPECT_EQ(ATHDeviceModel::systemVersionFromFile((dir.path() / "missing").string()), "");
}

// Wired and wireless interfaces are named "en*"/"eth*" and "wl*" here; only
// an IPv4 address on one of them counts.
TEST(ATHDeviceModel, OnWifiWhenAWiredOrWirelessInterfaceHasAnIPv4Address) {
    struct Iface {
        const char* name;
        sa_family_t family;
    };
    const struct {
        std::vector<Iface> interfaces;
        bool onWifi;
    } cases[] = {
        {{{"lo", AF_INET}, {"wlp2s0", AF_INET}}, true},
        {{{"eth0", AF_INET}}, true},
        {{{"enp3s0", AF_INET}}, true},
        {{{"wlan0", AF_INET6}, {"docker0", AF_INET}, {"lo", AF_INET}}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<sockaddr_in> addresses(c.interfaces.size());
        std::vector<ifaddrs> list(c.interfaces.size());
        std::string names;
        for (size_t i = 0; i < list.size(); ++i) {
            names += std::string(c.interfaces[i].name) + " ";
            addresses[i].sin_family = c.interfaces[i].family;
            list[i].ifa_name = const_cast<char*>(c.interfaces[i].name);
            list[i].ifa_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
            list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
        }
        SCOPED_TRACE(names);
        EXPECT_EQ(ATHDeviceModel::onWifiAmong(list.empty() ? nullptr : list.data()), c.onWifi);
    }
}

TEST(ATHFunctions, TypedReadersFallBackOnOtherTypes) {
    const nlohmann::json d = {{"n", 3.7}, {"s", "1"}, {"b", true}, {"o", {{"k", 1}}}, {"a", {1, 2}}};
    EXPECT_EQ(ath_integerForKey(d, "n", -1), 3);
    EXPECT_EQ(ath_integerForKey(d, "s", -1), -1);  // a string is not converted
    EXPECT_EQ(ath_stringForKey(d, "s"), "1");
    EXPECT_FALSE(ath_stringForKey(d, "n"));
    EXPECT_TRUE(ath_boolForKey(d, "b", false));
    EXPECT_TRUE(ath_dictionaryForKey(d, "o"));
    EXPECT_FALSE(ath_arrayForKey(d, "o"));
    EXPECT_DOUBLE_EQ(ath_doubleForKey(d, "missing", 2.5), 2.5);
    // Numbers past the type's ends read as the nearer end.
    const nlohmann::json big = {{"up", 1e300}, {"down", -1e300}, {"u", 18446744073709551615ull}};
    EXPECT_EQ(ath_integerForKey(big, "up", 0), std::numeric_limits<long long>::max());
    EXPECT_EQ(ath_integerForKey(big, "down", 0), std::numeric_limits<long long>::min());
    EXPECT_EQ(ath_integerForKey(big, "u", 0), std::numeric_limits<long long>::max());
    EXPECT_EQ(ath_floatForKey(big, "up", 0), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ath_floatForKey(big, "down", 0), -std::numeric_limits<float>::infinity());
}

TEST(ATHFunctions, ObjectAndDataReadersCheckTheExpectedKind) {
    using K = nlohmann::json::value_t;
    const nlohmann::json d = {{"s", "1"},        {"n", 3.7},    {"b", false},
                              {"o", {{"k", 1}}}, {"a", {1, 2}}, {"bin", nlohmann::json::binary({0x00, 0xab})}};
    const nlohmann::json fallback = "fallback";
    struct Case {
        const char* key;
        std::optional<K> expected;
        nlohmann::json result;
    };
    const Case cases[] = {
        {"s", K::string, "1"},
        {"n", K::number_float, 3.7},
        {"n", K::number_integer, 3.7},  // every number, and a boolean, is of the one number kind
        {"b", K::number_unsigned, false},
        {"o", K::object, {{"k", 1}}},
        {"a", K::array, {1, 2}},
        {"s", std::nullopt, fallback},  // no expected kind: the fallback
        {"o", K::array, fallback},
        {"s", K::number_integer, fallback},  // a string holding a number is not converted
        {"missing", K::string, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ath_objectForKey(d, c.key, c.expected, fallback), c.result);
        const auto plain = ath_objectForKey(d, c.key, c.expected);
        EXPECT_EQ(plain.value_or(fallback), c.result);
        if (c.result == fallback) {
            EXPECT_FALSE(plain.has_value());
        }
    }
    EXPECT_EQ(ath_dataForKey(d, "bin"), (std::vector<uint8_t>{0x00, 0xab}));
    EXPECT_FALSE(ath_dataForKey(d, "s"));
    EXPECT_EQ(ath_dataForKey(d, "a", {7}), (std::vector<uint8_t>{7}));
    EXPECT_EQ(ath_numberForKey(d, "s", 5), 5);
    EXPECT_EQ(ath_numberForKey(d, "n", 5), 3.7);
    EXPECT_EQ(ath_dictionaryForKey(d, "a", nlohmann::json::object()), nlohmann::json::object());
    EXPECT_EQ(ath_arrayForKey(d, "a", nlohmann::json::array()), nlohmann::json({1, 2}));
}

TEST(ATHFunctions, GuardedMutations) {
    nlohmann::json list = {1, 2};
    ath_safe_insertObject(list, 9, 2);  // at the end: refused
    EXPECT_EQ(list, nlohmann::json({1, 2}));
    ath_safe_insertObject(list, 9, 1);
    EXPECT_EQ(list, nlohmann::json({1, 9, 2}));
    ath_safe_addObject(list, nullptr);
    ath_safe_removeObjectAtIndex(list, 3);
    ath_safe_replaceObjectAtIndex(list, 0, 5);
    EXPECT_EQ(list, nlohmann::json({5, 9, 2}));
    nlohmann::json dict = nlohmann::json::object();
    ath_safe_setObject(dict, 1, std::nullopt);
    ath_safe_setObject(dict, nullptr, "k");
    EXPECT_TRUE(dict.empty());
    std::set<nlohmann::json> set;
    ath_safe_addObject(set, nullptr);
    ath_safe_addObject(set, "a");
    ath_safe_addObject(set, "a");
    EXPECT_EQ(set, (std::set<nlohmann::json>{"a"}));
    EXPECT_EQ(ath_map(std::vector<int>{1, 2}, [](int v) { return v * 2; }), (std::vector<int>{2, 4}));
    EXPECT_EQ(ath_filter(std::vector<int>{1, 2, 3}, [](int v) { return v != 2; }), (std::vector<int>{1, 3}));
    const auto e = _ATHNotImplementedException("init", "Foo");
    EXPECT_EQ(e.name, "ATHNotDesignatedInitializerException");
    EXPECT_EQ(e.reason, "init is not implemented for the class Foo");
}

}  // namespace

#include "framework/registry/ATHInstanceHook.h"

namespace {

class Hookable : public platform::Object {};
ORVANE_REGISTER_CLASS(Hookable, .name = "ATHTestHookable",
                      .operations = {{"greet", [](auto&) -> std::any { return std::string("class"); }}});

std::string greet(const platform::Object& o) { return std::any_cast<std::string>(*ath_perform(o, "greet")); }

TEST(ATHInstanceHook, HooksOneInstanceOnlyAndKeepsTheFirstImplementation) {
    auto a = platform::Class::named("ATHTestHookable")->create();
    auto b = platform::Class::named("ATHTestHookable")->create();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(ath_hooked(*a));
    ASSERT_TRUE(ath_hookSelector(
        *a, "greet", [](auto&) -> std::any { return std::string("first"); }, std::any(1)));
    ath_hookSelector(
        *a, "greet", [](auto&) -> std::any { return std::string("second"); }, std::any(2));
    EXPECT_TRUE(ath_hooked(*a));
    EXPECT_EQ(greet(*a), "first");
    EXPECT_EQ(std::any_cast<int>(*ath_contextForSelector(*a, "greet")), 2);
    EXPECT_TRUE(ath_isSelectorAlreadyHooked(*a, "greet"));
    EXPECT_EQ(greet(*b), "class");  // the other instance is untouched
    ath_hookSelector(*b, "greet", [](auto&) -> std::any { return std::string("b"); });
    EXPECT_NE(ath_currentClass(*a), ath_currentClass(*b));  // each has its own class

    const std::string generated = ath_currentClass(*a)->name();
    EXPECT_EQ(generated.rfind("__ATH_AUTOGEN_CLS_ATHTestHookable_", 0), 0u);
    ath_unhookAll(*a);
    EXPECT_FALSE(ath_hooked(*a));
    EXPECT_FALSE(ath_contextForSelector(*a, "greet"));
    EXPECT_EQ(greet(*a), "class");
    ath_hookSelector(*a, "other", [](auto&) -> std::any { return {}; });  // the generated class is reused
    EXPECT_EQ(ath_currentClass(*a)->name(), generated);
    EXPECT_EQ(greet(*a), "first");
    a.reset();  // the object goes, and its class with it
    EXPECT_EQ(platform::Class::named(generated), nullptr);
}

// A hook is the object's own behaviour: the object answers to its generated
// class, so a message sent to it the ordinary way (its class's instance
// operation) runs the hooked implementation, and unhooking gives the object
// its original class back.
TEST(ATHInstanceHook, TheHookedObjectAnswersToItsOwnClass) {
    platform::Class* original = platform::Class::named("ATHTestHookable");
    ASSERT_TRUE(original);
    original->addInstanceOperation("wave",
                                   [](platform::Object&, const auto&) -> std::any { return std::string("class"); });
    auto a = original->create();
    auto b = original->create();
    ASSERT_TRUE(a && b);
    auto wave = [](platform::Object& o) {
        auto r = platform::Class::callInstanceOperation(o, "wave");
        return r ? std::any_cast<std::string>(*r) : std::string("(none)");
    };

    ASSERT_TRUE(ath_hookSelector(
        *a, "wave",
        platform::InstanceOperation([](platform::Object&, const auto&) -> std::any { return std::string("first"); }),
        std::any(1)));
    ath_hookSelector(*a, "wave", platform::InstanceOperation([](platform::Object&, const auto&) -> std::any {
        return std::string("second");
    }),
                     std::any(2));
    platform::Class* own = platform::Class::of(*a);
    ASSERT_TRUE(own);
    EXPECT_NE(own, original);
    EXPECT_EQ(own->name().rfind("__ATH_AUTOGEN_CLS_ATHTestHookable_", 0), 0u);
    EXPECT_EQ(own->superclass(), original);
    EXPECT_EQ(wave(*a), "first");  // the first implementation stays
    EXPECT_EQ(std::any_cast<int>(*ath_contextForSelector(*a, "wave")), 2);
    EXPECT_TRUE(ath_isSelectorAlreadyHooked(*a, "wave"));
    EXPECT_EQ(platform::Class::of(*b), original);  // the other instance is untouched
    EXPECT_EQ(wave(*b), "class");
    EXPECT_FALSE(ath_isSelectorAlreadyHooked(*b, "wave"));

    ath_unhookAll(*a);
    EXPECT_EQ(platform::Class::of(*a), original);
    EXPECT_EQ(wave(*a), "class");
    EXPECT_FALSE(ath_isSelectorAlreadyHooked(*a, "wave"));
    ath_hookSelector(*a, "other", [](auto&) -> std::any { return {}; });
    EXPECT_EQ(platform::Class::of(*a), own);  // reused, with what was added before
    EXPECT_EQ(wave(*a), "first");
}

}  // namespace
