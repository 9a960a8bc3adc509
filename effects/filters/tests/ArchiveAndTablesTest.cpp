// The parts of the filters that need no GL: table readers, levels and
// colour matrix, sequence timing and the archive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/filters/ColorLevel.h"
#include "effects/filters/LookUpTableAnimationFilter.h"
#include "effects/filters/LookUpTableFilter.h"

using namespace SaffraFilter;

namespace {

std::string cubeRows(int n) {
    std::string s;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                char line[64];
                snprintf(line, sizeof line, "%f %f %f\n", r / float(n - 1), g / float(n - 1), b / float(n - 1));
                s += line;
            }
    return s;
}

bool parseCube(const std::string& text, int32_t* size, std::vector<float>* entries) {
    return ParseCubeLut(reinterpret_cast<const uint8_t*>(text.data()), text.size(), size, entries);
}

}  // namespace

TEST(CubeLut, SizeLineReadsTwoCharactersAfterTheKeyword) {
    struct Case {
        const char* sizeLine;
        int32_t expected;
    } cases[] = {{"LUT_3D_SIZE 33", 33}, {"LUT_3D_SIZE 8", 8}, {"LUT_3D_SIZE 128", 12}, {"LUT_3D_SIZE  2", 2}};
    for (const auto& c : cases) {
        int32_t size = 32;
        std::vector<float> entries;
        const std::string text =
            std::string("TITLE \"t\"\n# comment\n") + c.sizeLine + "\r\nDOMAIN_MIN 0 0 0\n" + cubeRows(c.expected);
        ASSERT_TRUE(parseCube(text, &size, &entries)) << c.sizeLine;
        EXPECT_EQ(size, c.expected) << c.sizeLine;
        EXPECT_EQ(entries.size(), size_t(3) * c.expected * c.expected * c.expected);
    }
}

TEST(CubeLut, RowsKeepFileOrderAndExtraRowsAreUnused) {
    int32_t size = 0;
    std::vector<float> entries;
    ASSERT_TRUE(parseCube("LUT_3D_SIZE 2\n" + cubeRows(2) + "0.5 0.5 0.5\n", &size, &entries));
    ASSERT_EQ(entries.size(), 24u);
    EXPECT_FLOAT_EQ(entries[3], 1.0f);   // entry 1: red 1
    EXPECT_FLOAT_EQ(entries[7], 1.0f);   // entry 2: green 1
    EXPECT_FLOAT_EQ(entries[23], 1.0f);  // entry 7: blue 1
}

TEST(CubeLut, WithoutSizeLineKeepsThePreviousSize) {
    int32_t size = 2;
    std::vector<float> entries;
    EXPECT_TRUE(parseCube(cubeRows(2), &size, &entries));
    EXPECT_EQ(size, 2);
}

TEST(CubeLut, RefusesWhatItCannotUseWhole) {
    struct Case {
        std::string text;
        int32_t start;
    } cases[] = {
        {"LUT_3D_SIZE 3\n" + cubeRows(2), 32},   // 8 rows for 27 entries
        {"LUT_3D_SIZE 0\n", 32},                 // empty cube
        {"LUT_3D_SIZE -5\n" + cubeRows(2), 32},  // negative size
        {"", 32},                                // nothing at all
    };
    for (const auto& c : cases) {
        int32_t size = c.start;
        std::vector<float> entries = {7.0f};
        EXPECT_FALSE(parseCube(c.text, &size, &entries)) << c.text.substr(0, 20);
        EXPECT_EQ(size, c.start);
        EXPECT_EQ(entries.size(), 1u);
    }
}

TEST(Sf3dLut, ReadsTheCubeAfterItsHeader) {
    std::vector<uint8_t> file(72 + 24, 0);
    const uint32_t n = 2;
    memcpy(&file[68], &n, 4);
    for (int i = 0; i < 24; ++i) file[72 + i] = static_cast<uint8_t>(i * 10);
    int32_t size = 32;
    std::vector<float> entries;
    ASSERT_TRUE(ParseSf3dLut(file.data(), file.size(), &size, &entries));
    EXPECT_EQ(size, 2);
    ASSERT_EQ(entries.size(), 24u);
    EXPECT_FLOAT_EQ(entries[23], 230.0f / 255.0f);
    // Short by one byte, or a size no table can have: refused, nothing read.
    EXPECT_FALSE(ParseSf3dLut(file.data(), file.size() - 1, &size, &entries));
    const uint32_t huge = 0x40000000u;
    memcpy(&file[68], &huge, 4);
    EXPECT_FALSE(ParseSf3dLut(file.data(), file.size(), &size, &entries));
    EXPECT_FALSE(ParseSf3dLut(file.data(), 71, &size, &entries));
}

TEST(ColorLevelTable, EdgeCases) {
    {
        ColorLevel level;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(level.lut()[i], i);
    }
    {
        ColorLevel level;
        level.setInputLow(10);
        level.setInputHigh(245);
        EXPECT_EQ(level.lut()[0], 0);
        EXPECT_EQ(level.lut()[10], 0);
        EXPECT_EQ(level.lut()[11], 1);
        EXPECT_EQ(level.lut()[128], 128);
        EXPECT_EQ(level.lut()[245], 255);
        EXPECT_EQ(level.lut()[255], 255);
    }
    {
        ColorLevel level;
        level.setGamma(2);
        EXPECT_EQ(level.lut()[64], 127);
        EXPECT_EQ(level.lut()[128], 180);
    }
    {
        ColorLevel level;
        level.setOutputLow(255);
        level.setOutputHigh(0);
        EXPECT_EQ(level.lut()[0], 255);
        EXPECT_EQ(level.lut()[1], 254);
        EXPECT_EQ(level.lut()[128], 127);
        EXPECT_EQ(level.lut()[255], 0);
    }
    {
        ColorLevel level;
        level.setInputLow(100);
        level.setInputHigh(100);
        level.setOutputLow(20);
        level.setOutputHigh(200);
        EXPECT_EQ(level.lut()[100], 20);
        EXPECT_EQ(level.lut()[101], 200);
    }
}

