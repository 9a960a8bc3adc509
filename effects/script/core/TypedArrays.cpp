#include "effects/script/core/TypedArrays.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "effects/script/core/LuaWrapper.h"

namespace SaffraFilter {
namespace LuaCpp {

void TypedArray::doCopyToTable(lua_State* L, int table, int count) {
    const int n = count > size() ? size() : count;
    for (int i = 0; i < n; ++i) {
        lua_pushnumber(L, getNumber(i));
        lua_rawseti(L, table, i + 1);
    }
}

namespace {

// The table copies of a class answer only an array of that very class at
// slot 1: a copy fetched from one class's array and called with an array of
// another class changes nothing.
template <class A>
int copyFromTable(lua_State* L) {
    if (!luaRegisterClass<A>::isRegistered()) return 0;
    A* a = TestTypedArray<A>(L, 1);
    if (a == nullptr || !lua_istable(L, 2)) return 0;
    const lua_Unsigned raw = lua_rawlen(L, 2);
    const int n = raw > static_cast<lua_Unsigned>(a->size()) ? a->size() : static_cast<int>(raw);
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 2, i);
        const lua_Number v = luaL_checknumber(L, -1);
        lua_pop(L, 1);
        a->setNumber(i - 1, v);
    }
    return 0;
}

template <class A>
int copyToTable(lua_State* L) {
    if (!luaRegisterClass<A>::isRegistered()) return 0;
    A* a = TestTypedArray<A>(L, 1);
    if (a == nullptr || !lua_istable(L, 2)) return 0;
    int count = a->size();
    int isNumber = 0;
    const lua_Number c = lua_tonumberx(L, 3, &isNumber);
    if (isNumber) {
        const int64_t wanted = ToInt64(c);
        count = wanted > count ? count : static_cast<int>(wanted < 0 ? 0 : wanted);
    }
    a->doCopyToTable(L, 2, count);
    return 0;
}

template <class A>
typename A::Element getElement(const A& a, int index) {
    if (!a.inRange(index)) throw std::out_of_range("index out of range");
    return a.data()[index];
}
// A value of an integral element is taken in 64 bits and keeps its low
// bits, whatever the element's width; a float element takes the nearest
// single-precision value.
template <class E>
using ElementValue = std::conditional_t<std::is_floating_point_v<E>, E, int64_t>;
template <class A>
void setElement(A& a, int index, ElementValue<typename A::Element> value) {
    if (!a.inRange(index)) throw std::out_of_range("index out of range");
    a.data()[index] = static_cast<typename A::Element>(value);
}
// An array a script made: its elements live outside the heap, so their
// storage counts against the state's memory bound until the array goes.
// Reallocates; false, with the array as it was, when the storage cannot be
// had.
template <class A>
bool reallocated(A& a, int count) {
    try {
        a.realloc(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class A>
class ChargedArray final : public A {
public:
    ChargedArray(lua_State* owner, int count) : A(count), owner_(owner), bytes_(bytesOf(count)) {}
    ~ChargedArray() override { ReleaseScriptStorage(owner_, bytes_); }
    static uint64_t bytesOf(int count) { return uint64_t(count > 0 ? count : 0) * sizeof(typename A::Element); }
    // Charges a new size before taking it (raising the budget's error with
    // nothing changed past the bound), gives back what a smaller one frees.
    void resizeCharged(lua_State* L, int count) {
        if (count < 0) RaiseError(L, "array size out of range");
        const uint64_t bytes = bytesOf(count);
        if (bytes > bytes_) ChargeScriptStorage(L, bytes - bytes_);
        if (!reallocated(*this, count)) {
            if (bytes > bytes_) ReleaseScriptStorage(L, bytes - bytes_);
            RaiseError(L, "not enough memory for the array");
        }
        if (bytes < bytes_) ReleaseScriptStorage(L, bytes_ - bytes);
        bytes_ = bytes;
    }

private:
    lua_State* owner_;
    uint64_t bytes_;
};

template <class A>
int newArray(lua_State* L) {
    const int count = Arg<int>::get(L, lua_gettop(L));
    if (count < 0) RaiseError(L, "array size out of range");
    ObjectRecord* r = pushOwnedRecord<A>(L);
    const uint64_t bytes = ChargedArray<A>::bytesOf(count);
    ChargeScriptStorage(L, bytes);
    try {
        r->object = new ChargedArray<A>(MainState(L), count);
    } catch (const std::bad_alloc&) {
        r->object = nullptr;
    }
    if (r->object == nullptr) {
        ReleaseScriptStorage(L, bytes);
        RaiseError(L, "not enough memory for the array");
    }
    return 1;
}

template <class A>
int reallocArray(lua_State* L) {
    CheckArgCount(L, 2, 1);
    A* a = checkObject<A>(L, 1);
    const int count = Arg<int>::get(L, lua_gettop(L));
    if (auto* charged = dynamic_cast<ChargedArray<A>*>(a)) {
        charged->resizeCharged(L, count);
        return 0;
    }
    if (count < 0) RaiseError(L, "array size out of range");
    if (!reallocated(*a, count)) RaiseError(L, "not enough memory for the array");
    return 0;
}

template <class A>
int sizeOf(const A& a) {
    return a.size();
}

template <class A, bool Realloc>
void registerOne(lua_State* L, const char* name, const char* sizeName, int (*elementBytes)(), const char* since) {
    AddBaseRelation(TypeHash<A>(), TypeHash<TypedArray>(),
                    [](void* p) -> void* { return static_cast<TypedArray*>(static_cast<A*>(p)); });
    auto def = reg_cclass<A>::reg(L, name, "", "", "3.6");
    memberfield make;
    make.kind = kMemberConstructor;
    make.function = newArray<A>;
    def._constructor(1, make);
    if (_docGen != nullptr) DocConstructor(CollectDocArgs("constructor, 1 param", since, 1, "int", "size"));
    if constexpr (Realloc) {
        def.raw_method("realloc", &reallocArray<A>, 1);
        if (_docGen != nullptr) DocMethod("realloc", CollectDocArgs("", "3.6", "", "", 0), false);
    }
    def.method("get", &getElement<A>, "", "3.6", "", "", 0)
        .method("set", &setElement<A>, "", "3.6", "", "", 0)
        .method("size", &sizeOf<A>, "", "3.6", "", "", 0);
    memberfield from;
    from.kind = kMemberFunction;
    from.function = copyFromTable<A>;
    memberfield to;
    to.kind = kMemberFunction;
    to.function = copyToTable<A>;
    def.insert("copyFromTable", from).insert("copyToTable", to);
    def.static_method(sizeName, elementBytes, "", "3.6", "", "", 0);
}

}  // namespace

void RegisterTypedArrays(lua_State* L) {
    // The constructors' since-versions are those of the releases that
    // brought each class; the rest of each class is documented as 3.6.
    registerOne<ByteArray, true>(L, "ByteArray", "byteSizeOfByte", &ByteArray::byteSizeOfByte, "3.6");
    registerOne<IntArray, false>(L, "IntArray", "byteSizeOfInt", &IntArray::byteSizeOfInt, "3.2");
    registerOne<FloatArray, true>(L, "FloatArray", "byteSizeOfFloat", &FloatArray::byteSizeOfFloat, "3.2");
    registerOne<SFHandleArray, false>(L, "SFHandleArray", "byteSizeOfSFHandle", &SFHandleArray::byteSizeOfSFHandle,
                                      "3.3");
    registerOne<Uint16Array, true>(L, "Uint16Array", "byteSizeOfUint16", &Uint16Array::byteSizeOfUint16, "3.4");
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
