// The shader compiler's exact text for its documented cases, and the math
// and transform nodes' CPU values, without GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/nodegraph/GraphicsNode.h"
#include "effects/nodegraph/MathNodes.h"
#include "effects/nodegraph/NumberNode.h"
#include "effects/nodegraph/ProgramNodes.h"
#include "effects/nodegraph/SamplerNodes.h"
#include "effects/nodegraph/ShaderCompiler.h"

using namespace SaffraFilter;

namespace {

// A node whose inputs read whatever a test links them to.
struct Probe {
    GraphicsNode node{0};
    NodeInput* add(EUniformDataType type, int count, NodeOutput* source) {
        auto* in = new NodeInput(type, count, &node, "in" + std::to_string(node.GetInputSize()));
        in->setOutput(source);
        return in;
    }
};

// The filter that owns the nodes whose values are pulled through links: a
// read runs the node behind the link once for the filter's timestamp.
GraphicsFilter& owner() {
    static GraphicsFilter filter;
    return filter;
}

template <class Node>
Node& owned(Node& node) {
    node.setParent(&owner());
    return node;
}

std::unique_ptr<NumberNode> number(int count, float value = 1.0f) {
    auto n = std::make_unique<NumberNode>(0, EUniformDataType_Float, count, false);
    for (int i = 0; i < count; ++i) n->setFloatValue(i, value);
    owned(*n);
    return n;
}

std::string text(CShaderCompiler& c, int chunk) { return c.getParameterCode(chunk); }

}  // namespace

