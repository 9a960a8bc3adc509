#pragma once
// The one class-binding layer through which engine classes are published to
// scripts. A class T is registered into a state with
//
//   reg_cclass<T>::reg(L, "Name", ...) returning a class_def<T> on which
//   constructor<A...>(), method(), property(), property_custom(),
//   static_method(), operator_*() are chained.
//
// Every value a script hands to a binder is checked before use: a receiver or
// object argument must be a bound object record of that class (or of a class
// registered as derived from it) whose object is still alive; numbers, texts,
// lists are checked for their type; the argument count must cover the
// parameters. A failed check, and a C++ exception thrown by the engine
// function, become a script error.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/script/core/DocGen.h"
#include "effects/script/core/Lua.h"
#include "effects/script/core/LuaValues.h"

namespace SaffraFilter {
namespace LuaCpp {

// Registry table holding every bound class's two metatables by name.
constexpr char kLibTable[] = "saffrafilter.lualib";
constexpr uint32_t kObjectTag = 0x1234AFECu;
constexpr int kMaxConstructorArgs = 15;

// The script value standing for an engine object.
struct ObjectRecord {
    void* object;
    uint32_t tag;
    uint8_t owns;
    size_t typeHash;
};
// The userdata behind every script handle of an engine object.
using BoundUserData = ObjectRecord;

// Per-type identity: the address of a per-type static, unique in the process.
template <class T>
struct TypeIdentity {
    static inline char id = 0;
};
template <class T>
size_t TypeHash() {
    return reinterpret_cast<size_t>(&TypeIdentity<std::remove_cv_t<std::remove_reference_t<T>>>::id);
}
std::string TypeKey(size_t hash);

// Process-wide registration facts of a type: its script name and whether any
// state has registered it. Never destroyed (states may close at exit).
template <class T>
struct luaRegisterClass {
    static std::mutex& _mutex() {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::string& _classname() {
        static auto* s = new std::string;
        return *s;
    }
    static bool& _isRegister() {
        static auto* b = new bool(false);
        return *b;
    }
    static bool isRegistered() {
        std::lock_guard<std::mutex> lock(_mutex());
        return _isRegister();
    }
    static std::string className() {
        std::lock_guard<std::mutex> lock(_mutex());
        return _classname();
    }
};

// Derived-to-base relations, so that an object of a derived class passes
// where its base is asked for (with the pointer adjusted).
void AddBaseRelation(size_t derived, size_t base, std::function<void*(void*)> upcast);
// The object as an object of `wanted`, or null when it is not one.
void* CastObject(size_t actual, size_t wanted, void* object);

// The main thread of a state: per-state data is keyed by it, so coroutines
// see the same classes.
lua_State* MainState(lua_State* L);

// Raises a script error with the text of a caught exception, after the
// handler has been left.
[[noreturn]] void RaiseError(lua_State* L, const std::string& message);

// Saturating numeric conversions (NaN and out-of-range values never reach an
// undefined conversion): NaN and values outside the signed 64-bit range give
// the 64-bit minimum; floats saturate to infinity.
int64_t ToInt64(double value);
float ToFloat(double value);

// A bound object record at a stack slot, or null when the value is none.
ObjectRecord* TestRecord(lua_State* L, int index);
// The object of the record at `index`, or null when it is gone or when an
// owner it is tied to (TieToOwner) is gone.
void* LiveObject(lua_State* L, int index, const ObjectRecord* r);
// Ties the borrowed handle on top of the stack to the record at `owner` (a
// handle of an object inside the owner's, or one the owner hands out): the
// owner stays alive while the handle lives, and the handle dies with it.
void TieToOwner(lua_State* L, int owner);

// Pushes an engine object the script may use but never frees (owns 0), with
// the class's borrowing metatable when the state has it.
void NewObj(lua_State* L, void* object, const char* className, size_t typeHash);
// Marks every script handle of `object` in this state as dead: later use
// raises "object has been destroyed" instead of touching freed memory.
void ForgetObject(lua_State* L, void* object);
// The same for every handle of an object inside [begin, begin + size): the
// records nested in a record that dies with it.
void ForgetObjectRange(lua_State* L, const void* begin, size_t size);

// Per-class release of owned objects; specialised by reference-counted
// classes.
template <class T>
struct ReleasePolicy {
    static void release(T* object) { delete object; }
};

template <class T>
T* checkObject(lua_State* L, int index) {
    ObjectRecord* r = TestRecord(L, index);
    if (r == nullptr) {
        const std::string name = luaRegisterClass<T>::className();
        luaL_error(L, "bad argument #%d (%s expected, got %s)", index, name.empty() ? "object" : name.c_str(),
                   luaL_typename(L, index));
    }
    void* live = LiveObject(L, index, r);
    if (live == nullptr) luaL_error(L, "bad argument #%d (object has been destroyed)", index);
    void* p = CastObject(r->typeHash, TypeHash<T>(), live);
    if (p == nullptr) {
        const std::string name = luaRegisterClass<T>::className();
        luaL_error(L, "bad argument #%d (%s expected, got another class)", index, name.c_str());
    }
    return static_cast<T*>(p);
}

// Pushes an engine pointer: nil for null, a borrowed record for a class some
// state has registered, else a light userdata.
template <class T>
void objPush(lua_State* L, T* object) {
    using U = std::remove_cv_t<T>;
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    if (!luaRegisterClass<U>::isRegistered()) {
        lua_pushlightuserdata(L, const_cast<U*>(object));
        return;
    }
    const std::string name = luaRegisterClass<U>::className();
    NewObj(L, const_cast<U*>(object), name.c_str(), TypeHash<U>());
}

// Pushes a new owned record for `object` (already allocated) with the class's
// owning metatable.
// Pushes a new owned record of T (object still null) with the class's owning
// metatable; the caller stores the object, so a failed allocation of the
// record leaks nothing.
void SetLibMetatable(lua_State* L, const std::string& name);
template <class T>
ObjectRecord* pushOwnedRecord(lua_State* L) {
    auto* r = static_cast<ObjectRecord*>(lua_newuserdata(L, sizeof(ObjectRecord)));
    *r = ObjectRecord{nullptr, kObjectTag, 1, TypeHash<T>()};
    SetLibMetatable(L, luaRegisterClass<T>::className());
    return r;
}

template <class T>
void pushOwnedCopy(lua_State* L, const T& value) {
    ObjectRecord* r = pushOwnedRecord<T>(L);
    r->object = new T(value);
}

// ---------------------------------------------------------------------------
// Argument conversions. Each parameter reads its own stack slot.

template <class A, class = void>
struct Arg;

template <>
struct Arg<bool> {
    using Storage = bool;
    static Storage get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static bool value(Storage& s) { return s; }
};

// A number argument or field value: a number, or a text of one; any other
// value reads 0 (numbers never fail to convert).
inline lua_Number NumberOrZero(lua_State* L, int i) {
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, i, &isNumber);
    return isNumber ? n : 0;
}

template <class A>
struct Arg<A, std::enable_if_t<std::is_integral_v<A> && !std::is_same_v<A, bool>>> {
    using Storage = A;
    static int64_t read(lua_State* L, int i) { return ToInt64(NumberOrZero(L, i)); }
    // Parameters, fields and elements alike go through Lua's number
    // conversion and are read in 64 bits (truncated toward zero; NaN and
    // values outside the 64-bit range give its minimum) and keep their low
    // bits: 2^32 + 5 passes 5, 1e300 passes 0, an integer past 2^53 is first
    // the nearest double. A size or count so wrapped is a size like any
    // other, checked where it is used.
    static A wrapped(lua_State* L, int i) { return static_cast<A>(static_cast<uint64_t>(read(L, i))); }
    static Storage get(lua_State* L, int i) { return wrapped(L, i); }
    static A value(Storage& s) { return s; }
};

template <class A>
struct Arg<A, std::enable_if_t<std::is_enum_v<A>>> {
    using Storage = A;
    static Storage get(lua_State* L, int i) { return static_cast<A>(Arg<std::underlying_type_t<A>>::get(L, i)); }
    static A value(Storage& s) { return s; }
};

template <>
struct Arg<float> {
    using Storage = float;
    static Storage get(lua_State* L, int i) { return ToFloat(NumberOrZero(L, i)); }
    static float value(Storage& s) { return s; }
};
template <>
struct Arg<double> {
    using Storage = double;
    static Storage get(lua_State* L, int i) { return NumberOrZero(L, i); }
    static double value(Storage& s) { return s; }
};

// Texts: a string or a number; anything else is refused.
template <>
struct Arg<std::string> {
    using Storage = std::string;
    static Storage get(lua_State* L, int i) {
        size_t n = 0;
        const char* s = luaL_checklstring(L, i, &n);
        return std::string(s, strnlen(s, n));
    }
    static std::string value(Storage& s) { return s; }
};
template <>
struct Arg<const std::string&> : Arg<std::string> {
    static const std::string& value(Storage& s) { return s; }
};
template <>
struct Arg<const char*> : Arg<std::string> {
    static const char* value(Storage& s) { return s.c_str(); }
};

// A list of texts: the values of a table (traversal order; keys ignored),
// each a string or a number (any other value in the table is refused). A
// value that is no table is an empty list.
template <>
struct Arg<std::vector<std::string>> {
    using Storage = std::vector<std::string>;
    static Storage get(lua_State* L, int i) {
        Storage out;
        if (!lua_istable(L, i)) return out;
        i = lua_absindex(L, i);
        lua_pushnil(L);
        while (lua_next(L, i) != 0) {
            const int t = lua_type(L, -1);
            if (t != LUA_TSTRING && t != LUA_TNUMBER) luaL_error(L, "bad argument #%d (a list of texts expected)", i);
            // A copy: converting a number in place would upset the traversal.
            lua_pushvalue(L, -1);
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            out.emplace_back(s, strnlen(s, len));
            lua_pop(L, 2);
        }
        return out;
    }
    static std::vector<std::string>& value(Storage& s) { return s; }
};
template <>
struct Arg<const std::vector<std::string>&> : Arg<std::vector<std::string>> {};

// Class types with a conversion of their own (not bound objects).
template <class A>
struct HasOwnConversion : std::false_type {};
template <>
struct HasOwnConversion<std::string> : std::true_type {};
template <class E>
struct HasOwnConversion<std::vector<E>> : std::true_type {};

template <class A>
constexpr bool isBoundClass = std::is_class_v<A> && !HasOwnConversion<std::remove_cv_t<A>>::value;

// Objects of a bound class: by value, by reference, by pointer (nil is null).
template <class A>
struct Arg<A, std::enable_if_t<isBoundClass<A>>> {
    using Storage = A*;
    static Storage get(lua_State* L, int i) { return checkObject<A>(L, i); }
    static A value(Storage& s) { return *s; }
};
template <class A>
struct Arg<const A&, std::enable_if_t<isBoundClass<A>>> {
    using Storage = A*;
    static Storage get(lua_State* L, int i) { return checkObject<A>(L, i); }
    static const A& value(Storage& s) { return *s; }
};
template <class A>
struct Arg<A&, std::enable_if_t<isBoundClass<A> && !std::is_const_v<A>>> {
    using Storage = A*;
    static Storage get(lua_State* L, int i) { return checkObject<A>(L, i); }
    static A& value(Storage& s) { return *s; }
};
template <class A>
struct Arg<A*, std::enable_if_t<isBoundClass<std::remove_cv_t<A>>>> {
    using U = std::remove_cv_t<A>;
    using Storage = U*;
    // Nil and any other value that is no userdata (a number, a text, a
    // table, a boolean) are no object; a userdata must be a live object of
    // the class. A light userdata carries no type, so it is refused even for
    // a class no state has registered: it could point at anything.
    static Storage get(lua_State* L, int i) { return lua_isuserdata(L, i) ? checkObject<U>(L, i) : nullptr; }
    static A* value(Storage& s) { return s; }
};

// An optional object where any value that is no userdata (nil, a number, a
// text, a table, a boolean) means none; a userdata must still be a live
// object of the class.
template <class T>
T* objectOrNull(lua_State* L, int index) {
    return lua_isuserdata(L, index) ? checkObject<std::remove_cv_t<T>>(L, index) : nullptr;
}
template <class T>
struct ObjectOrNull {
    T* object = nullptr;
};
template <class T>
struct HasOwnConversion<ObjectOrNull<T>> : std::true_type {};
template <class T>
struct Arg<ObjectOrNull<T>> {
    using Storage = ObjectOrNull<T>;
    static Storage get(lua_State* L, int i) { return {objectOrNull<T>(L, i)}; }
    static ObjectOrNull<T> value(Storage& s) { return s; }
};

// A list of objects of a bound class: copies of the table's values
// (traversal order), each checked as an object of that class.
template <class A>
struct Arg<std::vector<A>, std::enable_if_t<isBoundClass<A>>> {
    using Storage = std::vector<A>;
    static Storage get(lua_State* L, int i) {
        luaL_checktype(L, i, LUA_TTABLE);
        Storage out;
        lua_pushnil(L);
        while (lua_next(L, i) != 0) {
            out.push_back(*checkObject<A>(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        return out;
    }
    static std::vector<A>& value(Storage& s) { return s; }
};
template <class A>
struct Arg<const std::vector<A>&, std::enable_if_t<isBoundClass<A>>> : Arg<std::vector<A>> {};

// ---------------------------------------------------------------------------
// Result conversions.

template <class R, class = void>
struct Push;

template <>
struct Push<bool> {
    static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};
template <class R>
struct Push<R, std::enable_if_t<(std::is_integral_v<R> || std::is_enum_v<R>)&&!std::is_same_v<R, bool>>> {
    static void push(lua_State* L, R v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};
void PushNumber(lua_State* L, double v);
template <class R>
struct Push<R, std::enable_if_t<std::is_floating_point_v<R>>> {
    static void push(lua_State* L, R v) { PushNumber(L, static_cast<double>(v)); }
};
template <>
struct Push<std::string> {
    static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};
template <>
struct Push<const char*> {
    static void push(lua_State* L, const char* v) {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
};
template <>
struct Push<std::vector<std::string>> {
    static void push(lua_State* L, const std::vector<std::string>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            lua_pushlstring(L, v[i].data(), v[i].size());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
    }
};
template <class R>
struct Push<R, std::enable_if_t<isBoundClass<R>>> {
    static void push(lua_State* L, const R& v) { pushOwnedCopy<R>(L, v); }
};
template <class R>
struct Push<R*, std::enable_if_t<std::is_class_v<std::remove_cv_t<R>>>> {
    static void push(lua_State* L, R* v) { objPush<R>(L, v); }
};

template <class R>
struct Result {
    using Plain = std::remove_cv_t<std::remove_reference_t<R>>;
    static void push(lua_State* L, R&& v) {
        if constexpr (std::is_reference_v<R> && isBoundClass<Plain>) {
            const std::string name = luaRegisterClass<Plain>::className();
            NewObj(L, const_cast<Plain*>(&v), name.c_str(), TypeHash<Plain>());
        } else {
            Push<Plain>::push(L, v);
        }
    }
};

// ---------------------------------------------------------------------------
// Calling engine functions.

// The arguments of a call with `count` parameters from `first` on take the
// last `count` values; fewer values than `first + count - 1` is a script
// error, raised before anything is converted, so a member never reads its
// receiver (or anything below the call's own values) as a parameter. One
// rule for every bound member, class function and global.
void CheckArgCount(lua_State* L, int first, int count);

template <class A>
constexpr bool isTextList = std::is_same_v<std::remove_cv_t<std::remove_reference_t<A>>, std::vector<std::string>>;

// The stack slots the parameters read, from the top down, last parameter
// first: each takes the slot below the one after it, except a list of texts
// given no table, which leaves its value for the parameter before it.
// Slots below the stack's first read none.
template <class... A>
std::array<int, sizeof...(A)> ArgSlots(lua_State* L, int base) {
    std::array<int, sizeof...(A)> at{};
    constexpr bool lists[sizeof...(A) + 1] = {isTextList<A>..., false};
    int cursor = base + static_cast<int>(sizeof...(A)) - 1;
    int none = 0;
    for (size_t k = sizeof...(A); k-- > 0;) {
        if (cursor < 1) {
            if (none == 0) {
                lua_pushnil(L);
                none = lua_gettop(L);
            }
            at[k] = none;
            continue;
        }
        at[k] = cursor;
        if (!(lists[k] && !lua_istable(L, cursor))) --cursor;
    }
    return at;
}

// Converts the parameters from their slots and hands the values to `step`,
// which makes the call and pushes its result, answering how many values it
// pushed; an engine exception on the way becomes a script error.
template <class... A, class Step, size_t... I>
int stepWith(lua_State* L, int base, Step&& step, std::index_sequence<I...>) {
    [[maybe_unused]] const std::array<int, sizeof...(A)> at = ArgSlots<A...>(L, base);
    std::tuple<typename Arg<A>::Storage...> storage{Arg<A>::get(L, at[I])...};
    std::string failure;
    try {
        return step(Arg<A>::value(std::get<I>(storage))...);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    RaiseError(L, failure);
}

// Makes the call and pushes its result: nothing for void, else one value.
template <class R, class Call>
int pushCallResult(lua_State* L, Call&& call) {
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else {
        Result<R>::push(L, call());
        return 1;
    }
}

// stepWith for a call that answers its result, pushed as its type says.
template <class... A, class Call, size_t... I>
int invokeWith(lua_State* L, int base, Call&& call, std::index_sequence<I...> order) {
    return stepWith<A...>(
        L, base,
        [&](auto&&... a) {
            using R = decltype(call(std::forward<decltype(a)>(a)...));
            return pushCallResult<R>(L, [&]() -> R { return call(std::forward<decltype(a)>(a)...); });
        },
        order);
}

// Results that are handles into the receiver or handed out by it.
template <class R>
constexpr bool isBorrowedResult = (std::is_reference_v<R> &&
                                   isBoundClass<std::remove_cv_t<std::remove_reference_t<R>>>) ||
                                  (std::is_pointer_v<R> && std::is_class_v<std::remove_cv_t<std::remove_pointer_t<R>>>);

template <class R>
int tiedToReceiver(lua_State* L, int pushed) {
    if constexpr (isBorrowedResult<R>) TieToOwner(L, 1);
    return pushed;
}

template <class F>
struct memberfunbinder;

template <class R, class C, class... A>
struct memberfunbinder<R (C::*)(A...)> {
    using Fn = R (C::*)(A...);
    static int lua_cfunction(lua_State* L) {
        constexpr int n = sizeof...(A);
        C* self = checkObject<C>(L, 1);
        CheckArgCount(L, 2, n);
        return tiedToReceiver<R>(L, stepWith<A...>(
                                        L, lua_gettop(L) - n + 1,
                                        [&](auto&&... a) { return doCall(L, self, std::forward<decltype(a)>(a)...); },
                                        std::index_sequence_for<A...>{}));
    }
    // The call of the member that upvalue 1 holds, with the converted
    // values, and the push of its result; answers the number pushed.
    template <class... V>
    static int doCall(lua_State* L, C* self, V&&... values) {
        const Fn fn = *static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1)));
        return pushCallResult<R>(L, [&]() -> R { return (self->*fn)(std::forward<V>(values)...); });
    }
};
template <class R, class C, class... A>
struct memberfunbinder<R (C::*)(A...) const> {
    using Fn = R (C::*)(A...) const;
    static int lua_cfunction(lua_State* L) {
        constexpr int n = sizeof...(A);
        const C* self = checkObject<C>(L, 1);
        CheckArgCount(L, 2, n);
        return tiedToReceiver<R>(L, stepWith<A...>(
                                        L, lua_gettop(L) - n + 1,
                                        [&](auto&&... a) { return doCall(L, self, std::forward<decltype(a)>(a)...); },
                                        std::index_sequence_for<A...>{}));
    }
    template <class... V>
    static int doCall(lua_State* L, const C* self, V&&... values) {
        const Fn fn = *static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1)));
        return pushCallResult<R>(L, [&]() -> R { return (self->*fn)(std::forward<V>(values)...); });
    }
};

// A free function whose first parameter is the receiver (operators and
// helpers written beside the binding).
template <class T, class F>
struct selffunbinder;
template <class T, class R, class S, class... A>
struct selffunbinder<T, R (*)(S, A...)> {
    using Fn = R (*)(S, A...);
    static int lua_cfunction(lua_State* L) {
        const Fn fn = *static_cast<Fn*>(lua_touserdata(L, lua_upvalueindex(1)));
        constexpr int n = sizeof...(A);
        T* self = checkObject<T>(L, 1);
        CheckArgCount(L, 2, n);
        return tiedToReceiver<R>(L, invokeWith<A...>(
                                        L, lua_gettop(L) - n + 1,
                                        [&](auto&&... a) -> R { return fn(*self, std::forward<decltype(a)>(a)...); },
                                        std::index_sequence_for<A...>{}));
    }
};

template <class F>
struct funbinder;
template <class R, class... A>
struct funbinder<R (*)(A...)> {
    using Fn = R (*)(A...);
    static int lua_cfunction(lua_State* L) {
        constexpr int n = sizeof...(A);
        CheckArgCount(L, 1, n);
        return stepWith<A...>(
            L, lua_gettop(L) - n + 1, [&](auto&&... a) { return doCall(L, std::forward<decltype(a)>(a)...); },
            std::index_sequence_for<A...>{});
    }
    // The call of the function whose address upvalue 1 holds (a light
    // userdata), with the converted values, and the push of its result;
    // answers the number pushed.
    template <class... V>
    static int doCall(lua_State* L, V&&... values) {
        const Fn fn = reinterpret_cast<Fn>(lua_touserdata(L, lua_upvalueindex(1)));
        return pushCallResult<R>(L, [&]() -> R { return fn(std::forward<V>(values)...); });
    }
};

// ---------------------------------------------------------------------------
// Per-state member tables.

enum MemberKind : uint8_t {
    kMemberMethod = 1,
    kMemberFunction = 2,
    kMemberField = 4,
    kMemberCustomField = 5,
    kMemberConstructor = 6,
};
// The kind of one field-table entry.
using FieldKind = MemberKind;

struct memberfield {
    uint8_t kind = 0;
    // Method binder (called with the upvalue `data`), plain function, or
    // constructor.
    lua_CFunction function = nullptr;
    std::shared_ptr<void> data;
    // Bytes of `data` a method's closure carries as its own copy (the
    // function pointer), so a closure a script keeps works while the state
    // closes, after the member tables are gone.
    size_t dataSize = 0;
    // Fields: push the value / store the value on top of the stack.
    int (*get)(lua_State*, void* object, const void* data) = nullptr;
    void (*set)(lua_State*, void* object, const void* data) = nullptr;
    // The class the accessors were written for (fields inherited from a base
    // take the object as that base).
    size_t owner = 0;
    // Parameters a method takes besides the receiver (-1 when not known).
    int arity = -1;
};

// Pushes the closure of a method member.
void PushMethodClosure(lua_State* L, const memberfield& entry);

template <class T>
class luaClassWrapper {
public:
    struct StateData {
        // Looked up by the script's own text, without a copy of it.
        std::map<std::string, memberfield, std::less<>> fields;
        int constructorCount = 0;
        memberfield constructors[kMaxConstructorArgs + 1];
    };

