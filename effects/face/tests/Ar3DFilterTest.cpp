// The AR scene: a scene file's nodes listed with their particle flares,
// unloading by record, a tap catching the node drawn last (written back
// into the frame data, the node gone from the next frame on), taps that
// miss, and the spin and drift of the nodes with the direction changes
// every 360 steps.
#include <cmath>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/Ar3DFilter.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/rendertree/Engine.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;

const char kCube[] =
    "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\no cube\n"
    "f 1/1 2/2 3/3 4/4\nf 6/1 5/2 8/3 7/4\nf 5/1 1/2 4/3 8/4\nf 2/1 6/2 7/3 3/4\nf 4/1 3/2 7/3 8/4\nf 5/1 6/2 2/3 1/4\n";

class Ar3D : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterParticleSystems();
        f_ = create("Ar3dfilter");
        dir_.write("cube.obj", kCube);
        png("red.png", UniformFrame(2, 2, 255, 0, 0, 255));
        // Clear flares, so the cubes under them show.
        png("spark.png", UniformFrame(2, 2, 255, 255, 255, 0));
        dir_.write("flare.sfparticle", R"({"max_particle_num": 10, "emitter": {"type": "point", "params": {
      "emission_rate": 10, "velocity": 0, "time_to_live": 1, "scale": 0.1, "start_color": [255, 255, 255, 255]}},
      "render": {"texture": "spark.png", "blend_type": 1}})");
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(frame_->cameraMat, id, sizeof id);
        frame_->curNode = 77;
    }
    Ar3DFilter* ar() { return dynamic_cast<Ar3DFilter*>(filter(f_)); }
    // Cubes named by the keys at the given places, 10 units in front.
    void load(std::initializer_list<std::pair<const char*, float>> cubes, int32_t mode = 1) {
        std::string nodes;
        for (const auto& [name, x] : cubes)
            nodes += std::string(nodes.empty() ? "" : ",") + R"({"type": "mesh", "name": ")" + name +
                     R"(", "geometry": "cube", "texture": "red", "depthtest": "true", "transform": ")" +
                     std::to_string(x) + ",0,-10,0,0,0,1,1,1\"}";
        dir_.write("scene.json", R"({"textures": [{"name": "red", "path": "red.png"}],
      "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [)" +
                                     nodes + "]}");
        auto e = std::make_unique<Ar3DExtData>();
        e->mode = mode;
        CopyText(e->sceneFile, "scene.json");
        CopyText(e->resourceDir, dir_.path().string() + "/");
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, e.get()), SF_Result_Success);
    }
    Image frame() {
        now_ += 33;
        return apply(f_, UniformFrame(W, H, 0, 90, 0, 255), frame_.get());
    }
    static bool red(const Image& img, double u, double v) {
        const Rgba p = at(img, u, v);
        return p[0] > 0.9 && p[1] < 0.1 && p[2] < 0.1;
    }
    unsigned f_ = 0;
};

TEST_F(Ar3D, SceneNodesWithTheirFlares) {
    frame();  // sets the filter up
    load({{"b", 0}, {"a", 3}});
    ASSERT_GE(ar()->sceneId(), 0);
    const auto& nodes = ar()->nodesMap();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(ar()->getNodeId("b"), 1u);
    EXPECT_EQ(ar()->getNodeId("a"), 2u);
    EXPECT_EQ(ar()->getNodeId("c"), 0u);
    EXPECT_FLOAT_EQ(nodes.at("a").position.x, 3);
    EXPECT_FLOAT_EQ(nodes.at("a").matrix.m[12], 3);
    EXPECT_EQ(ar()->currentNode(), "a");  // the list's second entry
    EXPECT_EQ(ar()->particleSystemCount(), 2u);
    EXPECT_NE(context()->engine3d()->resource()->getTexture("spark"), nullptr);

    // A record that does not load only unloads; the flares stay.
    load({{"b", 0}}, 0);
    EXPECT_EQ(ar()->sceneId(), -1);
    EXPECT_EQ(ar()->particleSystemCount(), 2u);
    const Image got = frame();
    EXPECT_FALSE(red(got, 0.5, 0.5));
    EXPECT_EQ(frame_->curNode, 77);  // untouched without a scene
    SF_SetFilterExtData(ctx_, f_, nullptr);
    EXPECT_EQ(ar()->sceneId(), -1);

    // One node: the current node stays as it was.
    load({{"c", 0}});
    EXPECT_EQ(ar()->currentNode(), "a");
    EXPECT_EQ(ar()->particleSystemCount(), 1u);
    const Image one = frame();
    EXPECT_TRUE(red(one, 0.5, 0.5));

    engine_test::LogCapture log;
    ar()->applyRGBA(static_cast<_SF_FrameData*>(nullptr), static_cast<Texture*>(nullptr), nullptr, nullptr);
    EXPECT_EQ(log.count("invalid param, null pointer"), 1u);
}

// The filter asks the tracker for nothing: the camera pose and the tap
// come with every frame whatever it asks for.
TEST_F(Ar3D, AsksForNoFrameData) {
    EXPECT_EQ(ar()->requiredFrameData(), 0u);
    EXPECT_FALSE(ar()->isAllowSameInputOutput());
}

