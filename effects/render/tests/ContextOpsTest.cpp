#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/RenderStatesRestorer.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

std::vector<std::string>* g_lines = nullptr;
void keepLine(const char* line) {
  if (g_lines) g_lines->push_back(line);
}
size_t countLines(const std::vector<std::string>& lines, const std::string& text) {
  return size_t(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class ContextOps : public GLTest {
protected:
  void SetUp() override {
    GLTest::SetUp();
    g_lines = &lines_;
    SetLogCallback(&keepLine);
  }
  void TearDown() override {
    SetLogCallback(nullptr);
    g_lines = nullptr;
    GLTest::TearDown();
  }
  // A one-texel texture of the given colour (0..255 per channel).
  Texture* texel(Context& ctx, std::vector<uint8_t> rgba, int size = 1) {
    std::vector<uint8_t> px;
    for (int i = 0; i < size * size; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
    auto* t = new Texture(&ctx, GL_TEXTURE_2D);
    t->create(size, size, GL_RGBA, px.data(), GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    owned_.emplace_back(t);
    return t;
  }
  std::vector<std::string> lines_;
  std::vector<std::unique_ptr<Texture>> owned_;
};

TEST_F(ContextOps, CatalogueLookupAndBlueFallback) {
  Context ctx;
  EXPECT_EQ(Context::getShaderPassCount(), 225);
  EXPECT_STREQ(Context::getShaderName(0), "default_error_pass");
  EXPECT_STREQ(Context::getShaderName(224), "lab2lab_pass");
  EXPECT_EQ(Context::getShaderName(225), nullptr);
  Program* copy = ctx.shaderPass("copy_pass");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ctx.shaderPass("copy_pass"), copy);
  EXPECT_EQ(ctx.sharedCopyPass(), copy);
  EXPECT_EQ(ctx.shaderPass("no_such_pass"), nullptr);
  EXPECT_EQ(countLines(lines_, "Invalid shader program key! [no_such_pass]"), 1u);

  // A catalogue pass whose filter is not built draws solid blue, and the
  // failure is reported once, not on every request.
  Program* fallback = ctx.shaderPass("denoise_init_pass");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback, ctx.shaderPass("default_error_pass"));
  EXPECT_EQ(ctx.shaderPass("denoise_init_pass"), fallback);
  EXPECT_EQ(countLines(lines_, "shader pass [denoise_init_pass] is not available"), 1u);
  Texture* out = texel(ctx, {0, 0, 0, 0}, 4);
  out->bindFBO(ctx.sharedFrameBufferID());
  fallback->use();
  glViewport(0, 0, 4, 4);
  ctx.sharedQuadRender()->draw(fallback, false);
  EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                       0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                       0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                       0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
}

TEST_F(ContextOps, SourcesAreRewrittenForDesktopGL) {
  const std::string rewritten = Program::rewriteForDesktop(
      "#version 100\nprecision   mediump\tfloat;\nprecision highp int ;\nprecision lowp sampler2D;\n"
      "varying highp vec2 v;\n");
  EXPECT_EQ(rewritten.find("precision"), std::string::npos);
  EXPECT_EQ(rewritten.find("#version 100"), std::string::npos);
  EXPECT_EQ(rewritten.rfind("#version 120\n", 0), 0u);
  Context ctx;
  Program* custom = ctx.createCustomShaderPass(
      "precision highp float;\nattribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n",
      "precision mediump float;\nprecision mediump int;\nuniform lowp vec4 uColor;\n"
      "void main() { gl_FragColor = uColor; }\n");
  ASSERT_NE(custom, nullptr);
  ctx.destroyCustomShaderPass(custom);
  EXPECT_EQ(ctx.createCustomShaderPass("void main() { nonsense }", "void main() {}"), nullptr);
  EXPECT_EQ(countLines(lines_, "Context::createShaderPass, shader program init error!"), 1u);
}

// f(B, S) per channel for the twenty blend modes, as the GPU computes it
// (HSL modes checked separately on whole colours).
double blendRef(int mode, double b, double s) {
  switch (mode) {
    case 0: return s;
    case 1: return std::max(b + s - 1, 0.0);
    case 2: return b * s;
    case 3: return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
    case 4: return s < 0.5 ? 2 * b * s + b * b * (1 - 2 * s) : std::sqrt(b) * (2 * s - 1) + 2 * b * (1 - s);
    case 5: return s < 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    case 6: return std::clamp(b + 2 * s - 1, 0.0, 1.0);
    case 7: return 1 - (1 - b) * (1 - s);
    case 8: return s == 0 ? 0 : std::max(1 - (1 - b) / s, 0.0);
    case 9: return std::abs(s - b);
    case 10: return s == 1 ? 1 : b / (1 - s);
    case 11: return b + s;
    case 16: return std::min(b, s);
    case 18: return std::max(b, s);
  }
  return -1;
}

TEST_F(ContextOps, BlendModesFollowTheirFormulas) {
  Context ctx;
  const std::vector<uint8_t> base = {200, 100, 30, 255}, blend = {64, 180, 128, 255};
  Texture* b = texel(ctx, base);
  Texture* s = texel(ctx, blend);
  Texture* out = texel(ctx, {0, 0, 0, 0});
  const _SF_Texture br = b->toData(), sr = s->toData(), orr = out->toData();
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 18}) {
    for (float opacity : {1.0f, 0.5f}) {
      ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, _SF_BlendMode(mode), opacity));
      const auto px = readBack(ctx, *out);
      for (int c = 0; c < 3; ++c) {
        const double bv = base[c] / 255.0, f = std::clamp(blendRef(mode, bv, blend[c] / 255.0), 0.0, 1.0);
        EXPECT_NEAR(px[c], (bv + (f - bv) * opacity) * 255, 1.5) << "mode " << mode << " channel " << c;
      }
      EXPECT_EQ(px[3], 255);
    }
  }
  // Whole-colour modes: darker/lighter colour by channel sum; HSL hue of
  // a grey blend keeps the base's lightness as grey.
  ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, SF_BlendMode_DarkenColor, 1));
  EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({200, 100, 30, 255}));  // 330 < 372
  ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, SF_BlendMode_LightenColor, 1));
  EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({64, 180, 128, 255}));
  Texture* grey = texel(ctx, {90, 90, 90, 255});
  const _SF_Texture gr = grey->toData();
  ASSERT_TRUE(ctx.blendTexture(&br, &gr, &orr, SF_BlendMode_HSLColor, 1));
  const auto hsl = readBack(ctx, *out);
  EXPECT_NEAR(hsl[0], 115, 2);  // lightness of the base, (200 + 30) / 2
  EXPECT_NEAR(hsl[0], hsl[1], 1);
  EXPECT_NEAR(hsl[1], hsl[2], 1);
  // A blend texture of alpha 0.5 blends half way; opacity 0 keeps the base.
  Texture* half = texel(ctx, {0, 0, 0, 128});
  const _SF_Texture hr = half->toData();
  ASSERT_TRUE(ctx.blendTexture(&br, &hr, &orr, SF_BlendMode_Multiply, 1));
  EXPECT_NEAR(readBack(ctx, *out)[0], 100, 1.5);
  ASSERT_TRUE(ctx.blendTexture(&br, &sr, &orr, SF_BlendMode_Screen, 0));
  EXPECT_EQ(readBack(ctx, *out)[0], 200);
  EXPECT_FALSE(ctx.blendTexture(&br, &sr, &orr, _SF_BlendMode(20), 1));
}