// Uniforms read in this order pack as documented: a float at register 0
// (.r), a float3 behind it (.gba), a float2 opening register 1, a matrix in
// registers 2 to 5, a float at register 6.
TEST(ShaderCompiler, UniformRegistersPackInReadingOrder) {
    auto f1 = number(1), f3 = number(3), f2 = number(2), f1b = number(1, 2.0f);
    TransformNode matrix(0);
    Probe p;
    NodeInput* inputs[5] = {
        p.add(EUniformDataType_Float, 1, f1->GetOutput(0)), p.add(EUniformDataType_Float, 3, f3->GetOutput(0)),
        p.add(EUniformDataType_Float, 2, f2->GetOutput(0)), p.add(EUniformDataType_Float, 16, matrix.GetOutput(0)),
        p.add(EUniformDataType_Float, 1, f1b->GetOutput(0))};
    CShaderCompiler c(Glsl, false);
    const char* expected[5] = {
        "vPsVectorInputParam[0].r", "vPsVectorInputParam[0].gba", "vPsVectorInputParam[1].rg",
        "mat4(vPsVectorInputParam[2],vPsVectorInputParam[3],vPsVectorInputParam[4],vPsVectorInputParam[5])",
        "vPsVectorInputParam[6].r"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(text(c, c.compile(inputs[i])), expected[i]) << i;
    EXPECT_EQ(c.getRegUsedNum(), 6);
    EXPECT_EQ(c.getRegisterCount(), 7);
    EXPECT_EQ(inputs[1]->getRegMask(), (1 << 16) | 0xE);
    EXPECT_EQ(c.getShaderVecParam().size(), 5u);
    // Reading a uniform again adds a read but keeps its register.
    const size_t before = c.chunks(Pixel).size();
    EXPECT_EQ(text(c, c.compile(inputs[1])), "vPsVectorInputParam[0].gba");
    EXPECT_EQ(c.chunks(Pixel).size(), before + 1);
    EXPECT_EQ(c.getRegUsedNum(), 6);
}

// A matrix read last still gets all four of its registers declared.
TEST(ShaderCompiler, RegisterCountCoversAMatrixReadLast) {
    auto f1 = number(1);
    TransformNode matrix(0);
    Probe p;
    NodeInput* a = p.add(EUniformDataType_Float, 1, f1->GetOutput(0));
    NodeInput* m = p.add(EUniformDataType_Float, 16, matrix.GetOutput(0));
    CShaderCompiler c(Glsl, false);
    EXPECT_EQ(c.getRegisterCount(), 1);
    text(c, c.compile(a));
    text(c, c.compile(m));
    EXPECT_EQ(c.getRegUsedNum(), 1);
    EXPECT_EQ(c.getRegisterCount(), 5);
}

TEST(ShaderCompiler, TwoInputsOnOneOutputShareOneUniform) {
    auto f4 = number(4), f1 = number(1);
    Probe p;
    NodeInput* a = p.add(EUniformDataType_Float, 4, f4->GetOutput(0));
    NodeInput* b = p.add(EUniformDataType_Float, 4, f4->GetOutput(0));
    NodeInput* s = p.add(EUniformDataType_Float, 1, f1->GetOutput(0));
    CShaderCompiler c(Glsl, false);
    const int first = c.compile(a);
    EXPECT_EQ(c.compile(b), first);
    EXPECT_EQ(text(c, first), "vPsVectorInputParam[0]");
    EXPECT_EQ(text(c, c.compile(s)), "vPsVectorInputParam[1].r");
    EXPECT_EQ(c.getShaderVecParam().size(), 2u);
    EXPECT_EQ(c.getMacroDef(),
              "#define INPUT_VECTOR_PARAM_NUM 2\n#define INPUT_TEX2D_PARAM_NUM 0\n#define INPUT_CUBETEX_PARAM_NUM 0\n");
}

// In a vertex stage, Add of the position and an unlinked Y is two lines.
TEST(ShaderCompiler, VertexAddOfPositionAndDefault) {
    NodeProgramCodeNode pos(0, NodeProgramCode_Pos);
    MathOperNode add(0, Oper_Add);
    add.GetInput(0)->setOutput(pos.GetOutput(0));
    Probe p;
    NodeInput* in = p.add(EUniformDataType_Float, 3, add.GetOutput(0));
    CShaderCompiler c(Glsl, false);
    c.setCurrentChunk(Vertex);
    const int r = c.compile(in);
    ASSERT_GE(r, 0);
    std::string code, result;
    c.generateShaderCode(0, r, r, Vertex, code, result);
    EXPECT_EQ(code, "\tfloat Local0 = 1.00000000;\n\tvec3 Local1 = (vPos + vec3(Local0,Local0,Local0));\n");
    EXPECT_EQ(result, "Local1");
}

TEST(ShaderCompiler, CastsAndMasks) {
    CShaderCompiler c(Glsl, false);
    const int k = c.localConstant(1.0f);
    const int k4 = c.forceCast(k, Float4, true, true);
    std::string code, result;
    c.generateShaderCode(0, k4, k4, Pixel, code, result);
    EXPECT_EQ(code, "\tfloat Local0 = 1.00000000;\n");
    EXPECT_EQ(result, "vec4(Local0,Local0,Local0,Local0)");
    EXPECT_EQ(c.componentMask(k, true, false, false, false), k);
    EXPECT_EQ(text(c, c.componentMask(k, true, true, false, false)), "Local0.rr");
    const int v3 = c.localConstant3(0, 0.5f, 1);
    EXPECT_EQ(text(c, c.forceCast(v3, Float4, true, false)), "vec4(Local1,0.00)");
    EXPECT_EQ(text(c, c.forceCast(v3, Float2, true, false)), "Local1.rg");
    EXPECT_EQ(c.getParameterType(c.appendVector(k, v3)), Float4);
    EXPECT_EQ(c.appendVector(v3, v3), -1);
    // A texture has no components to append: with a scalar it would make a
    // one-component vector, which no shader language names.
    const int tex = c.addInlinedCodeChunk(Texture2D, "Texture2D_0");
    EXPECT_EQ(c.appendVector(tex, k), -1);
    EXPECT_EQ(c.appendVector(k, tex), -1);
    EXPECT_EQ(c.componentMask(v3, false, false, false, true), -1);  // no alpha in a float3
}

// A uniform is masked through the expression that reads it, composing the
// swizzles.
TEST(ShaderCompiler, MaskOfAUniformReadsIt) {
    auto f1 = number(1), f3 = number(3);
    Probe p;
    NodeInput* a = p.add(EUniformDataType_Float, 1, f1->GetOutput(0));
    NodeInput* b = p.add(EUniformDataType_Float, 3, f3->GetOutput(0));
    CShaderCompiler c(Glsl, false);
    text(c, c.compile(a));  // registers are given when a uniform is first read
    const int u = c.compile(b);
    EXPECT_EQ(text(c, c.componentMask(u, false, true, true, false)), "vPsVectorInputParam[0].ba");
}

TEST(ShaderCompiler, TypeRulesAndTheirMessages) {
    engine_test::LogCapture log;
    CShaderCompiler c(Glsl, false);
    const int k = c.localConstant(2.0f);
    const int v3 = c.localConstant3(1, 2, 3);
    EXPECT_EQ(c.getParameterType(c.add(k, v3)), Float3);
    EXPECT_EQ(c.chunks(Pixel).back().code, "\tvec3 Local2 = (vec3(Local0,Local0,Local0) + Local1);\n");
    const int v2 = c.localConstant2(1, 2);
    EXPECT_FALSE(c.isCompilerError());
    c.add(v2, v3);
    EXPECT_TRUE(c.isCompilerError());
    EXPECT_EQ(log.count("类型转换失败"), 1u);
    const int tex = c.addInlinedCodeChunk(Texture2D, "Texture2D_0");
    EXPECT_GE(tex, 0);
    EXPECT_EQ(c.add(tex, k), -1);
    EXPECT_EQ(log.count("浮点和非浮点不能运算: texture2D float"), 1u);
    EXPECT_EQ(c.addCodeChunk(Texture2D, "%s", "x"), -1);
    EXPECT_EQ(log.count("Operation not supported on a Texture"), 1u);
    EXPECT_EQ(c.add(-1, k), -1);
}

TEST(ShaderCompiler, PlatformSpellings) {
    struct Case {
        EShaderPlatform platform;
        const char *frac, *lerp, *mod;
    } cases[] = {{Glsl, "fract(Local0)", "lerp(Local0,Local0,Local0)", "fmod(Local0,Local0)"},
                 {HlslStyle, "frac(Local0)", "lerp(Local0,Local0,Local0)", "fmod(Local0,Local0)"},
                 {Metal, "fract(Local0)", "lerp(Local0,Local0,Local0)", "fmod(Local0,Local0)"}};
    for (const auto& t : cases) {
        CShaderCompiler c(t.platform, false);
        const int k = c.localConstant(0.5f);
        auto last = [&c] {
            const std::string& line = c.chunks(Pixel).back().code;
            return line.substr(line.find(" = ") + 3, line.size() - line.find(" = ") - 5);
        };
        c.frac(k);
        EXPECT_EQ(last(), t.frac);
        c.lerp(k, k, k);
        EXPECT_EQ(last(), t.lerp);
        c.fmod(k, k);
        EXPECT_EQ(last(), t.mod);
    }
}

TEST(ShaderCompiler, TextureSlotsAndSampling) {
    NumberNode cube(0, EUniformDataType_TexCube, 1, false), flat(0, EUniformDataType_Tex2D, 1, false);
    Probe p;
    NodeInput* ct = p.add(EUniformDataType_TexCube, 1, cube.GetOutput(0));
    NodeInput* t2 = p.add(EUniformDataType_Tex2D, 1, flat.GetOutput(0));
    CShaderCompiler c(Glsl, false);
    c.setPreEvalTex2DNum(3);
    const int cubeChunk = c.compile(ct);
    EXPECT_EQ(text(c, cubeChunk), "TextureCube_3");
    EXPECT_EQ(c.getShaderCubeTexParam().size(), 1u);
    EXPECT_EQ(c.getShaderCubeTexParam()[0].input, ct);
    const int uv3 = c.localConstant3(0, 0, 1);
    const int s = c.textureSample(cubeChunk, uv3, -1, -1);
    EXPECT_EQ(c.chunks(Pixel)[size_t(s)].code, "\tvec4 Local1 = textureCube(SamplerTextureCube_3,Local0);\n");
    const int flatChunk = c.compile(t2);
    EXPECT_EQ(text(c, flatChunk), "Texture2D_0");
    EXPECT_EQ(c.getShaderTex2DParam()[0].input, t2);
    const int uv2 = c.localConstant2(0.5f, 0.5f);
    const int g = c.textureSample(flatChunk, uv2, uv2, uv2);
    EXPECT_EQ(c.chunks(Pixel)[size_t(g)].code,
              "\tvec4 Local3 = textureGrad(SamplerTexture2D_0,Local2,Local2,Local2);\n");
    c.setCurrentChunk(Vertex);
    EXPECT_EQ(c.textureSample(flatChunk, uv3, -1, -1), -1);
}

// An integer input that must become a uniform has no shader type.
TEST(ShaderCompiler, IntegerUniformsAreRefusedQuietly) {
    NumberNode ints(0, EUniformDataType_Int, 2, false);
    Probe p;
    CShaderCompiler c(Glsl, false);
    EXPECT_EQ(c.compile(p.add(EUniformDataType_Int, 2, ints.GetOutput(0))), -1);
    EXPECT_EQ(c.compile(p.add(EUniformDataType_Float, 1, nullptr)), -1);
}

// A math node fed only by numbers is read as a uniform; the If node writes
// its branches as statements.
TEST(ShaderCompiler, ConstantFoldingAndConditions) {
    auto a = number(1, 2.0f), b = number(1, 3.0f);
    MathOperNode add(0, Oper_Add);
    add.GetInput(0)->setOutput(a->GetOutput(0));
    add.GetInput(1)->setOutput(b->GetOutput(0));
    add.checkAllLinkType();
    Probe p;
    CShaderCompiler c(Glsl, false);
    EXPECT_EQ(text(c, c.compile(p.add(EUniformDataType_Float, 1, add.GetOutput(0)))), "vPsVectorInputParam[0].r");

    NodeProgramCodeNode uv(0, NodeProgramCode_UV0);
    MathOneParamFunNode split(0, Fun_Vec2Split);
    split.GetInput(0)->setOutput(uv.GetOutput(0));
    MathFourParamFunNode cond(0, Fun_If);
    NodeProgramCodeNode uv2(0, NodeProgramCode_UV0);
    cond.GetInput(0)->setOutput(a->GetOutput(0));
    cond.GetInput(1)->setOutput(b->GetOutput(0));
    cond.GetInput(2)->setOutput(uv.GetOutput(0));
    cond.GetInput(3)->setOutput(uv2.GetOutput(0));
    CShaderCompiler d(Glsl, false);
    const int r = cond.onInSideCompile(&d, cond.GetOutput(0));
    ASSERT_GE(r, 0);
    std::string code, result;
    d.generateShaderCode(0, r, r, Pixel, code, result);
    EXPECT_EQ(code,
              "\tvec4 Local0 = vec4(0.00000000,0.00000000,0.00000000,0.00000000);\n"
              "\tif ( vPsVectorInputParam[0].r >= vPsVectorInputParam[0].g )\n\t{\n"
              "\tLocal0 = vec4(vUV0,0.00,0.00);\n"
              "\t}\n\telse\n\t{\n"
              "\tLocal0 = vec4(vUV0,0.00,0.00);\n"
              "\t}");
    EXPECT_EQ(result, "Local0.rg");
}

TEST(MathNodes, CpuValues) {
    struct Run {
        static std::vector<float> out(GraphicsNode& n) {
            n.checkAllLinkType();
            n.execute();
            const NodeOutput* o = n.GetOutput(0);
            std::vector<float> v(size_t(o->getNum()));
            memcpy(v.data(), const_cast<NodeOutput*>(o)->getBuf(), v.size() * 4);
            return v;
        }
    };
    auto v3 = number(3, 2.0f), v2 = number(2, 4.0f), neg = number(1, -0.25f);
    {
        MathOperNode add(0, Oper_Add);
        add.GetInput(0)->setOutput(v3->GetOutput(0));
        EXPECT_EQ(Run::out(add), (std::vector<float>{3, 3, 3}));
    }
    {
        MathOperNode combine(0, Oper_Combine);
        combine.GetInput(1)->setOutput(v2->GetOutput(0));
        EXPECT_EQ(Run::out(combine), (std::vector<float>{1, 4, 4}));
    }
    {
        MathOperNode bad(0, Oper_Add);
        bad.GetInput(0)->setOutput(v3->GetOutput(0));
        bad.GetInput(1)->setOutput(v2->GetOutput(0));
        bad.checkAllLinkType();
        EXPECT_TRUE(bad.getNodeState() & ENodeState_Failed);
    }
    {
        MathOneParamFunNode frac(0, Fun_Frac);
        frac.GetInput(0)->setOutput(neg->GetOutput(0));
        EXPECT_EQ(Run::out(frac), (std::vector<float>{-0.25f}));
        MathOneParamFunNode split(0, Fun_Vec3Split);
        auto v4 = number(4);
        split.GetInput(0)->setOutput(v4->GetOutput(0));
        split.checkAllLinkType();
        EXPECT_TRUE(split.getNodeState() & ENodeState_Failed);
    }
    {
        TransformNode a(0), b(0);
        owned(b);
        auto ninety = number(1, 90.0f);
        b.GetInput(2)->setOutput(ninety->GetOutput(0));
        b.execute();
        a.execute();
        const float* m = reinterpret_cast<const float*>(b.GetOutput(0)->getBuf());
        EXPECT_NEAR(m[0], 0.0f, 1e-6f);  // x axis onto y
        EXPECT_NEAR(m[1], 1.0f, 1e-6f);
        const float* id = reinterpret_cast<const float*>(a.GetOutput(0)->getBuf());
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f);
        MathOperNode mul(0, Oper_Mul);
        mul.GetInput(0)->setOutput(b.GetOutput(0));
        mul.GetInput(1)->setOutput(b.GetOutput(0));
        const auto r = Run::out(mul);  // two quarter turns: a half turn
        EXPECT_NEAR(r[0], -1.0f, 1e-5f);
        EXPECT_NEAR(r[5], -1.0f, 1e-5f);
    }
    {
        auto big = number(1, 1.0f), small = number(1, 1.0f), yes = number(2, 7.0f), no = number(2, 9.0f);
        MathFourParamFunNode cond(0, Fun_If);
        cond.GetInput(0)->setOutput(big->GetOutput(0));
        cond.GetInput(1)->setOutput(small->GetOutput(0));
        cond.GetInput(2)->setOutput(yes->GetOutput(0));
        cond.GetInput(3)->setOutput(no->GetOutput(0));
        EXPECT_EQ(Run::out(cond), (std::vector<float>{7, 7}));
    }
}

