// The documentation collector: off by default, and once installed it
// records each registration's texts on the class registered last.

#include <gtest/gtest.h>

#include <string>

#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"

namespace SaffraFilter::LuaCpp {
namespace {

struct DocThing {
    DocThing() = default;
    explicit DocThing(int v) : x(static_cast<float>(v)) {}
    int twice(int v) { return 2 * v; }
    float x = 0;
    float y = 0;
};
int half(int v) { return v / 2; }

class DocGenTest : public ::testing::Test {
protected:
    void TearDown() override { _docGen = nullptr; }
    DocGen gen;
};

TEST_F(DocGenTest, OffByDefaultAndRegistrationStillWorks) {
    EXPECT_EQ(_docGen, nullptr);
    luaWrapper w;
    EXPECT_EQ(testing::eval(w.getRaw(), "return i64.new(5) + 1"), "6");
    EXPECT_TRUE(gen.classes().empty());
}

TEST_F(DocGenTest, RecordsTheTextsOfDocumentedMembersOnTheLatestClass) {
    gen.addProperty("3.2", "lost", "", "int");  // no class yet
    DocGen::Enum constants;
    gen.addEnumValue("3.6", "lost", "");  // no enumeration yet
    gen.setCurrentEnum(&constants);
    // An entry keeps its three texts, copied, in their order.
    gen.addEnumValue("3.6", "SF_Sample", "a documented constant");
    ASSERT_EQ(constants.values.size(), 1u);
    EXPECT_EQ(constants.values[0].since + "|" + constants.values[0].name + "|" + constants.values[0].doc,
              "3.6|SF_Sample|a documented constant");
    constants.values.clear();
    _docGen = &gen;
    luaWrapper w;
    lua_State* L = w.getRaw();
    reg_cclass<DocThing>::reg(L, "DocThing", "t3", "t4", "3.6")
        .constructor<int>("make one", "3.2", 1, "int", "start")
        .method("twice", &DocThing::twice, "double it", "3.6", "int", "the double", 1, "int", "value")
        .method("empty", &DocThing::twice, "", "3.6", "", "", 0)
        .method("plain", &DocThing::twice)
        .method("negative", &DocThing::twice, "d", "3.6", "int", "r", -1)
        .property("x", &DocThing::x, "the x", "3.2", "float")
        .property("y", &DocThing::y)
        .static_method("half", &half, "halve", "3.6", "int", "the half", 1, "int", "value");
    _docGen = nullptr;
    EXPECT_EQ(testing::eval(L, "return DocThing.new(3).x + DocThing.half(9) + DocThing.new(1):twice(2)"), "11");

    ASSERT_FALSE(gen.classes().empty());
    EXPECT_EQ(gen.classes().front().name, "Integer64");
    const DocGen::Class& c = gen.classes().back();
    EXPECT_EQ(c.name + c.text3 + c.text4 + c.since, "DocThingt3t43.6");
    ASSERT_EQ(c.methods.size(), 4u);  // plain and negative-count members are not recorded
    EXPECT_TRUE(c.methods[0].isConstructor);
    EXPECT_EQ(c.methods[0].name + c.methods[0].description + c.methods[0].since, "newmake one3.2");
    ASSERT_EQ(c.methods[0].params.size(), 1u);
    EXPECT_EQ(c.methods[0].params[0].type + c.methods[0].params[0].description, "intstart");
    EXPECT_EQ(c.methods[1].name + c.methods[1].returnType + c.methods[1].returnDescription, "twiceintthe double");
    EXPECT_EQ(c.methods[2].name + c.methods[2].description + c.methods[2].returnType, "empty");
    EXPECT_TRUE(c.methods[3].isStatic);
    EXPECT_EQ(c.methods[3].name, "half");
    EXPECT_TRUE(c.hasConstructor && c.hasMethod && c.hasStaticMethod);
    ASSERT_EQ(c.properties.size(), 1u);
    EXPECT_EQ(c.properties[0].name + c.properties[0].description + c.properties[0].since + c.properties[0].type,
              "xthe x3.2float");

    // Every enumeration constant of the state went to the current enumeration.
    ASSERT_FALSE(constants.values.empty());
    bool alignment = false;
    for (const auto& v : constants.values) {
        EXPECT_EQ(v.since, "3.6");
        alignment = alignment || v.name == "SF_TextAligment_Left";
    }
    EXPECT_TRUE(alignment);
}

// A negative parameter count leaves a method out, but a class function is
// recorded all the same, without parameters.
TEST_F(DocGenTest, AClassFunctionWithANegativeCountIsRecordedWithoutParameters) {
    _docGen = &gen;
    luaWrapper w;
    reg_cclass<DocThing>::reg(w.getRaw(), "DocThing", "", "", "3.6")
        .method("twice", &DocThing::twice, "", "3.6", "", "", -1)
        .static_method("half", &half, "", "3.6", "int", "", -1);
    _docGen = nullptr;
    ASSERT_FALSE(gen.classes().empty());
    const DocGen::Class& c = gen.classes().back();
    ASSERT_EQ(c.methods.size(), 1u);
    EXPECT_EQ(c.methods[0].name + c.methods[0].returnType, "halfint");
    EXPECT_TRUE(c.methods[0].isStatic);
    EXPECT_TRUE(c.methods[0].params.empty());
}

// A member whose texts are missing (null, not empty) is left out of the
// documentation of a method, class function or plain property; a
// constructor and a class are recorded all the same, with empty texts. With
// no collector, null texts register the members as empty ones do.
TEST_F(DocGenTest, NullTextsLeaveMethodsAndPropertiesOut) {
    const char* none = nullptr;
    for (bool collect : {true, false}) {
        _docGen = collect ? &gen : nullptr;
        luaWrapper w;
        lua_State* L = w.getRaw();
        reg_cclass<DocThing>::reg(L, "DocThing", none, "", "3.6")
            .constructor<int>(none, "3.2", 0)
            .method("twice", &DocThing::twice, none, "3.6", "", "", 0)
            .method("kept", &DocThing::twice, "", "3.6", "", "", 0)
            .property("x", &DocThing::x, none, "3.2", "float")
            .static_method("half", &half, "", "3.6", none, "", 0);
        _docGen = nullptr;
        EXPECT_EQ(testing::eval(L, "local t = DocThing.new(3) t.x = 2 return t:twice(2) + t.x + DocThing.half(9)"),
                  "10");
    }
    ASSERT_FALSE(gen.classes().empty());
    const DocGen::Class& c = gen.classes().back();
    EXPECT_EQ(c.name + c.text3 + c.since, "DocThing3.6");
    ASSERT_EQ(c.methods.size(), 2u);
    EXPECT_TRUE(c.methods[0].isConstructor);
    EXPECT_EQ(c.methods[0].description, "");
    EXPECT_EQ(c.methods[1].name, "kept");
    EXPECT_FALSE(c.hasStaticMethod);
    EXPECT_TRUE(c.properties.empty());
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
