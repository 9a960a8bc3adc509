#pragma once
// The signed-in uid and its credential, and the one-time tokens computed from
// them on demand. No token is ever cached.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class ZQLoginAuth {
public:
    // Server time minus local time in milliseconds (0 before the channel has
    // synchronised).
    using TimeDiffSource = std::function<int64_t()>;

    ZQLoginAuth(std::string appid, std::string appver, std::string deviceid, TimeDiffSource timeDiff = {});

    uint64_t getUid() const;
    void setAuthInfo(uint64_t uid, std::optional<std::string> credit);
    // The token for `descapp` (the application id when absent), or nullopt when
    // nobody is signed in or no token can be made.
    std::optional<std::string> getOpt(const std::optional<std::string>& descapp);

private:
    mutable std::mutex mutex_;
    uint64_t mUid = 0;
    std::optional<std::string> mCredit;
    std::string mAppid;
    std::string mAppVer;
    std::string mDeviceId;
    TimeDiffSource timeDiff_;
};
