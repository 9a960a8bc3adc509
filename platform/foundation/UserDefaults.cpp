#include "platform/foundation/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonFile.h"

namespace platform {

namespace {

constexpr auto kSaveDelay = std::chrono::milliseconds(100);
constexpr const char* kDataMember = "$data";

struct Registry {
    std::mutex m;
    std::filesystem::path root;  // empty: the preferences directory
    std::map<std::filesystem::path, std::shared_ptr<UserDefaults>> shared;

    static Registry& instance() {
        static Registry* r = [] {
            auto* reg = new Registry();  // never destroyed; saved at exit instead
            std::atexit([] { UserDefaults::resetSharedInstances(); });
            return reg;
        }();
        return *r;
    }
};

std::string sanitizeSuiteName(const std::string& name) {
    if (name.empty()) return "_";
    std::string out = name;
    for (char& c : out) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) c = '_';
    }
    if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;  // no "." or ".."
    return out;
}

// Leading number of a text ("42abc" reads as 42, "abc" as 0).
template <class T>
T leadingNumber(const std::string& s) {
    std::size_t i = s.find_first_not_of(" \t\n");
    if (i == std::string::npos) return 0;
    if (s[i] == '+') ++i;
    T v{};
    std::from_chars(s.data() + i, s.data() + s.size(), v);
    return v;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path path, Saving saving) : path_(std::move(path)) {
    if (saving == Saving::SoonAfterChanges)
        saveQueue_ = DispatchQueue::createSerial("orvane.userdefaults." + path_.stem().string());
    load();
}

UserDefaults::~UserDefaults() { synchronize(); }

std::shared_ptr<UserDefaults> UserDefaults::open(const std::filesystem::path& file, Saving saving) {
    return std::shared_ptr<UserDefaults>(new UserDefaults(file, saving));
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() { return suite(kStandardSuiteName); }

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    auto& reg = Registry::instance();
    std::lock_guard<std::mutex> lk(reg.m);
    auto root = reg.root.empty() ? Bundle::preferencesDirectory() : reg.root;
    auto path = root / (sanitizeSuiteName(name) + ".json");
    auto& slot = reg.shared[path];
    if (!slot) slot = open(path);
    return slot;
}

void UserDefaults::setRootDirectory(const std::filesystem::path& root) {
    resetSharedInstances();
    auto& reg = Registry::instance();
    std::lock_guard<std::mutex> lk(reg.m);
    reg.root = root;
}

std::filesystem::path UserDefaults::rootDirectory() {
    auto& reg = Registry::instance();
    std::lock_guard<std::mutex> lk(reg.m);
    return reg.root.empty() ? Bundle::preferencesDirectory() : reg.root;
}

void UserDefaults::resetSharedInstances() {
    std::map<std::filesystem::path, std::shared_ptr<UserDefaults>> old;
    {
        auto& reg = Registry::instance();
        std::lock_guard<std::mutex> lk(reg.m);
        old.swap(reg.shared);
    }
    for (auto& [path, defaults] : old) defaults->synchronize();
}

void UserDefaults::load() {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;
    auto text = JsonFile::readFile(path_);
    if (!text) {
        std::fprintf(stderr, "UserDefaults: cannot read %s; starting empty\n", path_.c_str());
        return;
    }
    // A document nested too deep counts as damaged, as one that is not JSON.
    auto j = JsonFile::parse(*text);
    if (j && j->is_object()) {
        values_ = std::move(*j);
        return;
    }
    // Keep the damaged file for inspection and start afresh.
    auto aside = path_;
    aside += ".corrupt-" + std::to_string(nowWallMs());
    std::filesystem::rename(path_, aside, ec);
    std::fprintf(stderr, "UserDefaults: %s is not a JSON object (or nests too deep); moved to %s, starting empty\n",
                 path_.c_str(), ec ? "(rename failed)" : aside.c_str());
}

