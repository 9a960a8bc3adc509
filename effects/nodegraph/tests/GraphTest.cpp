// Node-graph filters on a real GL context: templates read from files,
// wired on the first frame, run through the flat interface, and the
// compiled programs built from template code.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/filters/CurveFilter.h"
#include "effects/foundation/Utils.h"
#include "effects/foundation/tests/HostileResourceNames.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/nodegraph/EngineNodes.h"
#include "effects/nodegraph/GraphNodes.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/nodegraph/GraphicsNode.h"
#include "effects/nodegraph/NumberNode.h"
#include "effects/nodegraph/ProgramNodes.h"
#include "effects/nodegraph/tests/SquareModel.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using engine_test::HostTexture;

namespace {

constexpr int W = 32, H = 24;

std::vector<uint8_t> gradient() {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 10), p[2] = uint8_t(100 + x), p[3] = 255;
        }
    return px;
}

// A float as the signed 32-bit pattern number nodes store in templates.
std::string bits(float v) {
    int32_t b;
    memcpy(&b, &v, 4);
    return std::to_string(b);
}

std::vector<uint8_t> uniform(uint8_t v) { return std::vector<uint8_t>(size_t(W) * H * 4, v); }

// Node objects and links of a template, written as its file holds them.
struct TemplateText {
    std::vector<std::string> nodes;
    std::vector<std::string> links;
    int node(const std::string& json) {
        nodes.push_back(json);
        return int(nodes.size() - 1);
    }
    void link(int self, const char* input, int other, const char* output) {
        links.push_back("{\"inputname\":\"" + std::string(input) + "\",\"outputname\":\"" + output +
                        "\",\"selfobj\":" + std::to_string(self) + ",\"linkobj\":" + std::to_string(other) + "}");
    }
    std::string text() const {
        std::string s = "{\"nodesnum\":" + std::to_string(nodes.size()) + ",\"nodes\":[";
        for (size_t i = 0; i < nodes.size(); ++i) s += (i ? "," : "") + nodes[i];
        s += "],\"linksnum\":" + std::to_string(links.size()) + ",\"link\":[";
        for (size_t i = 0; i < links.size(); ++i) s += (i ? "," : "") + links[i];
        return s + "]}";
    }
};

std::string global(int kind) { return "{\"nodetype\":\"GlobalParamNode\",\"paramtype\":" + std::to_string(kind) + "}"; }

class Graph : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        RegisterGraphNodes();
        SetCurrentTimeSource([this] { return now_; });
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        SetCurrentTimeSource(nullptr);
        GLTest::TearDown();
    }
    // A graph filter reading the template text.
    unsigned load(const std::string& templateText, const char* file = "graph.json") {
        const std::string path = dir_.write(file, templateText).string();
        unsigned f = 0;
        EXPECT_EQ(SF_CreateFilter(ctx_, "CustomGraphics", &f), SF_Result_Success);
        const std::string json = "{\"type\":\"CustomGraphics\",\"gptemplate\":\"" + path + "\"}";
        EXPECT_EQ(SF_UpdateFilterFromData(ctx_, f, json.c_str()), SF_Result_Success);
        return f;
    }
    GraphicsFilter* graph(unsigned id) {
        return dynamic_cast<GraphicsFilter*>(GetGraphicsEngine()->getContext(ctx_)->getFilter(id));
    }
    std::vector<uint8_t> apply(unsigned id, HostTexture& in, HostTexture& out) {
        _SF_Texture i = in.record(), o = out.record();
        EXPECT_EQ(SF_ApplyFrame(ctx_, id, &i, 1, &o, 1, nullptr), SF_Result_Success);
        return out.read();
    }
    // The filter run once on the gradient, into a new target.
    std::vector<uint8_t> applyToGradient(unsigned id) {
        const auto px = gradient();
        HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
        return apply(id, in, out);
    }
    // A template whose output takes its texture from one program node of
    // the text given, loaded from `file` and run once on the gradient.
    struct ProgramRun {
        unsigned filter;
        NodeProgramNode* node;
        std::vector<uint8_t> got;
    };
    ProgramRun runProgramNode(const std::string& nodeText, const char* file = "graph.json") {
        TemplateText t;
        const int out = t.node(global(FilterOutputTex));
        const int program = t.node(nodeText);
        t.link(out, "In Tex", program, "tex");
        const unsigned f = load(t.text(), file);
        std::vector<uint8_t> got = applyToGradient(f);
        return {f, dynamic_cast<NodeProgramNode*>(graph(f)->getTemplate()->getNode(program)), std::move(got)};
    }

    // A template whose output shows a texture value exposed as the resource
    // parameter "Picture", of no path yet.
    unsigned loadExposedPicture() {
        TemplateText e;
        const int root = e.node(global(FilterOutputTex));
        const int tex = e.node(
            "{\"nodetype\":\"NumberNode\",\"paramname\":\"Picture\",\"isparam\":true,\"datatype\":5,"
            "\"typenum\":1,\"Path\":\"\"}");
        e.link(root, "In Tex", tex, "out");
        return load(e.text(), "exposed.json");
    }
    // The application names another file for that parameter.
    void setPicturePath(unsigned id, const std::string& path) {
        _SF_Param* param = nullptr;
        ASSERT_EQ(SF_GetFilterParamData(ctx_, id, "Picture", &param), SF_Result_Success);
        CopyText(static_cast<_SF_ParamRes*>(param->data)->resName, path);
        ASSERT_EQ(SF_SetFilterParamData(ctx_, id, "Picture", param), SF_Result_Success);
    }

    unsigned ctx_ = 0;
    uint64_t now_ = 500000;
    orvane::testing::TempDir dir_{"orvane-graph"};
};

// Input -> curve filter node -> multiply by an exposed gain -> output. The
// editing pass compiles the multiplication into a program node; the saved
// template carries that code, and a fresh filter runs it from the file.
TEST_F(Graph, FilterNodeThroughCompiledMathToOutput) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int in = t.node(global(FilterInputTex));
    std::string red = "[";
    for (int i = 0; i < 256; ++i) red += std::to_string(255 - i) + (i < 255 ? "," : "]");
    const int curve =
        t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"CurveFilter\",\"ext_data\":{\"redLUT\":" + red + "}}");
    const int mul = t.node("{\"nodetype\":\"MathOperNode\",\"Symbol\":2}");
    const int gain = t.node(
        "{\"nodetype\":\"NumberNode\",\"paramname\":\"Gain\",\"isparam\":true,\"datatype\":0,\"typenum\":1,"
        "\"valuef0\":" +
        std::to_string([] {
            float h = 0.5f;
            int32_t v;
            memcpy(&v, &h, 4);
            return v;
        }()) +
        ",\"min\":0,\"max\":1}");
    t.link(out, "In Tex", mul, "out");
    t.link(curve, "tex", in, "In Tex");
    t.link(mul, "X", curve, "out");
    t.link(mul, "Y", gain, "out");
    const unsigned editing = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    apply(editing, input, output);  // wires the graph
    GraphicsFilterTemplate* tmpl = graph(editing)->getTemplate();
    ASSERT_EQ(tmpl->getNodeCount(), 5);
    EXPECT_TRUE(tmpl->compile());
    NodeProgramNode* program = tmpl->getNode(mul)->programNode();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->pixelCode(),
              "\tvec4 Local0 = texture2D(SamplerTexture2D_0,vTexCoord0);\n"
              "\tvec4 Local1 = (Local0 * vec4(vPsVectorInputParam[0].r,vPsVectorInputParam[0].r,"
              "vPsVectorInputParam[0].r,vPsVectorInputParam[0].r));\n");
    EXPECT_EQ(program->pixelExpression(), "Local1");
    const std::string saved = Archive::saveToJsonData(*tmpl, false);

    const unsigned f = load(saved, "compiled.json");
    now_ += 40;
    const auto got = apply(f, input, output);
    ASSERT_NE(graph(f)->getTemplate()->getNode(mul)->programNode(), nullptr);
    EXPECT_NE(graph(f)->getTemplate()->getNode(mul)->programNode()->program(), nullptr);
    auto expectGain = [&](const std::vector<uint8_t>& image, double g) {
        int worst = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            const double want[4] = {(255 - px[i]) * g, px[i + 1] * g, px[i + 2] * g, px[i + 3] * g};
            for (int c = 0; c < 4; ++c) worst = std::max(worst, int(std::abs(image[i + c] - want[c])));
        }
        EXPECT_LE(worst, 2);
    };
    expectGain(got, 0.5);
    // The exposed number is a parameter of the graph filter.
    _SF_Param* param = nullptr;
    ASSERT_EQ(SF_GetFilterParamData(ctx_, f, "Gain", &param), SF_Result_Success);
    static_cast<_SF_Paramf*>(param->data)->val = 0.25f;
    ASSERT_EQ(SF_SetFilterParamData(ctx_, f, "Gain", param), SF_Result_Success);
    now_ += 40;
    expectGain(apply(f, input, output), 0.25);
}

TEST_F(Graph, WithoutTemplateOrRootTheFramePassesThrough) {
    engine_test::LogCapture log;
    unsigned f = 0;
    ASSERT_EQ(SF_CreateFilter(ctx_, "CustomGraphics", &f), SF_Result_Success);
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, f, "{\"type\":\"CustomGraphics\"}"), SF_Result_Success);
    EXPECT_EQ(log.count("GraphicsFilter::readObject error: can't load template file."), 1u);
    EXPECT_EQ(graph(f)->requiredFrameData(), 0u);
    EXPECT_EQ(graph(f)->getTemplate()->getNodeCount(), 0);
    EXPECT_EQ(graph(f)->getTemplate()->getNode(-1), nullptr);
    const auto px = gradient();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    EXPECT_EQ(apply(f, in, out), px);
    // A root "Filter Output Tex" with nothing linked copies the input.
    TemplateText t;
    t.node(global(FilterOutputTex));
    EXPECT_EQ(apply(load(t.text()), in, out), px);
}

