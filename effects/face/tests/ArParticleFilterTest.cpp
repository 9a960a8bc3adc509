// The AR particles: an emitter placed in the tracked camera's world is
// drawn where that camera sees it (the centre for a point straight ahead,
// aside when the view moves), a particle setting goes in and comes back,
// and after teardown the frame passes.
#include <cstring>

#include "effects/face/ArParticleFilter.h"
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

class ArParticles : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterParticleSystems();
        f_ = create("ArParticleFilter");
        AddSpark();
        ASSERT_EQ(filter(f_)->readObject(R"({"type": "ArParticleFilter", "ext_data": {"max_particle_num": 10,
      "emitter": {"type": "point", "params": {"emission_rate": 100, "emission_place": 0, "velocity": 0,
      "time_to_live": 10, "scale": 1, "start_color": [255, 255, 255, 255], "angle": 10, "radius": 0}},
      "render": {"texture": "", "blend_type": 1}}})"),
                  0);
        system()->renderer()->setTexture("spark", context());
        setFloat(f_, "translate_z", -100);
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(frame_->cameraMat, id, sizeof id);
    }
    ParticleSystemOld* system() { return dynamic_cast<ArParticleFilter*>(filter(f_))->particleSystem(); }
    static bool bright(const Image& img, double u, double v) { return at(img, u, v)[0] > 0.5; }
    unsigned f_ = 0;
};

// The middle of the bright run on the middle row, in pixels; -1 for none.
double BrightMiddle(const Image& img) {
    int first = -1, last = -1;
    for (int x = 0; x < img.w; ++x)
        if (img.px[(size_t(img.h / 2) * img.w + x) * 4] > 128) last = x, first = first < 0 ? x : first;
    return first < 0 ? -1 : (first + last + 1) / 2.0;
}

TEST_F(ArParticles, AnchoredInTheCamerasWorld) {
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    // 30 units aside at 100 ahead: tan 30 degrees spans half the frame.
    const double aside = 30 * 1.7320509 / 100 / 2 * W;
    const struct {
        const char* name;
        float emitterX, cameraX;
        double middle;
    } cases[] = {
        {"ahead", 0, 0, W / 2.0}, {"emitter aside", 30, 0, W / 2.0 + aside}, {"camera aside", 0, 30, W / 2.0 - aside}};
    for (const auto& c : cases) {
        setFloat(f_, "translate_x", c.emitterX);
        frame_->cameraMat[12] = -c.cameraX;
        filter(f_)->restartAnimation();
        now_ += 100;
        EXPECT_NEAR(BrightMiddle(apply(f_, in, frame_.get())), c.middle, 3) << c.name;
    }
}

TEST_F(ArParticles, SettingInAndOutThenTeardown) {
    _SF_ParticleFilterExtraData r;
    memset(&r, 0, sizeof r);
    r.paramId = 3;
    r.valueCount = 2;
    r.values[1] = 50;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &r), SF_Result_Success);
    apply(f_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get());
    // The record names the setting and holds it whatever size comes with it.
    for (unsigned named : {0u, 8u, unsigned(sizeof r)}) {
        memset(&r, 0, sizeof r);
        r.paramId = 3;
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &r, named), SF_Result_Success);
        EXPECT_EQ(r.values[1], 50.0f) << named;
    }
    filter(f_)->tearDown();
    EXPECT_EQ(system(), nullptr);
    const Image in = GradientFrame(W, H);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
}

}  // namespace

// In debug mode the system is drawn twice a frame, and the second drawing
// steps it only by the time since the first: a frame 40 ms on advances it
// 40 ms, as without debug.
TEST_F(ArParticles, DebugDrawingAddsNoTimeToTheFrame) {
    const Image in = UniformFrame(W, H, 0, 0, 0, 255);
    filter(f_)->setDebug(true);
    filter(f_)->restartAnimation();
    Image debug;
    for (int k = 0; k < 2; ++k) {
        now_ += 40;
        context()->updateTimestamp();
        apply(f_, in, frame_.get(), &debug);
    }
    const float before = system()->emitTime();
    now_ += 40;
    context()->updateTimestamp();
    apply(f_, in, frame_.get(), &debug);
    EXPECT_NEAR(system()->emitTime() - before, 0.04f, 1e-4);
}