    static std::mutex& _mutex() {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::map<lua_State*, StateData>& _state_datas() {
        static auto* m = new std::map<lua_State*, StateData>;
        return *m;
    }

    // The record of a state (created when absent), and its close handler.
    static void init(lua_State* L);
    static StateData* data(lua_State* L) {
        std::lock_guard<std::mutex> lock(_mutex());
        auto it = _state_datas().find(MainState(L));
        return it == _state_datas().end() ? nullptr : &it->second;
    }
    static const memberfield* GetField(lua_State* L, std::string_view name) {
        StateData* d = data(L);
        if (d == nullptr) return nullptr;
        auto it = d->fields.find(name);
        return it == d->fields.end() ? nullptr : &it->second;
    }
    // The first entry under a name wins.
    static void InsertFields(lua_State* L, const std::string& name, const memberfield& entry) {
        StateData* d = data(L);
        if (d == nullptr) return;
        d->fields.emplace(name, entry);
    }
    static void OnStateClose(lua_State* L) {
        std::lock_guard<std::mutex> lock(_mutex());
        _state_datas().erase(L);
    }
    static void luaopen_objlib(lua_State* L, const std::string& name);
};

void RegisterLuaStateCloseHandler(lua_State* L, void (*handler)(lua_State*));

template <class T>
void luaClassWrapper<T>::init(lua_State* L) {
    lua_State* main = MainState(L);
    {
        std::lock_guard<std::mutex> lock(_mutex());
        _state_datas().try_emplace(main);
    }
    RegisterLuaStateCloseHandler(main, &luaClassWrapper<T>::OnStateClose);
}

template <class T>
struct objUserData {
    static T* self(lua_State* L) { return checkObject<T>(L, 1); }