// A node whose main value is a texture of the given socket type.
class TextureValueNode : public GraphicsNode {
public:
    TextureValueNode(unsigned contextId, EUniformDataType type, Texture* value)
        : GraphicsNode(contextId), value_(value) {
        new NodeOutput(type, 1, this, "out", 0);
    }
    void execute() override { GetOutput(0)->setTex(value_); }

private:
    Texture* value_;
};

// Only a 2D texture value is copied to a queued target; a cube-map value
// gives no texture, so the target waits and keeps its content.
TEST_F(Graph, CopyOutTargetsTakeOnlyATwoDimensionalValue) {
    TemplateText t;
    t.node(global(FilterOutputTex));
    const unsigned f = load(t.text());
    Context* context = GetGraphicsEngine()->getContext(ctx_);
    const struct {
        EUniformDataType type;
        bool copied;
    } cases[] = {{EUniformDataType_Tex2D, true}, {EUniformDataType_TexCube, false}};
    for (const auto& c : cases) {
        HostTexture value(W, H, GL_RGBA, uniform(200).data()), target(W, H, GL_RGBA, uniform(40).data());
        Texture valueRef(context, W, H, GL_RGBA, GL_TEXTURE_2D, value.id);
        Texture targetRef(context, W, H, GL_RGBA, GL_TEXTURE_2D, target.id);
        TextureValueNode node(ctx_, c.type, &valueRef);
        node.setParent(graph(f));
        node.addCopyNodeOut(&targetRef);
        node.exeOnce();
        EXPECT_EQ(target.read()[0], c.copied ? 200 : 40) << c.type;
    }
}

// One unknown type fails the whole template: no link may bind a node at a
// shifted position.
TEST_F(Graph, UnknownNodeTypeIsLeftOutAndLaterNodesMoveUp) {
    engine_test::LogCapture log;
    TemplateText t;
    t.node(global(FilterOutputTex));
    t.node("{\"nodetype\":\"NoSuchNode\"}");
    t.node(global(FilterInputTex));
    t.node(global(LastFrameBuffer));
    // Node 2 is at list position 1 now: the first link names a position
    // past the end and is not made; the second binds whatever sits at 1.
    t.link(0, "In Tex", 3, "tex");
    t.link(2, "in", 1, "In Tex");
    const unsigned f = load(t.text());
    EXPECT_EQ(log.count("failed to read graphic node: NoSuchNode"), 1u);
    GraphicsFilterTemplate* graphT = graph(f)->getTemplate();
    ASSERT_EQ(graphT->getNodeCount(), 3);
    // A node keeps the index of its element in the file.
    EXPECT_EQ(graphT->getNode(1)->getIndex(), 2u);
    EXPECT_EQ(graphT->getNode(2)->getIndex(), 3u);
    EXPECT_EQ(graphT->pendingLinkCount(), 2u);
    applyToGradient(f);
    EXPECT_EQ(graphT->pendingLinkCount(), 0u);
    EXPECT_EQ(graphT->getNode(0)->GetInput(0)->getOutput(), nullptr);
    EXPECT_EQ(graphT->getNode(2)->GetInput(0)->getOutput(), graphT->getNode(1)->GetOutput(0));
}

// A node count far past the array reads the elements there are and stops,
// rather than asking for billions of missing ones.
TEST_F(Graph, NodeCountPastTheArrayReadsWhatIsThere) {
    engine_test::LogCapture log;
    const std::string text =
        "{\"nodesnum\":4294967295,\"nodes\":[" + global(FilterOutputTex) + "],\"linksnum\":4294967295,\"link\":[]}";
    const unsigned f = load(text);
    EXPECT_EQ(graph(f)->getTemplate()->getNodeCount(), 1);
    EXPECT_EQ(log.count("failed to read graphic node"), 0u);
}

// Writing a graph gives one link element per input; unlinked ones name no
// output and node 4294967295, and read back unlinked.
TEST_F(Graph, TemplateRoundTripKeepsLinks) {
    TemplateText t;
    t.node(global(FilterOutputTex));
    t.node(global(LastFrameBuffer));
    t.node(global(FilterInputTex));
    t.link(0, "In Tex", 1, "tex");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    apply(f, in, out);
    const std::string saved = Archive::saveToJsonData(*graph(f)->getTemplate(), false);
    EXPECT_NE(saved.find("{\"inputname\":\"In Tex\",\"outputname\":\"tex\",\"selfobj\":0,\"linkobj\":1}"),
              std::string::npos);
    EXPECT_NE(saved.find("{\"inputname\":\"in\",\"outputname\":\"\",\"selfobj\":1,\"linkobj\":4294967295}"),
              std::string::npos);
    const unsigned g = load(saved, "again.json");
    apply(g, in, out);
    GraphicsFilterTemplate* back = graph(g)->getTemplate();
    ASSERT_EQ(back->getNodeCount(), 3);
    EXPECT_EQ(back->getNode(0)->GetInput(0)->getOutput(), back->getNode(1)->GetOutput(0));
    EXPECT_EQ(back->getNode(1)->GetInput(0)->getOutput(), nullptr);
}

// The last-frame node shows a cleared texture first, then the input of the
// previous run; a change of size starts it over.
TEST_F(Graph, LastFrameBufferShowsThePreviousInput) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int last = t.node(global(LastFrameBuffer));
    const int in = t.node(global(FilterInputTex));
    t.link(out, "In Tex", last, "tex");
    t.link(last, "in", in, "In Tex");
    const unsigned f = load(t.text());
    const auto a = uniform(40), b = uniform(90), c = uniform(200);
    HostTexture ta(W, H, GL_RGBA, a.data()), tb(W, H, GL_RGBA, b.data()), tc(W, H, GL_RGBA, c.data()),
        output(W, H, GL_RGBA, nullptr);
    EXPECT_EQ(apply(f, ta, output), uniform(0));
    now_ += 33;
    EXPECT_EQ(apply(f, tb, output), a);
    now_ += 33;
    EXPECT_EQ(apply(f, tc, output), b);
    // Back from another size the history starts cleared again, though the
    // pool hands back the textures that still hold the frames from before.
    const std::vector<uint8_t> big(size_t(W) * H * 16, 120);
    HostTexture large(2 * W, 2 * H, GL_RGBA, big.data()), largeOutput(2 * W, 2 * H, GL_RGBA, nullptr);
    now_ += 33;
    EXPECT_EQ(apply(f, large, largeOutput), std::vector<uint8_t>(big.size(), 0));
    now_ += 33;
    EXPECT_EQ(apply(f, ta, output), uniform(0));
    now_ += 33;
    EXPECT_EQ(apply(f, tb, output), a);
}

// "time" 1000: live input before, captured at 1000, held afterwards.
TEST_F(Graph, CacheSpecifyFrameCapturesAtItsTime) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int cache = t.node(global(CacheSpecifyFrame));
    const int in = t.node(global(FilterInputTex));
    float thousand = 1000.0f;
    int32_t bits;
    memcpy(&bits, &thousand, 4);
    const int time =
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":" + std::to_string(bits) + "}");
    t.link(out, "In Tex", cache, "tex");
    t.link(cache, "in", in, "In Tex");
    t.link(cache, "time", time, "out");
    // The time is compared with the run's timestamp, the clock the nodes run
    // by, whatever start time the graph filter has on that clock.
    for (const uint64_t start : {uint64_t(0), uint64_t(600)}) {
        const unsigned f = load(t.text());
        graph(f)->setStartTime(start);
        HostTexture output(W, H, GL_RGBA, nullptr);
        const uint8_t values[4] = {10, 20, 30, 40};
        const uint8_t shown[4] = {10, 20, 30, 30};
        for (int k = 0; k < 4; ++k) {
            const auto frame = uniform(values[k]);
            HostTexture input(W, H, GL_RGBA, frame.data());
            EXPECT_EQ(apply(f, input, output)[0], shown[k]) << "at " << k * 500 << ", start " << start;
            now_ += 500;
        }
        ASSERT_EQ(SF_DestroyFilter(ctx_, f), SF_Result_Success);
        // The next filter's clock: the context's, which runs on.
        now_ -= 2000;
    }
}

// The spectrum comes from the frame record itself; a count beyond the
// record's 512 bytes reads those 512, a negative one reads none and the
// band keeps its value.
TEST_F(Graph, AudioBandAveragesTheSpectrumAndAsksForAudio) {
    TemplateText t;
    t.node(global(AudioFrequency));
    const unsigned f = load(t.text());
    auto frame = std::make_unique<_SF_FrameData>();
    const uint8_t first[4] = {51, 102, 153, 204};
    memcpy(frame->audioFrameData.frequencyData, first, 4);
    frame->audioFrameData.frequencyDataCount = 700;
    const auto px = gradient();
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
    auto band = [&] {
        _SF_Texture i = in.record(), o = out.record();
        EXPECT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
        now_ += 40;
        float v = 0;
        memcpy(&v, graph(f)->getTemplate()->getNode(0)->GetOutput(0)->getBuf(), 4);
        return v;
    };
    const double all = (51 + 102 + 153 + 204) / 512.0 / 255.0;
    EXPECT_NEAR(band(), all, 1e-6);
    EXPECT_EQ(graph(f)->requiredFrameData(), unsigned(SF_RequiredFrameData_AudioBeat));
    frame->audioFrameData.frequencyDataCount = 4;
    EXPECT_NEAR(band(), (51 + 102 + 153 + 204) / 4.0 / 255.0, 1e-6);
    frame->audioFrameData.frequencyDataCount = -3;
    EXPECT_NEAR(band(), (51 + 102 + 153 + 204) / 4.0 / 255.0, 1e-6);
}

