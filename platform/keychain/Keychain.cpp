#include "platform/keychain/Keychain.h"

#include "platform/keychain/SecretServiceStore.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace platform {
namespace {

constexpr const char* kItemsFile = "items";
constexpr const char* kKeyFile = "key";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr int kFormatVersion = 1;

KeychainResult fail(KeychainStatus status, std::string message) { return {status, std::move(message)}; }

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Secret bytes, wiped when dropped.
struct SecretBytes {
    std::vector<std::uint8_t> bytes;
    ~SecretBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

std::string toHex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string toHex(std::string_view text) {
    return toHex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Binds a sealed value to its item, so values cannot be moved between items.
std::vector<std::uint8_t> associatedData(std::string_view service, std::string_view account) {
    std::string aad = "orvane.keychain.v1";
    for (std::string_view part : {service, account}) {
        std::uint32_t n = static_cast<std::uint32_t>(part.size());
        for (int i = 0; i < 4; ++i) aad.push_back(static_cast<char>(n >> (8 * i)));
        aad.append(part);
    }
    return std::vector<std::uint8_t>(aad.begin(), aad.end());
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

bool seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain,
          std::vector<std::uint8_t>& nonce, std::vector<std::uint8_t>& sealed) {
    nonce.resize(kNonceSize);
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return false;
    CipherCtx c;
    if (!c.ctx) return false;
    int len = 0;
    sealed.assign(plain.size() + kTagSize, 0);
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return false;
    int total = 0;
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(c.ctx, sealed.data(), &len, plain.data(), static_cast<int>(plain.size())) != 1)
            return false;
        total = len;
    }
    if (EVP_EncryptFinal_ex(c.ctx, sealed.data() + total, &len) != 1) return false;
    total += len;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), sealed.data() + total) != 1)
        return false;
    sealed.resize(static_cast<std::size_t>(total) + kTagSize);
    return true;
}

// False when the value does not authenticate.
bool open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> nonce,
          std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& plain) {
    if (nonce.size() != kNonceSize || sealed.size() < kTagSize) return false;
    const std::size_t n = sealed.size() - kTagSize;
    CipherCtx c;
    if (!c.ctx) return false;
    int len = 0;
    plain.assign(n, 0);
    std::vector<std::uint8_t> tag(sealed.begin() + static_cast<std::ptrdiff_t>(n), sealed.end());
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return false;
    int total = 0;
    if (n > 0) {
        if (EVP_DecryptUpdate(c.ctx, plain.data(), &len, sealed.data(), static_cast<int>(n)) != 1) return false;
        total = len;
    }
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) return false;
    if (EVP_DecryptFinal_ex(c.ctx, plain.data() + total, &len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        plain.clear();
        return false;
    }
    plain.resize(static_cast<std::size_t>(total + len));
    return true;
}

// Checks an open file or directory against what the store needs: ours, of
// the right type, and no looser than `mode` (tightened when looser).
KeychainResult checkOwnership(int fd, mode_t type, mode_t mode, const std::string& what) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(KeychainStatus::IoError, errnoText("stat " + what));
    if ((st.st_mode & S_IFMT) != type)
        return fail(KeychainStatus::PermissionDenied, what + " is not of the expected type");
    if (st.st_uid != ::geteuid()) return fail(KeychainStatus::PermissionDenied, what + " belongs to another user");
    if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
        return fail(KeychainStatus::PermissionDenied, errnoText("tighten mode of " + what));
    return {};
}

struct Item {
    std::string service;
    std::string account;
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> sealed;
};

