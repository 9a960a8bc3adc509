#include "platform/keychain/SecretServiceStore.h"

#define SECRET_API_SUBJECT_TO_CHANGE  // the D-Bus path calls, which read without unlocking
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/syslog/SystemLog.h"

namespace platform {
namespace {

// One item per (service, account), as in the file store.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema out{};
        out.name = "org.orvane.Keychain";
        out.flags = SECRET_SCHEMA_NONE;
        out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        out.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &s;
}

struct GErrorHolder {
    GError* error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() {
        if (error) g_error_free(error);
    }
    std::string text() const { return error && error->message ? error->message : "no reason given"; }
};

// A cancellable that cancels itself once `wait` has passed, so that the
// libsecret calls made with it give up on a service that does not answer.
class BoundedWait {
public:
    explicit BoundedWait(std::chrono::milliseconds wait) : cancellable_(g_cancellable_new()) {
        timer_ = std::thread([this, wait] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!woken_.wait_for(lock, wait, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    BoundedWait() : BoundedWait(Keychain::SecretServiceStore::kAnswerWait) {}
    BoundedWait(const BoundedWait&) = delete;
    BoundedWait& operator=(const BoundedWait&) = delete;
    ~BoundedWait() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        woken_.notify_one();
        timer_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* get() const { return cancellable_; }
    bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread timer_;
};

// The process's connection to the service (libsecret keeps one), released
// when dropped.
struct ServiceRef {
    ::SecretService* service = nullptr;
    ServiceRef() = default;
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    ~ServiceRef() {
        if (service) g_object_unref(service);
    }
};

KeychainResult failure(const GErrorHolder& e, const std::string& what, bool gaveUp = false) {
    if (gaveUp)
        return {KeychainStatus::IoError, "secret service: " + what + ": no answer within " +
                                             std::to_string(Keychain::SecretServiceStore::kAnswerWait.count()) + " ms"};
    // A keyring left locked, or its unlock prompt dismissed.
    const bool refused = e.error && e.error->domain == SECRET_ERROR && e.error->code == SECRET_ERROR_IS_LOCKED;
    return {refused ? KeychainStatus::PermissionDenied : KeychainStatus::IoError,
            "secret service: " + what + ": " + e.text()};
}

KeychainResult unavailable(const std::string& why) {
    return {KeychainStatus::KeyringUnavailable, "secret service: " + why};
}

// The service this process is connected to, asked with `wait`.
KeychainResult connectService(ServiceRef& out, BoundedWait& wait) {
    GErrorHolder e;
    out.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, wait.get(), &e.error);
    return out.service ? KeychainResult{} : failure(e, "connect", wait.expired());
}

// Whether the default keyring exists and is open, so that a store into it
// shows the person nothing; why not otherwise.
KeychainResult defaultKeyringOpen(::SecretService* svc, BoundedWait& wait) {
    GErrorHolder e;
    gchar* path = secret_service_read_alias_dbus_path_sync(svc, SECRET_COLLECTION_DEFAULT, wait.get(), &e.error);
    if (!path) {
        if (e.error) return failure(e, "read the default keyring", wait.expired());
        return unavailable("no default keyring (making one asks the person for its password)");
    }
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(svc)), g_dbus_proxy_get_name(G_DBUS_PROXY(svc)), path,
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(Keychain::SecretServiceStore::kAnswerWait.count()), nullptr, &e.error);
    g_free(path);
    if (!reply) return failure(e, "ask whether the default keyring is locked");
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const bool locked = !g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(boxed);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    if (locked) return unavailable("the default keyring is locked (opening it asks the person for its password)");
    return {};
}

// The items' D-Bus paths, unlocked and locked, of the schema with the given
// attributes (none: every item of the schema). Never unlocks anything.
struct Paths {
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    Paths() = default;
    Paths(const Paths&) = delete;
    Paths& operator=(const Paths&) = delete;
    ~Paths() {
        g_strfreev(unlocked);
        g_strfreev(locked);
    }
    bool anyUnlocked() const { return unlocked && unlocked[0]; }
    bool anyLocked() const { return locked && locked[0]; }
};

KeychainResult search(::SecretService* svc, BoundedWait& wait, const std::string* service, const std::string* account,
                      Paths& out) {
    GHashTable* attributes =
        service ? secret_attributes_build(schema(), "service", service->c_str(), "account", account->c_str(), nullptr)
                : g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    GErrorHolder e;
    const gboolean ok = secret_service_search_for_dbus_paths_sync(svc, schema(), attributes, wait.get(), &out.unlocked,
                                                                  &out.locked, &e.error);
    g_hash_table_unref(attributes);
    return ok ? KeychainResult{} : failure(e, "search", wait.expired());
}

// Deletes the unlocked items among `paths`; a locked one stays, and the
// answer says so.
KeychainResult deleteFound(::SecretService* svc, BoundedWait& wait, const Paths& paths) {
    if (!paths.anyUnlocked() && !paths.anyLocked()) return {KeychainStatus::ItemNotFound, "no such keychain item"};
    for (gchar** p = paths.unlocked; p && *p; ++p) {
        GErrorHolder e;
        if (!secret_service_delete_item_dbus_path_sync(svc, *p, wait.get(), &e.error))
            return failure(e, "remove", wait.expired());
    }
    if (paths.anyLocked()) return unavailable("an item is in a locked keyring and stays there");
    return {};
}

std::mutex g_silentMutex;
std::optional<std::string> g_silentBus;  // the session bus whose service did not answer
std::atomic<bool> g_fallbackSaid{false};

std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address ? address : "";
}

}  // namespace