// A global value read again from an archive of another kind has the sockets
// of that kind only: none left over from the kind it had, which would stand
// where the new kind's inputs are looked for.
TEST_F(Graph, AGlobalValueReadAsAnotherKindHasOnlyThatKindsSockets) {
    struct Case {
        int from, to;
        std::vector<std::string> inputs, outputs;
    } cases[] = {
        {AudioFrequency, CacheSpecifyFrame, {"in", "time"}, {"tex"}},
        {LastFrameBuffer, LastFrameBuffer, {"in"}, {"tex"}},
        {CacheSpecifyFrame, Time, {}, {"Time"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        GlobalParamNode node(ctx_, c.from);
        Archive in;
        ASSERT_EQ(in.parse(global(c.to)), 0);
        node.readObject(in);
        std::vector<std::string> inputs, outputs;
        for (size_t i = 0; i < node.GetInputSize(); ++i) inputs.push_back(node.GetInput(i)->getName());
        for (size_t i = 0; i < node.GetOutputSize(); ++i) outputs.push_back(node.GetOutput(i)->getName());
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(outputs, c.outputs);
    }
}

// Every compiled program the templates describe builds on this context:
// the pixel template with sampled textures, and the vertex template with
// a moved position.
TEST_F(Graph, CompiledProgramsBuild) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int program = t.node("{\"nodetype\":\"NodeProgramNode\"}");
    const int pos = t.node("{\"nodetype\":\"NodeProgramCodeNode\",\"CodeType\":2}");
    const int uv = t.node("{\"nodetype\":\"NodeProgramCodeNode\",\"CodeType\":0}");
    const int scale = t.node("{\"nodetype\":\"MathOperNode\",\"Symbol\":2,\"Y\":0.5}");
    const int sampler = t.node("{\"nodetype\":\"TexSamplerNode\"}");
    const int in = t.node(global(FilterInputTex));
    const int lerp = t.node("{\"nodetype\":\"MathThreeParamFunNode\",\"Fun\":0}");
    t.link(out, "In Tex", program, "tex");
    t.link(program, "pos", scale, "out");
    t.link(scale, "X", pos, "out");
    t.link(sampler, "tex", in, "In Tex");
    t.link(sampler, "uv", uv, "out");
    t.link(lerp, "in", sampler, "RGB");
    t.link(lerp, "begin", sampler, "RGB");
    t.link(lerp, "end", sampler, "RGB");
    t.link(program, "pixel", lerp, "out");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    apply(f, input, output);
    GraphicsFilterTemplate* tmpl = graph(f)->getTemplate();
    tmpl->compile();
    auto* node = dynamic_cast<NodeProgramNode*>(tmpl->getNode(program));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->positionExpression(), "Local1");
    EXPECT_NE(node->pixelCode().find("lerp("), std::string::npos);
    now_ += 40;
    const auto got = apply(f, input, output);
    ASSERT_NE(node->program(), nullptr) << node->vertexSource() << node->pixelSource();
    // The quad is drawn at half size around the centre: the middle shows the
    // whole frame squeezed (one output pixel spans two input columns), the
    // corner keeps the cleared target.
    const size_t centre = (size_t(H / 2) * W + W / 2) * 4;
    EXPECT_NEAR(got[centre], px[centre], 8);
    EXPECT_EQ(got[3], 0);
}

}  // namespace

namespace {

// A built-in pass: its uniforms become inputs, then the three fixed ones;
// the node draws into a texture of the filter's input size.
TEST_F(Graph, ProgramNodeTakesItsInputsFromThePass) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int pass = t.node("{\"nodetype\":\"ProgramNode\",\"program\":\"luminance_pass\"}");
    const int in = t.node(global(FilterInputTex));
    t.link(out, "In Tex", pass, "out");
    t.link(pass, "uTexture0", in, "In Tex");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, input, output);
    GraphicsNode* node = graph(f)->getTemplate()->getNode(pass);
    ASSERT_EQ(node->GetInputSize(), 4u);
    EXPECT_EQ(node->GetInput(0)->getName(), "uTexture0");
    EXPECT_EQ(node->GetInput(1)->getName(), "target");
    EXPECT_EQ(node->GetInput(3)->getName(), "outTexHeight");
    for (size_t i = 0; i < px.size(); i += 4) {
        const double y = 0.2125 * px[i] + 0.7154 * px[i + 1] + 0.0721 * px[i + 2];
        ASSERT_NEAR(got[i], y, 1.5) << i / 4;
    }
}

// Shader files of the effect: uniforms by name, a reload keeps the link of
// a uniform that keeps its name, a file that does not compile fails the
// node.
TEST_F(Graph, ShaderFileNodeReloadsAndKeepsLinks) {
    const std::string vs =
        "attribute vec4 aPosition;\nattribute vec4 aTextureCoord;\nvarying vec2 vTexCoord;\n"
        "void main() { gl_Position = aPosition; vTexCoord = aTextureCoord.xy; }\n";
    dir_.write("a.vs", vs);
    dir_.write("a.ps",
               "precision mediump float;\nuniform sampler2D uTex;\nuniform float uGain;\nvarying vec2 vTexCoord;\n"
               "void main() { gl_FragColor = texture2D(uTex, vTexCoord) * uGain; }\n");
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int shader = t.node("{\"nodetype\":\"PathProgramNode\",\"vspath\":\"" + (dir_ / "a.vs").string() +
                              "\",\"pspath\":\"" + (dir_ / "a.ps").string() + "\"}");
    const int in = t.node(global(FilterInputTex));
    t.link(out, "In Tex", shader, "out");
    t.link(shader, "uTex", in, "In Tex");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    // An unlinked one-float uniform gets 1.0: the frame comes through.
    EXPECT_LE(std::abs(int(apply(f, input, output)[40]) - int(px[40])), 1);
    auto* node = dynamic_cast<PathProgramNode*>(graph(f)->getTemplate()->getNode(shader));
    ASSERT_NE(node, nullptr);
    NodeOutput* source = node->findInput("uTex")->getOutput();
    ASSERT_NE(source, nullptr);
    node->hotUpdate();
    EXPECT_EQ(node->findInput("uTex")->getOutput(), source);
    dir_.write("a.ps", "void main() { gl_FragColor = nonsense; }\n");
    node->hotUpdate();
    EXPECT_TRUE(node->getNodeState() & ENodeState_Failed);
}

// A linked value reaches the wrapped filter's parameter and marks it dirty.
// A filter node whose filter reads another node's texture runs inside the
// pull of a program's inputs; the frame's input the program then binds is
// still the frame's input, not the texture the wrapped filter was given.
TEST_F(Graph, TheFrameInputStaysItselfWhileAWrappedFilterRuns) {
    const auto picture = uniform(201);
    const std::string image = (dir_ / "other.png").string();
    ASSERT_TRUE(SavePng(image.c_str(), picture.data(), W, H, SF_PIXEL_FORMAT_RGBA));
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int mix = t.node("{\"nodetype\":\"ProgramNode\",\"program\":\"interpolate_2texture_pass\"}");
    const int in = t.node(global(FilterInputTex));
    const int copy = t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"CopyFilter\"}");
    const int tex = t.node("{\"nodetype\":\"NumberNode\",\"datatype\":5,\"typenum\":1,\"Path\":\"" + image + "\"}");
    const int zero = t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":0}");
    t.link(out, "In Tex", mix, "out");
    t.link(mix, "uTexture0", in, "In Tex");
    t.link(mix, "uTexture1", copy, "out");
    t.link(mix, "uProgressRatio", zero, "out");
    t.link(copy, "tex", tex, "out");
    const auto got = applyToGradient(load(t.text()));
    // The mix at ratio 0 is its first texture: the frame's input.
    std::vector<uint8_t> want = gradient();
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, 1);
}

TEST_F(Graph, FilterNodeParametersFollowTheirInputs) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int tone = t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"HighLightShadowFilter\"}");
    float one = 1.0f;
    int32_t bits;
    memcpy(&bits, &one, 4);
    const int value =
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":" + std::to_string(bits) + "}");
    t.link(out, "In Tex", tone, "out");
    t.link(tone, "ShadowsIntensity", value, "out");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    apply(f, input, output);
    auto* node = dynamic_cast<FilterNode*>(graph(f)->getTemplate()->getNode(tone));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->getFilter(), nullptr);
    EXPECT_EQ(node->GetInputSize(), 5u);  // tex, outTexWidth, outTexHeight, the two parameters
    EXPECT_FLOAT_EQ(node->getFilter()->paramf("ShadowsIntensity")->val, 1.0f);
}

}  // namespace

namespace {

// A frame record with one face whose head pose the test chooses.
std::unique_ptr<_SF_FrameData> faceRecord(const float modelView[16], const float projection[16]) {
    auto frame = std::make_unique<_SF_FrameData>();
    frame->faceFrameDataArr.faceCount = 1;
    _SF_HeadPose& pose = frame->faceFrameDataArr.faceItemArr[0].headPose;
    memcpy(pose.modelViewMat, modelView, sizeof pose.modelViewMat);
    memcpy(pose.projectionMat, projection, sizeof pose.projectionMat);
    return frame;
}

// The face projection comes back with y flipped; asking for it makes the
// filter ask for face data. In debug mode every node but the history
// nodes runs again on the next call even at the same time.
TEST_F(Graph, FaceMatrixAndDebugReruns) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    auto frame = faceRecord(identity, projection);
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int last = t.node(global(LastFrameBuffer));
    const int in = t.node(global(FilterInputTex));
    const int proj = t.node(global(FaceProjMat));
    t.link(out, "In Tex", last, "tex");
    t.link(last, "in", in, "In Tex");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr), debug(W, H, GL_RGBA, nullptr);
    _SF_Texture i = input.record(), o[2] = {output.record(), debug.record()};
    ASSERT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, o, 2, frame.get()), SF_Result_Success);
    GraphicsFilterTemplate* tmpl = graph(f)->getTemplate();
    // The matrix node does not feed the root: it has not run.
    EXPECT_EQ(graph(f)->requiredFrameData(), 0u);
    tmpl->getNode(proj)->exeOnce();
    const float* m = reinterpret_cast<const float*>(tmpl->getNode(proj)->GetOutput(0)->getBuf());
    EXPECT_EQ(m[5], -3.0f);
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(graph(f)->requiredFrameData(),
              unsigned(SF_RequiredFrameData_FaceLandmarker | SF_RequiredFrameData_HeadPoseEstimate));
    EXPECT_EQ(tmpl->getNode(in)->lastRunStamp(), ~0ull);
    EXPECT_NE(tmpl->getNode(last)->lastRunStamp(), ~0ull);
}

