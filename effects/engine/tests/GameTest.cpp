#include <gtest/gtest.h>

#include <vector>

#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;

namespace {

class TestScene : public BaseScene {
public:
  bool hasFilter(uint32_t, bool) override { return false; }
  _SF_Result applyRGBA(_SF_Texture*, _SF_Texture*, _SF_Texture*, _SF_FrameData*) override { return SF_Result_Success; }
  unsigned requiredFrameData() const override { return 0; }
};

class TestAnimator : public BaseAnimator {
public:
  bool hasFilter(uint32_t, bool) override { return false; }
  unsigned requiredFrameData() const override { return 0; }
  void update(_SF_FrameData*) override {}
  void onAttach() override {}
  void onDetach() override {}
};

TEST(Bases, SceneAndAnimatorDescriptions) {
  TestScene scene;
  uint16_t begin = 9, end = 9;
  scene.specturemRange(&begin, &end);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 255);
  EXPECT_EQ(scene.triggers(), 16u);
  scene.setUUID("s-1");
  scene.setDuration(800);
  scene.setTriggers(0x1FFFFFFFFull);  // only the low 32 bits stay
  scene.setSpectrumRange(3, 40);
  scene.setResetFilterTime(false);
  TestScene copy;
  ASSERT_EQ(copy.readObject(scene.writeObject()), 0);
  EXPECT_STREQ(copy.uuid(), "s-1");
  EXPECT_EQ(copy.duration(), 800u);
  EXPECT_EQ(copy.triggers(), 0xFFFFFFFFu);
  EXPECT_FALSE(copy.isResetFilterTime());
  copy.specturemRange(&begin, &end);
  EXPECT_EQ(begin, 3);
  EXPECT_EQ(end, 40);
  // Read defaults differ from a new scene's values.
  ASSERT_EQ(copy.readObject("{}"), 0);
  EXPECT_EQ(copy.triggers(), 0u);
  copy.specturemRange(&begin, &end);
  EXPECT_EQ(end, 0);
  EXPECT_STREQ(copy.uuid(), "s-1");
  EXPECT_EQ(copy.readObject("{\"endSpectrumIndex\": 70000}"), 0);
  copy.specturemRange(&begin, &end);
  EXPECT_EQ(end, 0xFFFF);
  EXPECT_EQ(copy.readObject("[]"), SF_Result_JsonParseFailed);

  TestAnimator animator, other;
  animator.setUUID("a-1");
  animator.setFreeze(true);
  ASSERT_EQ(other.readObject(animator.writeObject()), 0);
  EXPECT_STREQ(other.uuid(), "a-1");
  EXPECT_TRUE(other.isFreeze());
}

class Games : public effects_test::GLTest {};

TEST_F(Games, EmptyGamePassesFramesThroughAndChecksItsVersion) {
  LogCapture log;
  unsigned ctx = 0;
  ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
  Context* context = GetGraphicsEngine()->getContext(ctx);
  unsigned id = 0, none = 0;
  Game* game = context->createGame("EmptyGame", &id);
  ASSERT_NE(game, nullptr);
  EXPECT_STREQ(game->type(), "EmptyGame");
  EXPECT_EQ(context->createGame("BasketballGame", &none), nullptr);
  EXPECT_EQ(none, 0u);

  std::vector<uint8_t> px(4 * 4 * 4, 77);
  HostTexture in(4, 4, GL_RGBA, px.data()), out(4, 4, GL_RGBA, nullptr);
  _SF_Texture i = in.record(), o = out.record();
  ASSERT_EQ(SF_ApplyGameRGBA(ctx, id, &i, &o, nullptr, nullptr), SF_Result_Success);
  EXPECT_EQ(out.read(), px);
  const uint8_t y[16] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  const uint8_t uv[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  HostTexture yT(4, 4, GL_LUMINANCE, y), uvT(2, 2, GL_LUMINANCE_ALPHA, uv);
  _SF_Texture yr = yT.record(), uvr = uvT.record();
  ASSERT_EQ(SF_ApplyGameYUV(ctx, id, &yr, &uvr, &o, nullptr, nullptr), SF_Result_Success);
  EXPECT_NEAR(out.read()[0], 128, 1);
  // Three inputs describe no frame.
  _SF_Texture three[3] = {i, i, i};
  EXPECT_EQ(SF_ApplyFrame(ctx, id, three, 3, &o, 1, nullptr), SF_Result_Failed);
  EXPECT_EQ(log.count("BaseFrameHandler::applyFrame, No invalid BaseFilter::applyFrame!"), 1u);

  class Versioned : public EmptyGame {
  public:
    int readObject(const std::string& json) override { return Game::readObject(json); }
  } versioned;
  EXPECT_EQ(versioned.readObject("{\"sfversion\": \"4.5\"}"), 0);
  EXPECT_EQ(versioned.readObject("{\"sfversion\": \"4.6.1\"}"), SF_Result_VersionTooHigh);
  EXPECT_EQ(log.count("game_version = [4.6.1], sdk_version = [4.5]"), 1u);
  EXPECT_EQ(versioned.readObject("{}"), 0);
  EXPECT_EQ(versioned.formatVersion(), "4.5");

  unsigned filter = 0;
  ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &filter), SF_Result_Success);
  EXPECT_EQ(context->getGame(filter), nullptr);
  EXPECT_FALSE(context->destroyGame(filter));
  EXPECT_TRUE(context->destroyGame(id));
  EXPECT_EQ(context->getGame(id), nullptr);
  // A game left in the context goes with it.
  ASSERT_NE(context->createGame("EmptyGame", &id), nullptr);
  EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);

  {
    EmptyGame stuck;
    stuck.setCanDestory(false);
  }
  EXPECT_EQ(log.count("BaseObject can't destory!"), 1u);
}

}  // namespace
