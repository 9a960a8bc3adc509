#pragma once
// The application's default identity, and timing of multi-step activities
// named by a report id: begin starts the clock, mark reports the time so far,
// end reports the final time and forgets the activity. The operations only
// read the time on the calling thread; their work runs later on the main
// queue with that time, so they never block.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace statvo {

class StatvoUtils {
public:
    using StartBlock = std::function<void(nlohmann::json& context)>;
    using StepBlock = std::function<void(std::int64_t totalMs, std::int64_t sinceMarkMs, nlohmann::json& context)>;

    static std::string defaultAppId();
    static std::string defaultAppVersion();

    static void beginReport(const std::string& reportId, StartBlock block);
    static void markReport(const std::string& reportId, StepBlock block);
    static void endReport(const std::string& reportId, StepBlock block);
    // Shared work of mark (step 1) and end (step 2); `dateUs` is the time of
    // the call in microseconds since 1970.
    static void invoke_block(std::int64_t dateUs, const std::string& reportId, int step, StepBlock block);
};

}  // namespace statvo
