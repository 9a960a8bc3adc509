#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Typed readers of a JSON dictionary: the value when it has the expected
// type, else the fallback. Strings holding numbers are not converted.
std::optional<std::string> ath_stringForKey(const nlohmann::json& dict, const std::string& key);
std::string ath_stringForKey(const nlohmann::json& dict, const std::string& key, const std::string& fallback);
// The value when it is of the expected kind; numbers of every kind and
// booleans are one kind, as one number class holds them all. No expected
// kind gives the fallback.
std::optional<nlohmann::json> ath_objectForKey(const nlohmann::json& dict, const std::string& key,
                                               std::optional<nlohmann::json::value_t> expected);
nlohmann::json ath_objectForKey(const nlohmann::json& dict, const std::string& key,
                                std::optional<nlohmann::json::value_t> expected, const nlohmann::json& fallback);
std::optional<nlohmann::json> ath_numberForKey(const nlohmann::json& dict, const std::string& key);
nlohmann::json ath_numberForKey(const nlohmann::json& dict, const std::string& key, const nlohmann::json& fallback);
std::optional<nlohmann::json> ath_dictionaryForKey(const nlohmann::json& dict, const std::string& key);
nlohmann::json ath_dictionaryForKey(const nlohmann::json& dict, const std::string& key, const nlohmann::json& fallback);
std::optional<nlohmann::json> ath_arrayForKey(const nlohmann::json& dict, const std::string& key);
nlohmann::json ath_arrayForKey(const nlohmann::json& dict, const std::string& key, const nlohmann::json& fallback);
// A data value is a JSON binary value.
std::optional<std::vector<uint8_t>> ath_dataForKey(const nlohmann::json& dict, const std::string& key);
std::vector<uint8_t> ath_dataForKey(const nlohmann::json& dict, const std::string& key,
                                    const std::vector<uint8_t>& fallback);
bool ath_boolForKey(const nlohmann::json& dict, const std::string& key, bool fallback);
long long ath_integerForKey(const nlohmann::json& dict, const std::string& key, long long fallback);
double ath_doubleForKey(const nlohmann::json& dict, const std::string& key, double fallback);
float ath_floatForKey(const nlohmann::json& dict, const std::string& key, float fallback);

// Guarded mutations: nothing happens when the guard fails.
void ath_safe_setObject(nlohmann::json& dict, const nlohmann::json& object, const std::optional<std::string>& key);
void ath_safe_addObject(nlohmann::json& array, const nlohmann::json& object);
void ath_safe_insertObject(nlohmann::json& array, const nlohmann::json& object, size_t index);
void ath_safe_removeObjectAtIndex(nlohmann::json& array, size_t index);
void ath_safe_replaceObjectAtIndex(nlohmann::json& array, size_t index, const nlohmann::json& object);
// A JSON value has no set kind, so a set is a set of values.
void ath_safe_addObject(std::set<nlohmann::json>& set, const nlohmann::json& object);

template <class T, class F>
auto ath_map(const std::vector<T>& list, F&& f) {
    std::vector<decltype(f(list.front()))> out;
    out.reserve(list.size());
    for (const auto& v : list) out.push_back(f(v));
    return out;
}

template <class T, class P>
std::vector<T> ath_filter(const std::vector<T>& list, P&& predicate) {
    std::vector<T> out;
    for (const auto& v : list)
        if (predicate(v)) out.push_back(v);
    return out;
}

// A weak reference with two strong companions for its user.
template <class T>
struct ATHWeakObjectHolder {
    std::weak_ptr<T> weakObject;
    std::shared_ptr<void> associatedObj1;
    std::shared_ptr<void> associatedObj2;
    static ATHWeakObjectHolder holderWithObject(const std::shared_ptr<T>& object) { return {object, nullptr, nullptr}; }
};

struct ATHException {
    std::string name;
    std::string reason;
};
// The error for an initialiser a class does not implement (returned, not thrown).
ATHException _ATHNotImplementedException(const std::string& selector, const std::string& className);