// The head pose of the record's first face reaches the graph; a frame
// without a face leaves the last matrices in place.
TEST_F(Graph, FaceMatricesFollowTheFrameRecord) {
    TemplateText t;
    const int view = t.node(global(FaceModelViewMat));
    const int proj = t.node(global(FaceProjMat));
    const unsigned f = load(t.text());
    const float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, -6, 1};
    const float projection[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
    auto frame = faceRecord(modelView, projection);
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    GraphicsFilterTemplate* tmpl = graph(f)->getTemplate();
    auto run = [&] {
        _SF_Texture i = input.record(), o = output.record();
        EXPECT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
        tmpl->getNode(view)->exeOnce();
        tmpl->getNode(proj)->exeOnce();
        now_ += 40;
    };
    auto matrix = [&](int node) {
        std::array<float, 16> m{};
        memcpy(m.data(), tmpl->getNode(node)->GetOutput(0)->getBuf(), sizeof(float) * 16);
        return m;
    };
    run();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(matrix(view)[k], modelView[k]) << k;
    // Rows flipped in y: every second-row element changes sign.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(matrix(proj)[k], k % 4 == 1 ? -projection[k] : projection[k]) << k;
    frame->faceFrameDataArr.faceCount = 0;
    frame->faceFrameDataArr.faceItemArr[0].headPose.modelViewMat[12] = 9;
    run();
    EXPECT_EQ(matrix(view)[12], 0.25f);
}

TEST_F(Graph, TimeCountsFromTheFirstRun) {
    GlobalParamNode::resetClock();
    TemplateText t;
    t.node(global(Time));
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    apply(f, input, output);
    now_ += 250;
    apply(f, input, output);
    float ms = 0;
    memcpy(&ms, graph(f)->getTemplate()->getNode(0)->GetOutput(0)->getBuf(), 4);
    EXPECT_EQ(ms, 250.0f);
}

}  // namespace

namespace {

// A stored binding with start component 2 writes the third component of
// its register; the program reads it there.
// The register counts a template stores size the uniform arrays as they
// stand: a stored count of 0 (or none, read as 0) declares an array of no
// entries, which does not build, so the node draws nothing and the frame
// passes through.
TEST_F(Graph, AStoredRegisterCountOfZeroBuildsNoProgram) {
    const struct {
        const char* counts;
        bool builds;
    } cases[] = {{"\"regusednum\":1,\"vregusednum\":1", true},
                 {"\"regusednum\":0,\"vregusednum\":1", false},
                 {"\"regusednum\":1", false}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        const ProgramRun r =
            runProgramNode(std::string("{\"nodetype\":\"NodeProgramNode\",\"psOut1\":\"vec4(0.5)\",") + c.counts + "}",
                           ("counts" + std::to_string(index++) + ".json").c_str());
        ASSERT_NE(r.node, nullptr);
        EXPECT_EQ(r.node->program() != nullptr, c.builds);
        if (c.builds)
            EXPECT_NEAR(r.got[0], 128, 1);
        else
            EXPECT_EQ(r.got, gradient());
    }
}

// A program node that holds no code is built like any other on its first
// run: the build fails once, with the context's message, and is not tried
// again on later runs; the frame passes through.
TEST_F(Graph, AProgramNodeWithoutCodeFailsItsBuildOnce) {
    engine_test::LogCapture log;
    const ProgramRun r = runProgramNode("{\"nodetype\":\"NodeProgramNode\"}");
    const auto px = gradient();
    EXPECT_EQ(r.got, px);
    now_ += 40;
    EXPECT_EQ(applyToGradient(r.filter), px);
    EXPECT_EQ(log.count("Context::createShaderPass, shader program init error!"), 1u);
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(r.node->program(), nullptr);
}

// Blending the host left on does not mix a program node's colour into the
// content of the target it draws over; the host gets its blending back.
TEST_F(Graph, AProgramNodeDrawsOverItsTargetWithoutTheHostsBlending) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int program =
        t.node("{\"nodetype\":\"NodeProgramNode\",\"psOut1\":\"vec4(0.5)\",\"regusednum\":1,\"vregusednum\":1}");
    const int in = t.node(global(FilterInputTex));
    t.link(out, "In Tex", program, "tex");
    t.link(program, "target", in, "In Tex");
    const unsigned f = load(t.text());
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const auto got = applyToGradient(f);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glDisable(GL_BLEND);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], 128, 1) << k;
}

// Register and binding counts stored in a template size lists and arrays
// before anything is drawn: counts no program can have are held, so a
// damaged template loads (and fails to draw) instead of asking for
// gigabytes.
TEST_F(Graph, StoredCountsNoProgramCanHaveAreHeld) {
    const ProgramRun r = runProgramNode(
        "{\"nodetype\":\"NodeProgramNode\",\"psOut1\":\"vec4(0.5)\",\"regusednum\":2000000000,"
        "\"vregusednum\":2000000000,\"vfinputnum\":2000000000,\"finputnum\":2000000000,"
        "\"texinputnum\":2000000000,\"link\":[]}");
    ASSERT_NE(r.node, nullptr);
    EXPECT_TRUE(r.node->pixelBindings().empty());
}

TEST_F(Graph, StoredBindingsPackIntoTheirComponents) {
    float value = 0.6f;
    int32_t bits;
    memcpy(&bits, &value, 4);
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int program = t.node(
        "{\"nodetype\":\"NodeProgramNode\",\"psOut1\":\"vec4(vPsVectorInputParam[0].b)\","
        "\"regusednum\":1,\"vregusednum\":1,\"finputnum\":1,\"link\":[{\"linkobj\":2,\"linkname\":\"X\","
        "\"regoffset\":0,"
        "\"regmask\":" +
        std::to_string((2 << 16) | 4) + "}]}");
    const int holder = t.node("{\"nodetype\":\"MathOperNode\"}");
    const int number =
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":" + std::to_string(bits) + "}");
    t.link(out, "In Tex", program, "tex");
    t.link(holder, "X", number, "out");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, input, output);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], 0.6 * 255, 1);
    auto* node = dynamic_cast<NodeProgramNode*>(graph(f)->getTemplate()->getNode(program));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->pixelBindings().size(), 1u);
    EXPECT_EQ(node->pixelBindings()[0].regMask, (2 << 16) | 4);
    const std::string saved = Archive::saveToJsonData(*graph(f)->getTemplate(), false);
    EXPECT_NE(saved.find("\"regmask\":" + std::to_string((2 << 16) | 4)), std::string::npos);
    // The graph filter's own description names its template.
    std::vector<char> text(4096), again(4096);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    EXPECT_NE(std::string(text.data()).find("\"gptemplate\""), std::string::npos);
}

// Without a model node to draw, a mesh node covers its target with its
// program over the full-screen quad.
TEST_F(Graph, MeshNodeWithoutMeshDrawsTheQuad) {
    dir_.write("m.vs", "attribute vec4 aPosition;\nuniform mat4 uMVP;\nvoid main() { gl_Position = aPosition; }\n");
    dir_.write("m.ps", "precision mediump float;\nuniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n");
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int mesh =
        t.node("{\"nodetype\":\"MeshNode\",\"texx\":" + std::to_string(W) + ",\"texy\":" + std::to_string(H) +
               ",\"vspath\":\"" + (dir_ / "m.vs").string() + "\",\"pspath\":\"" + (dir_ / "m.ps").string() + "\"}");
    t.link(out, "In Tex", mesh, "out");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, input, output);
    GraphicsNode* node = graph(f)->getTemplate()->getNode(mesh);
    EXPECT_EQ(node->findInput("uMVP"), nullptr);  // the model renderer sets it
    ASSERT_NE(node->findInput("uColor"), nullptr);
    ASSERT_NE(node->findInput("mesh"), nullptr);
    // An unlinked vec4 gets the shared defaults (1, 1, 0, 0).
    EXPECT_EQ(got[0], 255);
    EXPECT_EQ(got[1], 255);
    EXPECT_EQ(got[2], 0);
}

// Before a program gives it uniforms, a mesh node has the pass node's three
// inputs and its own three.
TEST_F(Graph, MeshNodeWithoutAProgramHasThePassInputsAndItsOwn) {
    MeshNode node(ctx_);
    std::vector<std::string> names;
    for (size_t i = 0; i < node.GetInputSize(); ++i) names.push_back(node.GetInput(i)->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"target", "outTexWidth", "outTexHeight", "viewMat", "projMat", "mesh"}));
    EXPECT_EQ(node.findInput("viewMat")->getNum(), 16);
}

// A float array uniform linked to a value of three cells receives all three
// elements; an unlinked one only its first (1.0).
// An array uniform linked to an output shorter than the array takes only
// the elements the output holds; the rest keep their values (0 in a new
// program) instead of being read from past the output's buffer.
TEST_F(Graph, ArrayUniformTakesOnlyWhatTheLinkedOutputHolds) {
    dir_.write("short.vs", "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n");
    dir_.write("short.ps",
               "precision mediump float;\nuniform float uW[3];\n"
               "void main() { gl_FragColor = vec4(uW[0], uW[1], uW[2], 1.0); }\n");
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int shader = t.node("{\"nodetype\":\"PathProgramNode\",\"texx\":" + std::to_string(W) +
                              ",\"texy\":" + std::to_string(H) + ",\"vspath\":\"" + (dir_ / "short.vs").string() +
                              "\",\"pspath\":\"" + (dir_ / "short.ps").string() + "\"}");
    const int value =
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":" + bits(0.25f) + "}");
    t.link(out, "In Tex", shader, "out");
    t.link(shader, "uW", value, "out");
    const auto got = applyToGradient(load(t.text()));
    EXPECT_NEAR(got[0], 64, 1);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 0);
}

