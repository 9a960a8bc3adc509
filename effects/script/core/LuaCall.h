#pragma once
// Calling script functions from the engine: the function is looked up by
// name, arguments are pushed (engine objects as borrowed records), the call
// runs protected and its one result is read back as an engine type. Failures
// are thrown as std::string texts; callers in this folder catch them, so
// nothing is thrown past the scripting bridge.

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/foundation/SFTypes.h"
#include "effects/script/core/LuaBinding.h"

namespace SaffraFilter {
namespace LuaCpp {

// A reference to a script value, kept alive in the registry while a copy
// exists. Every copy must be released before its state closes.
class luaObject {
public:
    luaObject() = default;
    // References the value at the top of the stack and pops it.
    explicit luaObject(lua_State* L);
    void push(lua_State* L) const;
    bool valid() const { return ref_ != nullptr; }

private:
    struct Ref;
    std::shared_ptr<Ref> ref_;
};

// A shared, type-erased value: long long, double, bool, std::string,
// void const* (an engine object, with its class name when registered),
// luaObject or std::vector<any>.
class any;

// Pushes the value of one kind of `any` to a script: each value carries the
// pusher of the kind it was made with.
struct any_pusher {
    virtual ~any_pusher() = default;
    virtual void push(lua_State* L, const any& value) const = 0;
};
// The pusher of kind T; a kind without a script form pushes nil.
template <class T>
struct concrete_any_pusher : any_pusher {
    void push(lua_State* L, const any&) const override { lua_pushnil(L); }
};
template <>
void concrete_any_pusher<long long>::push(lua_State* L, const any& value) const;
template <>
void concrete_any_pusher<double>::push(lua_State* L, const any& value) const;
template <>
void concrete_any_pusher<bool>::push(lua_State* L, const any& value) const;
template <>
void concrete_any_pusher<std::string>::push(lua_State* L, const any& value) const;
template <>
void concrete_any_pusher<const void*>::push(lua_State* L, const any& value) const;
template <>
void concrete_any_pusher<luaObject>::push(lua_State* L, const any& value) const;
template <>
void concrete_any_pusher<std::vector<any>>::push(lua_State* L, const any& value) const;

class any {
public:
    any() = default;
    template <class T>
    explicit any(T value, std::string className = std::string())
        : holder_(std::make_shared<holder<T>>(std::move(value))),
          pusher_(std::make_shared<concrete_any_pusher<T>>()),
          className_(std::move(className)) {}

    bool empty() const { return holder_ == nullptr; }
    template <class T>
    bool is() const {
        return holder_ != nullptr && holder_->type() == typeid(T);
    }
    template <class T>
    const T& get() const {
        return static_cast<const holder<T>&>(*holder_).value;
    }
    const std::string& className() const { return className_; }
    // Through the pusher of its kind; an empty value pushes nil.
    void push(lua_State* L) const;

private:
    struct placeholder {
        virtual ~placeholder() = default;
        virtual const std::type_info& type() const = 0;
    };
    template <class T>
    struct holder : placeholder {
        explicit holder(T v) : value(std::move(v)) {}
        const std::type_info& type() const override { return typeid(T); }
        T value;
    };
    // Copies share the held value and the pusher; the last one frees both.
    std::shared_ptr<placeholder> holder_;
    std::shared_ptr<const any_pusher> pusher_;
    std::string className_;
};

// Pushes the global function `name`; throws "There is no function in lua %s"
// when it is not a function.
void check_call(lua_State* L, const char* name);

// The table at the top of the stack as a list (popped; any other value
// gives an empty list and is popped too); throws "error" for an element that
// has no engine form.
std::vector<any> popvalue_list(lua_State* L);
template <class T>
T popvalue(lua_State* L);
template <>
inline std::vector<any> popvalue<std::vector<any>>(lua_State* L) {
    return popvalue_list(L);
}
// The parameter conversions of element pointers and 64-bit values; each
// takes the value on top of the stack and pops it. A pointer carries no
// length (the caller passes the count) and points into memory the script
// owns, valid while the value lives; null when the value has no elements of
// that kind.
// A constant float array (its elements); a table whose field "data" is a
// userdata (the block of a full one, the address of a light one); a
// FloatArray (its elements).
template <>
float* popvalue<float*>(lua_State* L);
template <>
const float* popvalue<const float*>(lua_State* L);
// An IntArray's elements.
template <>
int* popvalue<int*>(lua_State* L);
template <>
const int* popvalue<const int*>(lua_State* L);
// An SFHandleArray's elements.
template <>
const unsigned int* popvalue<const unsigned int*>(lua_State* L);
// A Uint16Array's elements.
template <>
unsigned short* popvalue<unsigned short*>(lua_State* L);
template <>
const unsigned short* popvalue<const unsigned short*>(lua_State* L);
// The leading 64-bit field of any full userdata (an int64 value's value);
// 0 for anything else.
template <>
unsigned long long popvalue<unsigned long long>(lua_State* L);

// The values of the table on top as copies of the bound objects they are,
// in the table's traversal order; the table is popped. A value of another
// kind is refused with a script error, never read. Anything but a table
// gives an empty list and is left where it is.
template <>
std::vector<Vec3f> popvalue<std::vector<Vec3f>>(lua_State* L);
template <>
std::vector<_SF_Texture> popvalue<std::vector<_SF_Texture>>(lua_State* L);

// Replaces `list` with the list conversion of the value on top (popped).
inline void get_luatable(std::vector<any>& list, lua_State* L) { list = popvalue_list(L); }

// Runs the protected call of the function below `nargs` arguments with one
// result; on a script error throws its text, a line feed and the text's
// length (or "lua_pcall default error").
void CallProtected(lua_State* L, int nargs, int errfunc);

template <class R>
struct doLuaCall;

template <>
struct doLuaCall<unsigned int> {
    static unsigned int _call(lua_State* L, int nargs, int errfunc);
};
template <>
struct doLuaCall<int> {
    static int _call(lua_State* L, int nargs, int errfunc);
};
template <>
struct doLuaCall<_SF_Result> {
    static _SF_Result _call(lua_State* L, int nargs, int errfunc) {
        return static_cast<_SF_Result>(doLuaCall<unsigned int>::_call(L, nargs, errfunc));
    }
};
template <>
struct doLuaCall<bool> {
    static bool _call(lua_State* L, int nargs, int errfunc);
};
template <>
struct doLuaCall<std::string> {
    static std::string _call(lua_State* L, int nargs, int errfunc);
};
template <>
struct doLuaCall<std::vector<any>> {
    static std::vector<any> _call(lua_State* L, int nargs, int errfunc);
};

}  // namespace LuaCpp
}  // namespace SaffraFilter
