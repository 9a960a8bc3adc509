#include "framework/device_identity/DeviceIdentifierKit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/device_identity/SECAESWrapper.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/secret_service_peer/SecretServicePeer.h"

namespace {

class DeviceIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir_ / "defaults");
        keychain_ = std::make_shared<platform::Keychain>(dir_ / "keychain");
        DeviceIdentifierKit::setKeychain(keychain_);
        DeviceIdentifierKit::setReverseDomainPrefix("org.test.");
    }
    void TearDown() override { DeviceIdentifierKit::setKeychain(nullptr); }

    std::optional<std::string> defaultsId() {
        return platform::UserDefaults::standardUserDefaults()->stringForKey("org.test.deviceid.udkey");
    }
    std::optional<std::string> keychainId() {
        auto item = keychain_->item("org.test.deviceinfo", "uuid");
        if (!item.ok()) return std::nullopt;
        return item.text();
    }

    orvane::testing::TempDir dir_{"devid"};
    std::shared_ptr<platform::Keychain> keychain_;
};

TEST_F(DeviceIdentity, FirstRunCreatesUuidInBothStoresAndKeepsIt) {
    const std::string id = DeviceIdentifierKit::deviceID();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(defaultsId(), id);
    EXPECT_EQ(keychainId(), id);
    EXPECT_EQ(DeviceIdentifierKit::deviceID(), id);
    // A restart reads the same files again.
    platform::UserDefaults::resetSharedInstances();
    EXPECT_EQ(DeviceIdentifierKit::deviceID(), id);
}

TEST_F(DeviceIdentity, KeychainRefillsEmptiedDefaults) {
    ASSERT_TRUE(keychain_->setItem("org.test.deviceinfo", "uuid", std::string_view("FROM-KEYCHAIN")).ok());
    EXPECT_EQ(DeviceIdentifierKit::deviceID(), "FROM-KEYCHAIN");
    EXPECT_EQ(defaultsId(), "FROM-KEYCHAIN");
}

TEST_F(DeviceIdentity, DefaultsValueWinsAndKeychainStaysEmpty) {
    platform::UserDefaults::standardUserDefaults()->setString("from-defaults", "org.test.deviceid.udkey");
    EXPECT_EQ(DeviceIdentifierKit::deviceID(), "from-defaults");
    EXPECT_FALSE(keychainId());
}

TEST_F(DeviceIdentity, UndecryptableKeychainItemIsLeftAloneAndIdStaysStable) {
    ASSERT_TRUE(keychain_->setItem("org.test.deviceinfo", "uuid", std::string_view("SECRET")).ok());
    // Replace the store's key: the item no longer authenticates.
    const auto keyFile = dir_ / "keychain" / "key";
    std::string otherKey(32, '\x07');
    std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    { std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << otherKey; }
    const auto before = keychain_->itemKeys();
    const std::string id = DeviceIdentifierKit::deviceID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(DeviceIdentifierKit::deviceID(), id);
    EXPECT_EQ(keychain_->itemKeys(), before);
}