TEST_F(Graph, LinkedFloatArrayUniformReceivesEveryElement) {
    dir_.write("arr.vs", "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n");
    dir_.write("arr.ps",
               "precision mediump float;\nuniform float uW[3];\nuniform float uU[2];\n"
               "void main() { gl_FragColor = vec4(uW[0], uW[1], uW[2], uU[0] - uU[1]); }\n");
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int shader =
        t.node("{\"nodetype\":\"PathProgramNode\",\"texx\":" + std::to_string(W) + ",\"texy\":" + std::to_string(H) +
               ",\"vspath\":\"" + (dir_ / "arr.vs").string() + "\",\"pspath\":\"" + (dir_ / "arr.ps").string() + "\"}");
    const int value = t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":3,\"valuef0\":" + bits(0.25f) +
                             ",\"valuef1\":" + bits(0.5f) + ",\"valuef2\":" + bits(0.75f) + "}");
    t.link(out, "In Tex", shader, "out");
    t.link(shader, "uW", value, "out");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, input, output);
    ASSERT_NE(graph(f)->getTemplate()->getNode(shader)->findInput("uW"), nullptr);
    EXPECT_NEAR(got[0], 64, 1);
    EXPECT_NEAR(got[1], 128, 1);
    EXPECT_NEAR(got[2], 191, 1);
    EXPECT_EQ(got[3], 255);  // uU: 1.0 - 0.0
}

// A node of a shader-file type drawing into a W x H texture.
std::string shaderNode(const char* type, orvane::testing::TempDir& dir, const char* vs, const char* ps) {
    return "{\"nodetype\":\"" + std::string(type) + "\",\"texx\":" + std::to_string(W) +
           ",\"texy\":" + std::to_string(H) + ",\"vspath\":\"" + (dir / vs).string() + "\",\"pspath\":\"" +
           (dir / ps).string() + "\"}";
}

std::string meshNode(orvane::testing::TempDir& dir) { return shaderNode("MeshNode", dir, "model.vs", "model.ps"); }

// A model file as a mesh value, drawn by a mesh node with its program
// through the head pose of the frame's face: the model follows the face
// from one frame to the next.
TEST_F(Graph, MeshNodeDrawsAModel) {
    const std::string modelPath = nodegraph_test::writeSquareModel(dir_.path());
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int mesh = t.node(meshNode(dir_));
    const int model =
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":7,\"typenum\":1,\"Path\":\"" + modelPath + "\"}");
    const int green = t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":4,\"valuef0\":" + bits(0) +
                             ",\"valuef1\":" + bits(1) + ",\"valuef2\":" + bits(0) + ",\"valuef3\":" + bits(1) + "}");
    const int view = t.node(global(FaceModelViewMat));
    const int proj = t.node(global(FaceProjMat));
    t.link(out, "In Tex", mesh, "out");
    t.link(mesh, "mesh", model, "out");
    t.link(mesh, "uTint", green, "out");
    t.link(mesh, "viewMat", view, "mat");
    t.link(mesh, "projMat", proj, "mat");
    const unsigned f = load(t.text());
    // The face 2 in front of the camera; a 90° perspective of the frame's
    // aspect, near 0.1, far 100.
    const float a = float(W) / H, n = 0.1f, fa = 100;
    const float projection[16] = {
        1 / a, 0, 0, 0, 0, 1, 0, 0, 0, 0, (fa + n) / (n - fa), -1, 0, 0, 2 * fa * n / (n - fa), 0};
    const float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
    auto frame = faceRecord(modelView, projection);
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    auto draw = [&] {
        _SF_Texture i = input.record(), o = output.record();
        EXPECT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
        now_ += 40;
        return output.read();
    };
    auto covered = [&](const std::vector<uint8_t>& image, int x) {
        const uint8_t* p = &image[(size_t(H / 2) * W + x) * 4];
        return p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255;
    };
    auto clear = [&](const std::vector<uint8_t>& image, int x) { return image[(size_t(H / 2) * W + x) * 4 + 3] == 0; };
    // x 0.5 to 1.5 at depth 2 spans normalised x 0.1875 to 0.5625: columns 19
    // to 25 of 32.
    auto first = draw();
    auto* number = dynamic_cast<NumberNode*>(graph(f)->getTemplate()->getNode(model));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(number->mesh(), nullptr);
    EXPECT_EQ(number->mesh()->nodes().size(), 1u);
    EXPECT_EQ(graph(f)->getTemplate()->getNode(mesh)->findInput("uMVP"), nullptr);
    EXPECT_TRUE(covered(first, 22));
    EXPECT_TRUE(clear(first, 16));
    EXPECT_TRUE(clear(first, 28));
    size_t rows = 0;
    for (int y = 0; y < H; ++y) rows += first[(size_t(y) * W + 22) * 4 + 1] == 255;
    EXPECT_EQ(rows, size_t(H / 2));  // y -1 to 1 at depth 2: half the height
    // The face moved one unit to the left: the square now spans columns 13
    // to 19.
    frame->faceFrameDataArr.faceItemArr[0].headPose.modelViewMat[12] = -1;
    // The model's frame time is the run's timestamp, whatever start time the
    // graph filter has.
    graph(f)->setStartTime(10);
    auto second = draw();
    EXPECT_TRUE(covered(second, 16));
    EXPECT_TRUE(clear(second, 22));
    const uint64_t run = graph(f)->getTemplate()->getNode(mesh)->lastRunStamp();
    EXPECT_GT(run, 10u);
    EXPECT_EQ(number->mesh()->getFrameTime(), static_cast<float>(run));
}

// An exposed mesh value loads the model its parameter names, from the
// next run on, also when the application names another model. Inputs linked to outputs of another kind are not read as
// matrices or models: the node keeps the camera and covers its target.
TEST_F(Graph, ExposedMeshValueAndMismatchedLinks) {
    const std::string modelPath = nodegraph_test::writeSquareModel(dir_.path());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    auto redAt = [&](int x) { return output.read()[(size_t(H / 2) * W + x) * 4]; };
    {
        TemplateText t;
        const int out = t.node(global(FilterOutputTex));
        const int mesh = t.node(meshNode(dir_));
        const int model = t.node(
            "{\"nodetype\":\"NumberNode\",\"paramname\":\"Model\",\"isparam\":true,"
            "\"datatype\":7,\"typenum\":1,\"Path\":\"\"}");
        const int identity = t.node("{\"nodetype\":\"TransformNode\"}");
        t.link(out, "In Tex", mesh, "out");
        t.link(mesh, "mesh", model, "out");
        t.link(mesh, "viewMat", identity, "out");
        t.link(mesh, "projMat", identity, "out");
        const unsigned f = load(t.text());
        // No model yet: nothing of the square (the fallback quad goes through
        // the model matrix this program never got, so it covers nothing).
        apply(f, input, output);
        EXPECT_EQ(redAt(28), 0);
        auto name = [&](const std::string& path) {
            _SF_Param* param = nullptr;
            ASSERT_EQ(SF_GetFilterParamData(ctx_, f, "Model", &param), SF_Result_Success);
            ASSERT_EQ(param->type, SF_ParamType_Res);
            CopyText(static_cast<_SF_ParamRes*>(param->data)->resName, path);
            ASSERT_EQ(SF_SetFilterParamData(ctx_, f, "Model", param), SF_Result_Success);
            now_ += 40;
            apply(f, input, output);
        };
        name(modelPath);
        // Identity matrices: the square covers normalised x 0.5 to 1 only, in
        // the unlinked tint (1, 1, 0, 0).
        EXPECT_EQ(redAt(28), 255);
        EXPECT_EQ(redAt(8), 0);
        auto* number = dynamic_cast<NumberNode*>(graph(f)->getTemplate()->getNode(model));
        ASSERT_NE(number, nullptr);
        ASSERT_NE(number->mesh(), nullptr);
        // Another model, from x -1 to 0: the left half is covered instead.
        name(nodegraph_test::writeSquareModel(dir_.path(), -1.0f, "left.sfmodel"));
        EXPECT_EQ(redAt(8), 255);
        EXPECT_EQ(redAt(28), 0);
        SF_DestroyFilter(ctx_, f);
    }
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int mesh = t.node(meshNode(dir_));
    const int transform = t.node("{\"nodetype\":\"TransformNode\"}");
    const int one = t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1}");
    t.link(out, "In Tex", mesh, "out");
    t.link(mesh, "mesh", transform, "out");
    t.link(mesh, "viewMat", one, "out");
    t.link(mesh, "projMat", one, "out");
    now_ += 40;
    // A matrix read from a one-float value would run past it, a model
    // reference read from a matrix would point anywhere: neither is read.
    const unsigned f = load(t.text(), "mismatched.json");
    apply(f, input, output);
    EXPECT_EQ(redAt(28), 0);
    EXPECT_FALSE(graph(f)->getTemplate()->getNode(mesh)->getNodeState() & ENodeState_Failed);
    SF_DestroyFilter(ctx_, f);

    // With a model, matrices linked to one-float values leave the camera as
    // the identity matrices above set it: the square is where it was, not
    // drawn through whatever lies past those values.
    TemplateText m;
    const int mOut = m.node(global(FilterOutputTex));
    const int mMesh = m.node(meshNode(dir_));
    const int square =
        m.node("{\"nodetype\":\"NumberNode\",\"datatype\":7,\"typenum\":1,\"Path\":\"" + modelPath + "\"}");
    const int single = m.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":" + bits(1) + "}");
    m.link(mOut, "In Tex", mMesh, "out");
    m.link(mMesh, "mesh", square, "out");
    m.link(mMesh, "viewMat", single, "out");
    m.link(mMesh, "projMat", single, "out");
    now_ += 40;
    const unsigned g = load(m.text(), "short-matrices.json");
    apply(g, input, output);
    EXPECT_EQ(redAt(28), 255);
    EXPECT_EQ(redAt(8), 0);
}

