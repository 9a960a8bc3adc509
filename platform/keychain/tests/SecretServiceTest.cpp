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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// A private session bus with the desktop's keyring daemon on it, its login
// keyring made and unlocked at start as a desktop login does.
class SecretServiceSession : public KeychainHome {
protected:
    void SetUp() override {
        KeychainHome::SetUp();
        if (HasFatalFailure()) return;
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, -1, out[1]);
        ::close(out[1]);
        ASSERT_GT(bus_, 0) << "dbus-daemon";
        std::string address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address.push_back(c);
        ::close(out[0]);
        ASSERT_FALSE(address.empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        int in[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0], -1);
        ::close(in[0]);
        ASSERT_GT(keyring_, 0) << "gnome-keyring-daemon";
        const std::string loginPassword = "login password";
        ASSERT_EQ(::write(in[1], loginPassword.data(), loginPassword.size()),
                  static_cast<ssize_t>(loginPassword.size()));
        ::close(in[1]);

        // Ready once the daemon owns the service's name (asking earlier would
        // let the bus start another daemon with no unlocked keyring).
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(connection_, nullptr) << (error ? error->message : "");
        // The test stops the bus itself; the process must not end with it.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool owned = false;
        while (!owned && std::chrono::steady_clock::now() < deadline) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            if (reply) {
                gboolean has = FALSE;
                g_variant_get(reply, "(b)", &has);
                g_variant_unref(reply);
                owned = has;
            }
            if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(owned) << "the keyring daemon never took org.freedesktop.secrets";
    }
    void TearDown() override {
        secret_service_disconnect();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        stop(keyring_);
        stop(bus_);
        KeychainHome::TearDown();
    }

    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    GDBusConnection* connection_ = nullptr;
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

}  // namespace
