#include <gtest/gtest.h>

#include <memory>

#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/render2d/SpriteRenderer.h"
#include "effects/svga/SpriteSvga.h"
#include "effects/vector/SvgPath.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

class SpriteSvgaTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(renderer_.initialize(16));
    }
    static TriangleSoup* soup(int triangles) {
        auto* s = new TriangleSoup;
        s->vertices = new Vec2f[3]{{0, 0}, {1, 0}, {0, 1}};
        s->indices = new unsigned short[3]{0, 1, 2};
        s->vertCount = 3;
        s->indexCount = triangles ? 3 : 0;
        s->triangleCount = static_cast<unsigned short>(triangles);
        return s;
    }
    static Animation<float>* alpha(float a) {
        auto* t = new Animation<float>;
        t->addFrame(0, a);
        return t;
    }
    static Animation<Rectf>* layout(float w, float h) {
        auto* t = new Animation<Rectf>;
        t->addFrame(0, Rectf(0, 0, w, h));
        return t;
    }
    Context ctx_;
    SpriteRenderer renderer_{&ctx_};
};

}  // namespace

TEST_F(SpriteSvgaTest, NothingWithoutOpacityOrBelowTheThreshold) {
    SpriteSvga none(nullptr, nullptr);
    none.update(&renderer_, 0, false, 0, 0);
    SpriteSvga faint(nullptr, nullptr);
    faint.setAlphaAnimation(alpha(0.0009f));
    faint.setLayoutAnimation(layout(10, 10));
    faint.update(&renderer_, 0, false, 0, 0);
    SpriteSvga unsized(nullptr, nullptr);
    unsized.setAlphaAnimation(alpha(1));
    unsized.update(&renderer_, 0, false, 0, 0);  // no layout and no shapes: nothing
    EXPECT_EQ(renderer_.visibleCount(), 0u);
    SpriteSvga shown(nullptr, nullptr);
    shown.setAlphaAnimation(alpha(1));
    shown.setLayoutAnimation(layout(10, 10));
    shown.update(&renderer_, 0, false, 0, 0);
    EXPECT_EQ(renderer_.visibleCount(), 1u);
    EXPECT_EQ(renderer_.vertices().size(), 4u);
}

TEST_F(SpriteSvgaTest, ShapeSoupsTakeASlotEachWithTheShapeTransformFirst) {
    SpriteSvga s(nullptr, nullptr);
    s.setAlphaAnimation(alpha(1));
    auto* track = new Animation<ShapesSoupContainer>(1);
    ShapesSoupContainer key;
    for (int k = 0; k < 2; ++k) {
        auto* shape = new ShapeSoup;
        shape->triangles = {soup(1), soup(k == 0 ? 0 : 1)};
        shape->transform.m[3] = float(10 * (k + 1));  // row-major x translation
        key.shapes.push_back(shape);
    }
    track->addFrame(0, key);
    s.setShapeAnimation(track);
    auto* t = new Animation<Matrix4f>;
    Matrix4f scale = Matrix4f::IDENTITY;
    scale.m[0] = 2;
    t->addFrame(0, scale);
    s.setTransformAnimation(t);
    s.update(&renderer_, 0, false, 0, 0);
    ASSERT_EQ(renderer_.visibleCount(), 3u);
    // Shape first, then the sprite's scale: the translation is scaled too.
    const Matrix4f* slot0 = renderer_.getCacheTransform(0);
    EXPECT_EQ(slot0->m[3], 20);
    EXPECT_EQ(renderer_.getCacheTransform(2)->m[3], 40);
    EXPECT_EQ(renderer_.vertices()[0].isShape, 1.0f);
    EXPECT_EQ(s.maxShapeSoups(), 4u);
}

TEST_F(SpriteSvgaTest, ClipPathOfTheFrameIsFilled) {
    SpriteSvga s(nullptr, nullptr);
    s.setAlphaAnimation(alpha(1));
    s.setLayoutAnimation(layout(10, 10));
    auto* clip = new SvgClip(2);
    auto* path = new SvgPath;
    path->moveTo({0, 0});
    path->lineTo({10, 0});
    path->lineTo({10, 10});
    path->lineTo({0, 10});
    path->closePath();
    clip->addFrame(0, path);
    s.setClipMask(clip);
    s.update(&renderer_, 0, false, 0, 0);
    EXPECT_EQ(renderer_.visibleCount(), 1u);
    EXPECT_EQ(renderer_.indices().size(), 6u);  // the square as two triangles
    s.update(&renderer_, 1, false, 0, 0);       // no path for frame 1: the slot alone
    EXPECT_EQ(renderer_.visibleCount(), 2u);
    EXPECT_EQ(renderer_.indices().size(), 6u);
}

TEST_F(SpriteSvgaTest, MaskSoupsShareTheSpritesSlot) {
    SpriteSvga s(nullptr, nullptr);
    s.setAlphaAnimation(alpha(0.5f));
    s.setLayoutAnimation(layout(10, 10));
    auto* masks = new Animation<std::vector<TriangleSoup*>>(1);
    masks->addFrame(0, std::vector<TriangleSoup*>{soup(1), soup(0), soup(1)});
    s.setSoupAnimation(masks);
    s.update(&renderer_, 0, false, 0, 0);
    EXPECT_EQ(renderer_.visibleCount(), 1u);
    EXPECT_EQ(renderer_.vertices().size(), 6u);
    EXPECT_EQ(renderer_.vertices()[0].alpha, 0.5f);
}

TEST_F(SpriteSvgaTest, ShapeKeysReferToAnEarlierKeyOneStepOnly) {
    SpriteSvga s(nullptr, nullptr);
    auto* track = new Animation<ShapesSoupContainer>(5);
    for (int k = 0; k < 5; ++k) {
        ShapesSoupContainer key;
        key.referenceKey = k == 1 ? 3 : (k == 3 ? 0 : k);
        auto* shape = new ShapeSoup;
        shape->type = unsigned(k);
        key.shapes.push_back(shape);
        track->addFrame(float(k), key);
    }
    s.setShapeAnimation(track);
    EXPECT_EQ(s.animation_shape_data(1).shapes[0]->type, 3u);  // key 3's shapes, not followed on to 0
    EXPECT_EQ(s.animation_shape_data(2).shapes[0]->type, 2u);
}