std::unique_ptr<Keychain::SecretServiceStore> Keychain::SecretServiceStore::connect(
    const std::filesystem::path& fallbackDirectory) {
    const std::string bus = sessionBusAddress();
    {
        // Every keychain made on the way to the first window would wait again.
        std::lock_guard<std::mutex> lock(g_silentMutex);
        if (g_silentBus == bus) return nullptr;
    }
    KeychainResult r;
    {
        // Opening a session makes the service answer: a bus without one fails here.
        BoundedWait wait;
        ServiceRef svc;
        r = connectService(svc, wait);
        if (r.ok()) return std::make_unique<SecretServiceStore>();
        if (wait.expired()) {
            std::lock_guard<std::mutex> lock(g_silentMutex);
            g_silentBus = bus;
        }
    }
    if (!g_fallbackSaid.exchange(true)) {
        systemLog(SystemLogLevel::Warning, "keychain",
                  "no Secret Service on the session bus (%s): kept passwords and sign-in credentials go to the "
                  "file store in %s, which any program of this user can read",
                  r.message.c_str(), fallbackDirectory.c_str());
    }
    return nullptr;
}

KeychainResult Keychain::SecretServiceStore::setItem(std::string_view service, std::string_view account,
                                                     std::span<const std::uint8_t> value, KeychainPrompts prompts) {
    const std::string s(service), a(account);
    {
        BoundedWait wait;
        ServiceRef svc;
        if (auto r = connectService(svc, wait); !r.ok()) return r;
        if (prompts == KeychainPrompts::Never) {
            if (auto r = defaultKeyringOpen(svc.service, wait); !r.ok()) return r;
        }
    }
    const std::string label = "Orvane " + s;
    SecretValue* secret =
        secret_value_new(reinterpret_cast<const gchar*>(value.data()), static_cast<gssize>(value.size()), "text/plain");
    GErrorHolder e;
    // A store that may prompt waits for the person's answer; one that may
    // not gives up on a service that stops answering.
    std::optional<BoundedWait> wait;
    if (prompts == KeychainPrompts::Never) wait.emplace();
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                                          wait ? wait->get() : nullptr, &e.error, "service", s.c_str(),
                                                          "account", a.c_str(), nullptr);
    secret_value_unref(secret);
    if (ok) return {};
    if (!e.error) return unavailable("the keyring's prompt was dismissed");
    return failure(e, "store", wait && wait->expired());
}