// The state along the links is the AND over the output and everything
// upstream, taken while each output walked carries the walk's mark: a
// per-vertex value upstream (inline, not known on the CPU) takes the CPU bit
// away, and the mark stays in what the walk gives.
TEST(GraphModel, TheStateAlongLinksIsTakenOverEveryOutputUpstream) {
    NodeProgramCodeNode uv(0, NodeProgramCode_UV0);
    MathOperNode sum(0, Oper_Add), lone(0, Oper_Add);
    sum.GetInput(0)->setOutput(uv.GetOutput(0));
    EXPECT_EQ(sum.GetOutput(0)->getOutStateWithLink(), uint32_t(ENodeOutState_Visit | ENodeOutState_Inline));
    EXPECT_EQ(lone.GetOutput(0)->getOutStateWithLink(),
              uint32_t(ENodeOutState_Visit | ENodeOutState_Inline | ENodeOutState_CPU));
    // The marks are taken off the outputs again.
    EXPECT_EQ(sum.GetOutput(0)->getSelfOutState(), uint32_t(ENodeOutState_Inline | ENodeOutState_CPU));
    EXPECT_EQ(uv.GetOutput(0)->getSelfOutState(), uint32_t(ENodeOutState_Inline));
}

// Setting an output's type gives it a fresh zeroed value, also when type and
// count stay what they were.
TEST(GraphModel, SettingATypeZeroesTheValue) {
    NodeOutput out(EUniformDataType_Float, 2, nullptr, "out", ENodeOutState_Inline | ENodeOutState_CPU);
    const float held[4] = {1.5f, -2.0f, 3.0f, 4.0f};
    struct Case {
        EUniformDataType type;
        int32_t num;
        size_t bytes;
    } cases[] = {{EUniformDataType_Float, 2, 8}, {EUniformDataType_Float, 4, 16}, {EUniformDataType_Int, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num);
        out.setData(held);
        out.setType(c.type, c.num);
        ASSERT_EQ(out.bufSize(), c.bytes);
        EXPECT_EQ(std::count(out.getBuf(), out.getBuf() + out.bufSize(), uint8_t(0)), std::ptrdiff_t(c.bytes));
    }
}