TEST_F(DeviceIdentity, DeviceInfoEnvelopeDecryptsToInnerRecord) {
    auto kit = std::make_shared<DeviceIdentifierKit>();
    const std::string info = kit->getDeviceInfo();
    const auto envelope = nlohmann::json::parse(info);
    EXPECT_EQ(envelope["version"], "1.0");
    EXPECT_EQ(envelope["platform"], "MAC");
    const auto inner = SECAESWrapper::decodeJson(envelope["info"].get<std::string>());
    ASSERT_TRUE(inner);
    const auto record = nlohmann::json::parse(*inner);
    EXPECT_EQ(record["guidInfo"]["guid"], "");
    EXPECT_EQ(record["inherentInfo"]["device_type"], kit->machineModelName());
    EXPECT_TRUE(std::regex_match(record["inherentInfo"]["os_version"].get<std::string>(),
                                 std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    const std::string udid = record["uniqueInfo"]["openudid"];
    EXPECT_TRUE(udid.empty() || std::regex_match(udid, std::regex("[0-9a-f]{40}")));
    EXPECT_EQ(kit->getDeviceInfo(), info);  // built once per kit
}

TEST_F(DeviceIdentity, SlowBuildGivesRandomPlaceholderThenTheRecord) {
    auto kit = std::make_shared<DeviceIdentifierKit>();
    auto release = platform::DispatchSemaphore::create();
    DeviceIdentifierKit::Sources slow;
    slow.deviceName = [release] {
        release->wait(std::chrono::seconds(30));
        return std::string("slow-host");
    };
    kit->setSources(slow);
    const std::string placeholder = kit->getDeviceInfo();
    EXPECT_TRUE(std::regex_match(placeholder, std::regex("[a-zA-Z0-9]{64}")));
    release->signal();
    std::string later;
    for (int i = 0; i < 2000 && (later = kit->getDeviceInfo()) == placeholder; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(later, placeholder);
    const auto inner = SECAESWrapper::decodeJson(nlohmann::json::parse(later)["info"].get<std::string>());
    ASSERT_TRUE(inner);
    EXPECT_EQ(nlohmann::json::parse(*inner)["inherentInfo"]["device_name"], "slow-host");
}

TEST(DeviceIdentifierKit, ModelTableAndHelpers) {
    EXPECT_EQ(DeviceIdentifierKit::machineModelNameFor("x86_64"), "Simulator x64");
    EXPECT_EQ(DeviceIdentifierKit::machineModelNameFor("i386"), "Simulator x86");
    EXPECT_EQ(DeviceIdentifierKit::machineModelNameFor("iPad5,4"), "iPad Air 2");
    EXPECT_EQ(DeviceIdentifierKit::machineModelNameFor("aarch64"), "aarch64");
    EXPECT_EQ(DeviceIdentifierKit::machineModelNameFor(""), "");
    DeviceIdentifierKit kit;
    EXPECT_EQ(kit.randomStringWithLength(0), "");
    EXPECT_EQ(kit.randomStringWithLength(-3), "");
    EXPECT_EQ(DeviceIdentifierKit::base64EncodedString("foobar"), "Zm9vYmFy");
    EXPECT_FALSE(DeviceIdentifierKit::base64EncodedString("caf\xc3\xa9"));
    EXPECT_EQ(DeviceIdentifierKit::base64DecodeString("Zm9vYg=="), "foob");
    for (const char* bad : {"Zm9vYg", "Zm9v\nYg==", "Zm=vYg==", "Zm9v*g=="})
        EXPECT_FALSE(DeviceIdentifierKit::base64DecodeString(bad)) << bad;
}

// The shared machine identifier is the SHA-1 of the first machine-id file
// that holds one; with none, the error slot says why and the value is empty.
TEST(DeviceIdentifierKit, OpenUdidWithErrorReadsTheMachineIdOrSaysWhyNot) {
    orvane::testing::TempDir dir{"machineid"};
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    };
    const auto sha1 = [](const std::string& id) {
        unsigned char d[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(id.data()), id.size(), d);
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : d) out += {hex[b >> 4], hex[b & 15]};
        return out;
    };
    const auto first = write("first", "0123456789abcdef0123456789abcdef\n");
    const auto second = write("second", "fedcba9876543210fedcba9876543210\n");
    const auto empty = write("empty", "");
    const auto missing = dir / "missing";
    struct Case {
        std::vector<std::filesystem::path> files;
        std::string expected;  // empty: no machine id
    } cases[] = {
        {{first, second}, sha1("0123456789abcdef0123456789abcdef")},
        {{missing, empty, second}, sha1("fedcba9876543210fedcba9876543210")},
        {{missing, empty}, ""},
        {{}, ""},
    };
    DeviceIdentifierKit kit;
    for (const auto& c : cases) {
        DeviceIdentifierKit::setMachineIdFiles(c.files);
        platform::Error error;
        const std::string value = kit.openUDIDWithError(&error);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(kit.openUDID(), c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(error.domain, "DeviceIdentifierKit");
            EXPECT_NE(error.code, 0);
            EXPECT_FALSE(error.message.empty());
        } else {
            EXPECT_EQ(value.size(), 40u);
            EXPECT_EQ(error, platform::Error()) << "a value found leaves the slot alone";
        }
        EXPECT_EQ(kit.openUDIDWithError(nullptr), c.expected) << "no slot is fine";
    }
    DeviceIdentifierKit::setMachineIdFiles(std::nullopt);
}

// The user's own keychain on a desktop of the test's own: a private session
// bus (the desktop's keyring daemon on it, or a name that never answers) and
// a home of its own.
class DeviceIdentityOnADesktop : public DeviceIdentity {
protected:
    void SetUp() override {
        home_.emplace(dir_.path());
        DeviceIdentity::SetUp();
        DeviceIdentifierKit::setKeychain(nullptr);  // the user's keychain, made when the id needs it
        ASSERT_TRUE(bus_.start(false, dir_.path()));
    }
    void TearDown() override {
        DeviceIdentity::TearDown();
        bus_.stop();
        home_.reset();
    }
    std::optional<std::string> fileStoreId() {
        auto item = platform::Keychain(dir_ / "data" / "orvane" / "keychain").item("org.test.deviceinfo", "uuid");
        if (!item.ok()) return std::nullopt;
        return item.text();
    }

    orvane::testing::PrivateSessionBus bus_;
    std::optional<orvane::testing::DesktopHome> home_;
};

// A desktop that starts the keyring daemon but has no keyring yet: the first
// run makes none (no "Choose password for new keyring" prompt over the
// sign-in window); the id is kept in the keychain's file store and in the
// user defaults.
TEST_F(DeviceIdentityOnADesktop, WithNoKeyringTheFirstRunMakesNoneAndKeepsTheIdWithoutAPrompt) {
    ASSERT_TRUE(bus_.startKeyring(false));
    orvane::testing::PromptWatch watch(bus_.address());
    ASSERT_TRUE(watch.watching());
    const std::string id = DeviceIdentifierKit::deviceID();
    EXPECT_EQ(id.size(), 36u);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return defaultsId() == id; }));
    EXPECT_EQ(fileStoreId(), id);
    ASSERT_TRUE(watch.settle(bus_.connection()));
    EXPECT_EQ(watch.calls(), std::vector<std::string>{});
}

// A name that owns the Secret Service and never answers: the caller waits no
// longer than the kit's own bound (the keychain is found in the background),
// where it used to wait two D-Bus time-outs of 25 s before the first window.
TEST_F(DeviceIdentityOnADesktop, ASecretServiceThatNeverAnswersHoldsTheCallerNoLongerThanTheKitsWait) {
    orvane::testing::SilentSecretService silent(bus_.address());
    ASSERT_TRUE(silent.ownsTheName());
    auto call = std::async(std::launch::async, [] { return DeviceIdentifierKit::deviceID(); });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string id = call.get();
    EXPECT_EQ(id.size(), 36u);
    // Found later, the id is kept where there is no service to keep it.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return defaultsId() && fileStoreId() == defaultsId(); },
                                           std::chrono::seconds(10)));
}

}  // namespace
