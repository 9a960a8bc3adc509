#include "platform/keychain/SecretServiceStore.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>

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

KeychainResult failure(const GErrorHolder& e, const std::string& what) {
    // A keyring left locked, or its unlock prompt dismissed.
    const bool refused = e.error && e.error->domain == SECRET_ERROR && e.error->code == SECRET_ERROR_IS_LOCKED;
    return {refused ? KeychainStatus::PermissionDenied : KeychainStatus::IoError,
            "secret service: " + what + ": " + e.text()};
}

std::atomic<bool> g_fallbackSaid{false};

}  // namespace

std::unique_ptr<Keychain::SecretServiceStore> Keychain::SecretServiceStore::connect(
    const std::filesystem::path& fallbackDirectory) {
    GErrorHolder e;
    // Opening a session makes the service answer: a bus without one fails here.
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
    if (service) {
        g_object_unref(service);
        return std::make_unique<SecretServiceStore>();
    }
    if (!g_fallbackSaid.exchange(true)) {
        systemLog(SystemLogLevel::Warning, "keychain",
                  "no Secret Service on the session bus (%s): kept passwords and sign-in credentials go to the "
                  "file store in %s, which any program of this user can read",
                  e.text().c_str(), fallbackDirectory.c_str());
    }
    return nullptr;
}

KeychainResult Keychain::SecretServiceStore::setItem(std::string_view service, std::string_view account,
                                                     std::span<const std::uint8_t> value) {
    const std::string s(service), a(account);
    const std::string label = "Orvane " + s;
    SecretValue* secret =
        secret_value_new(reinterpret_cast<const gchar*>(value.data()), static_cast<gssize>(value.size()), "text/plain");
    GErrorHolder e;
    const gboolean ok =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &e.error,
                                          "service", s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(secret);
    if (!ok) return failure(e, "store");
    return {};
}

KeychainItemResult Keychain::SecretServiceStore::item(std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    KeychainItemResult out;
    GErrorHolder e;
    SecretValue* secret = secret_password_lookup_binary_sync(schema(), nullptr, &e.error, "service", s.c_str(),
                                                             "account", a.c_str(), nullptr);
    if (!secret) {
        if (e.error)
            static_cast<KeychainResult&>(out) = failure(e, "look up");
        else
            static_cast<KeychainResult&>(out) = {KeychainStatus::ItemNotFound, "no such keychain item"};
        return out;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    out.value.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                     reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(secret);
    return out;
}

KeychainResult Keychain::SecretServiceStore::removeItem(std::string_view service, std::string_view account) {
    const std::string s(service), a(account);
    GErrorHolder e;
    if (secret_password_clear_sync(schema(), nullptr, &e.error, "service", s.c_str(), "account", a.c_str(), nullptr))
        return {};
    if (e.error) return failure(e, "remove");
    return {KeychainStatus::ItemNotFound, "no such keychain item"};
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
    GVariantBuilder query;
    g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&query, "{ss}", "xdg:schema", schema()->name);
    GVariant* found = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &query), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e.error);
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
                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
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
    GErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, nullptr);
    if (e.error) return failure(e, "clear");
    return {};
}

}  // namespace platform