    static int Construct(lua_State* L) {
        const int n = lua_gettop(L);
        typename luaClassWrapper<T>::StateData* d = luaClassWrapper<T>::data(L);
        if (n <= kMaxConstructorArgs && d != nullptr && d->constructors[n].function != nullptr) {
            return d->constructors[n].function(L);
        }
        const std::string name = luaRegisterClass<T>::className();
        return luaL_error(L, "%s: unsupport %d arguments constructor, constructor_size = [%d]\n", name.c_str(), n,
                          d != nullptr ? d->constructorCount : -1);
    }

    // A string, or a number taken as its text, up to its first zero byte
    // (member names are C strings); any other key is the runtime's own
    // bad-argument error.
    static std::string_view key(lua_State* L) {
        size_t n = 0;
        const char* s = luaL_checklstring(L, 2, &n);
        return std::string_view(s, strnlen(s, n));
    }

    static int Index(lua_State* L) {
        T* object = self(L);
        const memberfield* f = luaClassWrapper<T>::GetField(L, key(L));
        if (f == nullptr) return 0;
        switch (f->kind) {
            case kMemberMethod:
                PushMethodClosure(L, *f);
                return 1;
            case kMemberFunction:
                lua_pushcfunction(L, f->function);
                return 1;
            case kMemberField:
            case kMemberCustomField:
                return f->get != nullptr ? f->get(L, CastObject(TypeHash<T>(), f->owner, object), f->data.get()) : 0;
            default:
                return 0;
        }
    }

