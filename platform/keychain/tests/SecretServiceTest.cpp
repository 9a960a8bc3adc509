// The user's keychain: the desktop's Secret Service when the session bus has
// one (a real one here: gnome-keyring-daemon on a private session bus of the
// test's own), the file store only without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/Keychain.h"
#include "platform/syslog/SystemLog.h"
#include "testing/secret_service_peer/SecretServicePeer.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::PromptWatch;
using orvane::testing::SilentSecretService;
using platform::Keychain;
using platform::KeychainStatus;

// Every byte under a folder, to look for a secret in the clear.
std::string allBytesUnder(const fs::path& root) {
    std::string all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// A home of the test's own, so that neither store touches the user's.
class KeychainHome : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-secret-service-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        home_.emplace(root_);
    }
    void TearDown() override {
        home_.reset();
        fs::remove_all(root_);
    }
    fs::path fileStore() const { return root_ / "data" / "orvane" / "keychain"; }

    fs::path root_;
    std::optional<orvane::testing::DesktopHome> home_;
};

// With no Secret Service the file store keeps the items, and the process's
// log says so once, however many keychains are made.
TEST_F(KeychainHome, WithoutASecretServiceTheFileStoreKeepsItemsAndTheLogSaysSoOnce) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-no-session-bus", 1);
    const fs::path logFile = root_ / "stderr.log";
    const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFd, 0);
    const unsigned destinations = platform::systemLogDestinations();
    platform::setSystemLogDestinations(platform::kSystemLogToStderr);
    platform::setSystemLogStderrDescriptor(logFd);
    {
        Keychain first;
        EXPECT_FALSE(first.usesSecretService());
        EXPECT_EQ(first.directory(), fileStore());
        ASSERT_TRUE(first.setItem("orvane.login.password", "13800000000", "hunter2").ok());
        Keychain second;
        EXPECT_FALSE(second.usesSecretService());
        EXPECT_EQ(second.item("orvane.login.password", "13800000000").text(), "hunter2");
    }
    platform::setSystemLogStderrDescriptor(2);
    platform::setSystemLogDestinations(destinations);
    ::close(logFd);
    EXPECT_TRUE(fs::exists(fileStore() / "items"));
    std::ifstream in(logFile);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    const std::string said = "no Secret Service on the session bus";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(fileStore().string(), at), std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;  // once
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

// A private session bus of the test's own, for the desktop's keyring daemon
// or a peer that stands in its place.
class SecretServiceBus : public KeychainHome {
protected:
    void TearDown() override {
        bus_.stop();
        KeychainHome::TearDown();
    }

    // What the program keeps unasked (the device id): kept in the file store
    // for `why`, read back, and not a prompt asked for on the way.
    void expectKeptUnaskedInTheFileStore(PromptWatch& watch, const std::string& why) {
        Keychain quiet;
        ASSERT_TRUE(quiet.usesSecretService());
        const auto device = quiet.setItem("com.orvane.deviceinfo", "uuid", "0F1E2D3C-DEVICE-ID");
        ASSERT_TRUE(device.ok()) << device.message;
        EXPECT_TRUE(device.keptInFile);
        EXPECT_NE(device.message.find(why), std::string::npos) << device.message;
        EXPECT_EQ(Keychain().item("com.orvane.deviceinfo", "uuid").text(), "0F1E2D3C-DEVICE-ID");
        ASSERT_TRUE(watch.settle(bus_.connection()));
        EXPECT_EQ(watch.calls(), std::vector<std::string>{});
    }

