#include "client/common/OVUpdateInfo.h"

#include <openssl/evp.h>

#include <limits>

#include "client/common/OVStringUtils.h"

namespace {
const struct {
    const char* key;
    std::optional<std::string> OVUpdateInfo::*field;
} kTexts[] = {{"apkUri", &OVUpdateInfo::apkUri},
              {"cdn", &OVUpdateInfo::cdn},
              {"configPath", &OVUpdateInfo::configPath},
              {"discription", &OVUpdateInfo::discription},
              {"fullConfigPath", &OVUpdateInfo::fullConfigPath},
              {"hash", &OVUpdateInfo::hashsStr},
              {"rpath", &OVUpdateInfo::rpath},
              {"targetVersion", &OVUpdateInfo::targetVersion}};
const struct {
    const char* key;
    std::int64_t OVUpdateInfo::*field;
} kNumbers[] = {{"force", &OVUpdateInfo::force},
                {"isSilentDownload", &OVUpdateInfo::isSilentDownload},
                {"ruleId", &OVUpdateInfo::ruleId},
                {"updateMode", &OVUpdateInfo::updateMode}};

// A number's value, or the leading integer of a text ("0" counts as 0). A
// float is cut to its integer part; one beyond 64 bits (whose conversion
// would be undefined) stands at the nearest end, so it is neither code 0
// nor a forced update.
std::int64_t integerOf(const nlohmann::json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) {
        const double d = v.get<double>();
        if (!(d >= -0x1p63)) return std::numeric_limits<std::int64_t>::min();
        if (!(d < 0x1p63)) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) return std::strtoll(v.get<std::string>().c_str(), nullptr, 10);
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return 0;
}

}  // namespace

OVUpdateInfo OVUpdateInfo::initWithDictionary(const nlohmann::json& d) {
    OVUpdateInfo info;
    if (!d.is_object()) return info;
    for (const auto& t : kTexts) {
        auto it = d.find(t.key);
        if (it != d.end() && !it->is_null()) info.*t.field = OVSafeString(*it);
    }
    for (const auto& n : kNumbers) {
        auto it = d.find(n.key);
        if (it != d.end() && !it->is_null()) info.*n.field = integerOf(*it);
    }
    return info;
}

nlohmann::json OVUpdateInfo::toDictionary() const {
    nlohmann::json d = nlohmann::json::object();
    for (const auto& t : kTexts)
        if (this->*t.field) d[t.key] = *(this->*t.field);
    for (const auto& n : kNumbers) d[n.key] = this->*n.field;
    return d;
}

std::string OVUpdateInfo::signature(const std::string& timestamp, const std::string& key) {
    const std::string text = std::string("appid=") + kAppId + "&timestamp=" + timestamp + "&k=" + key;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

OVUpdateAnswer OVUpdateInfo::readAnswer(const std::string& body) {
    OVUpdateAnswer a;
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return a;
    a.code = integerOf(answer.value("code", nlohmann::json(0)));
    const auto data = answer.value("data", nlohmann::json());
    if (*a.code == 0 && data.is_object()) a.info = initWithDictionary(data);
    return a;
}
