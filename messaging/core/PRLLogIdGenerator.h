#pragma once
// Request log ids: the generator's start time (ms, low 32 bits) in the high
// half, the terminal type in bits 28-31, a device hash below 1024 in bits
// 10-19 and a counter in the low 10 bits. One start time serves 1023 ids.

#include <cstdint>
#include <mutex>
#include <string>

class PRLLogIdGenerator {
public:
    PRLLogIdGenerator(std::uint64_t type, const std::string& deviceIdStr);
    std::uint64_t generateLogId();
    static std::uint64_t generateHashNum(const std::string& text, std::uint64_t maxOutNum);

    std::uint64_t beginTime() const { return beginTime_; }
    std::uint64_t termType() const { return termType_; }
    std::uint64_t deviceHashID() const { return deviceHashID_; }
    std::uint64_t currLoopCount() const { return currLoopCount_; }
    void setBeginTime(std::uint64_t v) { beginTime_ = v; }
    void setTermType(std::uint64_t v) { termType_ = v; }
    void setDeviceHashID(std::uint64_t v) { deviceHashID_ = v; }
    void setCurrLoopCount(std::uint64_t v) { currLoopCount_ = v; }

private:
    std::mutex mu_;
    std::uint64_t beginTime_ = 0, termType_ = 0, deviceHashID_ = 0, currLoopCount_ = 0;
};