// A link cycle does not make the state walk or the link check loop.
TEST(GraphModel, CyclesAreWalkedOnce) {
    MathOperNode a(0, Oper_Add), b(0, Oper_Add);
    a.GetInput(0)->setOutput(b.GetOutput(0));
    b.GetInput(0)->setOutput(a.GetOutput(0));
    // The walk's own mark is part of what it gives: every output it read had it set.
    EXPECT_EQ(a.GetOutput(0)->getOutStateWithLink(),
              uint32_t(ENodeOutState_Visit | ENodeOutState_Inline | ENodeOutState_CPU));
    EXPECT_EQ(a.GetOutput(0)->getSelfOutState(), uint32_t(ENodeOutState_Inline | ENodeOutState_CPU));
    a.checkAllLinkType();
    Probe p;
    NodeInput* in = p.add(EUniformDataType_Float, 1, nullptr);
    EXPECT_EQ(in->getData(), nullptr);
    EXPECT_EQ(in->getTex(), nullptr);
    EXPECT_EQ(a.findInput("x"), nullptr);
    EXPECT_NE(a.findInput("X"), nullptr);
}

// A float pair whose second value follows a curve: the name says so, the
// first value stays as stored, and both survive the archive.
TEST(NumberNodes, CurvesNamesAndArchive) {
    NumberNode n(0, EUniformDataType_Float, 2, false);
    n.setFloatValue(0, 0.25f);
    n.setFloatValue(1, 0.75f);
    n.flashName();
    EXPECT_EQ(n.getName(), "0.250000,0.750000");
    n.setFloatParamIsCurve(1, true);
    ASSERT_NE(n.getFloatCurve(1), nullptr);
    EXPECT_EQ(n.getFloatCurve(0), nullptr);
    n.getFloatCurve(1)->key(0).value = 0.5f;
    n.flashName();
    EXPECT_EQ(n.getName(), "curve");
    n.execute();  // no filter: duration 0, the curves are read at t = 0
    const float* out = reinterpret_cast<const float*>(n.GetOutput(0)->getBuf());
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_EQ(n.getCurveIndexIfCanAttacheCurve("Value[1]"), 1);
    EXPECT_EQ(n.getCurveIndexIfCanAttacheCurve("Min"), -1);
    Archive a;
    n.writeObject(a);
    NumberNode back(0, EUniformDataType_Bool, 1, false);
    Archive in;
    ASSERT_EQ(in.parse(a.toString(false)), 0);
    back.readObject(in);
    back.execute();
    const float* again = reinterpret_cast<const float*>(back.GetOutput(0)->getBuf());
    EXPECT_FLOAT_EQ(again[0], 0.25f);
    EXPECT_FLOAT_EQ(again[1], 0.5f);
    EXPECT_EQ(back.getName(), "curve");
    NumberNode exposed(0, EUniformDataType_Float, 3, true);
    exposed.onRegisterGraphicsEditor();
    EXPECT_EQ(exposed.getName(), "Float3 Param");
}