// A graph inside a graph: the inner graph's exposed colour is a colour
// parameter of the filter node wrapping it. A four-float value reaches it;
// a one-float value linked there is not read past its end.
TEST_F(Graph, ColourParameterOfAWrappedGraph) {
    dir_.write("tint.vs", "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n");
    dir_.write("tint.ps", "uniform vec4 uTint;\nvoid main() { gl_FragColor = uTint; }\n");
    TemplateText inner;
    const int root = inner.node(global(FilterOutputTex));
    const int shader = inner.node(shaderNode("PathProgramNode", dir_, "tint.vs", "tint.ps"));
    const int tint = inner.node(
        "{\"nodetype\":\"NumberNode\",\"paramname\":\"Tint\",\"isparam\":true,\"datatype\":0,"
        "\"typenum\":4,\"UnicomRoot\":true,\"valuef0\":" +
        bits(1) + ",\"valuef1\":" + bits(0) + ",\"valuef2\":" + bits(0) + ",\"valuef3\":" + bits(1) + "}");
    inner.link(root, "In Tex", shader, "out");
    inner.link(shader, "uTint", tint, "out");
    const std::string innerPath = dir_.write("inner.json", inner.text()).string();
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    const std::string blue = "{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":4,\"valuef0\":" + bits(0) +
                             ",\"valuef1\":" + bits(0) + ",\"valuef2\":" + bits(1) + ",\"valuef3\":" + bits(1) + "}";
    const std::string single = "{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1}";
    struct Case {
        const std::string& value;
        std::array<uint8_t, 4> shown;
    } cases[] = {{blue, {0, 0, 255, 255}}, {single, {255, 0, 0, 255}}};
    int index = 0;
    for (const Case& c : cases) {
        TemplateText t;
        const int out = t.node(global(FilterOutputTex));
        const int wrapped = t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"CustomGraphics\",\"gptemplate\":\"" +
                                   innerPath + "\"}");
        const int value = t.node(c.value);
        t.link(out, "In Tex", wrapped, "out");
        t.link(wrapped, "Tint", value, "out");
        const unsigned f = load(t.text(), ("outer" + std::to_string(index++) + ".json").c_str());
        auto* node = dynamic_cast<FilterNode*>(graph(f)->getTemplate()->getNode(wrapped));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->findInput("Tint"), nullptr);
        EXPECT_EQ(node->findInput("Tint")->getType(), EUniformDataType_Color);
        const auto got = apply(f, input, output);
        EXPECT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}), c.shown);
        now_ += 40;
    }
}

// Renaming an exposed single value renames the filter parameter it
// published; a new range reaches that parameter too; publishing again
// leaves the parameter's current value.
TEST_F(Graph, ExposedNumberFollowsRenameAndRange) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int tone = t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"HighLightShadowFilter\"}");
    const int gain = t.node(
        "{\"nodetype\":\"NumberNode\",\"paramname\":\"Gain\",\"isparam\":true,\"datatype\":0,"
        "\"typenum\":1,\"min\":0,\"max\":1,\"valuef0\":" +
        bits(0.5f) + "}");
    t.link(out, "In Tex", tone, "out");
    t.link(tone, "ShadowsIntensity", gain, "out");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    apply(f, input, output);
    GraphicsFilter* filter = graph(f);
    ASSERT_NE(filter->paramf("Gain"), nullptr);
    GraphicsNode* node = filter->getTemplate()->getNode(gain);
    // Publishing again keeps the value the application set.
    filter->paramf("Gain")->val = 0.75f;
    auto* number = dynamic_cast<NumberNode*>(node);
    ASSERT_NE(number, nullptr);
    number->insertParam();
    EXPECT_EQ(filter->paramf("Gain")->val, 0.75f);
    EXPECT_EQ(filter->paramf("Gain")->def, 0.5f);
    _SF_ParamRes name{};
    CopyText(name.resName, "Level");
    _SF_Param rename{};
    CopyText(rename.name, "Param Name");
    rename.type = SF_ParamType_Res;
    rename.data = &name;
    node->onParamModify(&rename);
    EXPECT_EQ(node->getName(), "Level");
    EXPECT_EQ(filter->paramf("Gain"), nullptr);
    ASSERT_NE(filter->paramf("Level"), nullptr);
    EXPECT_STREQ(filter->param("Level")->name, "Level");
    _SF_Paramf bound{};
    bound.val = -2;
    _SF_Param range{};
    CopyText(range.name, "Min");
    range.type = SF_ParamType_Float;
    range.data = &bound;
    node->onParamModify(&range);
    EXPECT_EQ(filter->paramf("Level")->min, -2.0f);
    EXPECT_EQ(filter->paramf("Level")->max, 1.0f);
}

}  // namespace

namespace {

// Feedback without a cycle: the blend reads its own previous result
// through the frame cache, so a constant input is approached by halves.
TEST_F(Graph, FrameCacheFeedsBackThePreviousResult) {
    float half = 0.5f;
    int32_t bits;
    memcpy(&bits, &half, 4);
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int mix = t.node("{\"nodetype\":\"ProgramNode\",\"program\":\"interpolate_2texture_pass\"}");
    const int cache = t.node("{\"nodetype\":\"CacheLastTexNode\"}");
    const int in = t.node(global(FilterInputTex));
    const int ratio =
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":" + std::to_string(bits) + "}");
    t.link(out, "In Tex", mix, "out");
    t.link(mix, "uTexture0", cache, "out");
    t.link(mix, "uTexture1", in, "In Tex");
    t.link(mix, "uProgressRatio", ratio, "out");
    const unsigned f = load(t.text());
    const auto frame = uniform(200);
    HostTexture input(W, H, GL_RGBA, frame.data()), output(W, H, GL_RGBA, nullptr);
    // The first run has no result to keep yet; the second reads the cleared
    // cache; from then on each run reads the one before.
    const int expected[4] = {100, 100, 150, 175};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(apply(f, input, output)[0], expected[k], 1.5) << k;
        now_ += 33;
    }
    auto* node = dynamic_cast<CacheLastTexNode*>(graph(f)->getTemplate()->getNode(cache));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->cacheTexture(), nullptr);
    EXPECT_EQ(node->cacheTexture()->width(), W);
}

}  // namespace

namespace {

// A template read into a filter that already drew is wired at once.
TEST_F(Graph, TemplateReadAfterTheFirstFrameIsWired) {
    unsigned f = 0;
    ASSERT_EQ(SF_CreateFilter(ctx_, "CustomGraphics", &f), SF_Result_Success);
    const auto px = gradient(), black = uniform(0);
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, black.data());
    EXPECT_EQ(apply(f, input, output), px);
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int pass = t.node("{\"nodetype\":\"ProgramNode\",\"program\":\"luminance_pass\"}");
    const int in = t.node(global(FilterInputTex));
    t.link(out, "In Tex", pass, "out");
    t.link(pass, "uTexture0", in, "In Tex");
    const std::string json =
        "{\"type\":\"CustomGraphics\",\"gptemplate\":\"" + dir_.write("late.json", t.text()).string() + "\"}";
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, f, json.c_str()), SF_Result_Success);
    now_ += 40;
    const auto got = apply(f, input, output);
    EXPECT_NEAR(got[4 * 10], 0.2125 * px[40] + 0.7154 * px[41] + 0.0721 * px[42], 1.5);
}

}  // namespace

namespace {

// A 512 layout table that inverts every channel, as a PNG file.
void writeInvertTable(const std::string& path) {
    std::vector<uint8_t> table(512 * 512 * 4);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = &table[(size_t(y) * 512 + x) * 4];
            p[0] = uint8_t(std::lround(255 * (1 - (x % 64) / 63.0)));
            p[1] = uint8_t(std::lround(255 * (1 - (y % 64) / 63.0)));
            p[2] = uint8_t(std::lround(255 * (1 - ((y / 64) * 8 + x / 64) / 63.0)));
            p[3] = 255;
        }
    ASSERT_TRUE(SavePng(path.c_str(), table.data(), 512, 512, SF_PIXEL_FORMAT_RGBA));
}

// An 8x8 image of red 128 on full green, blue and alpha: a multiply blend
// with it halves red and keeps the rest.
void writeHalfRedImage(const std::string& path) {
    std::vector<uint8_t> image(8 * 8 * 4);
    for (size_t i = 0; i < image.size(); i += 4) image[i] = 128, image[i + 1] = image[i + 2] = image[i + 3] = 255;
    ASSERT_TRUE(SavePng(path.c_str(), image.data(), 8, 8, SF_PIXEL_FORMAT_RGBA));
}

std::string invertedRedCurve() {
    std::string red = "[";
    for (int i = 0; i < 256; ++i) red += std::to_string(255 - i) + (i < 255 ? "," : "]");
    return red;
}

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Lookup table, curves and blend as filter nodes of one graph, the frame
// through the flat interface, compared with a CPU reference: the table
// inverts, the red curve inverts red back, the blend multiplies red by one
// half.
TEST_F(Graph, FilterChainMatchesTheCpuReference) {
    const std::string tablePath = (dir_ / "invert.png").string(), imagePath = (dir_ / "half.png").string();
    writeInvertTable(tablePath);
    writeHalfRedImage(imagePath);
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int blend = t.node(
        "{\"nodetype\":\"FilterNode\",\"filtertype\":\"BlendFilter\",\"ext_data\":{"
        "\"blendImagePath\":\"" +
        imagePath + "\",\"blendMode\":2,\"isMirror\":true}}");
    const int curve = t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"CurveFilter\",\"ext_data\":{\"redLUT\":" +
                             invertedRedCurve() + "}}");
    const int lut = t.node(
        "{\"nodetype\":\"FilterNode\",\"filtertype\":\"LookUpTableFilter\",\"ext_data\":{"
        "\"LUTPath\":\"" +
        tablePath + "\"}}");
    const int in = t.node(global(FilterInputTex));
    t.link(out, "In Tex", blend, "out");
    t.link(blend, "tex", curve, "out");
    t.link(curve, "tex", lut, "out");
    t.link(lut, "tex", in, "In Tex");
    const unsigned f = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    const auto got = apply(f, input, output);
    int worst = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        const double want[4] = {px[i] * 128 / 255.0, 255.0 - px[i + 1], 255.0 - px[i + 2], 255};
        for (int c = 0; c < 4; ++c) worst = std::max(worst, int(std::lround(std::abs(got[i + c] - want[c]))));
    }
    EXPECT_LE(worst, 5);
}

