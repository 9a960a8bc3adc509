#include <gtest/gtest.h>

#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;

TEST(TypedArraysTest, ElementsAndConversions) {
    luaWrapper w;
    const Case cases[] = {
        {"return FloatArray.new(0):size()", "0"},
        {"return FloatArray.new(2.9):size()", "2"},
        {"return IntArray.new('8'):size()", "8"},
        {"return FloatArray.new(3):get(2)", "0"},
        {"local a = ByteArray.new(1) a:set(0, 300) return a:get(0)", "44"},
        {"local a = ByteArray.new(1) a:set(0, -1) return a:get(0)", "255"},
        {"local a = Uint16Array.new(1) a:set(0, 65537) return a:get(0)", "1"},
        {"local a = SFHandleArray.new(1) a:set(0, -1) return a:get(0)", "4294967295"},
        {"local a = IntArray.new(1) a:set(0, 2.9) return a:get(0)", "2"},
        {"local a = IntArray.new(1) a:set(0, -2.9) return a:get(0)", "-2"},
        {"local a = FloatArray.new(1) a:set(0, 3) return math.type(a:get(0))", "integer"},
        {"local a = FloatArray.new(1) a:set(0, 2.5) return a:get(0)", "2.5"},
        {"local a = FloatArray.new(1) a:set(0, 0.1) return string.format('%.17g', a:get(0))", "0.10000000149011612"},
        {"local a = FloatArray.new(1) a:set(0, 1e300) return a:get(0)", "inf"},
        // Just past the largest float, nearer it than the next step: rounded to it.
        {"local a = FloatArray.new(1) a:set(0, 3.4028234663852886e38 + 2^100) return a:get(0) == 3.4028234663852886e38",
         "true"},
        {"return ByteArray.byteSizeOfByte() .. IntArray.byteSizeOfInt() .. FloatArray.byteSizeOfFloat() .. "
         "SFHandleArray.byteSizeOfSFHandle() .. Uint16Array.byteSizeOfUint16()",
         "14442"},
        {"return tostring(IntArray.new(1).realloc)", "nil"},
        {"return tostring(SFHandleArray.new(1).realloc)", "nil"},
        {"return tostring(FloatArray.new(1).byteSizeOfFloat)", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

// An element keeps the low bits of any integral value "set" gives it,
// beyond the element's own range as within it.
// Each class's element size is the size of the elements it stores.
TEST(TypedArraysTest, ElementSizesAreThoseOfTheStoredElements) {
    EXPECT_EQ(ByteArray::byteSizeOfByte(), int(sizeof(*ByteArray(1).data())));
    EXPECT_EQ(IntArray::byteSizeOfInt(), int(sizeof(*IntArray(1).data())));
    EXPECT_EQ(FloatArray::byteSizeOfFloat(), int(sizeof(*FloatArray(1).data())));
    EXPECT_EQ(SFHandleArray::byteSizeOfSFHandle(), int(sizeof(*SFHandleArray(1).data())));
    EXPECT_EQ(Uint16Array::byteSizeOfUint16(), int(sizeof(*Uint16Array(1).data())));
}

TEST(TypedArraysTest, IntegerElementsKeepTheLowBitsOfAnyValue) {
    luaWrapper w;
    const Case cases[] = {
        {"local a = IntArray.new(1) a:set(0, 2^32 + 2) return a:get(0)", "2"},
        {"local a = IntArray.new(1) a:set(0, -2^31 - 1) return a:get(0)", "2147483647"},
        {"local a = IntArray.new(1) a:set(0, 4294967295) return a:get(0)", "-1"},
        {"local a = SFHandleArray.new(1) a:set(0, 2^32 + 7) return a:get(0)", "7"},
        {"local a = SFHandleArray.new(1) a:set(0, -2^32 - 1) return a:get(0)", "4294967295"},
        {"local a = ByteArray.new(1) a:set(0, 2^40 + 513) return a:get(0)", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

TEST(TypedArraysTest, ReallocAndTableCopies) {
    luaWrapper w;
    const Case cases[] = {
        {"local a = FloatArray.new(2) a:set(0, 1) a:set(1, 2) a:realloc(2) return a:get(0) + a:get(1)", "3"},
        {"local a = FloatArray.new(2) a:set(1, 2) a:realloc(4) return a:get(1) .. a:get(3) .. a:size()", "204"},
        {"local a = Uint16Array.new(3) a:set(0, 9) a:realloc(1) return a:get(0) .. a:size()", "91"},
        {"local a = ByteArray.new(2) a:realloc(0) return a:size()", "0"},
        {"local a = IntArray.new(5) a:copyFromTable({1, 2, 3}) local t = {} a:copyToTable(t) "
         "return table.concat(t, ',')",
         "1.0,2.0,3.0,0.0,0.0"},
        {"local a = IntArray.new(2) a:copyFromTable({7, 8, 9}) return a:get(1) .. a:size()", "82"},
        {"local a = IntArray.new(5) local t = {[6] = 'keep'} a:copyToTable(t, 2) return #t .. t[6]", "2keep"},
        {"local a = IntArray.new(5) local t = {} a:copyToTable(t, 10) return #t", "5"},
        {"local a = IntArray.new(5) local t = {} a:copyToTable(t, -1) return #t", "0"},
        {"local a = IntArray.new(3) a:copyToTable(5) return 'ok'", "ok"},
        {"local a = IntArray.new(3) a.copyFromTable({}, {1}) return 'ok'", "ok"},
        {"local a = IntArray.new(3) local ok = pcall(a.copyFromTable, a, {1, 'x', 3}) return tostring(ok) .. a:get(0) .. a:get(2)",
         "false10"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

// The table copies fetched from an array of one class answer only arrays of
// that class: given an array of another class, or a value that is no typed
// array, they change nothing and raise nothing.
TEST(TypedArraysTest, TableCopiesOfOneClassLeaveArraysOfAnotherAlone) {
    luaWrapper w;
    const Case cases[] = {
        {"local b, i = ByteArray.new(2), IntArray.new(2) b.copyFromTable(i, {-7, 8}) return i:get(0) .. ',' .. i:get(1)",
         "0,0"},
        {"local f, b = FloatArray.new(2), ByteArray.new(2) f.copyFromTable(b, {300, 2.5}) return b:get(0) .. ',' .. b:get(1)",
         "0,0"},
        {"local f, u = FloatArray.new(2), Uint16Array.new(2) u:set(0, 5) local t = {} f.copyToTable(u, t) return #t",
         "0"},
        {"local h, s = Uint16Array.new(1), SFHandleArray.new(1) s:set(0, -1) local t = {'keep'} h.copyToTable(s, t) "
         "return t[1]",
         "keep"},
        {"local i, j = IntArray.new(2), IntArray.new(2) i.copyFromTable(j, {7, 8}) return j:get(0) .. j:get(1)", "78"},
        {"local f, g = FloatArray.new(2), FloatArray.new(2) g:set(0, 3) local t = {} f.copyToTable(g, t) "
         "return table.concat(t, ',')",
         "3.0,0.0"},
        {"local f, big = FloatArray.new(1), Json.JsonToTable('[4294967296]')[1] local t = {} f.copyToTable(big, t) "
         "f.copyFromTable(big, {1}) return #t .. big:toString()",
         "04294967296"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

// A size is refused only when it is negative or its storage cannot be had:
// an array larger than any fixed bound the engine might choose is made. A
// script's own memory bound still holds while it runs.
TEST(TypedArraysTest, ASizeIsRefusedOnlyWhenNegativeOrBeyondTheMemoryAtHand) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    EXPECT_EQ(eval(L, "return ByteArray.new(2^26 + 1):size()"), "67108865");
    EXPECT_EQ(eval(L, "local a = Uint16Array.new(1) a:realloc(2^26 + 1) return a:size()"), "67108865");
    EXPECT_EQ(eval(L, "collectgarbage() return FloatArray.new(-1)"), "ERROR: array size out of range");
    ScriptEntry entry(L);
    const std::string refused = eval(L, "return FloatArray.new(-2^31 - 1)");
    EXPECT_EQ(refused.rfind("ERROR: not enough memory", 0), 0u) << refused;
    // Elements live outside the script's heap but count against its bound
    // all the same: one byte past it is refused before anything is made.
    EXPECT_EQ(eval(L, "return ByteArray.new(2^28 + 1)"),
              "ERROR: not enough memory: 268435457 bytes more of engine storage would pass the script's 268435456");
    EXPECT_EQ(eval(L,
                   "local a = FloatArray.new(3) a:set(2, 4) local ok = pcall(a.realloc, a, 2^31 - 1) "
                   "return tostring(ok) .. a:size() .. a:get(2)"),
              "false34");
}

// Making an array takes time its size sets and no instruction count shows:
// a call making and dropping large arrays is stopped once past its time,
// at the next array, not a count of the hook later (a hundred arrays and
// more, seconds of a call).
TEST(TypedArraysTest, ACallMakingLargeArraysStopsOncePastItsTime) {
    const ScriptBudget defaults = GetScriptBudget();
    ScriptBudget budget = defaults;
    budget.instructionsPerCall = 1000000000;
    budget.millisecondsPerCall = 1;
    SetScriptBudget(budget);
    luaWrapper w;
    SetScriptBudget(defaults);
    lua_State* L = w.getRaw();
    const char* loops[] = {
        "while true do local a = FloatArray.new(1 << 22) made = made + 1 end",
        "local a = ByteArray.new(0) while true do a:realloc(1 << 24) a:realloc(0) made = made + 1 end",
    };
    for (const char* loop : loops) {
        EXPECT_EQ(eval(L, "made = 0 return made"), "0");
        std::string got;
        {
            ScriptEntry entry(L);
            got = eval(L, loop);
        }
        EXPECT_NE(got.find("time budget"), std::string::npos) << loop << ": " << got;
        // None made is right too: a call whose time was gone before its
        // first array was made (its thread kept off the processor for a
        // millisecond on a loaded machine) stops at that first array.
        const int made = std::stoi(eval(L, "collectgarbage() return made"));
        EXPECT_LT(made, 40) << loop;
    }
}

TEST(TypedArraysTest, RefusedSizesAndIndices) {
    luaWrapper w;
    const Case cases[] = {
        {"return FloatArray.new(-1)", "ERROR: array size out of range"},
        // Counts and indices keep the low 32 bits of their number: 1e12 is
        // the negative -727379968, -2^31 - 1 the too large 2147483647.
        {"return FloatArray.new(1e12)", "ERROR: array size out of range"},
        {"return FloatArray.new(2^32 + 2):size()", "2"},
        {"return FloatArray.new(1e300):size() .. FloatArray.new(0/0):size()", "00"},
        {"local a = FloatArray.new(2) a:set(2^32 + 1, 7) return a:get(1) .. a:get(2^32)", "70"},
        {"local a = FloatArray.new(1) a:realloc(-5) return a:size()", "ERROR: array size out of range"},
        {"local a = FloatArray.new(1) local ok = pcall(a.realloc, a, -5) return a:size()", "1"},
        {"return FloatArray.new(2):get(2)", "ERROR: index out of range"},
        {"return FloatArray.new(2):get(-1)", "ERROR: index out of range"},
        {"return FloatArray.new(2):set(5, 1)", "ERROR: index out of range"},
        {"return FloatArray.new()", "ERROR: FloatArray: unsupport 0 arguments constructor, constructor_size = [1]\n"},
        {"return FloatArray:new(2)", "ERROR: FloatArray: unsupport 2 arguments constructor, constructor_size = [1]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(w.getRaw(), c.code), c.expected) << c.code;
}

// The sum of the elements; -1 for no array.
int sumFloats(ArrayRef<const float> values) {
    if (values.data == nullptr) return values.count == 0 ? -1 : -2;
    float s = 0;
    for (size_t i = 0; i < values.count; ++i) s += values.data[i];
    return static_cast<int>(s);
}

TEST(TypedArraysTest, SpansCarryTheirLength) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    auto* fn = +[](ArrayRef<const float> v) { return sumFloats(v); };
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_pushcclosure(L, &funbinder<decltype(fn)>::lua_cfunction, 1);
    lua_setglobal(L, "sum");
    const float values[2] = {4, 5};
    lua_pushConstFloatArray(L, values, 2, false);
    lua_setglobal(L, "view");
    EXPECT_EQ(eval(L, "local a = FloatArray.new(3) a:copyFromTable({1, 2, 3}) return sum(a)"), "6");
    EXPECT_EQ(eval(L, "return sum(view)"), "9");
    // An array of no elements is still an array; anything else (another
    // array class, a table, nil, a number) is none.
    EXPECT_EQ(eval(L, "return sum(FloatArray.new(0))"), "0");
    // A table whose "data" is a userdata is none either: the userdata's
    // memory says nothing of floats or of how many there are.
    for (const char* none : {"IntArray.new(3)", "{data = 1}", "{data = IntArray.new(64)}", "nil", "7"})
        EXPECT_EQ(eval(L, std::string("return sum(") + none + ")"), "-1") << none;
}

// Fills the elements with 9; -1 for no array.
int fillFloats(ArrayRef<float> out) {
    if (out.data == nullptr) return -1;
    for (size_t i = 0; i < out.count; ++i) out.data[i] = 9;
    return static_cast<int>(out.count);
}

// A span the engine writes takes only a FloatArray: a constant view (the
// host's read-only record memory, or a copy of it) is no place to write.
TEST(TypedArraysTest, AWritableSpanTakesOnlyAFloatArray) {
    luaWrapper w;
    lua_State* L = w.getRaw();
    auto* fn = +[](ArrayRef<float> v) { return fillFloats(v); };
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_pushcclosure(L, &funbinder<decltype(fn)>::lua_cfunction, 1);
    lua_setglobal(L, "fill");
    static const float values[2] = {4, 5};
    lua_pushConstFloatArray(L, values, 2, false);
    lua_setglobal(L, "view");
    EXPECT_EQ(eval(L, "return fill(view) .. ' ' .. view[1] .. ' ' .. view[2]"), "-1 4.0 5.0");
    EXPECT_EQ(values[0], 4.0f);
    EXPECT_EQ(eval(L, "local a = FloatArray.new(2) return fill(a) .. ' ' .. a:get(1)"), "2 9");
}

// An installed documentation collector receives each class's constructor
// with its since-version and its one size parameter, its methods and its
// class-table size function.
TEST(TypedArraysTest, DocumentationOfEachClass) {
    DocGen gen;
    _docGen = &gen;
    luaWrapper w;
    _docGen = nullptr;
    struct Row {
        const char* name;
        const char* since;
        const char* members;
    };
    const Row rows[] = {
        {"ByteArray", "3.6", "new realloc get set size byteSizeOfByte(static)"},
        {"IntArray", "3.2", "new get set size byteSizeOfInt(static)"},
        {"FloatArray", "3.2", "new realloc get set size byteSizeOfFloat(static)"},
        {"SFHandleArray", "3.3", "new get set size byteSizeOfSFHandle(static)"},
        {"Uint16Array", "3.4", "new realloc get set size byteSizeOfUint16(static)"},
    };
    for (const Row& row : rows) {
        const DocGen::Class* c = nullptr;
        for (const auto& k : gen.classes())
            if (k.name == row.name) c = &k;
        ASSERT_NE(c, nullptr) << row.name;
        EXPECT_EQ(c->since, "3.6") << row.name;
        std::string members;
        for (const auto& m : c->methods) {
            if (!members.empty()) members += ' ';
            members += m.name + (m.isStatic ? "(static)" : "");
            if (m.isConstructor) continue;
            EXPECT_EQ(m.since + m.description + m.returnType, "3.6") << row.name << ' ' << m.name;
            EXPECT_TRUE(m.params.empty()) << row.name << ' ' << m.name;
        }
        EXPECT_EQ(members, row.members);
        ASSERT_FALSE(c->methods.empty());
        const DocGen::Method& made = c->methods.front();
        EXPECT_TRUE(made.isConstructor) << row.name;
        EXPECT_EQ(made.description + " " + made.since, std::string("constructor, 1 param ") + row.since);
        ASSERT_EQ(made.params.size(), 1u) << row.name;
        EXPECT_EQ(made.params[0].type + " " + made.params[0].description, "int size");
    }
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
