#pragma once
// The process-wide messaging context: application id, environment, fetch
// strategy, the channel, and the SDK's data directory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class PRLChannel;

// The server deployment: region, environment type and name.
struct PRLEnvironment {
    std::string region, envType, envName;
    static PRLEnvironment environmentWithRegion(std::string r, std::string t, std::string n) {
        return PRLEnvironment{std::move(r), std::move(t), std::move(n)};
    }
    // "china" -> china/public/shared; "a/b/c" -> a, b, c; anything else none.
    static std::optional<PRLEnvironment> enviromentWithString(const std::string& text);
};

class PRLContext {
public:
    static PRLContext& sharedContext();

    std::uint64_t appId() const;
    void setAppId(std::uint64_t v);
    std::optional<PRLEnvironment> environment() const;
    void setEnvironment(std::optional<PRLEnvironment> e);
    std::uint64_t fetchStrategy() const;
    void setFetchStrategy(std::uint64_t v);
    std::shared_ptr<PRLChannel> channel() const;
    void setChannel(std::shared_ptr<PRLChannel> c);
    std::filesystem::path sdkCachePath() const;
    std::string region() const;
    std::string envType() const;
    std::string envName() const;

    // Settles the data directory under a new documents/caches pair (the
    // context does this once at creation with the platform's directories).
    void settleDataDirectory(const std::filesystem::path& documents, const std::filesystem::path& caches);
    // Forgets the channel, environment and app id (tests that start over).
    void resetForTesting();

private:
    PRLContext();
    mutable std::mutex mu_;
    std::uint64_t appId_ = 0;
    std::optional<PRLEnvironment> environment_;
    std::uint64_t fetchStrategy_ = 0;
    std::shared_ptr<PRLChannel> channel_;
    std::filesystem::path sdkCachePath_;
};
