// The user's keychain: the desktop's Secret Service when the session bus has
// one (a real one here: gnome-keyring-daemon on a private session bus of the
// test's own), the file store only without one.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/keychain/Keychain.h"
#include "platform/syslog/SystemLog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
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

pid_t spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// A home of the test's own, so that neither store touches the user's.
class KeychainHome : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvane-secret-service-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
            else
                saved_.emplace_back(name, std::nullopt);
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    fs::path fileStore() const { return root_ / "data" / "orvane" / "keychain"; }

    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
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

// A second connection to the test's bus, for a watcher or a peer.
GDBusConnection* connectTo(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
}

// The method calls another connection received, by member, counted on the
// connection's own thread. A call of member "Marker" sent after an operation
// (on the process's bus connection, which libsecret also uses, so it comes
// after every call the operation made) tells when all are counted.
class CallCounter {
public:
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Sends a marker to `destination` (at `path`, of an interface nobody
    // has) on the process's bus connection and waits until it is seen.
    ::testing::AssertionResult settle(GDBusConnection* bus, const char* destination) {
        int before;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            before = markers_;
        }
        GDBusMessage* m = g_dbus_message_new_method_call(destination, "/", "org.orvane.Test", "Marker");
        g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        g_dbus_connection_send_message(bus, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(m);
        std::unique_lock<std::mutex> lock(mutex_);
        if (seen_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_ > before; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the marker never came";
    }

protected:
    // Counts a call; true when it was a marker.
    void count(GDBusMessage* m) {
        const char* member = g_dbus_message_get_member(m);
        std::lock_guard<std::mutex> lock(mutex_);
        if (member && std::string(member) == "Marker") {
            ++markers_;
            seen_.notify_all();
        } else {
            calls_.emplace_back(member ? member : "");
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<std::string> calls_;
    int markers_ = 0;
};

// Watches the bus for the calls that put a keyring prompt before the person:
// making a keyring, unlocking one, and showing a prompt.
class PromptWatch : public CallCounter {
public:
    explicit PromptWatch(const std::string& address) : connection_(connectTo(address)) {
        if (!connection_) return;
        g_dbus_connection_add_filter(connection_, &PromptWatch::onMessage, this, nullptr);
        GVariantBuilder rules;
        g_variant_builder_init(&rules, G_VARIANT_TYPE("as"));
        for (const char* rule :
             {"type='method_call',interface='org.freedesktop.Secret.Service',member='CreateCollection'",
              "type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'",
              "type='method_call',interface='org.freedesktop.Secret.Prompt'",
              "type='method_call',interface='org.orvane.Test'"})
            g_variant_builder_add(&rules, "s", rule);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                      g_variant_new("(asu)", &rules, 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        watching_ = reply != nullptr;
        if (reply) g_variant_unref(reply);
    }
    ~PromptWatch() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    bool watching() const { return watching_; }
    ::testing::AssertionResult settle(GDBusConnection* bus) { return CallCounter::settle(bus, "org.freedesktop.DBus"); }

private:
    static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer self) {
        const auto type = g_dbus_message_get_message_type(m);
        // The answers to this connection's own calls (BecomeMonitor) go through.
        if (!incoming || type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) return m;
        // A monitor only listens: what it sees is never answered.
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) static_cast<PromptWatch*>(self)->count(m);
        g_object_unref(m);
        return nullptr;
    }

    GDBusConnection* connection_;
    bool watching_ = false;
};

// A peer that owns the Secret Service's name and never answers a call.
class SilentSecretService : public CallCounter {
public:
    explicit SilentSecretService(const std::string& address) : connection_(connectTo(address)) {
        if (!connection_) return;
        g_dbus_connection_add_filter(connection_, &SilentSecretService::onMessage, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        owns_ = answer == 1;  // the primary owner
    }
    ~SilentSecretService() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    bool ownsTheName() const { return owns_; }
    ::testing::AssertionResult settle(GDBusConnection* bus) {
        return CallCounter::settle(bus, "org.freedesktop.secrets");
    }

private:
    static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
        static_cast<SilentSecretService*>(self)->count(m);
        g_object_unref(m);  // swallowed: no answer, not even an error
        return nullptr;
    }

    GDBusConnection* connection_;
    bool owns_ = false;
};

// A private session bus of the test's own, for the desktop's keyring daemon
// or a peer that stands in its place.
class SecretServiceBus : public KeychainHome {
protected:
    void TearDown() override {
        stopKeyring();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        stop(bus_);
        KeychainHome::TearDown();
    }

    // The bus. `onDemand`: the desktop's own configuration, which starts its
    // services (the keyring's prompter among them) when asked for; without
    // it nothing is started on demand, as on a desktop without a prompter.
    void startBus(bool onDemand) {
        std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
        if (onDemand) {
            argv.push_back("--session");
        } else {
            const fs::path config = root_ / "bus.conf";
            std::ofstream(config)
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n";
            argv.push_back("--config-file=" + config.string());
        }
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        bus_ = spawn(argv, -1, out[1]);
        ::close(out[1]);
        ASSERT_GT(bus_, 0) << "dbus-daemon";
        std::string address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address.push_back(c);
        ::close(out[0]);
        ASSERT_FALSE(address.empty());
        address_ = address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(connection_, nullptr) << (error ? error->message : "");
        // The test stops the bus itself; the process must not end with it.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }

    // The keyring daemon. `unlock`: handed the login password at start, as
    // a desktop login does, which makes the login keyring (or opens the one
    // there); without it the keyrings on disk stay locked, and none is made.
    void startKeyring(bool unlock) {
        std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
        if (unlock) argv.push_back("--unlock");
        int in[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        keyring_ = spawn(argv, in[0], -1);
        ::close(in[0]);
        ASSERT_GT(keyring_, 0) << "gnome-keyring-daemon";
        if (unlock) {
            const std::string loginPassword = "login password";
            ASSERT_EQ(::write(in[1], loginPassword.data(), loginPassword.size()),
                      static_cast<ssize_t>(loginPassword.size()));
        }
        ::close(in[1]);
        // Ready once the daemon owns the service's name (asking earlier would
        // let the bus start another daemon with no unlocked keyring).
        waitForOwner(true);
    }

    // Stops the daemon, and drops libsecret's connection to it, so that the
    // next keychain meets the next daemon.
    void stopKeyring() {
        if (keyring_ <= 0) return;
        secret_service_disconnect();
        stop(keyring_);
        waitForOwner(false);
    }

    void waitForOwner(bool owned) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            gboolean has = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
            }
            if (static_cast<bool>(has) == owned) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "org.freedesktop.secrets never became " << (owned ? "owned" : "free");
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
        ASSERT_TRUE(watch.settle(connection_));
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
        ASSERT_TRUE(watch.settle(connection_));
        const auto calls = watch.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), asking), calls.end());
        EXPECT_EQ(asked.item("orvane.login.password", "bob").text(), "typed-just-now");
        EXPECT_TRUE(fs::exists(fileStore() / "items"));
        EXPECT_EQ(allBytesUnder(root_).find("typed-just-now"), std::string::npos);
    }

    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
};