    static int NewIndex(lua_State* L) {
        T* object = self(L);
        const memberfield* f = luaClassWrapper<T>::GetField(L, key(L));
        if (f == nullptr || f->set == nullptr) return 0;
        if (f->kind != kMemberField && f->kind != kMemberCustomField) return 0;
        lua_settop(L, 3);
        f->set(L, CastObject(TypeHash<T>(), f->owner, object), f->data.get());
        return 0;
    }

    static int callOperator(lua_State* L, const std::string& name, int operands, bool comparison) {
        const memberfield* f = luaClassWrapper<T>::GetField(L, name);
        if (f == nullptr || f->kind != kMemberMethod) {
            if (comparison) {
                lua_pushboolean(L, 0);
                return 1;
            }
            return 0;
        }
        PushMethodClosure(L, *f);
        for (int i = 1; i <= operands; ++i) lua_pushvalue(L, i);
        lua_call(L, operands, 1);
        return 1;
    }

    static std::string GetTypeHash(lua_State* L, int index);

    static int Add(lua_State* L) { return callOperator(L, "operator+", 2, false); }
    static int Sub(lua_State* L) { return callOperator(L, "operator-", 2, false); }
    static int Mul(lua_State* L) {
        const std::string k = GetTypeHash(L, 2);
        if (k.empty()) return 0;
        return callOperator(L, "operator*_" + k, 2, false);
    }
    static int Div(lua_State* L) {
        const std::string k = GetTypeHash(L, 2);
        if (k.empty()) return 0;
        return callOperator(L, "operator/_" + k, 2, false);
    }
    static int Unm(lua_State* L) { return callOperator(L, "operator-_neg", 1, false); }
    // Objects of unrelated classes are never equal.
    static int Eq(lua_State* L) {
        ObjectRecord* other = TestRecord(L, 2);
        if (other == nullptr || CastObject(other->typeHash, TypeHash<T>(), other->object) == nullptr) {
            lua_pushboolean(L, 0);
            return 1;
        }
        return callOperator(L, "operator==", 2, true);
    }
    static int Lt(lua_State* L) { return callOperator(L, "operator<", 2, true); }
    static int Le(lua_State* L) { return callOperator(L, "operator<=", 2, true); }

