#include "messaging/core/PRLContext.h"

#include <system_error>

#include "messaging/core/PRLLog.h"
#include "platform/foundation/Bundle.h"

std::optional<PRLEnvironment> PRLEnvironment::enviromentWithString(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto p = text.find('/', start);
        parts.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    if (parts.size() == 1) return PRLEnvironment{parts[0], "public", "shared"};
    if (parts.size() == 3) return PRLEnvironment{parts[0], parts[1], parts[2]};
    return std::nullopt;
}

PRLContext& PRLContext::sharedContext() {
    static PRLContext* c = new PRLContext();
    return *c;
}

PRLContext::PRLContext() {
    settleDataDirectory(platform::Bundle::documentsDirectory(), platform::Bundle::cachesDirectory());
}

void PRLContext::settleDataDirectory(const std::filesystem::path& documents, const std::filesystem::path& caches) {
    namespace fs = std::filesystem;
    fs::path newDir = documents / "prl_cache";
    fs::path oldDir = caches / "prl_cache";
    std::error_code ec;
    if (fs::exists(oldDir, ec)) {
        PRLLogi("PRLContext", "Move sdk data from cache to document...");
        if (fs::exists(newDir, ec)) {
            // Both exist: the old data stays where it is; the new one is used.
            PRLLoge("PRLContext", "Move old data to new dir error: {}", "destination exists");
        } else {
            platform::Bundle::createPrivateDirectory(documents, ec);
            fs::rename(oldDir, newDir, ec);
            if (ec) PRLLoge("PRLContext", "Move old data to new dir error: {}", ec.message());
        }
        // What was moved keeps the old cache's mode, which may be open to others.
        std::error_code tightened;
        if (fs::is_directory(newDir, tightened)) platform::Bundle::createPrivateDirectory(newDir, tightened);
    } else if (!platform::Bundle::createPrivateDirectory(newDir, ec)) {
        // Made, or tightened when an older version left it open to others:
        // the messages' database is the user's alone.
        PRLLoge("PRLContext", "Create prl cache error: {}", ec.message());
    }
    std::lock_guard<std::mutex> g(mu_);
    sdkCachePath_ = newDir;
}

std::uint64_t PRLContext::appId() const {
    std::lock_guard<std::mutex> g(mu_);
    return appId_;
}
void PRLContext::setAppId(std::uint64_t v) {
    std::lock_guard<std::mutex> g(mu_);
    appId_ = v;
}
std::optional<PRLEnvironment> PRLContext::environment() const {
    std::lock_guard<std::mutex> g(mu_);
    return environment_;
}
void PRLContext::setEnvironment(std::optional<PRLEnvironment> e) {
    std::lock_guard<std::mutex> g(mu_);
    environment_ = std::move(e);
}
std::uint64_t PRLContext::fetchStrategy() const {
    std::lock_guard<std::mutex> g(mu_);
    return fetchStrategy_;
}
void PRLContext::setFetchStrategy(std::uint64_t v) {
    std::lock_guard<std::mutex> g(mu_);
    fetchStrategy_ = v;
}
std::shared_ptr<PRLChannel> PRLContext::channel() const {
    std::lock_guard<std::mutex> g(mu_);
    return channel_;
}
void PRLContext::setChannel(std::shared_ptr<PRLChannel> c) {
    std::lock_guard<std::mutex> g(mu_);
    channel_ = std::move(c);
}
std::filesystem::path PRLContext::sdkCachePath() const {
    std::lock_guard<std::mutex> g(mu_);
    return sdkCachePath_;
}
std::string PRLContext::region() const {
    std::lock_guard<std::mutex> g(mu_);
    return environment_ ? environment_->region : std::string();
}
std::string PRLContext::envType() const {
    std::lock_guard<std::mutex> g(mu_);
    return environment_ ? environment_->envType : std::string();
}
std::string PRLContext::envName() const {
    std::lock_guard<std::mutex> g(mu_);
    return environment_ ? environment_->envName : std::string();
}

void PRLContext::resetForTesting() {
    std::lock_guard<std::mutex> g(mu_);
    appId_ = 0;
    environment_.reset();
    fetchStrategy_ = 0;
    channel_.reset();
}