// The desktop's keyring daemon with its login keyring made and unlocked at
// start, as a desktop login does.
class SecretServiceSession : public SecretServiceBus {
protected:
    void SetUp() override {
        SecretServiceBus::SetUp();
        if (HasFatalFailure()) return;
        startBus(true);
        if (HasFatalFailure()) return;
        startKeyring(true);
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
    startBus(false);
    ASSERT_FALSE(HasFatalFailure());
    startKeyring(true);
    ASSERT_FALSE(HasFatalFailure());
    {
        Keychain earlier(platform::KeychainPrompts::WhenStoring);
        ASSERT_TRUE(earlier.usesSecretService());
        const auto r = earlier.setItem("orvane.login.password", "alice", "kept-at-an-earlier-login");
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_FALSE(r.keptInFile);
    }
    stopKeyring();
    startKeyring(false);
    ASSERT_FALSE(HasFatalFailure());
    PromptWatch watch(address_);
    ASSERT_TRUE(watch.watching());

    Keychain quiet;
    ASSERT_TRUE(quiet.usesSecretService());
    // Not read, and not unlocked to be read (the daemon does not even find
    // an item of a locked keyring).
    const auto locked = quiet.item("orvane.login.password", "alice");
    EXPECT_TRUE(locked.status == KeychainStatus::ItemNotFound || locked.status == KeychainStatus::KeyringUnavailable)
        << platform::keychainStatusName(locked.status);
    ASSERT_TRUE(watch.settle(connection_));
    EXPECT_EQ(watch.calls(), std::vector<std::string>{});
    expectKeptUnaskedInTheFileStore(watch, "locked");
    expectAskedStoreKeptInTheFileStore(watch, "Unlock");
}

// No keyring at all and no prompter (a bare window manager): nothing is made
// or prompted for what the program keeps unasked; a store the person asks
// for tries to make the keyring, and its refusal leaves the password in the
// file store with the answer saying so.
TEST_F(SecretServiceBus, WithNoKeyringAndNoPrompterNothingPromptsUnaskedAndARefusedStoreIsKeptInTheFileStore) {
    startBus(false);
    ASSERT_FALSE(HasFatalFailure());
    startKeyring(false);
    ASSERT_FALSE(HasFatalFailure());
    PromptWatch watch(address_);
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
    startBus(false);
    ASSERT_FALSE(HasFatalFailure());
    SilentSecretService silent(address_);
    ASSERT_TRUE(silent.ownsTheName());

    auto first = std::async(std::launch::async, [] { return std::make_unique<Keychain>(); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto keychain = first.get();
    EXPECT_FALSE(keychain->usesSecretService());
    ASSERT_TRUE(silent.settle(connection_));
    const auto asked = silent.calls().size();
    EXPECT_GT(asked, 0u);

    auto second = std::async(std::launch::async, [] { return std::make_unique<Keychain>(); });
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(second.get()->usesSecretService());
    ASSERT_TRUE(silent.settle(connection_));
    EXPECT_EQ(silent.calls().size(), asked);

    ASSERT_TRUE(keychain->setItem("orvane.login.password", "alice", "kept-anyway").ok());
    EXPECT_EQ(Keychain(fileStore()).item("orvane.login.password", "alice").text(), "kept-anyway");
}

}  // namespace
