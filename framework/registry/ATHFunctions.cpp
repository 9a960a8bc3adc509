#include "framework/registry/ATHFunctions.h"

#include <cstdint>
#include <limits>

namespace {
const nlohmann::json* find(const nlohmann::json& dict, const std::string& key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> ath_stringForKey(const nlohmann::json& dict, const std::string& key) {
    const auto* v = find(dict, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::string ath_stringForKey(const nlohmann::json& dict, const std::string& key, const std::string& fallback) {
    return ath_stringForKey(dict, key).value_or(fallback);
}

std::optional<nlohmann::json> ath_objectForKey(const nlohmann::json& dict, const std::string& key,
                                               std::optional<nlohmann::json::value_t> expected) {
    const auto* v = find(dict, key);
    if (!v || !expected) return std::nullopt;
    using K = nlohmann::json::value_t;
    const auto numberKind = [](K k) {
        return k == K::number_integer || k == K::number_unsigned || k == K::number_float || k == K::boolean;
    };
    const bool matches = numberKind(*expected) ? numberKind(v->type()) : v->type() == *expected;
    if (!matches) return std::nullopt;
    return *v;
}

nlohmann::json ath_objectForKey(const nlohmann::json& dict, const std::string& key,
                                std::optional<nlohmann::json::value_t> expected, const nlohmann::json& fallback) {
    return ath_objectForKey(dict, key, expected).value_or(fallback);
}

std::optional<nlohmann::json> ath_numberForKey(const nlohmann::json& dict, const std::string& key) {
    return ath_objectForKey(dict, key, nlohmann::json::value_t::number_float);
}

nlohmann::json ath_numberForKey(const nlohmann::json& dict, const std::string& key, const nlohmann::json& fallback) {
    return ath_numberForKey(dict, key).value_or(fallback);
}

std::optional<nlohmann::json> ath_dictionaryForKey(const nlohmann::json& dict, const std::string& key) {
    return ath_objectForKey(dict, key, nlohmann::json::value_t::object);
}

nlohmann::json ath_dictionaryForKey(const nlohmann::json& dict, const std::string& key,
                                    const nlohmann::json& fallback) {
    return ath_dictionaryForKey(dict, key).value_or(fallback);
}

std::optional<nlohmann::json> ath_arrayForKey(const nlohmann::json& dict, const std::string& key) {
    return ath_objectForKey(dict, key, nlohmann::json::value_t::array);
}

nlohmann::json ath_arrayForKey(const nlohmann::json& dict, const std::string& key, const nlohmann::json& fallback) {
    return ath_arrayForKey(dict, key).value_or(fallback);
}

std::optional<std::vector<uint8_t>> ath_dataForKey(const nlohmann::json& dict, const std::string& key) {
    auto v = ath_objectForKey(dict, key, nlohmann::json::value_t::binary);
    if (!v) return std::nullopt;
    const auto& bytes = v->get_binary();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ath_dataForKey(const nlohmann::json& dict, const std::string& key,
                                    const std::vector<uint8_t>& fallback) {
    return ath_dataForKey(dict, key).value_or(fallback);
}

bool ath_boolForKey(const nlohmann::json& dict, const std::string& key, bool fallback) {
    auto n = ath_numberForKey(dict, key);
    if (!n) return fallback;
    return n->is_boolean() ? n->get<bool>() : n->get<double>() != 0;
}

long long ath_integerForKey(const nlohmann::json& dict, const std::string& key, long long fallback) {
    auto n = ath_numberForKey(dict, key);
    if (!n) return fallback;
    if (n->is_boolean()) return n->get<bool>() ? 1 : 0;
    // A number past the type's ends reads as the nearer end: converting it
    // as it stands is undefined (a float) or wraps round (an unsigned one).
    constexpr long long kMost = std::numeric_limits<long long>::max();
    constexpr long long kLeast = std::numeric_limits<long long>::min();
    if (n->is_number_unsigned()) {
        const auto u = n->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMost) ? kMost : static_cast<long long>(u);
    }
    if (!n->is_number_float()) return n->get<long long>();
    const double d = n->get<double>();
    if (d >= 9223372036854775808.0) return kMost;
    if (d < -9223372036854775808.0) return kLeast;
    return static_cast<long long>(d);
}

double ath_doubleForKey(const nlohmann::json& dict, const std::string& key, double fallback) {
    auto n = ath_numberForKey(dict, key);
    if (!n) return fallback;
    return n->is_boolean() ? (n->get<bool>() ? 1.0 : 0.0) : n->get<double>();
}

float ath_floatForKey(const nlohmann::json& dict, const std::string& key, float fallback) {
    const double d = ath_doubleForKey(dict, key, fallback);
    // Past a float's range the conversion is undefined; it reads as infinity.
    constexpr double kFloatMost = std::numeric_limits<float>::max();
    if (d > kFloatMost) return std::numeric_limits<float>::infinity();
    if (d < -kFloatMost) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

void ath_safe_setObject(nlohmann::json& dict, const nlohmann::json& object, const std::optional<std::string>& key) {
    if (object.is_null() || !key) return;
    if (dict.is_null()) dict = nlohmann::json::object();
    if (dict.is_object()) dict[*key] = object;
}

void ath_safe_addObject(nlohmann::json& array, const nlohmann::json& object) {
    if (object.is_null() || !array.is_array()) return;
    array.push_back(object);
}

void ath_safe_insertObject(nlohmann::json& array, const nlohmann::json& object, size_t index) {
    if (object.is_null() || !array.is_array() || index >= array.size()) return;
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), object);
}

void ath_safe_removeObjectAtIndex(nlohmann::json& array, size_t index) {
    if (!array.is_array() || index >= array.size()) return;
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(index));
}

void ath_safe_replaceObjectAtIndex(nlohmann::json& array, size_t index, const nlohmann::json& object) {
    if (object.is_null() || !array.is_array() || index >= array.size()) return;
    array[index] = object;
}

void ath_safe_addObject(std::set<nlohmann::json>& set, const nlohmann::json& object) {
    if (object.is_null()) return;
    set.insert(object);
}

ATHException _ATHNotImplementedException(const std::string& selector, const std::string& className) {
    return {"ATHNotDesignatedInitializerException", selector + " is not implemented for the class " + className};
}
