#include "service_middleware/model/CSIBaseModel.h"

#include <algorithm>
#include <cstdio>

const std::vector<std::string>& CSIDefaultFilterStrings() {
    static const std::vector<std::string> list = {"NIL",    "Nil",    "nil",    "NULL",   "Null",   "null",
                                                  "(NULL)", "(Null)", "(null)", "<NULL>", "<Null>", "<null>"};
    return list;
}

namespace {

nlohmann::json valueToJson(const CSIValue& v, bool forDescription, bool dataKeys);

nlohmann::json numberText(const nlohmann::json& n) {
    // A boolean of the data is a number too (1 or 0), as the server's JSON
    // reader gives it; left as a boolean it would reach a text property.
    if (n.is_boolean()) return std::string(n.get<bool>() ? "1" : "0");
    if (n.is_number_integer()) return n.dump();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", n.get<double>());
    return std::string(buf);
}

}  // namespace

std::vector<CSIPropertyInfo> CSIBaseModel::modelProperties() const {
    // A weak property refers to something the model does not own: the steps
    // that walk the list do not copy, archive or describe it. The root
    // object's own properties (a class may declare them again) describe the
    // object, not its data.
    static const char* const kRootProperties[] = {"hash", "superclass", "description", "debugDescription"};
    auto all = csi_properties();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const CSIPropertyInfo& p) {
                                 return p.weak || std::find(std::begin(kRootProperties), std::end(kRootProperties),
                                                            p.name) != std::end(kRootProperties);
                             }),
              all.end());
    return all;
}

const CSIPropertyInfo* CSIBaseModel::property(const std::vector<CSIPropertyInfo>& all, const std::string& name) const {
    for (auto& p : all)
        if (p.name == name) return &p;
    return nullptr;
}

void CSIBaseModel::initWithCsiDictionary(const nlohmann::json& data) {
    auto map = attributeMapDictionary();
    if (data.is_object() && !data.empty() && map && map->is_object() && !map->empty()) {
        // The attribute map names the properties to fill: any declared one
        // with a setter, listed or not.
        const auto props = csi_properties();
        const auto filters = filterStrings().value_or(CSIDefaultFilterStrings());
        const auto defaults = attributeDefaultValueMapDictionary();
        for (auto it = map->begin(); it != map->end(); ++it) {
            const CSIPropertyInfo* p = property(props, it.key());
            if (!p || !p->objectTyped || !it->is_string()) continue;
            CSIValue value;
            if (auto d = data.find(it->get<std::string>()); d != data.end()) {
                if (d->is_null()) {
                } else if (d->is_number() || d->is_boolean()) {
                    value = numberText(*d);
                } else if (d->is_string() &&
                           std::find(filters.begin(), filters.end(), d->get<std::string>()) != filters.end()) {
                } else {
                    value = *d;
                }
            }
            if (value.isNone() && defaults && defaults->is_object() && defaults->contains(it.key()))
                value = (*defaults)[it.key()];
            if (p->set) p->set(*this, std::move(value));
        }
        fillNested();
    }
    setup();
}

void CSIBaseModel::fillNested() {
    auto types = attributeTypesMapDictionary();
    if (!types || !types->is_object() || types->empty()) return;
    const auto props = csi_properties();
    for (auto it = types->begin(); it != types->end(); ++it) {
        const CSIPropertyInfo* p = property(props, it.key());
        if (!p || !it->is_string()) continue;
        platform::Class* cls = platform::Class::named(it->get<std::string>());
        auto probe = cls ? cls->createAs<CSIBaseModel>() : nullptr;
        if (!probe || !probe->implementsModelProtocol() || !p->set) continue;
        auto make = [cls](const nlohmann::json& d) {
            auto m = cls->createAs<CSIBaseModel>();
            m->initWithCsiDictionary(d);
            return m;
        };
        const CSIValue current = p->get(*this);
        const nlohmann::json* j = current.json();
        if (j && j->is_array()) {
            std::vector<CSIValue> out;
            for (auto& e : *j) {
                if (!e.is_object()) break;
                CSIValue m = make(e);
                if (auto h = handleAttributeValue(m, it.key())) m = *h;
                if (!m.isNone()) out.push_back(std::move(m));
            }
            p->set(*this, out.empty() ? CSIValue() : CSIValue(std::move(out)));
        } else if (j && j->is_object()) {
            CSIValue m = make(*j);
            if (auto h = handleAttributeValue(m, it.key())) m = *h;
            p->set(*this, std::move(m));
        } else {
            p->set(*this, CSIValue());
        }
    }
}