    static int on_gc(lua_State* L) {
        ObjectRecord* r = TestRecord(L, 1);
        if (r == nullptr || r->owns == 0 || r->object == nullptr) return 0;
        if (r->typeHash != TypeHash<T>()) return 0;
        T* object = static_cast<T*>(r->object);
        r->object = nullptr;
        r->owns = 0;
        ReleasePolicy<T>::release(object);
        return 0;
    }
};

// The type key of a value: a bound object's type hash, the hash of `int` for
// an integer, of `float` for another number or a numeric string; empty else.
std::string ValueTypeKey(lua_State* L, int index);

template <class T>
std::string objUserData<T>::GetTypeHash(lua_State* L, int index) {
    return ValueTypeKey(L, index);
}

// Builds one metatable of a class (owning when `owning`).
void MakeClassMetatable(lua_State* L, const std::string& name, bool owning, const lua_CFunction functions[11]);

template <class T>
void luaClassWrapper<T>::luaopen_objlib(lua_State* L, const std::string& name) {
    const lua_CFunction functions[11] = {&objUserData<T>::Index, &objUserData<T>::on_gc, &objUserData<T>::NewIndex,
                                         &objUserData<T>::Add,   &objUserData<T>::Sub,   &objUserData<T>::Mul,
                                         &objUserData<T>::Div,   &objUserData<T>::Unm,   &objUserData<T>::Eq,
                                         &objUserData<T>::Lt,    &objUserData<T>::Le};
    MakeClassMetatable(L, name, true, functions);
    MakeClassMetatable(L, name + "_gc", false, functions);
}

// ---------------------------------------------------------------------------
// Fields.

template <class T, class V>
struct FieldAccess {
    using Member = V T::*;
    static int get(lua_State* L, void* object, const void* data) {
        const Member m = *static_cast<const Member*>(data);
        T* o = static_cast<T*>(object);
        if constexpr (std::is_enum_v<V> && sizeof(V) == sizeof(uint32_t)) {
            // The records' enumerations are 32-bit words that read back as
            // stored, never negative, whatever was assigned.
            lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(o->*m)));
        } else if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) {
            Push<V>::push(L, o->*m);
        } else if constexpr (std::is_array_v<V> && (std::is_same_v<std::remove_extent_t<V>, float> ||
                                                    std::is_same_v<std::remove_extent_t<V>, uint8_t>)) {
            // A read-only view of the elements that keeps its owner alive and
            // dies with it: the owner handle is the view's user value, and a
            // read through the view finds it destroyed once the record is freed
            // (a script's early destroy) or handed back (the engine's records
            // after the call).
            ObjectRecord* owner = TestRecord(L, 1);
            const bool copy = owner == nullptr;
            if constexpr (std::is_same_v<std::remove_extent_t<V>, float>)
                lua_pushConstFloatArray(L, o->*m, std::extent_v<V>, copy);
            else
                lua_pushConstByteArray(L, o->*m, std::extent_v<V>, copy);
            if (!copy) {
                lua_pushvalue(L, 1);
                lua_setuservalue(L, -2);
            }
        } else if constexpr (std::is_array_v<V> && std::is_class_v<std::remove_extent_t<V>>) {
            // A plain new table of the nested records (handles that die with
            // their owner), every element whatever the record's count says.
            lua_createtable(L, static_cast<int>(std::extent_v<V>), 0);
            for (size_t i = 0; i < std::extent_v<V>; ++i) {
                objPush<std::remove_extent_t<V>>(L, &(o->*m)[i]);
                TieToOwner(L, 1);
                lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
            }
        } else if constexpr (std::is_class_v<V>) {
            objPush<V>(L, &(o->*m));
            TieToOwner(L, 1);
        } else if constexpr (std::is_pointer_v<V>) {
            objPush<std::remove_pointer_t<V>>(L, o->*m);
            TieToOwner(L, 1);
        } else {
            static_assert(std::is_arithmetic_v<V>, "this field type has no script form");
        }
        return 1;
    }
    static void set(lua_State* L, void* object, const void* data) {
        const Member m = *static_cast<const Member*>(data);
        T* o = static_cast<T*>(object);
        if constexpr ((std::is_integral_v<V> && !std::is_same_v<V, bool>) || std::is_enum_v<V>) {
            // Through Lua's number conversion, as the record members are
            // written: truncated to 64 bits and cut to the member's width, so
            // an enumeration takes any value modulo 2^32 and an integer past
            // 2^53 is first the nearest double.
            o->*m = static_cast<V>(static_cast<uint64_t>(ToInt64(NumberOrZero(L, 3))));
        } else {
            typename Arg<V>::Storage s = Arg<V>::get(L, 3);
            o->*m = Arg<V>::value(s);
        }
    }
};

