#include "login/sdk/StatvoReport.h"

#include "login/sdk/ZQLoginLiteData.h"

StatvoReport& StatvoReport::shareStatvo() {
    static StatvoReport instance;
    return instance;
}

nlohmann::json StatvoReport::dictionaryOf(const ReportResponse& r) {
    auto& data = ZQLoginLiteData::shareInstance();
    nlohmann::json d = nlohmann::json::object();
    d["errcode"] = r.errCode;
    d["errcode_type"] = r.errType;
    d["succeed"] = r.succeed;
    d["sys"] = 1;
    d["no"] = r.netOptimize;
    d["tid"] = r.traceId;
    if (r.rtt) d["expend_time"] = *r.rtt;
    d["appId"] = data.appId();
    d["event_type"] = r.eventType;
    if (r.errDesc) d["errcode_desc"] = *r.errDesc;
    d["sdkver"] = data.sdkVer();
    return d;
}

void StatvoReport::report2Statvo(const ReportResponse& record) {
    nlohmann::json d = dictionaryOf(record);
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
    }
    if (sink) sink(d);
}

void StatvoReport::report2Metric(const ReportResponse&) {}

void StatvoReport::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}
