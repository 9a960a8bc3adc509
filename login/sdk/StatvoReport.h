#pragma once
// Login events: one record per answered or failed login or binding, turned
// into a dictionary. No analytics request leaves the SDK; an observer may be
// attached (tests, or an analytics sink should one be wanted).

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct ReportResponse {
    std::optional<int64_t> sys;
    std::optional<int64_t> rtt;
    std::string eventType;
    int64_t errCode = 0;
    int64_t errType = 0;
    std::optional<std::string> errDesc;
    int64_t succeed = 0;
    int64_t netOptimize = 0;
    std::string traceId;
};

class StatvoReport {
public:
    using Sink = std::function<void(const nlohmann::json&)>;

    static StatvoReport& shareStatvo();

    void report2Statvo(const ReportResponse& record);
    void report2Metric(const ReportResponse& record);
    uint64_t getCurrentUid() const { return 0; }

    // The dictionary form of an event.
    static nlohmann::json dictionaryOf(const ReportResponse& record);

    void setSink(Sink sink);

private:
    std::mutex mutex_;
    Sink sink_;
};
