#pragma once

#include <string>
// Script values beyond numbers and texts: exact 64-bit integers ("i64"),
// read-only views of engine memory (constant arrays), and the global
// functions for logging, Base64 and MD5.

#include <cstddef>
#include <cstdint>

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

constexpr uint32_t kInt64Tag = 0xFEDC1234u;
constexpr char kConstArrayMetatable[] = "sf.ConstArray.metatable";

// The int64 script value.
struct Int64Value {
    int64_t value;
    uint32_t tag;
};

// An engine value class returned to scripts as the bound class "Integer64"
// (not the int64 value type).
class Integer64 {
public:
    Integer64() = default;
    explicit Integer64(int64_t v) : value_(v) {}
    int64_t getValue() const { return value_; }
    // The value in decimal ("%lld").
    std::string toString() const;
    // Creates the int64 metatable (entry "int64" of the library table) and the
    // global table "i64" with "new".
    static void Register2Lua(lua_State* L);

private:
    int64_t value_ = 0;
};

// i64.new(x): a number (taken as a double, truncated) or a copy of an int64.
int newI64(lua_State* L);
// Pushes a new int64 value.
void PushInt64(lua_State* L, int64_t value);
// The int64 value at a slot, or null.
Int64Value* TestInt64(lua_State* L, int index);
// The leading signed 64-bit field of the full userdata at a slot (for an
// int64 value, its value); false, `field` untouched, for any other value and
// for a block too small to hold one.
bool UserdataLeadingField(lua_State* L, int index, int64_t* field);

enum ConstArrayKind : uint32_t { kConstFloat = 0, kConstInt = 1, kConstByte = 2 };

struct ConstArray {
    const void* data;
    size_t count;
    uint32_t kind;
    bool owns;
};

void lua_regConstArrayLib(lua_State* L);
// With `copy` the array owns a copy of the elements; without, it views the
// caller's memory, which must outlive every script reference to it.
void lua_pushConstFloatArray(lua_State* L, const float* data, size_t count, bool copy);
void lua_pushConstIntArray(lua_State* L, const int32_t* data, size_t count, bool copy);
void lua_pushConstByteArray(lua_State* L, const uint8_t* data, size_t count, bool copy);
ConstArray* lua_testConstFloatArray(lua_State* L, int index);
ConstArray* lua_testConstIntArray(lua_State* L, int index);
ConstArray* lua_testConstByteArrbay(lua_State* L, int index);
ConstArray* lua_testConstVoidArray(lua_State* L, int index);

// SF_LOGV … SF_LOGT, SF_BASE64_ENCODE, SF_MD5.
void RegisterGlobalFunctions(lua_State* L);

}  // namespace LuaCpp
}  // namespace SaffraFilter