template <class T, class Getter, class Setter>
struct CustomFieldAccess {
    struct Pair {
        Getter getter;
        Setter setter;
    };
    static int get(lua_State* L, void* object, const void* data) {
        const Pair* p = static_cast<const Pair*>(data);
        if (p->getter == nullptr) return 0;
        return p->getter(L, static_cast<T*>(object), lua_tostring(L, 2));
    }
    static void set(lua_State* L, void* object, const void* data) {
        const Pair* p = static_cast<const Pair*>(data);
        if (p->setter != nullptr) p->setter(L, static_cast<T*>(object), lua_tostring(L, 2));
    }
};

// ---------------------------------------------------------------------------
// Registration.

template <class T, class... A>
struct construct_function {
    static int lua_cfunction(lua_State* L) {
        constexpr int n = sizeof...(A);
        CheckArgCount(L, 1, n);
        return build(L, lua_gettop(L) - n + 1, std::index_sequence_for<A...>{});
    }

private:
    template <class... V>
    static T* make(V&&... v) {
        if constexpr (sizeof...(V) == 0)
            return new T();  // value-initialised: fields start at zero
        else if constexpr (std::is_constructible_v<T, V...>)
            return new T(std::forward<V>(v)...);
        else
            return new T{std::forward<V>(v)...};
    }
    template <size_t... I>
    static int build(lua_State* L, int base, std::index_sequence<I...>) {
        // Arguments first, then the record, then the object: whatever raises on
        // the way leaks nothing.
        std::tuple<typename Arg<A>::Storage...> storage{Arg<A>::get(L, base + static_cast<int>(I))...};
        ObjectRecord* r = pushOwnedRecord<T>(L);
        bool failed = false;
        std::string failure;
        try {
            r->object = make(Arg<A>::value(std::get<I>(storage))...);
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
        if (failed) RaiseError(L, failure);
        return 1;
    }
};

template <class T>
using construct_function0 = construct_function<T>;

template <class F>
struct ArityOf;
template <class R, class C, class... A>
struct ArityOf<R (C::*)(A...)> : std::integral_constant<int, sizeof...(A)> {};
template <class R, class C, class... A>
struct ArityOf<R (C::*)(A...) const> : std::integral_constant<int, sizeof...(A)> {};
template <class R, class S, class... A>
struct ArityOf<R (*)(S, A...)> : std::integral_constant<int, sizeof...(A)> {};

template <class T>
class class_def {
public:
    // The constructor adapters by their argument count.
    using construct_function0 = LuaCpp::construct_function<T>;
    template <class A1>
    using construct_function1 = LuaCpp::construct_function<T, A1>;
    template <class A1, class A2>
    using construct_function2 = LuaCpp::construct_function<T, A1, A2>;
    template <class A1, class A2, class A3>
    using construct_function3 = LuaCpp::construct_function<T, A1, A2, A3>;
    template <class A1, class A2, class A3, class A4>
    using construct_function4 = LuaCpp::construct_function<T, A1, A2, A3, A4>;
    template <class A1, class A2, class A3, class A4, class A5>
    using construct_function5 = LuaCpp::construct_function<T, A1, A2, A3, A4, A5>;

