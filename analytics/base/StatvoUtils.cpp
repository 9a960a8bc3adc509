#include "analytics/base/StatvoUtils.h"

#include <map>
#include <memory>
#include <optional>

#include "analytics/base/StatvoLogger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"

namespace statvo {

namespace {

// Dates in microseconds: a step is cut to whole milliseconds only once
// measured, so 0.9 ms to 2.1 ms counts 1 ms.
struct TimeReportData {
    std::int64_t beginTime = 0;
    std::optional<std::int64_t> lastMarkTime;
    nlohmann::json reportContextDict;
    nlohmann::json& getReportContextDict() {
        if (!reportContextDict.is_object()) reportContextDict = nlohmann::json::object();
        return reportContextDict;
    }
};

// Touched on the main queue only.
std::map<std::string, std::shared_ptr<TimeReportData>>& gReportDict() {
    static std::map<std::string, std::shared_ptr<TimeReportData>> dict;
    return dict;
}

}  // namespace

std::string StatvoUtils::defaultAppId() { return platform::Bundle::bundleIdentifier(); }

std::string StatvoUtils::defaultAppVersion() {
    auto v = platform::Bundle::infoValue("CFBundleVersion");
    return v.is_string() ? v.get<std::string>() : std::string();
}

void StatvoUtils::beginReport(const std::string& reportId, StartBlock block) {
    std::int64_t t = platform::nowWallUs();
    platform::DispatchQueue::main()->async([reportId, block = std::move(block), t] {
        auto& dict = gReportDict();
        if (dict.count(reportId)) {
            STATVO_LOG_INFO("there already has one report for reportId: %s, old one will be dropped", reportId.c_str());
            dict.erase(reportId);
        }
        auto data = std::make_shared<TimeReportData>();
        data->beginTime = t;
        dict[reportId] = data;
        if (block) block(data->getReportContextDict());
    });
}

void StatvoUtils::markReport(const std::string& reportId, StepBlock block) {
    invoke_block(platform::nowWallUs(), reportId, 1, std::move(block));
}

void StatvoUtils::endReport(const std::string& reportId, StepBlock block) {
    invoke_block(platform::nowWallUs(), reportId, 2, std::move(block));
}

void StatvoUtils::invoke_block(std::int64_t dateUs, const std::string& reportId, int step, StepBlock block) {
    platform::DispatchQueue::main()->async([dateUs, reportId, step, block = std::move(block)] {
        if (!block) {
            STATVO_LOG_ERROR("NOT specify block parameter in step %d", step);
            return;
        }
        auto& dict = gReportDict();
        auto it = dict.find(reportId);
        if (it == dict.end()) {
            STATVO_LOG_ERROR("no TimeReportData for reportId: %s in step %d", reportId.c_str(), step);
            return;
        }
        auto data = it->second;
        // Integer division cuts toward zero, as the steps are cut.
        std::int64_t total = (dateUs - data->beginTime) / 1000;
        std::int64_t sinceMark = data->lastMarkTime ? (dateUs - *data->lastMarkTime) / 1000 : 0;
        block(total, sinceMark, data->getReportContextDict());
        if (step == 1)
            data->lastMarkTime = dateUs;
        else
            dict.erase(reportId);
    });
}

}  // namespace statvo
