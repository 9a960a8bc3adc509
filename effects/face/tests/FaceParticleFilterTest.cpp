// The face particles: the node's turn order, the mouth triggers deciding
// whether the system shows and advances, particles drawn over the frame
// at the head, the trigger record read back, and restarts clearing the
// live particles.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/face/FaceParticleFilter.h"
#include "effects/face/ParticleAttachment.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/particles/ParticleParams.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;

TEST(FaceParticleTurn, ZThenXThenY) {
    const struct {
        float x, y, z;
        Vec3f from, to;
    } cases[] = {{90, 0, 0, Vec3f(0, 1, 0), Vec3f(0, 0, 1)},
                 {90, 0, 90, Vec3f(1, 0, 0), Vec3f(0, 0, 1)},
                 {0, 90, 0, Vec3f(0, 0, 1), Vec3f(1, 0, 0)}};
    for (const auto& c : cases) {
        const Vec3f got = Matrix4f(ParticleNodeRotation(c.x, c.y, c.z)) * c.from;
        EXPECT_NEAR(got.x, c.to.x, 1e-5) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(got.y, c.to.y, 1e-5) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(got.z, c.to.z, 1e-5) << c.x << " " << c.y << " " << c.z;
    }
}

class FaceParticles : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        // The particle renderer the engine draws systems with.
        RegisterParticleSystems();
        f_ = create("FaceParticleFilter");
        AddSpark();
        // A head 400 units in front of a 60-degree camera.
        _SF_FaceFrameData& f = face();
        const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
        const float n = 1, far = 1000, k = 1.7320508f;
        const float p[16] = {k, 0, 0, 0, 0, k, 0, 0, 0, 0, (far + n) / (n - far), -1, 0, 0, 2 * far * n / (n - far), 0};
        memcpy(f.headPose.modelViewMat, mv, sizeof mv);
        memcpy(f.headPose.projectionMat, p, sizeof p);
    }
    void describe(uint32_t triggers) {
        const std::string json = R"({"type": "FaceParticleFilter", "ext_data": {"triggers": )" +
                                 std::to_string(triggers) +
                                 R"(, "open_mouth_threshold": 0.35, "max_particle_num": 10, "emitter": {"type": "point",
      "params": {"emission_rate": 100, "emission_place": 0, "velocity": 0, "time_to_live": 10, "scale": 60,
      "start_color": [255, 255, 255, 255], "angle": 10, "radius": 0}}, "render": {"texture": "", "blend_type": 1}}})";
        ASSERT_EQ(filter(f_)->readObject(json), 0);
        system()->renderer()->setTexture("spark", context());
    }
    ParticleSystemOld* system() { return dynamic_cast<FaceParticleFilter*>(filter(f_))->particleSystem(); }
    size_t live() { return system()->getParticlePool().liveList.size(); }
    unsigned f_ = 0;
};

TEST_F(FaceParticles, MouthTriggers) {
    const struct {
        uint32_t triggers;
        float mouth;
        bool runs;
    } cases[] = {{1, 0.36f, true}, {1, 0.35f, false}, {2, 0.35f, true}, {2, 0.9f, false},
                 {3, 0.1f, true},  {0, 0.9f, false},  {0, 0.1f, false}, {0xFFFFFFFFu, 0.0f, true}};
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    for (const auto& c : cases) {
        describe(c.triggers);
        // No particles left from the case before.
        filter(f_)->restartAnimation();
        face().openMouthIntensity = c.mouth;
        now_ += 100;
        const Image got = apply(f_, in, frame_.get());
        EXPECT_EQ(system()->isVisible(), c.runs) << c.triggers << " " << c.mouth;
        EXPECT_EQ(live() != 0, c.runs) << c.triggers << " " << c.mouth;
        EXPECT_EQ(at(got, 0.5, 0.5)[0] > 0.5, c.runs) << c.triggers << " " << c.mouth;
    }
}

TEST_F(FaceParticles, TriggerRecordAndRestart) {
    describe(3);
    _SF_ParticleFilterExtraData r;
    memset(&r, 0, sizeof r);
    r.triggers = 1;
    r.openMouthThreshold = 0.5f;
    r.valueCount = 200;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &r), SF_Result_Success);
    memset(&r, 0, sizeof r);
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &r, sizeof r), SF_Result_Success);
    EXPECT_EQ(r.paramId, 0u);
    EXPECT_EQ(r.triggers, 1u);
    EXPECT_FLOAT_EQ(r.openMouthThreshold, 0.5f);
    EXPECT_EQ(r.valueCount, 20u);
    face().openMouthIntensity = 0.9f;
    apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get());
    EXPECT_NE(live(), 0u);
    filter(f_)->restartAnimation();
    EXPECT_EQ(live(), 0u);
    // The description keeps the trigger settings and the system.
    const std::string text = filter(f_)->writeObject(false);
    EXPECT_NE(text.find("\"triggers\":1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"max_particle_num\":10"), std::string::npos) << text;
}

// The caller's record says which setting it asks for and holds it whole:
// the stored record comes back whatever size is named with it.
TEST_F(FaceParticles, TheStoredRecordComesBackWhateverTheSizeNamed) {
    describe(3);
    for (unsigned named : {0u, 8u}) {
        _SF_ParticleFilterExtraData r;
        memset(&r, 0, sizeof r);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &r, named), SF_Result_Success);
        EXPECT_EQ(r.paramId, 0u) << named;
        EXPECT_EQ(r.triggers, 3u) << named;
        EXPECT_FLOAT_EQ(r.openMouthThreshold, 0.35f) << named;
    }
}

TEST_F(FaceParticles, TearDownLeavesTheRendererReady) {
    describe(3);
    apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get());
    ASSERT_TRUE(filter(f_)->isRendererReady());
    filter(f_)->tearDown();
    EXPECT_TRUE(filter(f_)->isRendererReady());
}

TEST_F(FaceParticles, ANonFiniteThresholdStillGivesAReadableDescription) {
    describe(3);
    _SF_ParticleFilterExtraData r;
    memset(&r, 0, sizeof r);
    r.triggers = 1;
    r.openMouthThreshold = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &r), SF_Result_Success);
    const std::string text = filter(f_)->writeObject(false);
    EXPECT_EQ(filter(f_)->readObject(text), 0) << text;
    EXPECT_NE(text.find("\"max_particle_num\":10"), std::string::npos) << text;
}

}  // namespace