    explicit class_def(lua_State* L) : L_(L) {}
    lua_State* state() const { return L_; }

    // From here on, the members of this chain registered without texts of
    // their own are documented with the since-version given and empty texts
    // (no parameters), as most of the script API is.
    class_def& documentPlain(const char* since = "3.6") {
        plainSince_ = since;
        return *this;
    }

    template <class... A, class... Doc>
    class_def& constructor(Doc&&... doc) {
        constexpr int n = sizeof...(A);
        static_assert(n <= kMaxConstructorArgs, "at most 15 constructor parameters");
        memberfield f;
        f.kind = kMemberConstructor;
        f.function = &construct_function<T, A...>::lua_cfunction;
        _constructor(n, f);
        if (_docGen != nullptr && sizeof...(Doc) > 0) DocConstructor(CollectDocArgs(std::forward<Doc>(doc)...));
        return *this;
    }

    class_def& _constructor(int count, const memberfield& entry) {
        auto* d = luaClassWrapper<T>::data(L_);
        if (d == nullptr || count < 0 || count > kMaxConstructorArgs) return *this;
        if (d->constructors[count].function != nullptr) return *this;
        d->constructors[count] = entry;
        // "new" comes with the class's first constructor in the state and
        // chooses among all of them by argument count; a class table made
        // again later does not get it back from further constructors.
        if (d->constructorCount++ > 0) return *this;
        lua_getglobal(L_, luaRegisterClass<T>::className().c_str());
        if (lua_istable(L_, -1)) {
            lua_pushcfunction(L_, &objUserData<T>::Construct);
            lua_setfield(L_, -2, "new");
        }
        lua_pop(L_, 1);
        return *this;
    }

    template <class F, class... Doc>
    class_def& method(const char* name, F fn, Doc&&... doc) {
        memberfield f;
        f.kind = kMemberMethod;
        if constexpr (std::is_member_function_pointer_v<F>) {
            f.function = &memberfunbinder<F>::lua_cfunction;
        } else {
            f.function = &selffunbinder<T, F>::lua_cfunction;
        }
        static_assert(std::is_trivially_copyable_v<F>, "a method is a function pointer");
        f.data = std::make_shared<F>(fn);
        f.dataSize = sizeof(F);
        f.arity = ArityOf<F>::value;
        luaClassWrapper<T>::InsertFields(L_, name, f);
        documentMember(name, false, CollectDocArgs(std::forward<Doc>(doc)...));
        return *this;
    }

    // A member whose function reads and checks its own arguments (the
    // receiver first) straight from the stack; `arity` is the number of
    // arguments it needs after the receiver (kept in its member record).
    template <class... Doc>
    class_def& raw_method(const char* name, lua_CFunction fn, int arity, Doc&&... doc) {
        memberfield f;
        f.kind = kMemberMethod;
        f.function = fn;
        f.arity = arity;
        luaClassWrapper<T>::InsertFields(L_, name, f);
        documentMember(name, false, CollectDocArgs(std::forward<Doc>(doc)...));
        return *this;
    }

    // The getter and setter of the class's float properties (the member is
    // the field's data): a whole value reads as an integer, any other as a
    // number; an assigned value is read as a number (0 for none) and narrowed.
    static int floatPropertyGetter(lua_State* L, void* object, const void* member) {
        return FieldAccess<T, float>::get(L, object, member);
    }
    static void floatPropertySetter(lua_State* L, void* object, const void* member) {
        FieldAccess<T, float>::set(L, object, member);
    }

    template <class V, class... Doc>
    class_def& property(const char* name, V T::*member, Doc&&... doc) {
        memberfield f;
        f.kind = kMemberField;
        f.owner = TypeHash<T>();
        f.data = std::make_shared<V T::*>(member);
        if constexpr (std::is_same_v<V, float>) {
            f.get = &floatPropertyGetter;
            f.set = &floatPropertySetter;
        } else {
            f.get = &FieldAccess<T, V>::get;
            if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) f.set = &FieldAccess<T, V>::set;
        }
        luaClassWrapper<T>::InsertFields(L_, name, f);
        if (_docGen != nullptr && sizeof...(Doc) > 0)
            DocProperty(name, CollectDocArgs(std::forward<Doc>(doc)...), false);
        return *this;
    }