// Texture samplers: the cube form needs three coordinates, and without
// coordinates there is nothing to sample.
TEST(SamplerNodes, CompiledForms) {
    NumberNode cube(0, EUniformDataType_TexCube, 1, false);
    NodeProgramCodeNode pos(0, NodeProgramCode_Pos);
    TexSamplerNode sampler(0, EUniformDataType_TexCube);
    EXPECT_EQ(sampler.getName(), "SamplerCube");
    sampler.findInput("tex")->setOutput(cube.GetOutput(0));
    CShaderCompiler c(Glsl, false);
    EXPECT_EQ(sampler.onInSideCompile(&c, sampler.GetOutput(0)), -1);
    sampler.findInput("uv")->setOutput(pos.GetOutput(0));
    const int r = sampler.onInSideCompile(&c, sampler.GetOutput(0));
    ASSERT_GE(r, 0);
    EXPECT_EQ(c.chunks(Pixel)[size_t(r)].code, "\tvec4 Local0 = textureCube(SamplerTextureCube_0,vPos);\n");
    Archive a;
    ASSERT_EQ(a.parse("{\"SamplerType\":6}"), 0);
    TexSamplerNode read(0, EUniformDataType_Tex2D);
    read.readObject(a);
    EXPECT_EQ(read.findInput("uv")->getNum(), 3);
    EXPECT_EQ(read.findInput("tex")->getType(), EUniformDataType_TexCube);
    // A type that is neither sampler leaves no inputs to link and the name.
    Archive other;
    ASSERT_EQ(other.parse("{\"SamplerType\":0}"), 0);
    read.readObject(other);
    EXPECT_EQ(read.GetInputSize(), 0u);
    EXPECT_EQ(read.getName(), "SamplerCube");
    CShaderCompiler d(Glsl, false);
    EXPECT_EQ(read.onInSideCompile(&d, read.GetOutput(0)), -1);
}