// One locked session on the store directory.
class Session {
public:
    KeychainResult openDirectory(const std::filesystem::path& dir) {
        dir_ = dir;
        std::error_code ec;
        if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(KeychainStatus::IoError, errnoText("create " + dir.string()));
        dirFd_ = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dirFd_) {
            return fail(errno == ELOOP || errno == ENOTDIR ? KeychainStatus::PermissionDenied : KeychainStatus::IoError,
                        errnoText("open " + dir.string()));
        }
        if (auto r = checkOwnership(dirFd_.get(), S_IFDIR, 0700, "keychain directory"); !r.ok()) return r;
        if (::flock(dirFd_.get(), LOCK_EX) != 0) return fail(KeychainStatus::IoError, errnoText("lock keychain"));
        return {};
    }

    // Reads a whole file of the directory; nullopt in *contents when absent.
    KeychainResult readFile(const char* name, std::optional<std::vector<std::uint8_t>>& contents) {
        contents.reset();
        Fd fd(::openat(dirFd_.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            if (errno == ENOENT) return {};
            return fail(errno == ELOOP ? KeychainStatus::PermissionDenied : KeychainStatus::IoError,
                        errnoText(std::string("open ") + name));
        }
        if (auto r = checkOwnership(fd.get(), S_IFREG, 0600, std::string("keychain file ") + name); !r.ok()) return r;
        std::vector<std::uint8_t> data;
        std::uint8_t buf[4096];
        while (true) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(KeychainStatus::IoError, errnoText(std::string("read ") + name));
            }
            if (n == 0) break;
            data.insert(data.end(), buf, buf + n);
        }
        contents = std::move(data);
        return {};
    }

    // Replaces a file atomically; it is 0600 from the start.
    KeychainResult writeFile(const char* name, std::span<const std::uint8_t> data) {
        std::string tmpl = (dir_ / (std::string(".") + name + ".XXXXXX")).string();
        Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (!fd) return fail(KeychainStatus::IoError, errnoText("create temporary file"));
        auto cleanup = [&] { ::unlink(tmpl.c_str()); };
        ::fchmod(fd.get(), 0600);
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                cleanup();
                return fail(KeychainStatus::IoError, errnoText(std::string("write ") + name));
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0) {
            cleanup();
            return fail(KeychainStatus::IoError, errnoText(std::string("sync ") + name));
        }
        fd.reset();
        if (::rename(tmpl.c_str(), (dir_ / name).c_str()) != 0) {
            cleanup();
            return fail(KeychainStatus::IoError, errnoText(std::string("replace ") + name));
        }
        ::fsync(dirFd_.get());
        return {};
    }

    KeychainResult removeFile(const char* name) {
        if (::unlinkat(dirFd_.get(), name, 0) != 0 && errno != ENOENT)
            return fail(KeychainStatus::IoError, errnoText(std::string("remove ") + name));
        return {};
    }

    KeychainResult loadItems(std::vector<Item>& items) {
        items.clear();
        std::optional<std::vector<std::uint8_t>> raw;
        if (auto r = readFile(kItemsFile, raw); !r.ok()) return r;
        if (!raw) return {};
        auto doc = nlohmann::json::parse(raw->begin(), raw->end(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("items") || !doc["items"].is_array())
            return fail(KeychainStatus::StoreCorrupt, "keychain items file cannot be parsed");
        for (const auto& e : doc["items"]) {
            if (!e.is_object()) return fail(KeychainStatus::StoreCorrupt, "keychain item is not an object");
            auto field = [&](const char* k) -> std::optional<std::vector<std::uint8_t>> {
                if (!e.contains(k) || !e[k].is_string()) return std::nullopt;
                return fromHex(e[k].get<std::string>());
            };
            auto service = field("service"), account = field("account"), nonce = field("nonce"),
                 sealed = field("sealed");
            if (!service || !account || !nonce || !sealed)
                return fail(KeychainStatus::StoreCorrupt, "keychain item lacks a field");
            items.push_back({std::string(service->begin(), service->end()),
                             std::string(account->begin(), account->end()), std::move(*nonce), std::move(*sealed)});
        }
        return {};
    }

    KeychainResult saveItems(const std::vector<Item>& items) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& i : items) {
            list.push_back({{"service", toHex(std::string_view(i.service))},
                            {"account", toHex(std::string_view(i.account))},
                            {"nonce", toHex(std::span<const std::uint8_t>(i.nonce))},
                            {"sealed", toHex(std::span<const std::uint8_t>(i.sealed))}});
        }
        nlohmann::json doc = {{"version", kFormatVersion}, {"cipher", "aes-256-gcm"}, {"items", std::move(list)}};
        std::string text = doc.dump(1);
        return writeFile(kItemsFile, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Loads the key; makes one only when `mayCreate` and no item exists.
    KeychainResult loadKey(SecretBytes& key, bool mayCreate, bool itemsExist) {
        std::optional<std::vector<std::uint8_t>> raw;
        if (auto r = readFile(kKeyFile, raw); !r.ok()) return r;
        if (raw) {
            key.bytes = std::move(*raw);
            if (key.bytes.size() != kKeySize)
                return fail(KeychainStatus::KeyInvalid, "keychain key file has the wrong size");
            return {};
        }
        if (itemsExist)
            return fail(KeychainStatus::KeyMissing,
                        "keychain key file is missing while items exist; they stay untouched until reset");
        if (!mayCreate) return fail(KeychainStatus::KeyMissing, "keychain has no key yet");
        key.bytes.assign(kKeySize, 0);
        if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1)
            return fail(KeychainStatus::CryptoError, "no random bytes for the keychain key");
        return writeFile(kKeyFile, key.bytes);
    }

