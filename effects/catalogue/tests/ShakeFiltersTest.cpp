// The shake, ghost and trail filters driven by the injected clock over
// generated frames, compared with CPU runs of their passes and timelines.
#include <cstdlib>

#include "effects/catalogue/ShakeFilters.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"

using namespace catalogue_test;

namespace {

constexpr int W = 64, H = 48;

Image Opaque(Image img) {
    for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = 255;
    return img;
}

class ShakeFilters : public CatalogueTest {
protected:
    // The filter's clock at ms (its start time at 0).
    void at(unsigned f, uint64_t ms) {
        filter(f)->setStartTime(0);
        context()->setTimestamp(ms);
    }
    void speed(float s) { context()->setConfig(SF_ConfigKey_Animation2DPlaySpeed, &s); }
    // The shake pass over a picture scaled by s and moved by (tx, ty) in
    // clip space; outside it the clear colour.
    Image shaken(const Image& in, double s, double tx, double ty, double phase, double intensity, const Rgba& clear) {
        const double off[6] = {0.015, 0.015, 0.025, 0.025, 0.035, 0.035};
        return Render(W, H, [&](double u, double v) {
            const double su = 0.5 + (u - 0.5 - tx / 2) / s, sv = 0.5 + (v - 0.5 - ty / 2) / s;
            if (su < 0 || su > 1 || sv < 0 || sv > 1) return clear;
            const Rgba o = in.sample(su, sv);
            const Rgba split{in.sample(su + off[0] * phase, sv + off[1] * phase)[0],
                             in.sample(su + off[2] * phase, sv + off[3] * phase)[1],
                             in.sample(su + off[4] * phase, sv + off[5] * phase)[2], 1};
            Rgba r{};
            for (int i = 0; i < 4; ++i)
                r[i] = ((1 - intensity) + intensity * (1 - phase)) * o[i] + phase * intensity * split[i];
            return r;
        });
    }
};

TEST_F(ShakeFilters, ShakePulsesWithTheClock) {
    const Image in = Opaque(GradientFrame(W, H));
    const unsigned f = create("ShakeFilter");
    struct Case {
        uint64_t ms;
        float speed;
        double phase;
    } cases[] = {{0, 1, 0}, {75, 1, 0.5}, {150 + 30, 1, 0.2}, {45, 2, 0.6}, {75, 0, 0}, {75, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " speed " + std::to_string(c.speed));
        speed(c.speed);
        at(f, c.ms);
        const Image want = shaken(in, 1 + 0.1 * c.phase, 0, 0, c.phase, 1, Rgba{});
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 3) << "pixel " << d.at;
    }
}

// The jump comes from the standard generator seeded with the clock when the
// filter is first drawn; the uncovered border shows the clear colour.
TEST_F(ShakeFilters, RandomShakeJumpsByTheSeededGenerator) {
    const Image in = Opaque(GradientFrame(W, H));
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    const unsigned f = create("RandomShakeFilter");
    setFloat(f, "ShakeMaxScale", 0);
    setFloat(f, "OffsetX", 3);
    setFloat(f, "OffsetY", 3);
    setFloat(f, "Intensity", 0);
    at(f, 1000);
    std::srand(1000);
    const double rx = std::rand() * (1.0 / 2147483648.0) * 2000.0 - 1000.0;
    const double ry = std::rand() * (1.0 / 2147483648.0) * 2000.0 - 1000.0;
    const Image want = shaken(in, 1, rx / 40000 * 3, ry / 40000 * 3, 0, 0, Rgba{0.2, 0.4, 0.6, 1});
    const Image got = apply(f, in);
    int off = 0;
    for (size_t i = 0; i < got.px.size(); ++i) off += std::abs(int(got.px[i]) - int(want.px[i])) > 3;
    EXPECT_LE(off, 2 * (W + H) * 4);
    EXPECT_GT(Compare(got.px, in.px).max, 20);
    // Without offsets the picture stays where it is.
    setFloat(f, "OffsetX", 0);
    setFloat(f, "OffsetY", 0);
    EXPECT_LE(Compare(apply(f, in).px, in.px).max, 1);
}

TEST_F(ShakeFilters, VibrationWobblesWithTheClock) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("VibrationFilter");
    for (uint64_t ms : {0u, 330u, 2500u}) {
        SCOPED_TRACE(ms);
        at(f, ms);
        const float t = float(ms) / 1000.0f;
        const double vib = 0.5 * std::sin(0.8f * t) + 0.5, k = vib * 0.04;
        const double dx = vib * std::sin(99.0f * t) * k, dy = vib * std::sin(24.0f * t) * k;
        const Image want = Render(W, H, [&](double u, double v) {
            Rgba c = in.sample(u + dx, v + dy);
            c[3] = 1;
            return c;
        });
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 2) << "pixel " << d.at;
    }
}

// Frames 60 ms apart: one capture per frame after the first; the frame is
// copied until a ring's worth is captured, then blended with the ring.
// The wobble's time is the filter's time divided by any Interval as it is
// (half a millisecond at t is one at 2t); only 0 counts as one millisecond.
TEST_F(ShakeFilters, VibrationTimeIsDividedByAnyIntervalButZero) {
    const Image in = GradientFrame(W, H);
    const unsigned f = create("VibrationFilter");
    setFloat(f, "Amplitude", 0.1f);
    expectTimeDividedByAnyIntervalButZero(f, in, 777);
}

