#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/rendertree/Attribute.h"

using namespace SaffraFilter;

namespace {

// A fixed sequence standing in for the particle system's generator.
struct Sequence {
    explicit Sequence(std::vector<int> v) : values(std::move(v)) {
        SetParticleRandomSource([this] { return values[next++ % values.size()]; });
    }
    ~Sequence() { SetParticleRandomSource(nullptr); }
    std::vector<int> values;
    size_t next = 0;
};

}  // namespace

TEST(Attribute, RandomValuesAndColours) {
    EXPECT_EQ(pa_rand(), 0);  // no particle system current
    Sequence seq({0, 0, 0x40000000});
    AttributeRandom same(2, 2, "v");
    EXPECT_EQ(same.value(), 2);
    AttributeRandom reversed(5, 1, "v");
    const float v1 = reversed.value(), v2 = reversed.value();
    EXPECT_FLOAT_EQ(v1, 5);  // a draw of 0 gives the first bound
    EXPECT_FLOAT_EQ(v2, 3);  // 5 + (1 − 5) · 0.5
    AttributeColorRandom colours(Vec4f(0, 100, 200, 255), Vec4f(100, 0, 200, 0), "c");
    seq.values = {0x40000000};  // every draw 0.5
    const Vec4f c = colours.color();
    EXPECT_FLOAT_EQ(c.x, 50);
    EXPECT_FLOAT_EQ(c.y, 50);
    EXPECT_FLOAT_EQ(c.z, 200);
    EXPECT_EQ(AttributeConstant(3, "k").color().x, 255);
}

// The largest draw the generator gives still lies below 1: the float product
// of the draw and 2^-31 would round up to 1 and reach the far bound.
TEST(Attribute, TheLargestDrawStaysShortOfTheFarBound) {
    Sequence seq({0x7ffffffe});
    AttributeRandom reversed(5, 1, "v");
    EXPECT_GT(reversed.value(), 1.0f);
    AttributeRandom rising(0, 1, "v");
    EXPECT_LT(rising.value(), 1.0f);
    AttributeColorRandom colours(Vec4f(0, 0, 0, 0), Vec4f(1, 1, 1, 1), "c");
    EXPECT_LT(colours.color().x, 1.0f);
}

TEST(Attribute, LinearCurves) {
    AttributeCurve curve("c");
    EXPECT_EQ(curve.calculateLinear(0.5f), 1);  // no points
    curve.addValue(1, 10);
    curve.addValue(0, 0);
    struct Case {
        float t, want;
    } cases[] = {{0.5f, 5}, {1, 10}, {1.5f, 1}, {-0.5f, 1}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(curve.calculateLinear(c.t), c.want) << c.t;
    EXPECT_EQ(curve.paramData(), (std::vector<float>{0, 0, 1, 10}));
    AttributeCurve late("l");
    late.setParamData({0.2f, 3, 1, 4, 9});  // the odd last element is ignored
    EXPECT_EQ(late.paramData().size(), 4u);
    EXPECT_FLOAT_EQ(late.calculateLinear(0.1f), 3);
    EXPECT_EQ(late.calculateSpline(0.5f), 0);
}

TEST(Attribute, ArchiveForms) {
    struct Holder : Archive::Serializable {
        std::vector<Attribute*> items;
        int writeObject(Archive& a) override {
            for (Attribute* i : items) i->writeObject(a);
            return 0;
        }
        int readObject(Archive& a) override {
            for (Attribute* i : items) i->readObject(a);
            return 0;
        }
    };
    AttributeConstant k(4, "speed");
    AttributeRandom r(1, 2, "life");
    AttributeCurve curve("size");
    curve.setParamData({0, 1, 1, 3});
    AttributeColorConstant start(Vec4f(1, 2, 3, 4), "anything");
    AttributeColorRandom colours(Vec4f(1, 1, 1, 1), Vec4f(2, 2, 2, 2), "tint");
    Holder out;
    out.items = {&k, &r, &curve, &start, &colours};
    const std::string text = Archive::saveToJsonData(out, false);
    EXPECT_NE(text.find("\"start_color\""), std::string::npos);
    EXPECT_EQ(text.find("\"anything\""), std::string::npos);
    EXPECT_NE(text.find("\"curve_linear\""), std::string::npos);
    AttributeCurve empty("none");
    Archive scratch;
    EXPECT_EQ(empty.writeObject(scratch), 1);

    AttributeConstant k2(0, "speed");
    AttributeRandom r2(0, 0, "life");
    AttributeCurve curve2("size");
    AttributeColorConstant start2(Vec4f(), "x");
    AttributeColorRandom colours2(Vec4f(), Vec4f(), "tint");
    Holder in;
    in.items = {&k2, &r2, &curve2, &start2, &colours2};
    ASSERT_EQ(Archive::loadFromJsonData(in, text), 0);
    EXPECT_EQ(k2.value(), 4);
    EXPECT_EQ(curve2.paramData(), curve.paramData());
    EXPECT_EQ(start2.color().w, 4);
    SetParticleRandomSource([] { return 0; });
    EXPECT_EQ(r2.value(), 1);
    EXPECT_EQ(colours2.color().x, 1);
    SetParticleRandomSource(nullptr);

    // A missing second colour reads as white.
    AttributeColorRandom partial(Vec4f(), Vec4f(), "tint");
    Holder one;
    one.items = {&partial};
    ASSERT_EQ(Archive::loadFromJsonData(one, R"({"tint":{"type":"random","color1":[0,0,0,0]}})"), 0);
    SetParticleRandomSource([] { return 0x7ffffffe; });
    EXPECT_NEAR(partial.color().x, 255, 1e-3f);
    SetParticleRandomSource(nullptr);
}

// A curve reads as many points as its count names, every pair the array
// holds and zero points for the elements it lacks; only those zero points
// are bounded.
TEST(Attribute, CurveReadsTheCountItNames) {
    const struct {
        uint32_t count, pairs;
        size_t points;
    } cases[] = {{3, 2, 3}, {5000, 5000, 5000}, {0xffffffffu, 2, 4096}, {4097, 4097, 4097}, {1, 3, 1}};
    for (const auto& c : cases) {
        std::string doc = "{\"size\":{\"type\":\"curve_linear\",\"ctrl_point_count\":" + std::to_string(c.count) +
                          ",\"ctrl_point\":[";
        for (uint32_t i = 0; i < c.pairs; ++i) doc += (i ? "," : "") + std::to_string(i + 1) + ",7";
        doc += "]}}";
        struct One : Archive::Serializable {
            AttributeCurve curve{"size"};
            int writeObject(Archive& a) override { return curve.writeObject(a); }
            int readObject(Archive& a) override { return curve.readObject(a); }
        } one;
        ASSERT_EQ(Archive::loadFromJsonData(one, doc), 0);
        const std::vector<float> data = one.curve.paramData();
        ASSERT_EQ(data.size(), 2 * c.points) << c.count << " " << c.pairs;
        // Missing points read as (0, 0) and sort first; the given pairs keep
        // their order after them.
        const size_t zeros = c.points > c.pairs ? c.points - c.pairs : 0;
        for (size_t i = 0; i < zeros; ++i) EXPECT_EQ(data[2 * i] + data[2 * i + 1], 0);
        EXPECT_EQ(data[2 * zeros], 1) << c.count;
        EXPECT_EQ(data[2 * c.points - 1], 7) << c.count;
    }
}