// An effect package as an editor ships it: lookup table, curve and blend
// filters, then a graph (input -> lookup-table filter node -> times a
// number -> output) whose template was compiled before saving. Every file
// is named relative to the package, the graph's inner filter's table too.
TEST_F(Graph, PackagedEffectMatchesTheCpuReference) {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int in = t.node(global(FilterInputTex));
    const int lut = t.node(
        "{\"nodetype\":\"FilterNode\",\"filtertype\":\"LookUpTableFilter\",\"ext_data\":{"
        "\"LUTPath\":\"invert.png\"}}");
    const int mul = t.node("{\"nodetype\":\"MathOperNode\",\"Symbol\":2}");
    const int gain = t.node(
        "{\"nodetype\":\"NumberNode\",\"paramname\":\"Gain\",\"isparam\":true,\"datatype\":0,"
        "\"typenum\":1,\"valuef0\":" +
        bits(0.5f) + ",\"min\":0,\"max\":1}");
    t.link(out, "In Tex", mul, "out");
    t.link(lut, "tex", in, "In Tex");
    t.link(mul, "X", lut, "out");
    t.link(mul, "Y", gain, "out");
    const unsigned editing = load(t.text());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    apply(editing, input, output);
    ASSERT_TRUE(graph(editing)->getTemplate()->compile());
    const std::string graphText = Archive::saveToJsonData(*graph(editing)->getTemplate(), false);

    writeInvertTable((dir_ / "invert.png").string());
    writeHalfRedImage((dir_ / "half.png").string());
    const std::string effect =
        "{\"duration\":10000,\"playMode\":0,\"filter_count\":4,\"filter_list\":["
        "{\"type\":\"LookUpTableFilter\",\"ext_data\":{\"LUTPath\":\"invert.png\"}},"
        "{\"type\":\"CurveFilter\",\"ext_data\":{\"redLUT\":" +
        invertedRedCurve() +
        "}},"
        "{\"type\":\"BlendFilter\",\"ext_data\":{\"blendImagePath\":\"half.png\",\"blendMode\":2,\"isMirror\":true}},"
        "{\"type\":\"CustomGraphics\",\"gptemplate\":\"graph.json\"}]}";
    const std::string zip = (dir_ / "graded.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", effect},
                                             {"graph.json", graphText},
                                             {"invert.png", fileText((dir_ / "invert.png").string())},
                                             {"half.png", fileText((dir_ / "half.png").string())}}));
    // Only the package holds the files from here on.
    std::filesystem::remove(dir_ / "invert.png");
    std::filesystem::remove(dir_ / "half.png");

    unsigned id = 0;
    ASSERT_EQ(SF_CreateEffectFromPackage(ctx_, zip.c_str(), nullptr, nullptr, &id), SF_Result_Success);
    _SF_Texture i = input.record(), o = output.record();
    ASSERT_EQ(SF_ApplyEffectRGBA(ctx_, id, &i, &o, nullptr, nullptr), SF_Result_Success);
    const auto got = output.read();
    int worst = 0;
    for (size_t p = 0; p < px.size(); p += 4) {
        // Effect filters: red halved, green and blue inverted; then the graph
        // inverts again and halves every channel.
        const double afterFilters[4] = {px[p] * 128 / 255.0, 255.0 - px[p + 1], 255.0 - px[p + 2], 255};
        const double want[4] = {(255 - afterFilters[0]) * 0.5, (255 - afterFilters[1]) * 0.5,
                                (255 - afterFilters[2]) * 0.5, afterFilters[3] * 0.5};
        for (int c = 0; c < 4; ++c) worst = std::max(worst, int(std::lround(std::abs(got[p + c] - want[c]))));
    }
    EXPECT_LE(worst, 6);
    EXPECT_EQ(SF_DestroyEffect(ctx_, id), SF_Result_Success);
}

// A hostile template name in the effect document, or a hostile shader name
// in a template of the package, reads nothing outside the package: the
// frame comes out as it does when the file is missing, though the file
// outside would paint it bright. Good names in a sub-folder still load.
TEST_F(Graph, HostileTemplateAndShaderNamesReadAsMissingFiles) {
    const std::string vs =
        "attribute vec4 aPosition;\nattribute vec4 aTextureCoord;\nvarying vec2 vTexCoord;\n"
        "void main() { gl_Position = aPosition; vTexCoord = aTextureCoord.xy; }\n";
    const std::string bright = "void main() { gl_FragColor = vec4(0.98, 0.98, 0.98, 1.0); }\n";
    auto shaderGraph = [](const std::string& ps) {
        TemplateText t;
        const int out = t.node(global(FilterOutputTex));
        const int shader = t.node("{\"nodetype\":\"PathProgramNode\",\"vspath\":\"s.vs\",\"pspath\":\"" + ps + "\"}");
        t.link(out, "In Tex", shader, "out");
        return t.text();
    };
    auto quoted = [](const std::string& name) {
        std::string out;
        for (char c : name) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    struct Row {
        const char* what;
        std::string file, content, good;
        // The package's entries, the hostile or good name placed in one.
        std::function<std::vector<effects_test::ZipEntry>(const std::string& name)> entries;
    };
    const Row rows[] = {
        {"template", "graph.json", shaderGraph("s.ps"), "sub/graph.json",
         [&](const std::string& name) {
             return std::vector<effects_test::ZipEntry>{
                 {"effect0.sfeffect",
                  "{\"duration\":10000,\"playMode\":0,\"filter_count\":1,\"filter_list\":["
                  "{\"type\":\"CustomGraphics\",\"gptemplate\":\"" +
                      quoted(name) + "\"}]}"},
                 {"sub/graph.json", shaderGraph("s.ps")},
                 {"s.vs", vs},
                 {"s.ps", bright}};
         }},
        {"shader", "bright.ps", bright, "sub/bright.ps",
         [&](const std::string& name) {
             return std::vector<effects_test::ZipEntry>{
                 {"effect0.sfeffect",
                  "{\"duration\":10000,\"playMode\":0,\"filter_count\":1,\"filter_list\":["
                  "{\"type\":\"CustomGraphics\",\"gptemplate\":\"graph.json\"}]}"},
                 {"graph.json", shaderGraph(quoted(name))},
                 {"s.vs", vs},
                 {"sub/bright.ps", bright}};
         }},
    };
    const auto px = gradient();
    int zips = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::filesystem::path parent = dir_ / r.what;
        effects_test::MakeOutsideAndLinks(parent, r.file, r.content);
        auto rendered = [&](const std::string& name, bool zipped) {
            unsigned id = 0;
            if (zipped) {
                const std::string zip = (parent / ("z" + std::to_string(++zips) + ".zip")).string();
                EXPECT_TRUE(effects_test::writeZip(zip, r.entries(name)));
                EXPECT_EQ(SF_CreateEffectFromPackage(ctx_, zip.c_str(), nullptr, nullptr, &id), SF_Result_Success);
            } else {
                for (const auto& e : r.entries(name)) {
                    std::filesystem::create_directories((parent / "pkg" / e.name).parent_path());
                    std::ofstream(parent / "pkg" / e.name, std::ios::binary) << e.content;
                }
                const std::string file = (parent / "pkg" / "effect0.sfeffect").string();
                EXPECT_EQ(SF_CreateEffectFromFile(ctx_, file.c_str(), &id, (parent / "pkg").c_str()),
                          SF_Result_Success);
            }
            HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
            _SF_Texture i = input.record(), o = output.record();
            EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &i, &o, nullptr, nullptr), SF_Result_Success);
            EXPECT_EQ(SF_DestroyEffect(ctx_, id), SF_Result_Success);
            return output.read();
        };
        for (bool zipped : {false, true}) {
            SCOPED_TRACE(zipped ? "zip package" : "folder package");
            const auto missing = rendered("missing", zipped);
            const auto loaded = rendered(r.good, zipped);
            ASSERT_NE(loaded, missing) << "the file in a sub-folder of the package loads and shows";
            EXPECT_NEAR(loaded[0], 250, 2);
            for (const auto& c : effects_test::HostileResourceNames(parent, r.file)) {
                if (c.folderOnly && zipped) continue;
                SCOPED_TRACE(c.what);
                EXPECT_TRUE(rendered(c.name, zipped) == missing) << "the frame shows a file outside the package";
            }
        }
    }
}

}  // namespace

namespace {

// Every registered node type creates by its name, names its own type and
// comes back from its archive object unchanged.
TEST_F(Graph, EveryNodeTypeCreatesAndRoundTrips) {
    const char* names[] = {"CacheLastTexNode",
                           "FilterNode",
                           "GlobalParamNode",
                           "MathFourParamFunNode",
                           "MathOneParamFunNode",
                           "MathOperNode",
                           "MathThreeParamFunNode",
                           "MeshNode",
                           "NodeProgramCodeNode",
                           "NodeProgramNode",
                           "NumberNode",
                           "PathProgramNode",
                           "ProgramNode",
                           "TexSamplerNode",
                           "TransformNode"};
    EXPECT_EQ(GetGraphicsEngine()->graphicsNodeTypeCount(), 15u);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::unique_ptr<GraphicsNode> node(CNodeType::createNode(name, ctx_));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->getType(), nullptr);
        EXPECT_STREQ(node->getType()->getName(), name);
        node->setPos(Vec2f(3, 4));
        Archive out;
        node->writeObject(out);
        const std::string text = out.toString(false);
        std::unique_ptr<GraphicsNode> back(CNodeType::createNode(name, ctx_));
        Archive in;
        ASSERT_EQ(in.parse(text), 0);
        back->readObject(in);
        EXPECT_EQ(back->getPos().x, 3.0f);
        Archive again;
        back->writeObject(again);
        EXPECT_EQ(again.toString(false), text);
        std::unique_ptr<GraphicsNode> clone(node->simpleClone());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getType(), node->getType());
    }
    engine_test::LogCapture log;
    EXPECT_EQ(CNodeType::createNode("NoSuchNode", ctx_), nullptr);
    EXPECT_EQ(log.count("CNodeType::createNode failed, can't find node type: NoSuchNode"), 1u);
}

}  // namespace