private:
    std::filesystem::path dir_;
    Fd dirFd_;
};

std::vector<Item>::iterator findItem(std::vector<Item>& items, std::string_view service, std::string_view account) {
    return std::find_if(items.begin(), items.end(),
                        [&](const Item& i) { return i.service == service && i.account == account; });
}

// Items of the file store, without creating its directory.
bool hasFileStore(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir / kItemsFile, ec) || std::filesystem::exists(dir / kKeyFile, ec);
}

}  // namespace

const char* keychainStatusName(KeychainStatus status) {
    switch (status) {
        case KeychainStatus::Success:
            return "success";
        case KeychainStatus::ItemNotFound:
            return "item not found";
        case KeychainStatus::DecryptionFailed:
            return "decryption failed";
        case KeychainStatus::KeyMissing:
            return "key missing";
        case KeychainStatus::KeyInvalid:
            return "key invalid";
        case KeychainStatus::StoreCorrupt:
            return "store corrupt";
        case KeychainStatus::PermissionDenied:
            return "permission denied";
        case KeychainStatus::IoError:
            return "i/o error";
        case KeychainStatus::CryptoError:
            return "crypto error";
        case KeychainStatus::KeyringUnavailable:
            return "keyring unavailable";
    }
    return "unknown";
}

std::filesystem::path Keychain::defaultDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home && *home == '/' ? home : "";
        if (homeDir.empty()) {
            // No usable $HOME: the account's home from the password database.
            if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) homeDir = pw->pw_dir;
        }
        base = std::filesystem::path(homeDir.empty() ? "/" : homeDir) / ".local" / "share";
    }
    return base / "orvane" / "keychain";
}

Keychain::Keychain() : Keychain(KeychainPrompts::Never) {}

Keychain::Keychain(KeychainPrompts prompts)
    : directory_(defaultDirectory()), secretService_(SecretServiceStore::connect(directory_)), prompts_(prompts) {}

Keychain::Keychain(std::filesystem::path directory) : directory_(std::move(directory)) {}

Keychain::Keychain(InMemory)
    : memory_(std::make_unique<std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>>>()) {}

Keychain::~Keychain() = default;