    // A password the person asks to keep: the keyring is asked (`asking`,
    // the call that puts its prompt up), and what it does not take is kept
    // in the file store, sealed, with the answer saying so.
    void expectAskedStoreKeptInTheFileStore(PromptWatch& watch, const std::string& asking) {
        Keychain asked(platform::KeychainPrompts::WhenStoring);
        const auto kept = asked.setItem("orvane.login.password", "bob", "typed-just-now");
        ASSERT_TRUE(kept.ok()) << kept.message;
        EXPECT_TRUE(kept.keptInFile);
        EXPECT_FALSE(kept.message.empty());
        ASSERT_TRUE(watch.settle(bus_.connection()));
        const auto calls = watch.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), asking), calls.end());
        EXPECT_EQ(asked.item("orvane.login.password", "bob").text(), "typed-just-now");
        EXPECT_TRUE(fs::exists(fileStore() / "items"));
        EXPECT_EQ(allBytesUnder(root_).find("typed-just-now"), std::string::npos);
    }

    orvane::testing::PrivateSessionBus bus_;
};

// The desktop's keyring daemon with its login keyring made and unlocked at
// start, as a desktop login does.
class SecretServiceSession : public SecretServiceBus {
protected:
    void SetUp() override {
        SecretServiceBus::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(bus_.start(true, root_));
        ASSERT_TRUE(bus_.startKeyring(true));
    }
};

TEST_F(SecretServiceSession, ItemsLiveInTheKeyringNeverInAFileAndOlderFileItemsMoveIn) {
    const std::string password = "correct horse battery staple";
    const std::string credential = "credit-0123456789abcdef-credential";
    {
        Keychain k;
        ASSERT_TRUE(k.usesSecretService());
        ASSERT_TRUE(k.setItem("orvane.login.password", "13800000000", password).ok());
        ASSERT_TRUE(k.setItem("ZQLoginLiteSDK.credits", "credits", credential).ok());
        ASSERT_TRUE(k.setItem("orvane.login.password", "13800000000", password + "!").ok());  // replaced
    }
    Keychain k;
    ASSERT_TRUE(k.usesSecretService());
    EXPECT_EQ(k.item("orvane.login.password", "13800000000").text(), password + "!");
    EXPECT_EQ(k.item("ZQLoginLiteSDK.credits", "credits").text(), credential);
    EXPECT_EQ(k.item("orvane.login.password", "other").status, KeychainStatus::ItemNotFound);
    auto keys = k.itemKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{{"ZQLoginLiteSDK.credits", "credits"},
                                                                      {"orvane.login.password", "13800000000"}}));

    // No file store, and the keyring's own file holds neither in the clear.
    EXPECT_FALSE(fs::exists(fileStore()));
    const std::string disk = allBytesUnder(root_);
    EXPECT_EQ(disk.find(password), std::string::npos);
    EXPECT_EQ(disk.find(credential), std::string::npos);

    EXPECT_TRUE(k.removeItem("orvane.login.password", "13800000000").ok());
    EXPECT_EQ(k.item("orvane.login.password", "13800000000").status, KeychainStatus::ItemNotFound);
    EXPECT_EQ(k.removeItem("orvane.login.password", "13800000000").status, KeychainStatus::ItemNotFound);
    ASSERT_TRUE(k.reset().ok());
    EXPECT_TRUE(k.itemKeys().empty());

    // What an older version kept in the file store moves into the keyring
    // when it is read, and leaves the file. (One session bus per process:
    // the bus connection of the process outlives a test's bus.)
    ASSERT_TRUE(Keychain(fileStore()).setItem("orvane.login.password", "alice", "s3cret-of-old").ok());
    EXPECT_EQ(k.item("orvane.login.password", "alice").text(), "s3cret-of-old");
    EXPECT_TRUE(Keychain(fileStore()).itemKeys().empty());
    EXPECT_EQ(Keychain().item("orvane.login.password", "alice").text(), "s3cret-of-old");
}

