#include "effects/script/core/LuaJson.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "effects/foundation/Log.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaValues.h"

namespace SaffraFilter {
namespace LuaCpp {

namespace {

constexpr char kTag[] = "SaffraFilter";

using Allocator = rapidjson::Document::AllocatorType;

bool fillTableFromJson(lua_State* L, const rapidjson::Value& value, int depth);

// Pushes the script form of one JSON value; false when it nests too deeply.
bool pushJsonValue(lua_State* L, const rapidjson::Value& value, int depth) {
    if (value.IsObject() || value.IsArray()) {
        lua_newtable(L);
        return fillTableFromJson(L, value, depth + 1);
    }
    if (value.IsBool()) {
        lua_pushboolean(L, value.GetBool());
    } else if (value.IsDouble()) {
        lua_pushnumber(L, value.GetDouble());
    } else if (value.IsInt()) {
        lua_pushinteger(L, value.GetInt());
    } else if (value.IsInt64()) {
        pushOwnedCopy(L, Integer64(value.GetInt64()));
    } else if (value.IsUint64()) {
        // Values of 2^63 and more keep their bit pattern.
        pushOwnedCopy(L, Integer64(static_cast<int64_t>(value.GetUint64())));
    } else if (value.IsString()) {
        lua_pushstring(L, value.GetString());
    } else {
        lua_pushnil(L);
    }
    return true;
}

// Fills the table on top of the stack from an object or an array.
bool fillTableFromJson(lua_State* L, const rapidjson::Value& value, int depth) {
    if (depth > kMaxJsonDepth) return false;
    luaL_checkstack(L, 4, "JSON nesting");
    if (value.IsObject()) {
        for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m) {
            lua_pushstring(L, m->name.GetString());
            if (!pushJsonValue(L, m->value, depth)) return false;
            lua_rawset(L, -3);
        }
    } else if (value.IsArray()) {
        lua_Integer index = 1;
        for (auto e = value.Begin(); e != value.End(); ++e, ++index) {
            if (!pushJsonValue(L, *e, depth)) return false;
            lua_rawseti(L, -2, index);
        }
    }
    return true;
}

int JsonToTable(lua_State* L) {
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
    // lua_tostring stops at the first zero byte for the parser, which reads
    // up to it.
    const char* text = lua_tostring(L, -1);
    rapidjson::Document document;
    rapidjson::StringStream stream(text);
    // The iterative parser accepts the same texts without recursing per level.
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    if (document.HasParseError()) {
        _LogError(kTag, "JsonToTable: parse json failed! error code = %d", static_cast<int>(document.GetParseError()));
        return 0;
    }
    const int top = lua_gettop(L);
    lua_newtable(L);
    if (!fillTableFromJson(L, document, 1)) {
        lua_settop(L, top);
        _LogError(kTag, "JsonToTable: json nested deeper than %d levels", kMaxJsonDepth);
        return 0;
    }
    return 1;
}

enum class Shape { kNone, kArray, kObject };

// A table with any text key is written as an object (number keys then become
// member names in their text form); one with number keys only as an array.
Shape shapeOf(lua_State* L) {
    Shape shape = Shape::kNone;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        const int keyType = lua_type(L, -1);
        if (keyType == LUA_TSTRING) {
            lua_pop(L, 1);
            return Shape::kObject;
        }
        if (keyType == LUA_TNUMBER) shape = Shape::kArray;
    }
    return shape;
}

enum class Convert { kOk, kSkip, kTooDeep };

Convert ParseJsonFromTable(lua_State* L, rapidjson::Value& target, Allocator& allocator, int depth);

// Converts the value on top of the stack.
Convert convertValue(lua_State* L, rapidjson::Value& out, Allocator& allocator, int depth) {
    switch (lua_type(L, -1)) {
        case LUA_TBOOLEAN:
            out.SetBool(lua_toboolean(L, -1) != 0);
            return Convert::kOk;
        case LUA_TNUMBER:
            if (lua_isinteger(L, -1)) {
                // Script integers travel as their low 32 bits.
                out.SetInt(static_cast<int32_t>(static_cast<uint32_t>(lua_tointeger(L, -1))));
            } else {
                out.SetDouble(static_cast<double>(ToFloat(lua_tonumber(L, -1))));
            }
            return Convert::kOk;
        case LUA_TSTRING:
            // The table keeps the text alive until the document is written.
            out.SetString(rapidjson::StringRef(lua_tostring(L, -1)));
            return Convert::kOk;
        case LUA_TTABLE:
            return ParseJsonFromTable(L, out, allocator, depth + 1);
        case LUA_TUSERDATA: {
            ObjectRecord* r = TestRecord(L, -1);
            if (r != nullptr && r->object != nullptr && r->typeHash == TypeHash<Integer64>()) {
                out.SetInt64(static_cast<Integer64*>(r->object)->getValue());
                return Convert::kOk;
            }
            _LogError(kTag, "ParseJsonFromTable: invalid userdata value type");
            return Convert::kSkip;
        }
        default:
            _LogError(kTag, "ParseJsonFromTable: invalid value type");
            return Convert::kSkip;
    }
}

// Converts the table on top of the stack into `target` (left null when the
// table has no text or number key).
Convert ParseJsonFromTable(lua_State* L, rapidjson::Value& target, Allocator& allocator, int depth) {
    if (depth > kMaxJsonDepth) return Convert::kTooDeep;
    luaL_checkstack(L, 6, "JSON nesting");
    const Shape shape = shapeOf(L);
    if (shape == Shape::kArray) target.SetArray();
    if (shape == Shape::kObject) target.SetObject();
    if (shape == Shape::kNone) return Convert::kOk;
    // An array takes, from its first number key on, the value of every key
    // in traversal order (keys of another kind included).
    bool arrayBegun = false;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TNUMBER) arrayBegun = true;
        const bool placed = shape == Shape::kArray ? arrayBegun : (keyType == LUA_TSTRING || keyType == LUA_TNUMBER);
        if (placed) {
            rapidjson::Value value;
            const Convert result = convertValue(L, value, allocator, depth);
            if (result == Convert::kTooDeep) {
                lua_pop(L, 2);
                return result;
            }
            if (result == Convert::kOk) {
                if (shape == Shape::kArray) {
                    target.PushBack(value, allocator);
                } else if (keyType == LUA_TSTRING) {
                    target.AddMember(rapidjson::StringRef(lua_tostring(L, -2)), value, allocator);
                } else {
                    // A number key of a mixed table: its text form, made from a copy so
                    // that lua_next still sees the number.
                    lua_pushvalue(L, -2);
                    rapidjson::Value name(lua_tostring(L, -1), allocator);
                    lua_pop(L, 1);
                    target.AddMember(name, value, allocator);
                }
            }
        }
        lua_pop(L, 1);
    }
    return Convert::kOk;
}

int TableToJson(lua_State* L) {
    if (lua_type(L, -1) != LUA_TTABLE) return 0;
    rapidjson::Document document;
    const Convert result = ParseJsonFromTable(L, document, document.GetAllocator(), 1);
    if (result == Convert::kTooDeep) {
        _LogError(kTag, "TableToJson: table nested deeper than %d levels (or contains itself)", kMaxJsonDepth);
        return 0;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    if (!document.Accept(writer)) {
        // Only a number that is not finite stops the writer; half a document is
        // no answer.
        _LogError(kTag, "TableToJson: a number that is not finite cannot be written");
        return 0;
    }
    lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"JsonToTable", JsonToTable},
    {"TableToJson", TableToJson},
    {nullptr, nullptr},
};

}  // namespace

int luaopen_Json(lua_State* L) {
    luaL_checkversion(L);
    luaL_newlib(L, kFunctions);
    return 1;
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
