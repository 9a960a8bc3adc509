#include <gtest/gtest.h>

#include <vector>

#include "effects/model/Gradient.h"
#include "effects/model/MemoryStream.h"
#include "effects/model/tests/BundleWriter.h"

using namespace SaffraFilter;
using model_test::Bytes;

namespace {

std::vector<uint8_t> bytesOf(const Bytes& b) { return std::vector<uint8_t>(b.data().begin(), b.data().end()); }

}  // namespace

TEST(Gradient, ReadsRecordsAndAppendsKeys) {
    struct Case {
        const char* name;
        Bytes record;
        size_t colors, alphas;
        int32_t advance;
    } cases[] = {
        {"empty", Bytes().i32(0).i32(0).i32(0), 0, 0, 12},
        {"one of each", Bytes().i32(1).i32(1).floats({0, 1, 0.5f, 0.25f, 0.9f}).i32(1).floats({1, 0.5f}), 1, 1, 40},
        {"negative colour count", Bytes().i32(0).i32(-3).i32(1).floats({0.5f, 0.2f}), 0, 1, 20},
        {"cut inside a key", Bytes().i32(0).i32(2).floats({0, 1, 1, 1, 1, 0.5f}), 1, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = bytesOf(c.record);
        MemoryStream stream(bytes.data(), int32_t(bytes.size()));
        Gradient g;
        g.readFrom(stream);
        EXPECT_EQ(g.colorKeys().size(), c.colors);
        EXPECT_EQ(g.alphaKeys().size(), c.alphas);
        EXPECT_EQ(stream.position(), c.advance);
    }
    const std::vector<uint8_t> one =
        bytesOf(Bytes().i32(1).i32(1).floats({0, 1, 0.5f, 0.25f, 0.9f}).i32(1).floats({1, 0.5f}));
    MemoryStream stream(one.data(), int32_t(one.size()));
    Gradient g;
    g.addKeyAlpha(0, 1);
    g.readFrom(stream);
    EXPECT_EQ(g.mode(), 1);
    EXPECT_EQ(g.colorKeys()[0].blue, 0.25f);
    ASSERT_EQ(g.alphaKeys().size(), 2u);  // appended after the key held
    EXPECT_EQ(g.alphaKeys()[1].alpha, 0.5f);
}

TEST(Gradient, EvaluatesBlendedOrHeld) {
    Gradient g;
    g.setMode(0);
    g.addKeyColor(0, Color{0, 0, 0, 1});
    g.addKeyColor(1, Color{1, 0, 0, 1});
    g.addKeyAlpha(0, 1);
    g.addKeyAlpha(1, 0);
    EXPECT_NEAR(g.evaluate(0.25f).r, 0.25f, 1e-6f);
    EXPECT_NEAR(g.evaluate(0.25f).a, 0.75f, 1e-6f);
    EXPECT_EQ(g.evaluate(-1).r, 0);
    EXPECT_EQ(g.evaluate(2).r, 1);
    g.setMode(1);
    EXPECT_EQ(g.evaluate(0.25f).r, 1);  // held at the next key
    EXPECT_EQ(Gradient().evaluate(0.5f).a, 1);
    // A mode that is neither still gives the end keys at and beyond the ends;
    // only between keys is it white.
    g.setMode(-1);
    EXPECT_EQ(g.evaluate(-1).r, 0);
    EXPECT_EQ(g.evaluate(-1).a, 1);
    EXPECT_EQ(g.evaluate(2).r, 1);
    EXPECT_EQ(g.evaluate(2).a, 0);
    EXPECT_EQ(g.evaluate(0.25f).g, 1);
    EXPECT_EQ(g.evaluate(0.25f).a, 1);
}

// Keys are given time first and kept in the order of the calls; a gradient
// nobody set a mode on gives its end keys at and beyond its ends and opaque
// white between them, and a colour key's alpha is not kept.
TEST(Gradient, AnUnsetGradientIsWhiteBetweenItsKeysWhichTakeTheirTimeFirst) {
    Gradient g;
    g.addKeyColor(0, Color{1, 0, 0, 0});
    g.addKeyColor(1, Color{0, 0, 1, 1});
    g.addKeyAlpha(0, 1);
    g.addKeyAlpha(1, 2.5f);
    EXPECT_EQ(g.alphaKeys()[1].alpha, 2.5f);
    const Color between = g.evaluate(0.5f);
    EXPECT_EQ(between.r + between.g + between.b + between.a, 4.0f);
    EXPECT_EQ(g.evaluate(0).r, 1);
    EXPECT_EQ(g.evaluate(0).a, 1);
    EXPECT_EQ(g.evaluate(1).b, 1);
    EXPECT_EQ(g.evaluate(1).a, 2.5f);

    Gradient late;
    late.addKeyColor(1, Color{0, 0, 1, 1});
    late.addKeyColor(0, Color{1, 0, 0, 1});
    EXPECT_EQ(late.evaluate(0.5f).b, 1);  // the first key: its time is not before 0.5
    EXPECT_EQ(late.evaluate(2).r, 1);     // the last key
    EXPECT_EQ(late.evaluate(2).b, 0);
}