// A split keeps its first output as the node's main value, written as shader
// code when the vector is; the other components are uniforms filled on the
// CPU.
TEST(MathNodes, SplitFirstComponentIsInlined) {
    NodeProgramCodeNode uv(0, NodeProgramCode_UV0);
    MathOneParamFunNode split(0, Fun_Vec2Split);
    split.GetInput(0)->setOutput(uv.GetOutput(0));
    split.checkAllLinkType();
    ASSERT_EQ(split.GetOutputSize(), 2u);
    EXPECT_EQ(split.GetOutput(0)->getName(), "1");
    EXPECT_EQ(split.GetOutput(0)->getSelfOutState(), uint32_t(ENodeOutState_Inline | ENodeOutState_CPU));
    EXPECT_EQ(split.GetOutput(1)->getSelfOutState(), 0u);
    Probe p;
    NodeInput* first = p.add(EUniformDataType_Float, 1, split.GetOutput(0));
    NodeInput* second = p.add(EUniformDataType_Float, 1, split.GetOutput(1));
    CShaderCompiler c(Glsl, false);
    EXPECT_EQ(text(c, c.compile(first)), "vUV0.r");
    EXPECT_EQ(text(c, c.compile(second)), "vPsVectorInputParam[0].r");
}

// The entries each node class offers an editor, in order, with the kind of
// each and whether it carries a value record; freeing leaves no record.
TEST(EditorParameters, EntriesOfEachNodeClass) {
    using Entry = std::pair<std::string, int32_t>;
    const int32_t F = SF_ParamType_Float, I = SF_ParamType_Int, B = SF_ParamType_Bool, E = SF_ParamType_Enum,
                  C = SF_ParamType_Color, R = SF_ParamType_Res;
    const struct {
        std::function<GraphicsNode*()> make;
        std::vector<Entry> entries;
        bool recordless;  // the last entry has no value record
    } cases[] = {
        {[] { return new PathProgramNode(0); },
         {{"Name", R}, {"Vs Path", R}, {"Ps Path", R}, {"Teture Width", I}, {"Teture Height", I}, {"Blend", B}},
         false},
        {[] { return new ProgramNode(0, "copy_pass"); },
         {{"Teture Width", I}, {"Teture Height", I}, {"Blend", B}},
         false},
        {[] { return new MathOperNode(0, Oper_Add); }, {{"X", F}, {"Y", F}}, false},
        {[] { return new MathOneParamFunNode(0, Fun_Sin); }, {{"X", F}}, false},
        {[] { return new TransformNode(0); },
         {{"ScaleX", F}, {"ScaleY", F}, {"RotateAngle", F}, {"TranslationX", F}, {"TranslationY", F}},
         false},
        {[] { return new NumberNode(0, EUniformDataType_Float, 2, true); },
         {{"Param Name", R}, {"Value[0]", F}, {"Value[1]", F}, {"Min", F}, {"Max", F}},
         false},
        {[] { return new NumberNode(0, EUniformDataType_Float, 3, false); }, {{"Color", C}}, false},
        {[] { return new NumberNode(0, EUniformDataType_Int, 2, false); },
         {{"Value[0]", I}, {"Value[1]", I}, {"Min", I}, {"Max", I}},
         false},
        {[] { return new NumberNode(0, EUniformDataType_Tex2D, 1, false); },
         {{"Value", R}, {"Texture Wrap", E}},
         false},
        {[] { return new NumberNode(0, EUniformDataType_Mesh, 1, false); }, {{"Value", R}}, false},
        {[] { return new NumberNode(0, EUniformDataType_Bool, 1, false); }, {{"Value", B}}, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<GraphicsNode> node(c.make());
        _SF_Param params[16] = {};
        ASSERT_EQ(node->newEditorParam(params), int(c.entries.size())) << c.entries[0].first;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(params[i].name, c.entries[i].first);
            EXPECT_EQ(params[i].type, c.entries[i].second) << params[i].name;
            EXPECT_EQ(params[i].data == nullptr, c.recordless && i + 1 == c.entries.size()) << params[i].name;
        }
        node->delEditorParam(params);
        for (const _SF_Param& p : params) EXPECT_EQ(p.data, nullptr) << p.name;
    }
}