namespace {

// Every expression the compiler writes for the math and sampler nodes
// builds as a GLSL 1.20 program on this context.
TEST_F(Graph, EveryCompiledExpressionBuilds) {
    struct Case {
        std::string node;
        std::vector<std::array<std::string, 3>> links;  // input, source node, source output
        std::string output = "out";
        bool builds = true;
    };
    const std::string uv = "2", vec3 = "3", matrix = "4", one = "5", two = "6", frame = "7";
    std::vector<Case> cases;
    for (int op : {0, 1, 2, 3, 5, 8, 9})
        cases.push_back({"{\"nodetype\":\"MathOperNode\",\"Symbol\":" + std::to_string(op) + "}", {{"X", uv, "out"}}});
    cases.push_back({"{\"nodetype\":\"MathOperNode\",\"Symbol\":4}", {{"X", uv, "out"}, {"Y", uv, "out"}}});
    for (int op : {6, 7})
        cases.push_back({"{\"nodetype\":\"MathOperNode\",\"Symbol\":" + std::to_string(op) + "}",
                         {{"X", vec3, "out"}, {"Y", vec3, "out"}}});
    for (int op : {10, 11})
        cases.push_back({"{\"nodetype\":\"MathOperNode\",\"Symbol\":" + std::to_string(op) + "}",
                         {{"X", matrix, "out"}, {"Y", vec3, "out"}}});
    for (int fun : {0, 1, 3, 7, 8, 9, 10})
        cases.push_back(
            {"{\"nodetype\":\"MathOneParamFunNode\",\"Fun\":" + std::to_string(fun) + "}", {{"X", uv, "out"}}});
    cases.push_back({"{\"nodetype\":\"MathOneParamFunNode\",\"Fun\":4}", {{"X", uv, "out"}}, "2"});
    for (int fun : {0, 1})
        cases.push_back(
            {"{\"nodetype\":\"MathThreeParamFunNode\",\"Fun\":" + std::to_string(fun) + "}",
             {{"in", uv, "out"}, {fun == 0 ? "begin" : "min", uv, "out"}, {fun == 0 ? "end" : "max", uv, "out"}}});
    cases.push_back({"{\"nodetype\":\"MathFourParamFunNode\"}",
                     {{"big", one, "out"}, {"small", two, "out"}, {"true", uv, "out"}, {"false", uv, "out"}}});
    cases.push_back({"{\"nodetype\":\"TexSamplerNode\"}", {{"tex", frame, "In Tex"}, {"uv", uv, "out"}}, "RGB"});
    // A cube map sampled at three coordinates: the expression compiles, but
    // the pixel template declares 2D samplers only, so the program does not
    // build and the node draws nothing.
    cases.push_back({"{\"nodetype\":\"TexSamplerNode\",\"SamplerType\":6}",
                     {{"tex", "8", "out"}, {"uv", vec3, "out"}},
                     "RGB",
                     false});
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        TemplateText t;
        t.node(global(FilterOutputTex));
        t.node("{\"nodetype\":\"NodeProgramNode\"}");
        t.node("{\"nodetype\":\"NodeProgramCodeNode\",\"CodeType\":0}");
        t.node("{\"nodetype\":\"MathOperNode\",\"Symbol\":4}");
        t.node("{\"nodetype\":\"TransformNode\"}");
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1}");
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":0,\"typenum\":1,\"valuef0\":1073741824}");
        t.node(global(FilterInputTex));
        t.node("{\"nodetype\":\"NumberNode\",\"datatype\":6,\"typenum\":1}");
        const int op = t.node(c.node);
        t.link(0, "In Tex", 1, "tex");
        t.link(1, "pixel", op, c.output.c_str());
        t.link(3, "X", 2, "out");
        for (const auto& l : c.links) t.link(op, l[0].c_str(), std::stoi(l[1]), l[2].c_str());
        const unsigned f = load(t.text(), ("case" + std::to_string(index++) + ".json").c_str());
        apply(f, input, output);
        GraphicsFilterTemplate* tmpl = graph(f)->getTemplate();
        EXPECT_FALSE(tmpl->getNode(op)->getNodeState() & ENodeState_Failed);
        tmpl->compile();
        now_ += 40;
        apply(f, input, output);
        auto* program = dynamic_cast<NodeProgramNode*>(tmpl->getNode(1));
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->pixelExpression().empty());
        EXPECT_EQ(program->program() != nullptr, c.builds) << program->pixelSource();
        SF_DestroyFilter(ctx_, f);
    }
}

}  // namespace

namespace {

// A graph whose output is the frame's segmentation mask.
std::string MaskOnlyTemplate() {
    TemplateText t;
    const int out = t.node(global(FilterOutputTex));
    const int seg = t.node(global(SegmentTexture));
    t.link(out, "In Tex", seg, "tex");
    return t.text();
}

struct Segment : GraphFrameDataReader {
    const _SF_Texture* segmentTexture(const _SF_FrameData*) const override { return &mask; }
    _SF_Texture mask{};
};

// The segmentation mask of the frame, wrapped without being owned, and an
// exposed texture value published as a resource parameter.
TEST_F(Graph, SegmentMaskAndExposedTexture) {
    const auto maskPixels = uniform(77);
    HostTexture mask(W, H, GL_RGBA, maskPixels.data());
    Segment segment;
    segment.mask = mask.record();
    SetGraphFrameDataReader(&segment);
    const unsigned f = load(MaskOnlyTemplate());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    auto frame = std::make_unique<_SF_FrameData>();
    _SF_Texture i = input.record(), o = output.record();
    ASSERT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
    EXPECT_EQ(output.read(), maskPixels);
    EXPECT_EQ(graph(f)->requiredFrameData(), unsigned(SF_RequiredFrameData_BackgroundSegment));
    SetGraphFrameDataReader(nullptr);

    const std::string image = (dir_ / "pic.png").string();
    ASSERT_TRUE(SavePng(image.c_str(), maskPixels.data(), W, H, SF_PIXEL_FORMAT_RGBA));
    const unsigned g = loadExposedPicture();
    EXPECT_EQ(apply(g, input, output), px);  // an empty path binds nothing: the input passes
    ASSERT_NO_FATAL_FAILURE(setPicturePath(g, image));
    now_ += 40;
    EXPECT_EQ(apply(g, input, output), maskPixels);
}

}  // namespace

namespace {

// An exposed texture whose path parameter the application changes after a
// texture was loaded shows the new file from the next run on.
TEST_F(Graph, ExposedTextureFollowsANewPath) {
    const auto firstPixels = uniform(77), secondPixels = uniform(201);
    const std::string first = (dir_ / "first.png").string(), second = (dir_ / "second.png").string();
    ASSERT_TRUE(SavePng(first.c_str(), firstPixels.data(), W, H, SF_PIXEL_FORMAT_RGBA));
    ASSERT_TRUE(SavePng(second.c_str(), secondPixels.data(), W, H, SF_PIXEL_FORMAT_RGBA));
    const unsigned g = loadExposedPicture();
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    auto show = [&](const std::string& path) {
        setPicturePath(g, path);
        now_ += 40;
        return apply(g, input, output);
    };
    EXPECT_EQ(apply(g, input, output), px);  // links are made and the parameter published
    EXPECT_EQ(show(first), firstPixels);
    EXPECT_EQ(show(second), secondPixels);
}

}  // namespace

namespace {

// Without a host reader the graph takes the person mask the frame record
// carries, follows the caller when the next frame brings another mask, and
// keeps the last mask while a frame brings none.
TEST_F(Graph, SegmentMaskFromTheFrameRecord) {
    const auto firstPixels = uniform(77), secondPixels = uniform(201);
    HostTexture first(W, H, GL_RGBA, firstPixels.data()), second(W, H, GL_RGBA, secondPixels.data());
    const unsigned f = load(MaskOnlyTemplate());
    const auto px = gradient();
    HostTexture input(W, H, GL_RGBA, px.data()), output(W, H, GL_RGBA, nullptr);
    auto frame = std::make_unique<_SF_FrameData>();
    _SF_Texture i = input.record(), o = output.record();

    frame->segmentFrameData.segmentTexture = first.record();
    ASSERT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
    EXPECT_EQ(output.read(), firstPixels);

    frame->segmentFrameData.segmentTexture = second.record();
    now_ += 40;
    ASSERT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
    EXPECT_EQ(output.read(), secondPixels);

    // A frame without a mask (texture id 0) keeps the last one.
    frame->segmentFrameData.segmentTexture = _SF_Texture{};
    now_ += 40;
    ASSERT_EQ(SF_ApplyFrame(ctx_, f, &i, 1, &o, 1, frame.get()), SF_Result_Success);
    EXPECT_EQ(output.read(), secondPixels);
}

}  // namespace

namespace {

// A template whose filter node wraps a graph filter reading the same
// template file nests a bounded number of times and then stops, rather than
// recursing until the stack runs out.
TEST_F(Graph, ATemplateThatWrapsItselfStopsNesting) {
    engine_test::LogCapture log;
    const std::string path = (dir_.path() / "self.json").string();
    TemplateText t;
    t.node(global(FilterOutputTex));
    t.node("{\"nodetype\":\"FilterNode\",\"filtertype\":\"CustomGraphics\",\"gptemplate\":\"" + path + "\"}");
    t.link(0, "In Tex", 1, "out");
    const unsigned f = load(t.text(), "self.json");
    EXPECT_EQ(graph(f)->getTemplate()->getNodeCount(), 2);
    EXPECT_EQ(log.count("FilterNode::readObject, graphs nested too deep: CustomGraphics"), 1u);
    applyToGradient(f);
}

}  // namespace
