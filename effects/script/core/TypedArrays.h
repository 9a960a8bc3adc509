#pragma once
// Script typed arrays: blocks of plain numbers that scripts fill and engine
// calls read or write in place ("ByteArray", "IntArray", "FloatArray",
// "SFHandleArray", "Uint16Array"). Engine parameters take them as ArrayRef
// spans, which carry the element count, so no call reads or writes past an
// array.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaValues.h"

namespace SaffraFilter {
namespace LuaCpp {

class TypedArray {
public:
    virtual ~TypedArray() = default;
    virtual void setNumber(int index, double value) = 0;
    virtual double getNumber(int index) = 0;
    virtual int size() const = 0;
    // Elements 0..count-1 as floats into table slots 1..count of the table at
    // stack index `table`.
    void doCopyToTable(lua_State* L, int table, int count);
};

template <class Self, class E>
class TypedArrayOf : public TypedArray {
public:
    using Element = E;
    explicit TypedArrayOf(int count = 0) { resize(count, false); }
    ~TypedArrayOf() override { delete[] data_; }
    TypedArrayOf(const TypedArrayOf& other) { assign(other); }
    TypedArrayOf& operator=(const TypedArrayOf& other) {
        if (this != &other) assign(other);
        return *this;
    }

    void setNumber(int index, double value) override {
        if (!inRange(index)) return;
        if constexpr (std::is_floating_point_v<E>)
            data_[index] = ToFloat(value);
        else
            data_[index] = static_cast<E>(static_cast<uint64_t>(ToInt64(value)));
    }
    double getNumber(int index) override { return inRange(index) ? static_cast<double>(data_[index]) : 0.0; }
    int size() const override { return count_; }
    E* data() { return data_; }
    const E* data() const { return data_; }
    bool inRange(int index) const { return index >= 0 && index < count_; }
    // Keeps the first min(old, new) elements; the rest are zero. A size
    // whose storage cannot be had (std::bad_alloc) leaves the array as it was.
    void realloc(int count) { resize(count, true); }

private:
    void resize(int count, bool keep) {
        if (keep && count == count_) return;
        if (count < 0) throw std::length_error("array size out of range");
        E* fresh = new E[static_cast<size_t>(count)]();
        if (keep && data_ != nullptr) {
            const int n = count < count_ ? count : count_;
            for (int i = 0; i < n; ++i) fresh[i] = data_[i];
        }
        delete[] data_;
        data_ = fresh;
        count_ = count;
    }
    void assign(const TypedArrayOf& other) {
        resize(other.count_, false);
        for (int i = 0; i < count_; ++i) data_[i] = other.data_[i];
    }

    int count_ = 0;
    E* data_ = nullptr;
};

class ByteArray : public TypedArrayOf<ByteArray, uint8_t> {
public:
    using TypedArrayOf::TypedArrayOf;
    // Bytes of one element.
    static int byteSizeOfByte() { return 1; }
};
class IntArray : public TypedArrayOf<IntArray, int32_t> {
public:
    using TypedArrayOf::TypedArrayOf;
    // Bytes of one element.
    static int byteSizeOfInt() { return 4; }
};
class FloatArray : public TypedArrayOf<FloatArray, float> {
public:
    using TypedArrayOf::TypedArrayOf;
    // Bytes of one element.
    static int byteSizeOfFloat() { return 4; }
};
class SFHandleArray : public TypedArrayOf<SFHandleArray, uint32_t> {
public:
    using TypedArrayOf::TypedArrayOf;
    // Bytes of one element.
    static int byteSizeOfSFHandle() { return 4; }
};
class Uint16Array : public TypedArrayOf<Uint16Array, uint16_t> {
public:
    using TypedArrayOf::TypedArrayOf;
    // Bytes of one element.
    static int byteSizeOfUint16() { return 2; }
};

// Registers the five classes in a state. The arrays scripts make count
// their elements against the state's memory bound while they live.
void RegisterTypedArrays(lua_State* L);

// Elements handed to an engine call, with their count.
template <class E>
struct ArrayRef {
    E* data = nullptr;
    size_t count = 0;
};

template <class E>
struct HasOwnConversion<ArrayRef<E>> : std::true_type {};

// The typed array of class A at a slot (or null).
template <class A>
A* TestTypedArray(lua_State* L, int index) {
    ObjectRecord* r = TestRecord(L, index);
    if (r == nullptr || r->object == nullptr || r->typeHash != TypeHash<A>()) return nullptr;
    return static_cast<A*>(r->object);
}

namespace detail {
template <class E>
struct ArrayOf;
template <>
struct ArrayOf<uint8_t> {
    using type = ByteArray;
    static constexpr uint32_t constKind = kConstByte;
};
template <>
struct ArrayOf<int32_t> {
    using type = IntArray;
    static constexpr uint32_t constKind = kConstInt;
};
template <>
struct ArrayOf<float> {
    using type = FloatArray;
    static constexpr uint32_t constKind = kConstFloat;
};
template <>
struct ArrayOf<uint32_t> {
    using type = SFHandleArray;
    static constexpr uint32_t constKind = 0xFFFFFFFFu;
};
template <>
struct ArrayOf<uint16_t> {
    using type = Uint16Array;
    static constexpr uint32_t constKind = 0xFFFFFFFFu;
};
}  // namespace detail

// A writable span takes the typed array of its element type; a read-only
// span also takes a constant array of that element type. Anything else
// (another array class, a table, nil) is no array: a null span of no
// elements, which each engine call bounds like any other.
template <class E>
struct Arg<ArrayRef<E>> {
    using Plain = std::remove_const_t<E>;
    using Storage = ArrayRef<E>;
    static Storage get(lua_State* L, int i) {
        using A = typename detail::ArrayOf<Plain>::type;
        if (A* a = TestTypedArray<A>(L, i)) return Storage{a->data(), static_cast<size_t>(a->size())};
        if constexpr (std::is_const_v<E>) {
            ConstArray* c = lua_testConstVoidArray(L, i);
            if (c != nullptr && c->kind == detail::ArrayOf<Plain>::constKind)
                return Storage{static_cast<E*>(c->data), c->count};
        }
        return Storage{};
    }
    static ArrayRef<E> value(Storage& s) { return s; }
};

}  // namespace LuaCpp
}  // namespace SaffraFilter