KeychainResult Keychain::setItem(std::string_view service, std::string_view account, std::string_view text) {
    return setItem(service, account, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

KeychainResult Keychain::setItem(std::string_view service, std::string_view account,
                                 std::span<const std::uint8_t> value) {
    if (secretService_) {
        // Outside the lock: a store may wait for the person's answer to a
        // prompt, and the other operations need not wait with it.
        auto r = secretService_->setItem(service, account, value, prompts_);
        std::lock_guard lock(mutex_);
        if (r.ok()) {
            // An older copy in the file store would outlive the one replaced here.
            if (hasFileStore(directory_)) fileRemoveItem(service, account);
            return r;
        }
        auto kept = fileSetItem(service, account, value);
        if (!kept.ok()) {
            kept.message = r.message + "; the file store: " + kept.message;
            return kept;
        }
        kept.keptInFile = true;
        kept.message = r.message;
        return kept;
    }
    std::lock_guard lock(mutex_);
    if (memory_) {
        (*memory_)[{std::string(service), std::string(account)}].assign(value.begin(), value.end());
        return {};
    }
    return fileSetItem(service, account, value);
}

KeychainResult Keychain::fileSetItem(std::string_view service, std::string_view account,
                                     std::span<const std::uint8_t> value) {
    Session s;
    if (auto r = s.openDirectory(directory_); !r.ok()) return r;
    std::vector<Item> items;
    if (auto r = s.loadItems(items); !r.ok()) return r;
    SecretBytes key;
    if (auto r = s.loadKey(key, true, !items.empty()); !r.ok()) return r;

    Item item{std::string(service), std::string(account), {}, {}};
    if (!seal(key.bytes, associatedData(service, account), value, item.nonce, item.sealed))
        return fail(KeychainStatus::CryptoError, "sealing the item failed");
    if (auto it = findItem(items, service, account); it != items.end())
        *it = std::move(item);
    else
        items.push_back(std::move(item));
    return s.saveItems(items);
}

KeychainItemResult Keychain::item(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (memory_) {
        KeychainItemResult out;
        auto it = memory_->find({std::string(service), std::string(account)});
        if (it == memory_->end())
            static_cast<KeychainResult&>(out) = fail(KeychainStatus::ItemNotFound, "no such keychain item");
        else
            out.value = it->second;
        return out;
    }
    if (!secretService_) return fileItem(service, account);
    auto found = secretService_->item(service, account);
    const bool mayBeInFile = found.ok() || found.status == KeychainStatus::ItemNotFound ||
                             found.status == KeychainStatus::KeyringUnavailable;
    if (!mayBeInFile || !hasFileStore(directory_)) return found;
    // Kept in the file store by an older version, or while the keyring was
    // missing or locked (so newer than a copy in the keyring, as a store into
    // the keyring removes the file's): moved over when that needs no prompt,
    // so that the file no longer holds it.
    auto inFile = fileItem(service, account);
    if (!inFile.ok()) return found;
    if (secretService_->setItem(service, account, inFile.value, KeychainPrompts::Never).ok())
        fileRemoveItem(service, account);
    return inFile;
}

KeychainItemResult Keychain::fileItem(std::string_view service, std::string_view account) {
    KeychainItemResult out;
    auto done = [&out](KeychainResult r) {
        static_cast<KeychainResult&>(out) = std::move(r);
        return out;
    };
    Session s;
    if (auto r = s.openDirectory(directory_); !r.ok()) return done(r);
    std::vector<Item> items;
    if (auto r = s.loadItems(items); !r.ok()) return done(r);
    auto it = findItem(items, service, account);
    if (it == items.end()) return done(fail(KeychainStatus::ItemNotFound, "no such keychain item"));
    SecretBytes key;
    if (auto r = s.loadKey(key, false, true); !r.ok()) return done(r);
    if (!open(key.bytes, associatedData(service, account), it->nonce, it->sealed, out.value))
        return done(fail(KeychainStatus::DecryptionFailed, "keychain item does not authenticate"));
    return out;
}

KeychainResult Keychain::removeItem(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (memory_) {
        if (memory_->erase({std::string(service), std::string(account)}) == 0)
            return fail(KeychainStatus::ItemNotFound, "no such keychain item");
        return {};
    }
    if (!secretService_) return fileRemoveItem(service, account);
    auto r = secretService_->removeItem(service, account);
    if (!hasFileStore(directory_)) return r;
    auto older = fileRemoveItem(service, account);
    if (r.status == KeychainStatus::ItemNotFound) return older;
    // A copy kept in the file store while a locked keyring holds an older one.
    if (r.status == KeychainStatus::KeyringUnavailable && older.ok()) return older;
    return r;
}

KeychainResult Keychain::fileRemoveItem(std::string_view service, std::string_view account) {
    Session s;
    if (auto r = s.openDirectory(directory_); !r.ok()) return r;
    std::vector<Item> items;
    if (auto r = s.loadItems(items); !r.ok()) return r;
    auto it = findItem(items, service, account);
    if (it == items.end()) return fail(KeychainStatus::ItemNotFound, "no such keychain item");
    items.erase(it);
    return s.saveItems(items);
}

std::vector<std::pair<std::string, std::string>> Keychain::itemKeys(KeychainResult* result) {
    std::lock_guard lock(mutex_);
    if (memory_) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (const auto& entry : *memory_) keys.push_back(entry.first);
        if (result) *result = {};
        return keys;
    }
    if (!secretService_) return fileItemKeys(result);
    auto keys = secretService_->itemKeys(result);
    if (!hasFileStore(directory_)) return keys;
    for (auto& k : fileItemKeys(nullptr))
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
    return keys;
}

std::vector<std::pair<std::string, std::string>> Keychain::fileItemKeys(KeychainResult* result) {
    std::vector<std::pair<std::string, std::string>> keys;
    Session s;
    KeychainResult r = s.openDirectory(directory_);
    std::vector<Item> items;
    if (r.ok()) r = s.loadItems(items);
    for (const auto& i : items) keys.emplace_back(i.service, i.account);
    if (result) *result = r;
    return keys;
}

KeychainResult Keychain::reset() {
    std::lock_guard lock(mutex_);
    if (memory_) {
        memory_->clear();
        return {};
    }
    if (secretService_) {
        auto r = secretService_->reset();
        if (!r.ok() || !hasFileStore(directory_)) return r;
    }
    return fileReset();
}

KeychainResult Keychain::fileReset() {
    Session s;
    if (auto r = s.openDirectory(directory_); !r.ok()) return r;
    if (auto r = s.removeFile(kItemsFile); !r.ok()) return r;
    return s.removeFile(kKeyFile);
}

}  // namespace platform
