#pragma once
// The catalogue filters' tests: a GL context with an engine context whose
// catalogue holds the filters, generated frames, and a CPU model of the GL
// sampling (bilinear, clamped, 8-bit targets) to compute what a pass draws.

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effects/catalogue/CatalogueFilters.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

namespace catalogue_test {

using Rgba = std::array<double, 4>;

// An RGBA8 picture, rows bottom-up as GL stores them.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;

    Image() = default;
    Image(int width, int height) : w(width), h(height), px(size_t(width) * height * 4) {}
    Image(int width, int height, std::vector<uint8_t> pixels) : w(width), h(height), px(std::move(pixels)) {}

    Rgba texel(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const uint8_t* p = &px[(size_t(y) * w + x) * 4];
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    }
    // GL_LINEAR with GL_CLAMP_TO_EDGE at texture coordinate (u, v).
    Rgba sample(double u, double v) const {
        const double x = u * w - 0.5, y = v * h - 0.5;
        const double fx = std::floor(x), fy = std::floor(y);
        const double ax = x - fx, ay = y - fy;
        const int x0 = int(fx), y0 = int(fy);
        Rgba r{};
        const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
        for (int i = 0; i < 4; ++i)
            r[i] = (a[i] * (1 - ax) + b[i] * ax) * (1 - ay) + (c[i] * (1 - ax) + d[i] * ax) * ay;
        return r;
    }
};

inline uint8_t toByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// What a full-screen pass writes into a w x h 8-bit target: fn at each
// pixel centre's texture coordinate (and clip-space x).
inline Image Render(int w, int h, const std::function<Rgba(double u, double v)>& fn) {
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = fn((x + 0.5) / w, (y + 0.5) / h);
            for (int i = 0; i < 4; ++i) out.px[(size_t(y) * w + x) * 4 + i] = toByte(c[i]);
        }
    return out;
}

// Every channel varies: red across, green up, blue along the diagonal
// with a ripple so edges exist, alpha 200.
inline Image GradientFrame(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t(((x / 4 + y / 4) % 2) * 160 + (x + y) % 64);
            p[3] = 200;
        }
    return img;
}

inline Image UniformFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Image img(w, h);
    for (size_t i = 0; i < img.px.size(); i += 4)
        img.px[i] = r, img.px[i + 1] = g, img.px[i + 2] = b, img.px[i + 3] = a;
    return img;
}

// Largest per-channel difference and where it occurs.
struct Diff {
    int max = 0;
    size_t at = 0;
};
inline Diff Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, bool withAlpha = true) {
    Diff d;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (!withAlpha && i % 4 == 3) continue;
        const int e = std::abs(int(got[i]) - int(want[i]));
        if (e > d.max) d.max = e, d.at = i / 4;
    }
    if (got.size() != want.size()) d.max = 256;
    return d;
}

class CatalogueTest : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        SaffraFilter::RegisterCatalogueFilters();
        SaffraFilter::SetCurrentTimeSource([this] { return now_; });
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        SaffraFilter::SetCurrentTimeSource(nullptr);
        GLTest::TearDown();
    }
    unsigned create(const char* type) {
        unsigned id = 0;
        EXPECT_EQ(SF_CreateFilter(ctx_, type, &id), SF_Result_Success) << type;
        return id;
    }
    SaffraFilter::BaseFilter* filter(unsigned id) {
        return SaffraFilter::GetGraphicsEngine()->getContext(ctx_)->getFilter(id);
    }
    SaffraFilter::Context* context() { return SaffraFilter::GetGraphicsEngine()->getContext(ctx_); }
    // The filter applied to in, the output read back.
    Image apply(unsigned id, const Image& in, _SF_FrameData* frame = nullptr, Image* debug = nullptr) {
        engine_test::HostTexture i(in.w, in.h, GL_RGBA, in.px.data()), o(in.w, in.h, GL_RGBA, nullptr);
        engine_test::HostTexture d(in.w, in.h, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record(), dr = d.record();
        EXPECT_EQ(SF_ApplyFilterRGBA(ctx_, id, &ir, &orr, debug ? &dr : nullptr, frame), SF_Result_Success);
        if (debug) *debug = Image(in.w, in.h, d.read());
        return Image(in.w, in.h, o.read());
    }
    void setFloat(unsigned id, const char* name, float v) {
        SaffraFilter::BaseFilter* f = filter(id);
        ASSERT_NE(f->paramf(name), nullptr) << name;
        f->setParamfValue(name, v);
    }
    // A filter whose time is its clock divided by its Interval as it stands
    // (not held to a range): an interval of half a millisecond at t ms draws
    // what an interval of one draws at 2t, and not what it draws at t; only
    // an interval of 0 is taken as one.
    void expectTimeDividedByAnyIntervalButZero(unsigned id, const Image& in, uint64_t t) {
        filter(id)->setStartTime(0);
        const auto at = [&](float interval, uint64_t ms) {
            setFloat(id, "Interval", interval);
            context()->setTimestamp(ms);
            return apply(id, in);
        };
        const Image half = at(0.5f, t);
        EXPECT_EQ(Compare(half.px, at(1, 2 * t).px).max, 0);
        EXPECT_GT(Compare(half.px, at(1, t).px).max, 0);
        EXPECT_EQ(Compare(at(0, t).px, at(1, t).px).max, 0);
    }

    unsigned ctx_ = 0;
    uint64_t now_ = 100000;
    orvane::testing::TempDir dir_{"orvane-catalogue"};
};

}  // namespace catalogue_test
