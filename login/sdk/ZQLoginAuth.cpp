#include "login/sdk/ZQLoginAuth.h"

#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteLog.h"

#include <chrono>

ZQLoginAuth::ZQLoginAuth(std::string appid, std::string appver, std::string deviceid, TimeDiffSource timeDiff)
    : mAppid(std::move(appid)),
      mAppVer(std::move(appver)),
      mDeviceId(std::move(deviceid)),
      timeDiff_(std::move(timeDiff)) {}

uint64_t ZQLoginAuth::getUid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mUid;
}

void ZQLoginAuth::setAuthInfo(uint64_t uid, std::optional<std::string> credit) {
    std::lock_guard<std::mutex> lock(mutex_);
    mUid = uid;
    mCredit = std::move(credit);
}

std::optional<std::string> ZQLoginAuth::getOpt(const std::optional<std::string>& descapp) {
    const std::string argument = descapp.value_or("(null)");
    ZQLoginLiteLog::logFormat("getOpt appId:%s", argument.c_str());
    uint64_t uid = 0;
    std::optional<std::string> credit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uid = mUid;
        if (uid == 0) {
            ZQLoginLiteLog::logInfo("getOpt uid empty");
            return std::nullopt;
        }
        credit = mCredit;
    }
    if (!credit) return std::nullopt;
    const std::string target = descapp ? *descapp : mAppid;
    int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    int64_t diff = timeDiff_ ? timeDiff_() : 0;
    auto ts = static_cast<uint32_t>((nowMs + diff) / 1000);
    std::string token = CreditHelperOC::getOptWithCredit(*credit, uid, mAppid, target, ts, mDeviceId);
    if (token.empty()) {
        ZQLoginLiteLog::logFormat("getOpt appId:%s, opt empty,ts:%u", argument.c_str(), ts);
        return std::nullopt;
    }
    ZQLoginLiteLog::logFormat("getOpt appId:%s, opt size:%lu,ts:%u", argument.c_str(),
                              static_cast<unsigned long>(token.size()), ts);
    return token;
}