// The records hold the node's values, and an edit made in them comes back
// through onParamModify.
TEST(EditorParameters, RecordsCarryTheValuesBothWays) {
    _SF_Param params[16] = {};
    TransformNode transform(0);
    ASSERT_EQ(transform.newEditorParam(params), 5);
    const auto* angle = static_cast<_SF_Paramf*>(params[2].data);
    EXPECT_EQ(angle->max, 360.0f);
    EXPECT_EQ(static_cast<_SF_Paramf*>(params[0].data)->val, 1.0f);
    static_cast<_SF_Paramf*>(params[0].data)->val = 2.0f;
    transform.onParamModify(&params[0]);
    transform.execute();
    EXPECT_EQ(reinterpret_cast<const float*>(transform.GetOutput(0)->getBuf())[0], 2.0f);
    transform.delEditorParam(params);

    PathProgramNode shader(0);
    ASSERT_EQ(shader.newEditorParam(params), 6);
    EXPECT_EQ(static_cast<_SF_ParamRes*>(params[1].data)->resType, 256u);
    EXPECT_EQ(static_cast<_SF_ParamRes*>(params[2].data)->resType, 512u);
    EXPECT_STREQ(static_cast<_SF_ParamRes*>(params[0].data)->resName, "Shader");
    shader.delEditorParam(params);

    NumberNode texture(0, EUniformDataType_TexCube, 1, false);
    ASSERT_EQ(texture.newEditorParam(params), 2);
    const auto* wrap = static_cast<_SF_ParamEnum*>(params[1].data);
    ASSERT_EQ(wrap->count, 3u);
    EXPECT_STREQ(wrap->items[0], "Clamp To Edge");
    EXPECT_STREQ(wrap->items[1], "Mirror");
    EXPECT_STREQ(wrap->items[2], "Repeat");
    texture.delEditorParam(params);

    NumberNode value(0, EUniformDataType_Float, 1, true);
    value.setName("gain");
    value.setFloatValue(0, 0.5f);
    ASSERT_EQ(value.newEditorParam(params), 4);
    EXPECT_STREQ(static_cast<_SF_ParamRes*>(params[0].data)->resName, "gain");
    const auto* v = static_cast<_SF_Paramf*>(params[1].data);
    EXPECT_EQ(v->val, 0.5f);
    EXPECT_EQ(v->curve, -1);
    EXPECT_EQ(v->max, 1.0f);
    static_cast<_SF_Paramf*>(params[1].data)->val = 0.75f;
    value.onParamModify(&params[1]);
    EXPECT_EQ(value.floatValue(0), 0.75f);
    value.delEditorParam(params);
}

