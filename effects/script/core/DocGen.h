#pragma once
// Collector of the script API's documentation texts. Off while _docGen is
// null (the program never installs one); once an instance is installed,
// every later registration of a class, constructor, method, static
// function, documented property or enumeration constant records its texts.

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace SaffraFilter {
namespace LuaCpp {

class DocGen {
public:
    struct Param {
        std::string type;
        std::string description;
    };
    struct Method {
        std::string since;
        std::string name;
        std::string description;
        std::vector<Param> params;
        std::string returnType;
        std::string returnDescription;
        bool isStatic = false;
        bool isConstructor = false;
    };
    struct Property {
        std::string since;
        std::string name;
        std::string description;
        std::string type;
    };
    struct EnumValue {
        std::string since;
        std::string name;
        std::string doc;
    };
    struct Enum {
        std::string name;
        std::vector<EnumValue> values;
    };
    struct Class {
        std::string since;
        std::string name;
        std::string text3;
        std::string text4;
        std::vector<Method> methods;
        std::vector<Property> properties;
        bool hasConstructor = false;
        bool hasStaticMethod = false;
        bool hasMethod = false;
    };

    void addClass(const std::string& since, const std::string& name, const std::string& text3,
                  const std::string& text4);
    void addConstructor(const std::string& since, const std::string& name, const std::string& description,
                        const std::vector<std::string>& paramTypes, const std::vector<std::string>& paramDescriptions);
    void addMethod(const std::string& since, const std::string& name, const std::string& description,
                   const std::vector<std::string>& paramTypes, const std::vector<std::string>& paramDescriptions,
                   const std::string& returnType, const std::string& returnDescription, bool isStatic);
    void addProperty(const std::string& since, const std::string& name, const std::string& description,
                     const std::string& type);
    void addEnumValue(const std::string& since, const std::string& name, const std::string& doc);

    // The enumeration that receives enumeration values; none at first.
    void setCurrentEnum(Enum* e) { currentEnum_ = e; }
    const std::vector<Class>& classes() const { return classes_; }

private:
    Class* current() { return classes_.empty() ? nullptr : &classes_.back(); }
    std::vector<Class> classes_;
    Enum* currentEnum_ = nullptr;
};

// The installed generator, or null (off).
extern DocGen* _docGen;

// The documentation arguments of one registration, as given: texts, counts,
// and missing (null) texts, which leave a method or plain property out.
using DocArg = std::variant<std::string, long long, std::monostate>;
using DocArgs = std::vector<DocArg>;

template <class... Doc>
DocArgs CollectDocArgs(Doc&&... doc) {
    DocArgs out;
    [[maybe_unused]] auto add = [&out](auto&& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_integral_v<A>) {
            out.emplace_back(static_cast<long long>(a));
        } else if constexpr (std::is_array_v<std::remove_reference_t<decltype(a)>>) {
            out.emplace_back(std::string(a));  // a literal
        } else if constexpr (std::is_null_pointer_v<A>) {
            out.emplace_back(std::monostate{});
        } else if constexpr (std::is_pointer_v<A>) {
            if (a == nullptr)
                out.emplace_back(std::monostate{});
            else
                out.emplace_back(std::string(a));
        } else if constexpr (std::is_convertible_v<A, std::string>) {
            out.emplace_back(std::string(a));
        }
    };
    (add(std::forward<Doc>(doc)), ...);
    return out;
}

// Hand the texts of a registration to the installed generator. Each takes
// the documentation arguments in the order the registration calls give
// them; a registration without them reaches none of these.
void DocClass(const char* name, const DocArgs& doc);
void DocConstructor(const DocArgs& doc);
void DocMethod(const char* name, const DocArgs& doc, bool isStatic);
void DocProperty(const char* name, const DocArgs& doc, bool custom);
void DocEnumValue(const char* since, const char* name, const char* doc);

}  // namespace LuaCpp
}  // namespace SaffraFilter
