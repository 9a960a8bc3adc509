#include "effects/script/core/DocGen.h"

namespace SaffraFilter {
namespace LuaCpp {

DocGen* _docGen = nullptr;

namespace {

// One pair per parameter type; a missing description stays empty.
std::vector<DocGen::Param> pairUp(const std::vector<std::string>& types, const std::vector<std::string>& descriptions) {
    std::vector<DocGen::Param> out;
    for (size_t i = 0; i < types.size(); ++i)
        out.push_back({types[i], i < descriptions.size() ? descriptions[i] : std::string()});
    return out;
}

const std::string* text(const DocArgs& doc, size_t i) {
    return i < doc.size() ? std::get_if<std::string>(&doc[i]) : nullptr;
}

std::string textOr(const DocArgs& doc, size_t i) {
    const std::string* t = text(doc, i);
    return t != nullptr ? *t : std::string();
}

// From position `at`: a count, then that many (type, description) pairs.
// False when the count is missing or negative.
bool readParams(const DocArgs& doc, size_t at, std::vector<std::string>& types,
                std::vector<std::string>& descriptions) {
    if (at >= doc.size() || !std::holds_alternative<long long>(doc[at])) return at >= doc.size();
    const long long count = std::get<long long>(doc[at]);
    if (count < 0) return false;
    for (long long i = 0; i < count; ++i) {
        const size_t base = at + 1 + static_cast<size_t>(i) * 2;
        types.push_back(textOr(doc, base));
        descriptions.push_back(textOr(doc, base + 1));
    }
    return true;
}

}  // namespace

void DocGen::addClass(const std::string& since, const std::string& name, const std::string& text3,
                      const std::string& text4) {
    Class c;
    c.since = since;
    c.name = name;
    c.text3 = text3;
    c.text4 = text4;
    classes_.push_back(std::move(c));
}

void DocGen::addConstructor(const std::string& since, const std::string& name, const std::string& description,
                            const std::vector<std::string>& paramTypes,
                            const std::vector<std::string>& paramDescriptions) {
    Class* c = current();
    if (c == nullptr) return;
    c->methods.push_back({since, name, description, pairUp(paramTypes, paramDescriptions), "", "", false, true});
    c->hasConstructor = true;
}

void DocGen::addMethod(const std::string& since, const std::string& name, const std::string& description,
                       const std::vector<std::string>& paramTypes, const std::vector<std::string>& paramDescriptions,
                       const std::string& returnType, const std::string& returnDescription, bool isStatic) {
    Class* c = current();
    if (c == nullptr) return;
    c->methods.push_back({since, name, description, pairUp(paramTypes, paramDescriptions), returnType,
                          returnDescription, isStatic, false});
    (isStatic ? c->hasStaticMethod : c->hasMethod) = true;
}

void DocGen::addProperty(const std::string& since, const std::string& name, const std::string& description,
                         const std::string& type) {
    if (Class* c = current()) c->properties.push_back({since, name, description, type});
}

void DocGen::addEnumValue(const std::string& since, const std::string& name, const std::string& doc) {
    if (currentEnum_ != nullptr) currentEnum_->values.push_back({since, name, doc});
}

// Class registration texts: text 3, text 4, since-version.
void DocClass(const char* name, const DocArgs& doc) {
    if (_docGen == nullptr) return;
    _docGen->addClass(textOr(doc, 2), name, textOr(doc, 0), textOr(doc, 1));
}

// Constructor texts: description, since-version, count, pairs.
void DocConstructor(const DocArgs& doc) {
    if (_docGen == nullptr || doc.empty()) return;
    std::vector<std::string> types, descriptions;
    readParams(doc, 2, types, descriptions);
    _docGen->addConstructor(textOr(doc, 1), "new", textOr(doc, 0), types, descriptions);
}

// Method texts: description, since-version, return type, return
// description, count, pairs; recorded only when the four texts are given
// and the count is not negative.
void DocMethod(const char* name, const DocArgs& doc, bool isStatic) {
    if (_docGen == nullptr) return;
    for (size_t i = 0; i < 4; ++i)
        if (text(doc, i) == nullptr) return;
    std::vector<std::string> types, descriptions;
    // A method with a negative parameter count is left out; a class function
    // is recorded all the same, without parameters.
    if (!readParams(doc, 4, types, descriptions) && !isStatic) return;
    _docGen->addMethod(*text(doc, 1), name, *text(doc, 0), types, descriptions, *text(doc, 2), *text(doc, 3), isStatic);
}

// Property texts: description, since-version, type; a plain property is
// recorded only with all three, a custom one whenever it carries texts.
void DocProperty(const char* name, const DocArgs& doc, bool custom) {
    if (_docGen == nullptr || doc.empty()) return;
    if (!custom && (text(doc, 0) == nullptr || text(doc, 1) == nullptr || text(doc, 2) == nullptr)) return;
    _docGen->addProperty(textOr(doc, 1), name, textOr(doc, 0), textOr(doc, 2));
}

void DocEnumValue(const char* since, const char* name, const char* doc) {
    if (_docGen == nullptr) return;
    _docGen->addEnumValue(since, name, doc);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
