#pragma once
// A collection of text pairs for content reports: a key or value of another
// kind is refused (and logged), a missing value is stored as the empty text.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace statvo {

class PairedNSStringDict {
public:
    void setString(const nlohmann::json& value, const nlohmann::json& key);
    const std::map<std::string, std::string>& getPairedDict() const { return dict_; }
    nlohmann::json toJson() const;

private:
    std::map<std::string, std::string> dict_;
};

// Counters of reports generated, sent and failed, as kept in the
// "totalreported" file; read only.
class StatvoTotal {
public:
    std::int32_t gentotal() const { return gentotal_; }
    std::int32_t sendtotal() const { return sendtotal_; }
    std::int32_t failedtotal() const { return failedtotal_; }
    void setGentotal(std::int32_t v) { gentotal_ = v; }
    void setSendtotal(std::int32_t v) { sendtotal_ = v; }
    void setFailedtotal(std::int32_t v) { failedtotal_ = v; }
    static std::optional<StatvoTotal> decode(const nlohmann::json& archive);

private:
    std::int32_t gentotal_ = 0;
    std::int32_t sendtotal_ = 0;
    std::int32_t failedtotal_ = 0;
};

}  // namespace statvo