// A keyring made at an earlier login and locked now (the daemon started
// without the login password): what the program keeps without being asked
// (the device id, the sign-in credential) goes to the file store with no
// prompt, an item of the locked keyring is not read and not unlocked, and
// a password the person asks to keep that the keyring does not take (its
// unlock prompt has no prompter here) is kept in the file store, sealed, and
// the answer says so.
TEST_F(SecretServiceBus, ALockedKeyringIsNeverOpenedUnaskedAndWhatItDoesNotTakeIsKeptInTheFileStore) {
    ASSERT_TRUE(bus_.start(false, root_));
    ASSERT_TRUE(bus_.startKeyring(true));
    {
        Keychain earlier(platform::KeychainPrompts::WhenStoring);
        ASSERT_TRUE(earlier.usesSecretService());
        const auto r = earlier.setItem("orvane.login.password", "alice", "kept-at-an-earlier-login");
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_FALSE(r.keptInFile);
    }
    ASSERT_TRUE(bus_.stopKeyring());
    ASSERT_TRUE(bus_.startKeyring(false));
    PromptWatch watch(bus_.address());
    ASSERT_TRUE(watch.watching());

    Keychain quiet;
    ASSERT_TRUE(quiet.usesSecretService());
    // Not read, and not unlocked to be read (the daemon does not even find
    // an item of a locked keyring).
    const auto locked = quiet.item("orvane.login.password", "alice");
    EXPECT_TRUE(locked.status == KeychainStatus::ItemNotFound || locked.status == KeychainStatus::KeyringUnavailable)
        << platform::keychainStatusName(locked.status);
    ASSERT_TRUE(watch.settle(bus_.connection()));
    EXPECT_EQ(watch.calls(), std::vector<std::string>{});
    expectKeptUnaskedInTheFileStore(watch, "locked");
    expectAskedStoreKeptInTheFileStore(watch, "Unlock");
}

// No keyring at all and no prompter (a bare window manager): nothing is made
// or prompted for what the program keeps unasked; a store the person asks
// for tries to make the keyring, and its refusal leaves the password in the
// file store with the answer saying so.
TEST_F(SecretServiceBus, WithNoKeyringAndNoPrompterNothingPromptsUnaskedAndARefusedStoreIsKeptInTheFileStore) {
    ASSERT_TRUE(bus_.start(false, root_));
    ASSERT_TRUE(bus_.startKeyring(false));
    PromptWatch watch(bus_.address());
    ASSERT_TRUE(watch.watching());

    EXPECT_EQ(Keychain().item("com.orvane.deviceinfo", "uuid").status, KeychainStatus::ItemNotFound);
    expectKeptUnaskedInTheFileStore(watch, "no default keyring");
    expectAskedStoreKeptInTheFileStore(watch, "CreateCollection");
}

// A name on the bus that takes every call and answers none: the keychain
// counts it as no service after its own short wait, well before D-Bus's
// 25-s time-out (two of which, one per keychain made at start, held the
// first window back), and a second keychain does not ask it again.
TEST_F(SecretServiceBus, AServiceThatNeverAnswersCountsAsNoneAfterAShortWaitAndIsNotAskedAgain) {
    ASSERT_TRUE(bus_.start(false, root_));
    SilentSecretService silent(bus_.address());
    ASSERT_TRUE(silent.ownsTheName());

    auto first = std::async(std::launch::async, [] { return std::make_unique<Keychain>(); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto keychain = first.get();
    EXPECT_FALSE(keychain->usesSecretService());
    ASSERT_TRUE(silent.settle(bus_.connection()));
    const auto asked = silent.calls().size();
    EXPECT_GT(asked, 0u);

    auto second = std::async(std::launch::async, [] { return std::make_unique<Keychain>(); });
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(second.get()->usesSecretService());
    ASSERT_TRUE(silent.settle(bus_.connection()));
    EXPECT_EQ(silent.calls().size(), asked);

    ASSERT_TRUE(keychain->setItem("orvane.login.password", "alice", "kept-anyway").ok());
    EXPECT_EQ(Keychain(fileStore()).item("orvane.login.password", "alice").text(), "kept-anyway");
}

}  // namespace