// The node drawn last is the one a tap can catch.
TEST_F(Ar3D, TapCatchesTheNodeOnScreen) {
    frame();
    load({{"left", -3}, {"right", 3}});
    const double x = 1.7320508 * 3 / 10;  // the right cube's centre, in device units
    const struct {
        float tapX, tapY;
        int32_t on;
        int32_t caught;
    } cases[] = {{float(x), 0, 0, 0}, {1.5f, 0, 1, 0}, {0.95f, 0.95f, 1, 0}, {float(x), 0.02f, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tapX << " " << c.tapY << " " << c.on);
        frame_->pickPoint[0] = c.tapX, frame_->pickPoint[1] = c.tapY;
        frame_->pickOn = c.on;
        frame_->pickResult = 9;
        const Image got = frame();
        EXPECT_EQ(frame_->pickResult, c.caught);
        EXPECT_EQ(frame_->curNode, int32_t(ar()->getNodeId("right")));
        // The centre as drawn, after the drift of the frames so far.
        EXPECT_NEAR(frame_->pickPoint[0], x, 0.05);
        EXPECT_NEAR(frame_->pickPoint[1], 0, 0.05);
        EXPECT_TRUE(red(got, 0.5 - x / 2, 0.5));
    }
    // Caught: gone from the scene and its flare with it, still listed.
    EXPECT_EQ(ar()->particleSystemCount(), 1u);
    EXPECT_EQ(ar()->nodesMap().size(), 2u);
    frame_->pickOn = 0;
    const Image after = frame();
    EXPECT_FALSE(red(after, 0.5 + x / 2, 0.5));
    EXPECT_FALSE(red(after, 0.5 - x / 2, 0.5) && red(after, 0.5 + x / 2, 0.5));
    EXPECT_EQ(frame_->curNode, int32_t(ar()->getNodeId("left")));
    EXPECT_EQ(frame_->pickResult, 0);
}

// The scene's progress messages are written at the error level, so that
// they reach a log kept at that level: the load, a node on screen, a catch.
std::vector<std::pair<int, std::string>> g_lines;
void keepLine(const char* line, int level) { g_lines.emplace_back(level, line); }

TEST_F(Ar3D, ProgressMessagesAreErrors) {
    frame();
    g_lines.clear();
    SetLogLevelCallback(&keepLine);
    load({{"left", -3}, {"right", 3}});
    frame_->pickPoint[0] = float(1.7320508 * 3 / 10), frame_->pickPoint[1] = 0.02f;
    frame_->pickOn = 1;
    frame();
    SetLogLevelCallback(nullptr);
    ASSERT_EQ(frame_->pickResult, 1);
    for (const char* text :
         {"setExtData,300", "start load scene [", "AR exist on Screen: id: ", "AR Treasure Catched"}) {
        SCOPED_TRACE(text);
        int errors = 0, others = 0;
        for (const auto& [level, line] : g_lines)
            if (line.find(text) != std::string::npos) (level == kLogError ? errors : others)++;
        EXPECT_GE(errors, 1);
        EXPECT_EQ(others, 0);
    }
}

// Each step the node turns a little about its own y axis and drifts in
// its parent frame by (0.15 bx, 0.1 by), bx = 2.5 a sin(c degrees),
// by = 2 b sin(bx), c the step count mod 360; the direction pair (a, b)
// goes to the next of (-1, 1), (-1, -1), (1, 1), (1, -1) at every c = 359.
TEST_F(Ar3D, NodesSpinAndDrift) {
    frame();
    load({{"only", 0}});
    double tx = 0, ty = 0;
    int32_t step = 0, phase = 0;
    float a = -1, b = 1;
    const float dirs[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 400; ++i) {
        const int32_t c = step % 360;
        if (c == 359) phase = (phase + 1) % 4, a = dirs[phase][0], b = dirs[phase][1];
        const float bx = float(2.5 * a * std::sin(c * 3.14159265358979 / 180.0));
        const float by = float(2.0 * b * std::sin(double(bx)));
        tx += 0.15 * bx, ty += 0.1 * by;
        step = c + 1;
        frame();
        if (i == 180) {
            EXPECT_LT(ty, -1);  // the first half turn drifts down
        }
        if (i == 180 || i == 365 || i == 399) {
            const Matrix4f& m = ar()->nodesMap().at("only").matrix;
            EXPECT_NEAR(m.m[12], tx, 1e-2) << i;
            EXPECT_NEAR(m.m[13], ty, 1e-2) << i;
            EXPECT_NEAR(m.m[14], -10, 1e-3) << i;
            // The spin: 0.008 rad a step about y.
            EXPECT_NEAR(std::atan2(m.m[8], m.m[0]), std::remainder(0.008 * (i + 1), 2 * 3.14159265358979), 1e-3) << i;
        }
    }
}

// The flares step on the process's processor time, not on the filter's
// clock: half a second of processor time a frame emits about five flare
// particles (10 a second), whatever little time the filter sees pass.
TEST_F(Ar3D, FlaresStepOnProcessorTime) {
    uint64_t cpu = 1000000;
    Ar3DFilter::setProcessorClock([&cpu] { return cpu; });
    frame();
    load({{"only", 0}});
    frame();  // the first step is about nothing
    const size_t first = ar()->liveParticles(1);
    EXPECT_LE(first, 1u);
    for (int i = 0; i < 2; ++i) {
        cpu += 500000;
        frame();  // 33 ms of filter time
    }
    Ar3DFilter::setProcessorClock(nullptr);
    EXPECT_GE(ar()->liveParticles(1), first + 8) << first;
    EXPECT_LE(ar()->liveParticles(1), 11u);
}

}  // namespace
