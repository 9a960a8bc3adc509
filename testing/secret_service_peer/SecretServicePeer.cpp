#include "testing/secret_service_peer/SecretServicePeer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <libsecret/secret.h>

extern char** environ;

namespace orvane::testing {
namespace {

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

void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

DesktopHome::DesktopHome(const std::filesystem::path& root) {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::error_code ec;
    std::filesystem::create_directories(root / "run", ec);
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, ec);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
}

DesktopHome::~DesktopHome() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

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

// ---- the bus ----

::testing::AssertionResult PrivateSessionBus::start(bool onDemand, const std::filesystem::path& dir) {
    std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
    if (onDemand) {
        argv.push_back("--session");
    } else {
        const std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                 "<auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        argv.push_back("--config-file=" + config.string());
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe";
    bus_ = spawn(argv, -1, out[1]);
    ::close(out[1]);
    std::string address;
    char c;
    while (bus_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    ::close(out[0]);
    if (bus_ <= 0 || address.empty()) return ::testing::AssertionFailure() << "dbus-daemon did not start";
    address_ = address;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_) {
        auto failure = ::testing::AssertionFailure() << "session bus: " << (error ? error->message : "");
        if (error) g_error_free(error);
        return failure;
    }
    // The test stops the bus itself; the process must not end with it.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult PrivateSessionBus::startKeyring(bool unlock) {
    std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (unlock) argv.push_back("--unlock");
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe";
    keyring_ = spawn(argv, in[0], -1);
    ::close(in[0]);
    if (keyring_ > 0 && unlock) {
        const std::string loginPassword = "login password";
        if (::write(in[1], loginPassword.data(), loginPassword.size()) != static_cast<ssize_t>(loginPassword.size()))
            return ::testing::AssertionFailure() << "the login password did not reach the daemon";
    }
    ::close(in[1]);
    if (keyring_ <= 0) return ::testing::AssertionFailure() << "gnome-keyring-daemon did not start";
    // Ready once the daemon owns the service's name (asking earlier would
    // let the bus start another daemon with no unlocked keyring).
    return waitForOwner(true);
}

::testing::AssertionResult PrivateSessionBus::stopKeyring() {
    if (keyring_ <= 0) return ::testing::AssertionSuccess();
    secret_service_disconnect();
    stopProcess(keyring_);
    return waitForOwner(false);
}

void PrivateSessionBus::stop() {
    if (connection_) stopKeyring();
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    stopProcess(bus_);
}

::testing::AssertionResult PrivateSessionBus::waitForOwner(bool owned) {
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
        if (static_cast<bool>(has) == owned) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << "org.freedesktop.secrets never became " << (owned ? "owned" : "free");
}

}  // namespace orvane::testing
