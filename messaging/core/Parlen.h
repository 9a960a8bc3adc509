#pragma once
// The application-facing entry object of the messaging SDK: start once with
// the application id, open for the signed-in user, close at sign-out. Opening
// and closing run the registered services in dependency order; the entry
// object keeps the SDK's five-state lifecycle and tells state observers.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLServiceChannel.h"

enum PRLState : unsigned {
    PRLStateUninitialized = 0,
    PRLStateClosed = 1,
    PRLStateOpening = 2,
    PRLStateOpened = 3,
    PRLStateClosing = 4,
};

class PRLStateObserver {
public:
    virtual ~PRLStateObserver() = default;
    virtual void didUpdateStateFrom(unsigned oldState, unsigned newState) = 0;
};

class PRLChannelStateObserver;

class Parlen {
public:
    // An autonomous channel with no token provider yet: the open must bring one.
    static void startSDKWithAppId(std::uint64_t appId);
    // Delegate mode when no token provider is given.
    static void startSDKWithAppId(std::uint64_t appId, PRLTokenProvider tokenProvider);
    static void registerChannel(std::shared_ptr<PRLChannel> channel, PRLCompletionHandler completion);
    static void openWithUid(std::uint64_t uid, const std::string& environment, std::uint64_t msgFetchStrategy,
                            std::optional<std::set<std::string>> tags, PRLCompletionHandler completion);
    static void openWithUid(std::uint64_t uid, const std::string& environment, std::uint64_t msgFetchStrategy,
                            std::optional<std::set<std::string>> tags, PRLTokenProvider tokenProvider,
                            PRLCompletionHandler completion);
    static void closeWithCompletionHandler(PRLCompletionHandler completion);
    static std::set<std::string> tags();
    static void setTags(std::set<std::string> tags, PRLCompletionHandler completion);
    static void setLogger(PRLLogger logger);
    static void addStateObserver(const std::shared_ptr<PRLStateObserver>& observer);
    static void removeStateObserver(const std::shared_ptr<PRLStateObserver>& observer);
    static void addChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& observer);
    static void removeChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& observer);
    static unsigned state();
    static std::int64_t channelState();
    static const char* sdkVersion() { return "2.9.202"; }

    // Back to a process that never started (tests only; services stay registered).
    static void resetForTesting();

private:
    static void setState(unsigned s);
    static void startImpl(std::uint64_t appId, bool autonomous, PRLTokenProvider tokenProvider);
    static void openImpl(std::uint64_t uid, const std::string& environment, std::uint64_t msgFetchStrategy,
                         std::optional<std::set<std::string>> tags, PRLTokenProvider tokenProvider,
                         PRLCompletionHandler completion);
};
