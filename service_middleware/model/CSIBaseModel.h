#pragma once
// A small model layer for plain data classes: filling a model from a
// dictionary through its attribute map (with defaults, texts that count as
// no value, nested models and a value hook), turning it back into a
// dictionary keyed by property or by data key, describing it for logs,
// copying it and archiving it property by property.
//
// A model class derives from CSIBaseModel, lists its properties in
// csi_properties() (its base's list plus its own), and opts in to the
// mapping by answering attributeMapDictionary(). Nested model classes are
// named through the platform class registry.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/objc/Class.h"

class CSIBaseModel;
using CSIModelPtr = std::shared_ptr<CSIBaseModel>;

// A property value: none, a plain JSON value, a model, or an array of values.
struct CSIValue {
    std::variant<std::monostate, nlohmann::json, CSIModelPtr, std::vector<CSIValue>> v;
    CSIValue() = default;
    CSIValue(nlohmann::json j) : v(std::move(j)) {}
    CSIValue(CSIModelPtr m) : v(std::move(m)) {}
    CSIValue(std::vector<CSIValue> a) : v(std::move(a)) {}
    bool isNone() const { return std::holds_alternative<std::monostate>(v); }
    const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&v); }
    CSIModelPtr model() const {
        auto* m = std::get_if<CSIModelPtr>(&v);
        return m ? *m : nullptr;
    }
    const std::vector<CSIValue>* array() const { return std::get_if<std::vector<CSIValue>>(&v); }
};

struct CSIPropertyInfo {
    std::string name;
    bool objectTyped = true;
    bool weak = false;
    std::function<CSIValue(const CSIBaseModel&)> get;
    std::function<void(CSIBaseModel&, CSIValue)> set;  // empty: no setter
};

// The texts that count as no value unless a class gives its own list.
const std::vector<std::string>& CSIDefaultFilterStrings();

class CSIBaseModel : public platform::Object, public std::enable_shared_from_this<CSIBaseModel> {
public:
    // ---- the model interface (CSIBaseModelProtocal); std::nullopt: not answered ----
    virtual std::optional<nlohmann::json> attributeMapDictionary() const { return std::nullopt; }
    virtual std::optional<nlohmann::json> attributeDefaultValueMapDictionary() const { return std::nullopt; }
    virtual std::optional<std::vector<std::string>> filterStrings() const { return std::nullopt; }
    virtual std::optional<nlohmann::json> attributeTypesMapDictionary() const { return std::nullopt; }
    virtual std::optional<CSIValue> handleAttributeValue(const CSIValue& /*value*/, const std::string& /*name*/) {
        return std::nullopt;
    }
    virtual void setup() {}

    // ---- reflection ----
    virtual std::vector<CSIPropertyInfo> csi_properties() const { return {}; }
    bool implementsModelProtocol() const { return attributeMapDictionary().has_value(); }

    // ---- operations ----
    template <class T>
    static std::shared_ptr<T> csi_objectWithDictionary(const nlohmann::json& dictionary) {
        auto o = std::make_shared<T>();
        o->initWithCsiDictionary(dictionary);
        return o;
    }
    void initWithCsiDictionary(const nlohmann::json& dictionary);
    std::optional<nlohmann::json> csi_toDictionary() const { return toDictionary(false); }
    std::optional<nlohmann::json> csi_toDataDictionary() const;
    std::string csi_description() const;
    CSIModelPtr csi_copy() const;
    std::optional<std::string> csi_archivedData() const;
    void csi_encodeWithCoder(nlohmann::json& coder) const;
    void csi_decodeWithCoder(const nlohmann::json& coder);

private:
    std::optional<nlohmann::json> toDictionary(bool forDescription) const;
    void fillNested();
    // csi_properties() without its weak properties and the root object's own:
    // the model's property list.
    std::vector<CSIPropertyInfo> modelProperties() const;
    const CSIPropertyInfo* property(const std::vector<CSIPropertyInfo>& all, const std::string& name) const;
};

// Shorthand for a property table entry over a member of type CSIValue.
template <class T>
CSIPropertyInfo csiProperty(const std::string& name, CSIValue T::*member, bool withSetter = true) {
    CSIPropertyInfo p;
    p.name = name;
    p.get = [member](const CSIBaseModel& o) { return static_cast<const T&>(o).*member; };
    if (withSetter) p.set = [member](CSIBaseModel& o, CSIValue v) { static_cast<T&>(o).*member = std::move(v); };
    return p;
}