// An editor holds every node as a graph node: the number node's curves are
// reached through it, and a node without curves offers none.
TEST(EditorParameters, CurvesAreReachedThroughTheNodeBase) {
    NumberNode number(0, EUniformDataType_Float, 1, false);
    MathOperNode add(0, Oper_Add);
    GraphicsNode* withCurves = &number;
    GraphicsNode* without = &add;
    EXPECT_EQ(withCurves->getCurveIndexIfCanAttacheCurve("Value"), 0);
    EXPECT_EQ(withCurves->getFloatCurve(0), nullptr);
    withCurves->setFloatParamIsCurve(0, true);
    ASSERT_NE(withCurves->getFloatCurve(0), nullptr);
    EXPECT_EQ(withCurves->getFloatCurve(0)->keys().size(), 2u);
    withCurves->setColorParamIsCurve(0, true);
    EXPECT_NE(withCurves->getColorCurve(0), nullptr);
    EXPECT_EQ(without->getCurveIndexIfCanAttacheCurve("Value"), -1);
    without->setFloatParamIsCurve(0, true);
    EXPECT_EQ(without->getFloatCurve(0), nullptr);
    EXPECT_EQ(without->getColorCurve(0), nullptr);
}

// Two math nodes feeding each other, one of them also reading a texture
// coordinate, are shader code all the way round: compiling them fails where
// the cycle comes back to the first output, flags the failure and says so,
// instead of recursing until the stack runs out.
TEST(ShaderCompiler, AnInlineLinkCycleFailsInsteadOfRecursing) {
    engine_test::LogCapture log;
    NodeProgramCodeNode uv(0, NodeProgramCode_UV0);
    MathOperNode a(0, Oper_Add), b(0, Oper_Add);
    a.GetInput(0)->setOutput(b.GetOutput(0));
    a.GetInput(1)->setOutput(uv.GetOutput(0));
    b.GetInput(0)->setOutput(a.GetOutput(0));
    Probe p;
    NodeInput* in = p.add(EUniformDataType_Float, 2, a.GetOutput(0));
    CShaderCompiler c(Glsl, false);
    EXPECT_EQ(c.compile(in), -1);
    EXPECT_TRUE(c.isCompilerError());
    EXPECT_EQ(log.count("node graph link cycle through the output out"), 1u);
}

// A long chain without a cycle is an ordinary graph: each of its sums is
// written once, in order, whatever the length of the chain.
TEST(ShaderCompiler, ALongChainWithoutACycleCompiles) {
    constexpr int kLength = 400;
    NodeProgramCodeNode uv(0, NodeProgramCode_UV0);
    std::vector<std::unique_ptr<MathOperNode>> chain;
    for (int i = 0; i < kLength; ++i) {
        chain.push_back(std::make_unique<MathOperNode>(0, Oper_Add));
        chain.back()->GetInput(0)->setOutput(i == 0 ? uv.GetOutput(0) : chain[i - 1]->GetOutput(0));
        chain.back()->GetInput(1)->setOutput(uv.GetOutput(0));
    }
    Probe p;
    NodeInput* in = p.add(EUniformDataType_Float, 2, chain.back()->GetOutput(0));
    CShaderCompiler c(Glsl, false);
    const int r = c.compile(in);
    ASSERT_NE(r, -1);
    EXPECT_FALSE(c.isCompilerError());
    std::string code, result;
    c.generateShaderCode(0, r, r, Pixel, code, result);
    EXPECT_EQ(std::count(code.begin(), code.end(), '\n'), kLength);
    EXPECT_EQ(result, text(c, r));
}

// A number holds four value cells: an archived count past what they hold
// reads as one value, so no run copies more bytes than the cells hold into
// a wider output. A data type this engine does not know is kept as written
// and goes back into the document.
TEST(NumberNodes, ArchivedCountAndTypeOutsideTheCellsAreHeld) {
    const struct {
        const char* json;
        EUniformDataType type;
        int32_t count;
    } cases[] = {
        {"{\"datatype\":0,\"typenum\":16}", EUniformDataType_Float, 1},
        {"{\"datatype\":1,\"typenum\":-3}", EUniformDataType_Int, 1},
        {"{\"datatype\":77,\"typenum\":2}", static_cast<EUniformDataType>(77), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        NumberNode n(0, EUniformDataType_Bool, 1, false);
        Archive in;
        ASSERT_EQ(in.parse(c.json), 0);
        n.readObject(in);
        n.execute();
        EXPECT_EQ(n.GetOutput(0)->getType(), c.type);
        EXPECT_EQ(n.GetOutput(0)->getNum(), c.count);
        EXPECT_LE(n.GetOutput(0)->bufSize(), 16u);
        Archive out;
        n.writeObject(out);
        Archive back;
        ASSERT_EQ(back.parse(out.toString(false)), 0);
        EXPECT_EQ(back.readInt32("datatype", -1), c.type);
        EXPECT_EQ(back.readInt32("typenum", -1), c.count);
    }
}
