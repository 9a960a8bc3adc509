// A lookup table named by an effect document is read from the effect's own
// folder or package only. Hostile names (absolute, climbing out, through
// backslashes or links) must grade the frame exactly as a table that is
// missing does, while tables in the package's sub-folders still load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/Utils.h"
#include "effects/foundation/tests/HostileResourceNames.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using engine_test::HostTexture;

namespace {

constexpr int W = 32, H = 24;

std::string lutDocument(const std::string& lutPath) {
    std::string escaped;
    for (char c : lutPath) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return R"({"sfversion": "4.5", "duration": 1000, "playMode": 0, "filter_count": 1, "filter_list": [)"
           R"({"type": "LookUpTableFilter", "beginTime": 0, "endTime": 1000, "ext_data": {"LUTPath": ")" +
           escaped + R"("}}]})";
}

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PackagePaths : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        RegisterImageEffectFilters();
        SetCurrentTimeSource([] { return uint64_t(100000); });
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
        // One 64x64 table mapping every colour to a single grey: a frame graded
        // by it can only be grey.
        std::vector<uint8_t> table(64 * 64 * 4, 90);
        for (size_t i = 3; i < table.size(); i += 4) table[i] = 255;
        dir_.write("pkg/effect0.sfeffect", "{}");
        ASSERT_TRUE(SavePng((dir_ / "table.png").c_str(), table.data(), 64, 64, SF_PIXEL_FORMAT_RGBA));
        tablePng_ = fileBytes(dir_ / "table.png");
        dir_.write("pkg/sub/table.png", tablePng_);
        effects_test::MakeOutsideAndLinks(dir_.path(), "table.png", tablePng_);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        SetCurrentTimeSource(nullptr);
        PackageManager::destroyInstance();
        GLTest::TearDown();
    }

    // The frame graded by an effect whose document names `lutPath`, loaded
    // from the folder package or from a zip package of the same entries.
    std::vector<uint8_t> graded(const std::string& lutPath, bool zipped) {
        unsigned effect = 0;
        const std::string doc = lutDocument(lutPath);
        if (zipped) {
            const std::string zip = (dir_ / ("z" + std::to_string(++zips_) + ".zip")).string();
            EXPECT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc}, {"sub/table.png", tablePng_}}));
            EXPECT_EQ(SF_CreateEffectFromPackage(ctx_, zip.c_str(), nullptr, nullptr, &effect), SF_Result_Success);
        } else {
            const std::string file = dir_.write("pkg/effect0.sfeffect", doc).string();
            EXPECT_EQ(SF_CreateEffectFromFile(ctx_, file.c_str(), &effect, (dir_ / "pkg").c_str()), SF_Result_Success);
        }
        std::vector<uint8_t> px(size_t(W) * H * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
        HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr);
        _SF_Texture i = in.record(), o = out.record();
        EXPECT_EQ(SF_ApplyRGBA(ctx_, effect, &i, &o, nullptr, nullptr), SF_Result_Success);
        EXPECT_EQ(SF_DestroyEffect(ctx_, effect), SF_Result_Success);
        return out.read();
    }

    unsigned ctx_ = 0;
    int zips_ = 0;
    std::string tablePng_;
    orvane::testing::TempDir dir_{"orvane-pkgpaths"};
};

TEST_F(PackagePaths, HostileTableNamesGradeAsAMissingTable) {
    const auto hostile = effects_test::HostileResourceNames(dir_.path(), "table.png");
    for (bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zip package" : "folder package");
        const std::vector<uint8_t> missing = graded("missing.png", zipped);
        const std::vector<uint8_t> loaded = graded("sub/table.png", zipped);
        ASSERT_NE(loaded, missing) << "a table in a sub-folder of the package loads";
        for (size_t p = 0; p < loaded.size(); p += 4) ASSERT_NEAR(loaded[p], 90, 2);
        for (const auto& c : hostile) {
            if (c.folderOnly && zipped) continue;
            SCOPED_TRACE(c.what);
            EXPECT_EQ(graded(c.name, zipped), missing);
        }
    }
}

}  // namespace