TEST_F(ContextOps, CopyConvertSwapMirrorComposite) {
  Context ctx;
  Texture* a = texel(ctx, {26, 51, 77, 128});
  Texture* out = texel(ctx, {0, 0, 0, 0});
  const _SF_Texture ar = a->toData(), orr = out->toData();
  ASSERT_TRUE(ctx.swapRGB(&ar, &orr));
  EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({77, 51, 26, 255}));
  ASSERT_TRUE(ctx.copyTexture(a, out));
  EXPECT_EQ(readBack(ctx, *out), std::vector<uint8_t>({26, 51, 77, 128}));
  EXPECT_TRUE(ctx.copyTexture(&ar, &ar));
  EXPECT_FALSE(ctx.copyTexture(a, nullptr));

  // NV12: neutral chroma gives grey; V above neutral raises red.
  const uint8_t y = 128;
  const uint8_t uvNeutral[2] = {128, 128}, uvRed[2] = {128, 200};
  Texture yT(&ctx, GL_TEXTURE_2D), uvT(&ctx, GL_TEXTURE_2D);
  yT.create(1, 1, GL_LUMINANCE, &y, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
  uvT.create(1, 1, GL_LUMINANCE_ALPHA, uvNeutral, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
  ASSERT_TRUE(ctx.nv12ToRGB(&yT, &uvT, out));
  auto px = readBack(ctx, *out);
  EXPECT_NEAR(px[0], 128, 1);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_NEAR(px[2], 128, 1);
  EXPECT_EQ(px[3], 255);
  uvT.create(1, 1, GL_LUMINANCE_ALPHA, uvRed, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
  ASSERT_TRUE(ctx.nv12ToRGB(&yT, &uvT, out));
  px = readBack(ctx, *out);
  const double u = 128 / 255.0 - 0.5;
  EXPECT_NEAR(px[0], std::clamp((128 / 255.0 + 1.57481 * (200 / 255.0 - 0.5)) * 255, 0.0, 255.0), 1.5);
  EXPECT_NEAR(px[1], (128 / 255.0 - 0.18732 * u - 0.46813 * (200 / 255.0 - 0.5)) * 255, 1.5);

  // Mirror and composite on a 2x2 picture: left column red, right blue.
  const uint8_t quad[16] = {255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
  Texture pic(&ctx, GL_TEXTURE_2D), other(&ctx, GL_TEXTURE_2D), o2(&ctx, GL_TEXTURE_2D);
  pic.create(2, 2, GL_RGBA, quad, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
  const uint8_t green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  other.create(2, 2, GL_RGBA, green, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
  o2.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
  const _SF_Texture pr = pic.toData(), gr = other.toData(), o2r = o2.toData();
  struct Case {
    int h, v;
    uint8_t firstRed;
  } mirrors[] = {{1, 0, 0}, {0, 1, 255}, {1, 1, 0}, {0, 0, 255}, {2, 0, 255}};
  for (const auto& m : mirrors) {
    ASSERT_TRUE(ctx.mirrorTexture(&pr, &o2r, m.h, m.v));
    EXPECT_EQ(readBack(ctx, o2)[0], m.firstRed) << m.h << "," << m.v;
  }
  ASSERT_TRUE(ctx.compositeTexture(&pr, &gr, &o2r, 0.5f, 0));
  px = readBack(ctx, o2);
  EXPECT_EQ(px[0], 255);  // left: input 0
  EXPECT_EQ(px[5], 255);  // right: input 1 (green)
  ASSERT_TRUE(ctx.compositeTexture(&pr, &gr, &o2r, 0.0f, 1));
  EXPECT_EQ(readBack(ctx, o2)[1], 255);
}

TEST_F(ContextOps, TexturePoolReusesAndSweeps) {
  Context ctx;
  TexturePool* pool = ctx.texturePool();
  Texture* a = pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
  Texture* b = pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
  EXPECT_NE(a, b);
  pool->releaseTextureOccupied(b);
  pool->releaseTextureOccupied(a);
  // Free textures are found by size and format only.
  EXPECT_EQ(pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_NEAREST, GL_REPEAT, false), a);
  pool->releaseTextureOccupied(a);
  pool->releaseTextureOccupied(a);
  EXPECT_EQ(countLines(lines_, "TexturePool::releaseTextureOccupied, texture is not occupied!"), 1u);
  // a has been handed out twice so far, b once: a (first in the free list)
  // gets four more, 6 in all, and survives the sweep; b does not.
  for (int i = 0; i < 4; ++i)
    pool->releaseTextureOccupied(pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false));
  EXPECT_EQ(pool->freeCount(), 2u);
  for (int i = 0; i < 59; ++i) pool->applyAutoClearUnoccupiedTextures();
  EXPECT_EQ(pool->freeCount(), 2u);
  pool->applyAutoClearUnoccupiedTextures();
  EXPECT_EQ(pool->freeCount(), 1u);
  EXPECT_EQ(pool->getUnoccupiedTexture(72, 128, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false), a);
  EXPECT_EQ(pool->occupiedCount(), 1u);
}

TEST_F(ContextOps, NestedRestorersOnlyOuterSavesAndRestores) {
  Context ctx;
  glViewport(1, 2, 3, 4);
  glEnable(GL_SCISSOR_TEST);
  glEnableVertexAttribArray(5);
  {
    AutoRenderStatesRestorer outer(&ctx);
    EXPECT_TRUE(ctx.isLockedRenderStatesSave());
    glViewport(0, 0, 9, 9);
    {
      AutoRenderStatesRestorer inner(&ctx);
      glDisable(GL_SCISSOR_TEST);
      glDisableVertexAttribArray(5);
    }
    EXPECT_TRUE(ctx.isLockedRenderStatesSave());
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 9);  // the inner one restored nothing
  }
  EXPECT_FALSE(ctx.isLockedRenderStatesSave());
  GLint vp[4], attrib = 0;
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrib);
  EXPECT_EQ(vp[0], 1);
  EXPECT_EQ(vp[3], 4);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(attrib, 1);
  glDisable(GL_SCISSOR_TEST);
  glDisableVertexAttribArray(5);
}

}  // namespace