    using CustomGetter = int (*)(lua_State*, T*, const char*);
    using CustomSetter = void (*)(lua_State*, T*, const char*);
    template <class... Doc>
    class_def& property_custom(const char* name, CustomGetter getter, CustomSetter setter, Doc&&... doc) {
        using Access = CustomFieldAccess<T, CustomGetter, CustomSetter>;
        memberfield f;
        f.kind = kMemberCustomField;
        f.owner = TypeHash<T>();
        f.data = std::make_shared<typename Access::Pair>(typename Access::Pair{getter, setter});
        f.get = &Access::get;
        if (setter != nullptr) f.set = &Access::set;
        luaClassWrapper<T>::InsertFields(L_, name, f);
        if (_docGen != nullptr && sizeof...(Doc) > 0)
            DocProperty(name, CollectDocArgs(std::forward<Doc>(doc)...), true);
        return *this;
    }

    // A function of the class table; its address is the closure's one
    // upvalue, a light userdata.
    template <class F, class... Doc>
    class_def& static_method(const char* name, F fn, Doc&&... doc) {
        lua_getglobal(L_, luaRegisterClass<T>::className().c_str());
        if (lua_istable(L_, -1)) {
            lua_pushlightuserdata(L_, reinterpret_cast<void*>(fn));
            lua_pushcclosure(L_, &funbinder<F>::lua_cfunction, 1);
            lua_setfield(L_, -2, name);
        }
        lua_pop(L_, 1);
        documentMember(name, true, CollectDocArgs(std::forward<Doc>(doc)...));
        return *this;
    }

    template <class R, class A>
    class_def& operator_mul() {
        return binaryOperator<R, A>("operator*_" + TypeKey(TypeHash<A>()), [](const T& a, A b) -> R { return a * b; });
    }
    // An integer divisor of 0 is a script error, not a division the
    // processor traps on.
    template <class R, class A>
    class_def& operator_div() {
        return binaryOperator<R, A>("operator/_" + TypeKey(TypeHash<A>()), [](const T& a, A b) -> R {
            if constexpr (std::is_integral_v<A>)
                if (b == 0) throw std::domain_error("division by zero");
            return a / b;
        });
    }
    template <class R = T, class A = const T&>
    class_def& operator_add() {
        return binaryOperator<R, A>("operator+", [](const T& a, A b) -> R { return a + b; });
    }
    template <class R = T, class A = const T&>
    class_def& operator_sub() {
        return binaryOperator<R, A>("operator-", [](const T& a, A b) -> R { return a - b; });
    }
    template <class R = T>
    class_def& operator_neg() {
        R (*fn)(const T&) = [](const T& a) -> R { return -a; };
        return method("operator-_neg", fn);
    }
    template <class A = const T&>
    class_def& operator_eq() {
        return binaryOperator<bool, A>("operator==", [](const T& a, A b) -> bool { return a == b; });
    }
    template <class A = const T&>
    class_def& operator_lt() {
        return binaryOperator<bool, A>("operator<", [](const T& a, A b) -> bool { return a < b; });
    }
    template <class A = const T&>
    class_def& operator_le() {
        return binaryOperator<bool, A>("operator<=", [](const T& a, A b) -> bool { return a <= b; });
    }

    // A member under a name of the caller's choosing (direct insertion).
    class_def& insert(const char* name, const memberfield& entry) {
        luaClassWrapper<T>::InsertFields(L_, name, entry);
        return *this;
    }

private:
    void documentMember(const char* name, bool isStatic, const DocArgs& doc) {
        if (_docGen == nullptr) return;
        if (!doc.empty())
            DocMethod(name, doc, isStatic);
        else if (plainSince_ != nullptr)
            DocMethod(name, CollectDocArgs("", plainSince_, "", "", 0), isStatic);
    }

    template <class R, class A>
    class_def& binaryOperator(const std::string& name, R (*fn)(const T&, A)) {
        return method(name.c_str(), fn);
    }

    lua_State* L_;
    const char* plainSince_ = nullptr;
};

// Copies the base's members into the derived class (names the derived class
// already has stay) and records the relation.
template <class Base, class T>
void DefParent(lua_State* L) {
    static_assert(std::is_base_of_v<Base, T>, "not a base");
    AddBaseRelation(TypeHash<T>(), TypeHash<Base>(),
                    [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); });
    // The base's record of this state is found under the base's mutex; its
    // fields belong to this state's thread and are read without it.
    auto* base = luaClassWrapper<Base>::data(L);
    if (base == nullptr) return;
    const std::vector<std::pair<std::string, memberfield>> entries(base->fields.begin(), base->fields.end());
    for (const auto& [name, entry] : entries) luaClassWrapper<T>::InsertFields(L, name, entry);
}

// The three trailing parameters are unused (no class has more than one base).
template <class T, class Base = void, class = void, class = void, class = void>
struct reg_cclass {
    template <class... Doc>
    static class_def<T> reg(lua_State* L, const char* name, Doc&&... doc) {
        {
            std::lock_guard<std::mutex> lock(luaRegisterClass<T>::_mutex());
            luaRegisterClass<T>::_classname() = name;
        }
        const std::string scriptName = luaRegisterClass<T>::className();
        luaClassWrapper<T>::init(L);
        luaClassWrapper<T>::luaopen_objlib(L, scriptName);
        lua_newtable(L);
        lua_setglobal(L, scriptName.c_str());
        {
            std::lock_guard<std::mutex> lock(luaRegisterClass<T>::_mutex());
            luaRegisterClass<T>::_isRegister() = true;
        }
        if constexpr (!std::is_void_v<Base>) DefParent<Base, T>(L);
        if (_docGen != nullptr) DocClass(scriptName.c_str(), CollectDocArgs(std::forward<Doc>(doc)...));
        return class_def<T>(L);
    }
};

}  // namespace LuaCpp
}  // namespace SaffraFilter
