#include <gtest/gtest.h>

#include <string>

#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ProbeClasses.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::Probe;
using testing::RegisterProbes;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterProbes(L()); }
    lua_State* L() { return w.getRaw(); }
    luaWrapper w;
};

TEST_F(BindingTest, ConstructorsAreChosenByArgumentCount) {
    const Case cases[] = {
        {"return Probe.new(1, 2, 3):sum()", "6"},
        {"return Probe.new():sum()", "0"},
        {"return Probe.new(1, 2)", "ERROR: Probe: unsupport 2 arguments constructor, constructor_size = [2]\n"},
        {"return Probe:new(1, 2, 3)", "ERROR: Probe: unsupport 4 arguments constructor, constructor_size = [2]\n"},
        {"return Probe.new(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)",
         "ERROR: Probe: unsupport 16 arguments constructor, constructor_size = [2]\n"},
        // A number argument that is no number (nor a text of one) reads 0.
        {"return Probe.new('a', 2, 3):sum() .. ' ' .. Probe.new('1', true, {}):sum()", "5 1"},
        {"return Probe.new(1, 2, 3).count", "0"},
        {"return type(ProbeChild.new)", "function"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

// A class registered again in a state gets a new, empty class table; its
// constructors are not added again, and "new" is set only by the first
// constructor the class ever had in the state, so a constructor for a new
// argument count does not bring it back either.
struct Remade {
    Remade() = default;
    explicit Remade(int v) : value(v) {}
    int value = 0;
};

// Constructor slots filled by hand with the numbered adapters: each makes
// an owned object from its argument count.
struct HandMade {
    HandMade() = default;
    HandMade(float a, float b, float c) : total(a + b + c) {}
    float total = 0;
    float sum() const { return total; }
};

TEST_F(BindingTest, NumberedConstructorAdaptersFillTheirSlots) {
    auto def = reg_cclass<HandMade>::reg(L(), "HandMade");
    def.method("sum", &HandMade::sum);
    memberfield none, three;
    none.kind = three.kind = FieldKind(kMemberConstructor);
    none.function = &class_def<HandMade>::construct_function0::lua_cfunction;
    three.function = &class_def<HandMade>::construct_function3<float, float, float>::lua_cfunction;
    def._constructor(0, none);
    def._constructor(3, three);
    const Case cases[] = {
        {"return HandMade.new():sum()", "0"},
        {"return HandMade.new(1, 2, 4):sum()", "7"},
        {"return HandMade.new(1)", "ERROR: HandMade: unsupport 1 arguments constructor, constructor_size = [2]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
    lua_getglobal(L(), "HandMade");
    lua_getfield(L(), -1, "new");
    lua_call(L(), 0, 1);
    const auto* record = static_cast<const BoundUserData*>(lua_touserdata(L(), -1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->tag, kObjectTag);
    EXPECT_EQ(record->owns, 1);
    lua_pop(L(), 2);
}

// A constructor adapter reached with fewer values than it takes (a slot
// filled by hand for another count) refuses the call: it never reads below
// the call's own values, nor makes an object of what lies there.
TEST_F(BindingTest, AConstructorAdapterGivenTooFewValuesMakesNoObject) {
    auto def = reg_cclass<HandMade>::reg(L(), "HandMade");
    def.method("sum", &HandMade::sum);
    memberfield three;
    three.kind = FieldKind(kMemberConstructor);
    three.function = &class_def<HandMade>::construct_function3<float, float, float>::lua_cfunction;
    def._constructor(1, three);
    def._constructor(4, three);
    const Case cases[] = {
        {"return HandMade.new(1)", "ERROR: wrong number of arguments: 3 expected, 1 given"},
        // With more, the last three are taken.
        {"return HandMade.new(100, 1, 2, 4):sum()", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

// The binders' call steps, reached with their function in upvalue 1 and the
// converted values: they call, push the result and answer how many values
// they pushed.
float Twice(float v) { return 2 * v; }
HandMade* g_steppedOn = nullptr;

TEST_F(BindingTest, CallStepsCallAndPushTheirResult) {
    HandMade made(1, 2, 3.5f);
    g_steppedOn = &made;
    auto member = &HandMade::sum;
    lua_pushlightuserdata(L(), &member);
    lua_pushcclosure(
        L(), +[](lua_State* L) { return memberfunbinder<float (HandMade::*)() const>::doCall(L, g_steppedOn); }, 1);
    lua_setglobal(L(), "stepSum");
    lua_pushlightuserdata(L(), reinterpret_cast<void*>(&Twice));
    lua_pushcclosure(
        L(), +[](lua_State* L) { return funbinder<float (*)(float)>::doCall(L, 1.25f); }, 1);
    lua_setglobal(L(), "stepTwice");
    const Case cases[] = {
        {"return stepSum()", "6.5"},
        {"return stepTwice()", "2.5"},
        {"return select('#', stepSum())", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
    g_steppedOn = nullptr;
}

// A float property holds its class's own getter and setter: a whole value
// reads as an integer, another as a number; an assignment takes a number
// or a text of one, and anything else as 0.
struct Floaty {
    float v = 0;
};

// A function of the class table is a closure whose one upvalue is the
// function's address as a light userdata.
TEST_F(BindingTest, AClassFunctionHoldsItsAddressAsALightUserdata) {
    lua_getglobal(L(), "Probe");
    lua_getfield(L(), -1, "twice");
    ASSERT_TRUE(lua_iscfunction(L(), -1));
    ASSERT_NE(lua_getupvalue(L(), -1, 1), nullptr);
    EXPECT_EQ(lua_type(L(), -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(L(), -1), reinterpret_cast<void*>(&Probe::twice));
    EXPECT_EQ(lua_getupvalue(L(), -2, 2), nullptr);
    lua_pop(L(), 3);
}

TEST_F(BindingTest, FloatPropertiesReadAndWriteThroughTheirClassesPair) {
    reg_cclass<Floaty>::reg(L(), "Floaty").constructor<>().property("v", &Floaty::v);
    const memberfield* field = luaClassWrapper<Floaty>::GetField(L(), "v");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->get, &class_def<Floaty>::floatPropertyGetter);
    EXPECT_EQ(field->set, &class_def<Floaty>::floatPropertySetter);
    const Case cases[] = {
        {"local f = Floaty.new() f.v = 2 return math.type(f.v) .. ' ' .. f.v", "integer 2"},
        {"local f = Floaty.new() f.v = '2.5' return f.v", "2.5"},
        {"local f = Floaty.new() f.v = 7 f.v = {} return f.v", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

TEST_F(BindingTest, AClassRegisteredAgainHasNoNew) {
    reg_cclass<Remade>::reg(L(), "Remade").constructor<>();
    EXPECT_EQ(eval(L(), "return type(Remade.new)"), "function");
    reg_cclass<Remade>::reg(L(), "Remade").constructor<>();
    EXPECT_EQ(eval(L(), "return type(Remade.new)"), "nil");
    reg_cclass<Remade>::reg(L(), "Remade").constructor<int>();
    EXPECT_EQ(eval(L(), "return type(Remade.new)"), "nil");
}

TEST_F(BindingTest, MembersFieldsAndResults) {
    const Case cases[] = {
        {"local p = Probe.new(1, 2, 3) return p.nothing", "nil"},
        {"local p = Probe.new() p.nothing = 5 return tostring(p.nothing)", "nil"},
        {"local p = Probe.new() p.sum = 5 return type(p.sum)", "function"},
        {"local p = Probe.new() return rawequal(p.sum, p.sum)", "false"},
        {"local p = Probe.new() p.x = 2.5 p.count = 7.9 return p.x .. ' ' .. p.count", "2.5 7"},
        {"local p = Probe.new(1, 1, 1) p:scale(3) return p:sum()", "9"},
        {"return math.type(Probe.new(1, 1, 1):sum())", "integer"},
        {"return Probe.new(1, 1, 0.5):sum()", "2.5"},
        {"return Probe.new():label('n', 4)", "n4"},
        {"return Probe.new():join({'a', 'b', 3})", "3"},
        {"return Probe.new():join({'a', {}})", "ERROR: bad argument #2 (a list of texts expected)"},
        // A list of texts given no table is an empty list and leaves the
        // value to the parameter before it.
        {"return Probe.new():join('a')", "0"},
        {"return Probe.new():tagged(7, {'a', 'b'})", "702"},
        {"return Probe.new():tagged(7, 5)", "500"},
        {"return Probe.new():total({Probe.new(1, 1, 1), ProbeChild.new(), Probe.new(2, 0, 0)})", "5"},
        {"return Probe.new():total({Probe.new(), 5})", "ERROR: bad argument #4 (Probe expected, got number)"},
        {"local p = Probe.new(1, 2, 3) return p:self():sum()", "6"},
        {"local p = Probe.new(1, 2, 3) return p:ref():sum()", "6"},
        {"return tostring(Probe.new().next)", "nil"},
        {"return Probe.new(1, 0, 0):dot(ProbeChild.new())", "0"},
        {"return ProbeChild.new():kind() .. ProbeChild.new():extra()", "25"},
        {"return Probe.twice(21)", "42"},
        {"return tostring(Probe.new().twice)", "nil"},
        {"return tostring(Probe.new().new)", "nil"},
        {"return getmetatable(Probe.new())", "false"},
        {"return tostring(Probe.new()[1])", "nil"},
        {"return Probe.new()[true]", "ERROR: bad argument #2 to '__index' (string expected, got boolean)"},
        {"local p = Probe.new() p[{}] = 1", "ERROR: bad argument #2 to '__newindex' (string expected, got table)"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

// A method called without its object (a dot instead of a colon) never runs,
// and the error names the object that is missing, not a count of the values
// after it.
TEST_F(BindingTest, AMethodWithoutItsObjectSaysWhatIsMissing) {
    const Case cases[] = {
        {"local p = Probe.new(1, 2, 3) return p.sum()", "ERROR: bad argument #1 (Probe expected, got no value)"},
        {"local p = Probe.new(1, 2, 3) return p.label('n')", "ERROR: bad argument #1 (Probe expected, got string)"},
        {"local p = Probe.new(1, 2, 3) return p.label('n', 4)", "ERROR: bad argument #1 (Probe expected, got string)"},
        {"local p = Probe.new(1, 2, 3) return p:label('n')", "ERROR: wrong number of arguments: 2 expected, 1 given"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

// A member name ends at its first zero byte, in reads and in assignments
// alike; bytes past it are not part of the name.
TEST_F(BindingTest, MemberNamesEndAtTheirFirstZeroByte) {
    const Case cases[] = {
        {"return type(Probe.new()['sum\\0tail'])", "function"},
        {"local p = Probe.new(1, 2, 3) return p['sum\\0'](p)", "6"},
        {"local p = Probe.new() p['x\\0y'] = 2.5 return p.x .. ' ' .. p['x\\0z']", "2.5 2.5"},
        {"return tostring(Probe.new()['\\0sum'])", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

// An engine object that takes another one by pointer, and an object of a
// class no state registers.
struct Opaque {
    int value = 7;
};
// Another class no state registers, handed out in the same form.
struct Stranger {
    float weight = 2.5f;
};
struct Holder {
    Opaque inner;
    Stranger other;
    Opaque* opaque() { return &inner; }
    Stranger* stranger() { return &other; }
    bool holds(Opaque* p) { return p == &inner; }
    int valueOf(const Opaque* p) const { return p == nullptr ? -1 : p->value; }
    bool isNone(const Holder* p) const { return p == nullptr; }
};

// A pointer parameter takes nil and any other value that is no userdata as
// no object; a userdata must be an object of the class, and a light
// userdata (an object of a class no state registers) is refused, since it
// carries no type to check.
TEST_F(BindingTest, APointerParameterTakesAValueThatIsNoUserdataAsNoObject) {
    reg_cclass<Holder>::reg(L(), "Holder")
        .constructor<>()
        .method("opaque", &Holder::opaque)
        .method("holds", &Holder::holds)
        .method("stranger", &Holder::stranger)
        .method("valueOf", &Holder::valueOf)
        .method("isNone", &Holder::isNone);
    const Case cases[] = {
        {"local h = Holder.new() return h:isNone(nil)", "true"},
        {"local h = Holder.new() return h:isNone(5) and h:isNone('x') and h:isNone({}) and h:isNone(false)", "true"},
        {"local h = Holder.new() return h:isNone(h)", "false"},
        {"local h = Holder.new() return h:isNone(Probe.new())",
         "ERROR: bad argument #2 (Holder expected, got another class)"},
        {"local h = Holder.new() return type(h:opaque()) .. tostring(getmetatable(h:opaque()))", "userdatanil"},
        {"local h = Holder.new() return h:holds(12)", "false"},
        {"local h = Holder.new() return h:holds(h:opaque())", "ERROR: bad argument #2 (object expected, got userdata)"},
        // Taken as it stands, the other class's object would be read as one
        // of this class: its float's bits as the number.
        {"local h = Holder.new() return h:valueOf(h:stranger())",
         "ERROR: bad argument #2 (object expected, got userdata)"},
        {"local h = Holder.new() return h:valueOf(nil)", "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

TEST_F(BindingTest, OperatorsDispatchByRightOperand) {
    const Case cases[] = {
        {"return (Probe.new(1, 2, 3) + Probe.new(1, 1, 1)):sum()", "9"},
        {"return (Probe.new(1, 2, 3) * 2.0):sum()", "12"},
        {"return (Probe.new(1, 2, 3) * '2.0'):sum()", "12"},
        {"return tostring(Probe.new(1, 2, 3) * 2)", "nil"},
        {"return (Probe.new(2, 4, 6) / 2):sum()", "6"},
        {"return tostring(Probe.new(2, 4, 6) / 2.0)", "nil"},
        {"return (-Probe.new(1, 2, 3)):sum()", "-6"},
        {"return Probe.new(1, 1, 1) < Probe.new(2, 2, 2)", "true"},
        {"return Probe.new(1, 1, 1) <= Probe.new(2, 2, 2)", "false"},
        {"return Probe.new() == Probe.new()", "false"},
        {"return Probe.new() == 1", "false"},
        {"return tostring(Probe.new() * FloatArray.new(1))", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
    EXPECT_NE(eval(L(), "return Probe.new() // 2").find("ERROR"), std::string::npos);
    EXPECT_EQ(eval(L(), "return tostring(2 * Probe.new())"), "nil");  // no number-on-left forms
}

// A class registered under a new name takes that name in every state from then on.
struct Renamed {};

TEST_F(BindingTest, EveryRegistrationSetsTheClassName) {
    reg_cclass<Renamed>::reg(L(), "RenamedFirst", "", "", "3.6");
    EXPECT_EQ(luaRegisterClass<Renamed>::className(), "RenamedFirst");
    luaWrapper other;
    reg_cclass<Renamed>::reg(other.getRaw(), "RenamedSecond", "", "", "3.6");
    EXPECT_EQ(luaRegisterClass<Renamed>::className(), "RenamedSecond");
    EXPECT_EQ(eval(other.getRaw(), "return type(RenamedSecond) .. type(RenamedFirst)"), "tablenil");
}

TEST_F(BindingTest, ExceptionsBecomeScriptErrors) {
    EXPECT_EQ(eval(L(), "return Probe.new():fail()"), "ERROR: engine failure");
}

TEST_F(BindingTest, OwnedObjectsAreFreedOnceBorrowedOnesNever) {
    const int before = Probe::alive;
    Probe engineOwned(1, 2, 3);
    objPush(L(), &engineOwned);
    lua_setglobal(L(), "borrowed");
    EXPECT_EQ(eval(L(), "local t = {} for i = 1, 10 do t[i] = Probe.new() end return #t"), "10");
    EXPECT_EQ(eval(L(), "return borrowed:sum()"), "6");
    EXPECT_EQ(eval(L(), "return tostring(borrowed):match('^Probe_gc')"), "Probe_gc");
    EXPECT_EQ(eval(L(), "local p = Probe.new(1,1,1) return (p + borrowed):sum()"), "9");
    lua_pushnil(L());
    lua_setglobal(L(), "borrowed");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(Probe::alive, before + 1);  // only the engine's own object
}

// A script cannot reach its classes' metatables: were it able to take the
// finaliser out of the shared owning metatable, the engine objects it owns
// would outlive its state and never be freed.
TEST(BindingCloseTest, ScriptsCannotKeepTheirObjectsFromBeingFreed) {
    const int before = Probe::alive;
    {
        luaWrapper w;
        RegisterProbes(w.getRaw());
        EXPECT_EQ(eval(w.getRaw(),
                       "keep = Probe.new(1, 2, 3) pcall(function() getmetatable(keep).__gc = nil end) "
                       "return keep:sum()"),
                  "6");
        EXPECT_EQ(Probe::alive, before + 1);
    }
    EXPECT_EQ(Probe::alive, before);
}

// Nor can it hand them a finaliser of its own: the collector runs
// finalisers with the hooks off, so a script function there would run
// outside the state's every bound, however long it took.
TEST(BindingCloseTest, ScriptsCannotGiveTheirObjectsAFinaliserOfTheirOwn) {
    luaWrapper w;
    RegisterProbes(w.getRaw());
    EXPECT_EQ(eval(w.getRaw(),
                   "local o = Probe.new(1, 2, 3) "
                   "local ok = pcall(function() getmetatable(o).__gc = function() ran = true end end) "
                   "o = nil collectgarbage() collectgarbage() return tostring(ok) .. ' ' .. tostring(ran)"),
              "false nil");
}

// Fewer values than the receiver and the parameters need are refused
// before the member runs, for methods and class functions alike; with
// exactly enough the member runs, and with more it takes the last values.
TEST_F(BindingTest, ACallWithTooFewValuesIsRefusedBeforeTheMemberRuns) {
    const Case cases[] = {
        {"local p = Probe.new(1, 2, 3) return p:dot()", "ERROR: wrong number of arguments: 1 expected, 0 given"},
        {"local p = Probe.new(1, 2, 3) return p:dot(p)", "14"},
        {"local p = Probe.new(1, 2, 3) return p:dot(Probe.new(), p)", "14"},
        {"return Probe.twice()", "ERROR: wrong number of arguments: 1 expected, 0 given"},
        {"return Probe.twice(4)", "8"},
        {"return Probe:twice(4)", "8"},
        {"return ProbeChild.new():dot()", "ERROR: wrong number of arguments: 1 expected, 0 given"},
        {"return ProbeChild.new():dot(Probe.new(1, 2, 3))", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

TEST_F(BindingTest, ForgottenObjectsFailCleanly) {
    auto* engineObject = new Probe(1, 2, 3);
    objPush(L(), engineObject);
    lua_setglobal(L(), "handle");
    EXPECT_EQ(eval(L(), "return handle:sum()"), "6");
    ForgetObject(L(), engineObject);
    delete engineObject;
    const Case cases[] = {
        {"return handle:sum()", "ERROR: bad argument #1 (object has been destroyed)"},
        {"return handle.x", "ERROR: bad argument #1 (object has been destroyed)"},
        {"return Probe.new():dot(handle)", "ERROR: bad argument #2 (object has been destroyed)"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L(), c.code), c.expected) << c.code;
}

// A handle a member hands out of its receiver (a reference or pointer
// result, a nested or pointer field) keeps the receiver alive, and dies
// with a receiver that is itself a dead handle.
TEST_F(BindingTest, HandlesIntoAnObjectKeepItAliveAndDieWithIt) {
    const int before = Probe::alive;
    const std::string collect = " collectgarbage() collectgarbage() ";
    const std::pair<std::string, std::string> cases[] = {
        {"local r = Probe.new(1, 2, 3):ref()" + collect + "return r:sum()", "6"},
        {"local r = Probe.new(1, 2, 3):self()" + collect + "r.x = 5 return r:sum()", "10"},
        {"local p = Probe.new(1, 2, 3) local weak = setmetatable({p}, {__mode = 'v'}) local r = p:ref() p = nil" +
             collect + "return tostring(weak[1] ~= nil) .. ' ' .. r:sum()",
         "true 6"},
        {"local r = borrowed:ref():self() return r:sum()", "6"},
    };
    Probe engineOwned(1, 2, 3);
    objPush(L(), &engineOwned);
    lua_setglobal(L(), "borrowed");
    for (const auto& [code, expected] : cases) EXPECT_EQ(eval(L(), code), expected) << code;
    // Through a dead handle, nothing of it is reached any more.
    ASSERT_EQ(eval(L(), "kept = borrowed:ref() kept_self = kept:self() return 1"), "1");
    ForgetObject(L(), &engineOwned);
    EXPECT_EQ(eval(L(), "return kept:sum()"), "ERROR: bad argument #1 (object has been destroyed)");
    EXPECT_EQ(eval(L(), "return kept_self:sum()"), "ERROR: bad argument #1 (object has been destroyed)");
    // Once the handles go, so do the owners they kept.
    ASSERT_EQ(eval(L(), "kept, kept_self, borrowed = nil, nil, nil collectgarbage() collectgarbage() return 1"), "1");
    EXPECT_EQ(Probe::alive, before + 1);
}

TEST_F(BindingTest, ReRegistrationKeepsFirstMembers) {
    RegisterProbes(L());
    EXPECT_EQ(eval(L(), "return type(Probe.new)"), "nil");  // a new, empty class table
    lua_getfield(L(), LUA_REGISTRYINDEX, kLibTable);
    lua_getfield(L(), -1, "Probe");
    lua_setglobal(L(), "meta");
    lua_pop(L(), 1);
    EXPECT_EQ(eval(L(), "return rawget(meta, '__gc') ~= nil"), "true");
}

// A member lives in its class's member records alone: defining one makes
// nothing in the state (no table, no string), and the script reaches it.
TEST_F(BindingTest, AMemberDefinitionMakesNothingInTheState) {
    auto heap = [&] {
        lua_gc(L(), LUA_GCCOLLECT, 0);
        lua_gc(L(), LUA_GCCOLLECT, 0);
        return size_t(lua_gc(L(), LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L(), LUA_GCCOUNTB, 0));
    };
    const size_t before = heap();
    memberfield f;
    f.kind = kMemberMethod;
    f.function = [](lua_State* S) -> int {
        lua_pushinteger(S, 41);
        return 1;
    };
    f.arity = 0;
    luaClassWrapper<Probe>::InsertFields(L(), "answerWithAVeryLongNameThatNoScriptHasUsed", f);
    EXPECT_EQ(heap(), before);
    EXPECT_EQ(eval(L(), "return Probe.new():answerWithAVeryLongNameThatNoScriptHasUsed()"), "41");
}

TEST_F(BindingTest, CoroutinesSeeTheSameClasses) {
    EXPECT_EQ(eval(L(), "return coroutine.wrap(function() return Probe.new(1, 2, 3):sum() end)()"), "6");
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
