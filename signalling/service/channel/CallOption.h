#pragma once
// Per-call options: four dictionaries keyed by option name. The channel reads
// "neverbind" from mExtraBool, "timeout" (milliseconds) from mExtraLong and
// "retrystrategy" (a list of intervals in milliseconds) from mExtraArray;
// mExtraString is carried but never read.

#include "signalling/service/channel/ChannelTypes.h"

class CallOption {
public:
    CallOption() = default;

    nlohmann::json& mExtraBool() { return mExtraBool_; }
    const nlohmann::json& mExtraBool() const { return mExtraBool_; }
    void setMExtraBool(nlohmann::json v) { mExtraBool_ = std::move(v); }

    nlohmann::json& mExtraLong() { return mExtraLong_; }
    const nlohmann::json& mExtraLong() const { return mExtraLong_; }
    void setMExtraLong(nlohmann::json v) { mExtraLong_ = std::move(v); }

    nlohmann::json& mExtraString() { return mExtraString_; }
    const nlohmann::json& mExtraString() const { return mExtraString_; }
    void setMExtraString(nlohmann::json v) { mExtraString_ = std::move(v); }

    nlohmann::json& mExtraArray() { return mExtraArray_; }
    const nlohmann::json& mExtraArray() const { return mExtraArray_; }
    void setMExtraArray(nlohmann::json v) { mExtraArray_ = std::move(v); }

private:
    nlohmann::json mExtraBool_ = nlohmann::json::object();
    nlohmann::json mExtraLong_ = nlohmann::json::object();
    nlohmann::json mExtraString_ = nlohmann::json::object();
    nlohmann::json mExtraArray_ = nlohmann::json::object();
};
