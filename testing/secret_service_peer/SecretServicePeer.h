#pragma once
// A Secret Service world of a test's own: a private session bus (made the
// process's session bus), the desktop's keyring daemon on it, a watcher of the
// calls that put a keyring prompt before the person, and a peer that owns the
// service's name and never answers. Tests of the keychain and of what keeps
// its secrets there use them.
//
// GIO keeps one session bus connection per process, which libsecret uses and
// which outlives a test's bus: one bus per test process (ctest runs each test
// in its own).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// HOME, XDG_DATA_HOME (`root`/data) and XDG_RUNTIME_DIR (`root`/run) under
// `root` while the object lives, so that the keyrings and the keychain's file
// store are the test's own; they and DBUS_SESSION_BUS_ADDRESS are put back
// when it goes.
class DesktopHome {
public:
    explicit DesktopHome(const std::filesystem::path& root);
    DesktopHome(const DesktopHome&) = delete;
    DesktopHome& operator=(const DesktopHome&) = delete;
    ~DesktopHome();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A second connection to the bus at `address`, for a watcher or a peer.
GDBusConnection* connectTo(const std::string& address);

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { stop(); }

    // The bus, made the process's session bus. `onDemand`: the desktop's own
    // configuration, which starts its services (the keyring's prompter among
    // them) when asked for; without it nothing is started on demand, as on a
    // desktop without a prompter (its configuration is written in `dir`).
    ::testing::AssertionResult start(bool onDemand, const std::filesystem::path& dir);
    // The keyring daemon. `unlock`: handed the login password at start, as a
    // desktop login does, which makes the login keyring (or opens the one
    // there); without it the keyrings on disk stay locked, and none is made.
    // The keyrings live under $XDG_DATA_HOME (or ~/.local/share).
    ::testing::AssertionResult startKeyring(bool unlock);
    // Stops the daemon, and drops libsecret's connection to it, so that the
    // next keychain meets the next daemon.
    ::testing::AssertionResult stopKeyring();
    void stop();

    const std::string& address() const { return address_; }
    // The process's bus connection (the one libsecret uses).
    GDBusConnection* connection() const { return connection_; }

private:
    ::testing::AssertionResult waitForOwner(bool owned);

    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
};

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

}  // namespace orvane::testing