KeychainItemResult Keychain::SecretServiceStore::item(std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    KeychainItemResult out;
    auto done = [&out](KeychainResult r) {
        static_cast<KeychainResult&>(out) = std::move(r);
        return std::move(out);
    };
    BoundedWait wait;
    ServiceRef svc;
    if (auto r = connectService(svc, wait); !r.ok()) return done(r);
    Paths paths;
    if (auto r = search(svc.service, wait, &s, &a, paths); !r.ok()) return done(r);
    if (!paths.anyUnlocked()) {
        if (paths.anyLocked()) return done(unavailable("the item is in a locked keyring"));
        return done({KeychainStatus::ItemNotFound, "no such keychain item"});
    }
    GErrorHolder e;
    SecretValue* secret =
        secret_service_get_secret_for_dbus_path_sync(svc.service, paths.unlocked[0], wait.get(), &e.error);
    if (!secret) return done(failure(e, "look up", wait.expired()));
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    out.value.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                     reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(secret);
    return out;
}

KeychainResult Keychain::SecretServiceStore::removeItem(std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    BoundedWait wait;
    ServiceRef svc;
    if (auto r = connectService(svc, wait); !r.ok()) return r;
    Paths paths;
    if (auto r = search(svc.service, wait, &s, &a, paths); !r.ok()) return r;
    return deleteFound(svc.service, wait, paths);
}

// Asked of the service itself rather than through libsecret's item search,
// whose item objects leave allocations behind in GIO.
std::vector<std::pair<std::string, std::string>> Keychain::SecretServiceStore::itemKeys(KeychainResult* result) {
    std::vector<std::pair<std::string, std::string>> keys;
    GErrorHolder e;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
    if (!bus) {
        if (result) *result = failure(e, "search");
        return keys;
    }
    const int timeout = static_cast<int>(kAnswerWait.count());
    GVariantBuilder query;
    g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&query, "{ss}", "xdg:schema", schema()->name);
    GVariant* found = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &query), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &e.error);
    if (found) {
        for (int list = 0; list < 2; ++list) {  // unlocked items, then locked ones
            GVariant* paths = g_variant_get_child_value(found, static_cast<gsize>(list));
            GVariantIter it;
            g_variant_iter_init(&it, paths);
            const gchar* path = nullptr;
            while (g_variant_iter_next(&it, "&o", &path)) {
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
                    G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr);
                if (!reply) continue;
                GVariant* boxed = g_variant_get_child_value(reply, 0);
                GVariant* attributes = g_variant_get_variant(boxed);
                const gchar* service = nullptr;
                const gchar* account = nullptr;
                if (g_variant_is_of_type(attributes, G_VARIANT_TYPE("a{ss}"))) {
                    g_variant_lookup(attributes, "service", "&s", &service);
                    g_variant_lookup(attributes, "account", "&s", &account);
                }
                keys.emplace_back(service ? service : "", account ? account : "");
                g_variant_unref(attributes);
                g_variant_unref(boxed);
                g_variant_unref(reply);
            }
            g_variant_unref(paths);
        }
        g_variant_unref(found);
    }
    g_object_unref(bus);
    if (result) *result = e.error ? failure(e, "search") : KeychainResult{};
    return keys;
}

KeychainResult Keychain::SecretServiceStore::reset() {
    BoundedWait wait;
    ServiceRef svc;
    if (auto r = connectService(svc, wait); !r.ok()) return r;
    Paths paths;
    if (auto r = search(svc.service, wait, nullptr, nullptr, paths); !r.ok()) return r;
    auto r = deleteFound(svc.service, wait, paths);
    return r.status == KeychainStatus::ItemNotFound ? KeychainResult{} : r;
}

}  // namespace platform