TEST_F(ShakeFilters, PhantomAndSoulTrailBlendTheirCaptures) {
    struct Case {
        const char* name;
        int ring;
        bool mean;  // the mean of the ring, or its oldest frame
    } cases[] = {{"PhantomFilter", 15, true}, {"SoulTrailFilter", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned f = create(c.name);
        setFloat(f, "Intensity", 0.5f);
        auto level = [](int k) { return uint8_t(10 * k); };
        for (int k = 0; k <= c.ring + 1; ++k) {
            SCOPED_TRACE(k);
            at(f, 1000 + 60 * uint64_t(k));
            const Image in = UniformFrame(W, H, level(k), 100, 50, 255);
            Image debug;
            const Image got = apply(f, in, nullptr, &debug);
            if (k < c.ring) {
                EXPECT_EQ(Compare(got.px, in.px).max, 0);
                continue;
            }
            // Captured so far: frames 1 .. k; the ring holds the last c.ring.
            const int first = k - c.ring + 1;
            double ghost = 0;
            if (c.mean) {
                for (int j = first; j <= k; ++j) ghost += level(j) / double(c.ring);
            } else {
                ghost = level(first);
            }
            const uint8_t want = toByte((0.5 * level(k) + 0.5 * ghost) / 255.0);
            EXPECT_LE(std::abs(int(got.px[0]) - want), 1);
            EXPECT_EQ(debug.px[0], level(first));
        }
    }
}

TEST_F(ShakeFilters, SoulBlendHoldsAndFades) {
    const Image a = UniformFrame(W, H, 200, 20, 20, 255), b = UniformFrame(W, H, 0, 120, 40, 255);
    auto mix = [](const Image& held, const Image& live, double level) {
        return Render(W, H, [&](double, double) {
            Rgba r{};
            for (int i = 0; i < 4; ++i) r[i] = held.px[i] / 255.0 * level + live.px[i] / 255.0 * (1 - level);
            return r;
        });
    };
    // Frequency 0: the first frame forever at the level Intensity.
    const unsigned still = create("SoulBlendFilter");
    at(still, 1000);
    EXPECT_LE(Compare(apply(still, a).px, a.px).max, 1);
    at(still, 5000);
    EXPECT_LE(Compare(apply(still, b).px, mix(a, b, 0.2).px).max, 1);

    // Five a second: captured at 1000 ms, half faded 100 ms later.
    const unsigned fading = create("SoulBlendFilter");
    setFloat(fading, "BlendFrequency", 5);
    at(fading, 1000);
    apply(fading, a);
    at(fading, 1100);
    Image debug;
    EXPECT_LE(Compare(apply(fading, b, nullptr, &debug).px, mix(a, b, 0.1).px).max, 1);
    EXPECT_EQ(Compare(debug.px, a.px).max, 0);
}

// A capture period of more than a day is kept whole: at 5e-7 captures a
// second the period is 2e9 ms, so 1e9 ms after the held frame its ghost has
// faded to half of Intensity, as it has halfway through a period of 5e8 ms.
TEST_F(ShakeFilters, SoulBlendFadesOverLongPeriodsWhole) {
    // A wall clock far enough on for the filter clock to reach 1e9 ms.
    now_ = 5000000000ull;
    const Image a = UniformFrame(W, H, 200, 20, 20, 255), b = UniformFrame(W, H, 0, 120, 40, 255);
    const struct {
        float frequency;
        uint64_t later;
    } cases[] = {{5e-7f, 1000000000ull}, {2e-6f, 250000000ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const unsigned f = create("SoulBlendFilter");
        setFloat(f, "Intensity", 1);
        setFloat(f, "BlendFrequency", c.frequency);
        at(f, 1000);
        apply(f, a);
        at(f, c.later);
        const Image got = apply(f, b);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.px[i], (a.px[i] + b.px[i]) / 2.0, 1.5) << "channel " << i;
    }
}

TEST_F(ShakeFilters, SoulObeGrowsAFadingCopy) {
    const Image in = Opaque(GradientFrame(W, H));
    const unsigned f = create("SoulObeFilter");
    for (uint64_t ms : {0u, 150u}) {
        SCOPED_TRACE(ms);
        at(f, ms);
        const double phase = ms / 300.0, k = 1 + 0.8 * phase, weight = 1 - 0.8 * phase;
        const Image want = Render(W, H, [&](double u, double v) {
            const Rgba live = in.sample(u, v), copy = in.sample(0.5 + (u - 0.5) / k, 0.5 + (v - 0.5) / k);
            Rgba r{};
            for (int i = 0; i < 4; ++i) r[i] = weight * copy[i] + live[i] * (1 - weight);
            return r;
        });
        const Diff d = Compare(apply(f, in).px, want.px);
        EXPECT_LE(d.max, 3) << "pixel " << d.at;
    }
}

}  // namespace