TEST(ColorMatrixValues, DefaultIsIdentityAndSaturationZeroIsWeightedGrey) {
    ColorMatrix m;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.matrix()[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6f) << i;
    m.setSaturation(0);
    const float rgb[3] = {0.9f, 0.2f, 0.4f};
    const float grey = 0.3086f * rgb[0] + 0.6094f * rgb[1] + 0.0820f * rgb[2];
    for (int j = 0; j < 3; ++j) {
        const float out =
            rgb[0] * m.matrix()[j] + rgb[1] * m.matrix()[4 + j] + rgb[2] * m.matrix()[8 + j] + m.matrix()[12 + j];
        EXPECT_NEAR(out, grey, 1e-5f);
    }
    // A full turn of hue is the identity again; scale and offset act first.
    ColorMatrix h;
    h.setHue(360);
    h.setScale(2);
    h.setOffset(0.1f);
    EXPECT_NEAR(h.matrix()[0], 2.0f, 1e-4f);
    EXPECT_NEAR(h.matrix()[12], 0.1f, 1e-5f);
    EXPECT_NEAR(h.matrix()[1], 0.0f, 1e-4f);
}

TEST(LutSequenceTiming, SharedRule) {
    struct Case {
        uint64_t t;
        uint32_t period, count, current, next;
        float ratio;
    } cases[] = {
        {1250, 5000, 4, 0, 1, 1250.0f / 1251.0f}, {3753, 5000, 4, 3, 0, 0.0f},
        {6250, 5000, 4, 0, 1, 1250.0f / 1251.0f}, {2, 3, 5, 2, 3, 0.0f},  // D = 1: only tables 0 to 2 show
        {7, 5000, 1, 0, 0, 7.0f / 5001.0f},       {9, 0, 3, 0, 1, 0.0f},  // a period of 0 counts as 1 ms
    };
    for (const auto& c : cases) {
        const LutTiming t = ComputeLutTiming(c.t, c.period, c.count);
        EXPECT_EQ(t.current, c.current) << c.t;
        EXPECT_EQ(t.next, c.next) << c.t;
        EXPECT_NEAR(t.ratio, c.ratio, 1e-6f) << c.t;
    }
}

namespace {
struct Doc : Archive::Serializable {
    int writeObject(Archive& a) override {
        a.writeUInt32("n", 3);
        a.beginWriteArray("items");
        for (int i = 0; i < 3; ++i) {
            a.beginWriteArrayItem();
            a.writeInt32("v", i * 7);
            a.endWriteArrayItem();
        }
        a.endWriteArray();
        const char paths[2][1024] = {"a/b.png", "c.png"};
        a.writePathArray("paths", paths, 2);
        return 0;
    }
    int readObject(Archive& a) override {
        n = a.readUInt32("n", 0);
        const uint32_t count = a.beginReadArray("items");
        for (uint32_t i = 0; i < count + 1; ++i) {  // one past the end reads defaults
            a.beginReadArrayItem();
            values.push_back(a.readInt32("v", -1));
            a.endReadArrayItem();
        }
        a.endReadArray();
        a.readPathArray("paths", paths, 3);
        missing = a.readFloat("nope", 2.5f);
        wrongType = a.readString("n", "dflt");
        return 0;
    }
    uint32_t n = 0;
    std::vector<int32_t> values;
    char paths[3][1024] = {"", "", "untouched"};
    float missing = 0;
    std::string wrongType;
};
}  // namespace

TEST(ArchiveDocument, RoundTripKeepsStructureAndDefaultsStandIn) {
    Doc out;
    const std::string text = Archive::saveToJsonData(out, false);
    Doc in;
    ASSERT_EQ(Archive::loadFromJsonData(in, text), 0);
    EXPECT_EQ(in.n, 3u);
    EXPECT_EQ(in.values, (std::vector<int32_t>{0, 7, 14, -1}));
    EXPECT_STREQ(in.paths[0], "a/b.png");
    EXPECT_STREQ(in.paths[2], "untouched");
    EXPECT_EQ(in.missing, 2.5f);
    EXPECT_EQ(in.wrongType, "dflt");
    Doc bad;
    EXPECT_EQ(Archive::loadFromJsonData(bad, "{\"n\": "), 12);
    Doc array;  // a document with no keys: every read gives its default
    EXPECT_EQ(Archive::loadFromJsonData(array, "[1,2]"), 0);
    EXPECT_EQ(array.n, 0u);
    EXPECT_EQ(array.values, (std::vector<int32_t>{-1}));
    EXPECT_EQ(Archive::loadFromJsonFile(bad, "/nonexistent/template.json"), 8);
}

TEST(ArchiveDocument, LongPathsAreCutAndTerminated) {
    Archive a;
    ASSERT_EQ(a.parse("{\"p\": [\"" + std::string(3000, 'x') + "\"]}"), 0);
    char paths[1][1024];
    memset(paths, 'y', sizeof paths);
    EXPECT_EQ(a.readPathArray("p", paths, 1), 1u);
    EXPECT_EQ(strlen(paths[0]), 1023u);
}