nlohmann::json UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? nlohmann::json() : *it;
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return values_.contains(key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) return v.dump();
    return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_float()) {
        // A stored number past the range reads as the nearer end of it.
        const double d = v.get<double>();
        if (!std::isfinite(d)) return 0;
        if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) return leadingNumber<std::int64_t>(v.get<std::string>());
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string()) return leadingNumber<double>(v.get<std::string>());
    return 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        std::size_t i = s.find_first_not_of(" \t\n");
        if (i == std::string::npos) return false;
        char c = s[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        return leadingNumber<std::int64_t>(s) != 0;
    }
    return false;
}

std::optional<std::vector<std::uint8_t>> UserDefaults::dataForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v.is_object()) return std::nullopt;
    auto it = v.find(kDataMember);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get<std::string>());
}

void UserDefaults::setObject(const nlohmann::json& value, const std::string& key) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (value.is_null())
            values_.erase(key);
        else
            values_[key] = value;
        pending_[key] = value;
    }
    changed();
}

void UserDefaults::setString(const std::string& value, const std::string& key) { setObject(value, key); }
void UserDefaults::setInteger(std::int64_t value, const std::string& key) { setObject(value, key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(value, key); }
void UserDefaults::setBool(bool value, const std::string& key) { setObject(value, key); }
void UserDefaults::setData(const std::vector<std::uint8_t>& value, const std::string& key) {
    setObject(nlohmann::json{{kDataMember, base64Encode(value)}}, key);
}
void UserDefaults::removeObjectForKey(const std::string& key) { setObject(nullptr, key); }

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return values_;
}

void UserDefaults::changed() {
    if (!saveQueue_) return;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (saveScheduled_) return;
        saveScheduled_ = true;
    }
    // The flag stays up until this save runs, whatever synchronize() saves
    // meanwhile: a suite saved at once after every change (the message
    // queue's ids) would otherwise leave one more delayed save behind per
    // change, each of them re-reading the file for nothing.
    std::weak_ptr<UserDefaults> weak = weak_from_this();
    saveQueue_->after(kSaveDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> lk(self->mutex_);
            self->saveScheduled_ = false;
        }
        self->synchronize();
    });
}

bool UserDefaults::synchronize() {
    // Saves are serialised so that an older snapshot never lands after a
    // newer one.
    std::lock_guard<std::mutex> writing(writeMutex_);
    std::map<std::string, nlohmann::json> changes;
    nlohmann::json mine;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        changes.swap(pending_);
        mine = values_;
    }
    // Start from what is on disk now (another process may have written),
    // falling back to our own view when the file is missing or unreadable.
    std::error_code ec;
    std::optional<nlohmann::json> disk;
    if (std::filesystem::exists(path_, ec)) disk = JsonFile::read(path_);
    const bool diskUsable = disk && disk->is_object();
    if (changes.empty()) {
        if (diskUsable) {
            std::lock_guard<std::mutex> lk(mutex_);
            values_ = std::move(*disk);
            for (auto& [k, v] : pending_) {  // changes made meanwhile stay ours
                if (v.is_null())
                    values_.erase(k);
                else
                    values_[k] = v;
            }
        }
        return true;
    }
    nlohmann::json merged = diskUsable ? std::move(*disk) : std::move(mine);
    for (auto& [k, v] : changes) {
        if (v.is_null())
            merged.erase(k);
        else
            merged[k] = v;
    }
    const bool ok = JsonFile::write(path_, merged);
    std::lock_guard<std::mutex> lk(mutex_);
    if (!ok) {
        std::fprintf(stderr, "UserDefaults: cannot write %s\n", path_.c_str());
        // Keep the changes for the next save; newer ones win.
        for (auto& [k, v] : changes) pending_.emplace(k, std::move(v));
        return false;
    }
    values_ = std::move(merged);
    for (auto& [k, v] : pending_) {
        if (v.is_null())
            values_.erase(k);
        else
            values_[k] = v;
    }
    return true;
}

}  // namespace platform