namespace {

nlohmann::json valueToJson(const CSIValue& v, bool forDescription, bool dataKeys) {
    if (auto* j = v.json()) return *j;
    if (auto m = v.model()) {
        auto d = dataKeys ? m->csi_toDataDictionary() : m->csi_toDictionary();
        return d ? *d : nlohmann::json();
    }
    if (auto* a = v.array()) {
        nlohmann::json mapped = nlohmann::json::array();
        for (auto& e : *a) {
            auto m = e.model();
            if (!m || !m->implementsModelProtocol()) break;
            auto d = dataKeys ? m->csi_toDataDictionary() : m->csi_toDictionary();
            mapped.push_back(d ? *d : nlohmann::json());
        }
        if (!mapped.empty()) return mapped;
        nlohmann::json plain = nlohmann::json::array();
        for (auto& e : *a) plain.push_back(valueToJson(e, forDescription, dataKeys));
        return plain;
    }
    return forDescription ? nlohmann::json("nil") : nlohmann::json();
}

}  // namespace

std::optional<nlohmann::json> CSIBaseModel::toDictionary(bool forDescription) const {
    const auto props = modelProperties();
    if (!implementsModelProtocol() || props.empty()) return std::nullopt;
    nlohmann::json d = nlohmann::json::object();
    for (auto& p : props) {
        if (!p.get) continue;
        CSIValue v = p.get(*this);
        if (v.model().get() == this) continue;
        if (v.isNone()) {
            if (forDescription) d[p.name] = "nil";
            continue;
        }
        d[p.name] = valueToJson(v, forDescription, false);
    }
    return d;
}

std::optional<nlohmann::json> CSIBaseModel::csi_toDataDictionary() const {
    auto map = attributeMapDictionary();
    if (!map || modelProperties().empty()) return std::nullopt;
    // Keyed by the attribute map, which may name a property the list leaves out.
    const auto props = csi_properties();
    nlohmann::json d = nlohmann::json::object();
    for (auto it = map->begin(); it != map->end(); ++it) {
        const CSIPropertyInfo* p = property(props, it.key());
        if (!p || !p->get || !it->is_string()) continue;
        CSIValue v = p->get(*this);
        if (v.isNone() || v.model().get() == this) continue;
        d[it->get<std::string>()] = valueToJson(v, false, true);
    }
    return d;
}

std::string CSIBaseModel::csi_description() const {
    if (auto d = toDictionary(true)) return d->dump(4);  // UTF-8 kept as itself, not escaped
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    auto* c = objectClass();
    return "{<" + (c ? c->name() : std::string("CSIBaseModel")) + ": " + buf + ">}";
}

CSIModelPtr CSIBaseModel::csi_copy() const {
    auto* c = objectClass();
    CSIModelPtr copy = c ? c->createAs<CSIBaseModel>() : nullptr;
    if (!copy) return nullptr;
    for (auto& p : modelProperties())
        if (p.set && p.get) p.set(*copy, p.get(*this));
    return copy;
}

namespace {

// The archive is a JSON text: a nested model is archived by its own coding
// (its properties by name) with its class name under "$class", so that it
// comes back as a model of that class with those values.
constexpr const char* kClassKey = "$class";

nlohmann::json archiveValue(const CSIValue& v) {
    if (auto* j = v.json()) return *j;
    if (auto m = v.model()) {
        nlohmann::json coder = nlohmann::json::object();
        m->csi_encodeWithCoder(coder);
        auto* c = m->objectClass();
        coder[kClassKey] = c ? c->name() : std::string();
        return coder;
    }
    if (auto* a = v.array()) {
        nlohmann::json out = nlohmann::json::array();
        for (auto& e : *a) out.push_back(archiveValue(e));
        return out;
    }
    return nlohmann::json();
}

bool isArchivedModel(const nlohmann::json& j) {
    return j.is_object() && j.contains(kClassKey) && j[kClassKey].is_string();
}

CSIValue unarchiveValue(const nlohmann::json& j) {
    if (j.is_null()) return CSIValue();
    if (isArchivedModel(j)) {
        platform::Class* cls = platform::Class::named(j[kClassKey].get<std::string>());
        CSIModelPtr m = cls ? cls->createAs<CSIBaseModel>() : nullptr;
        if (!m) return CSIValue();
        m->csi_decodeWithCoder(j);
        return CSIValue(std::move(m));
    }
    if (j.is_array() && std::any_of(j.begin(), j.end(), isArchivedModel)) {
        std::vector<CSIValue> out;
        for (auto& e : j) out.push_back(unarchiveValue(e));
        return CSIValue(std::move(out));
    }
    return CSIValue(j);
}

}  // namespace

void CSIBaseModel::csi_encodeWithCoder(nlohmann::json& coder) const {
    if (!coder.is_object()) coder = nlohmann::json::object();
    for (auto& p : modelProperties())
        if (p.set && p.get) coder[p.name] = archiveValue(p.get(*this));
}

void CSIBaseModel::csi_decodeWithCoder(const nlohmann::json& coder) {
    if (!coder.is_object()) return;
    for (auto& p : modelProperties()) {
        if (!p.set) continue;
        auto it = coder.find(p.name);
        p.set(*this, it == coder.end() ? CSIValue() : unarchiveValue(*it));
    }
}

std::optional<std::string> CSIBaseModel::csi_archivedData() const {
    nlohmann::json coder = nlohmann::json::object();
    csi_encodeWithCoder(coder);
    coder[kClassKey] = objectClass() ? objectClass()->name() : std::string();
    return coder.dump();
}
