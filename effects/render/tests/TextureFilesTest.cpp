#include <gtest/gtest.h>

#include <filesystem>

#include "effects/foundation/PackageManager.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/tests/ImageFixtures.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/render/CompressedTexture.h"
#include "effects/render/Context.h"
#include "effects/render/ImageLoaderHelper.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace effects_test;

namespace {
class TextureFiles : public GLTest {
protected:
    std::string put(const std::string& name, const std::string& bytes) { return dir_.write(name, bytes).string(); }
    orvane::testing::TempDir dir_{"effects-tex"};
    Context ctx_;
};
}  // namespace

TEST_F(TextureFiles, ContainerWithPngMakesA2DTexture) {
    Texture* texture = nullptr;
    UpdateTextureFromCompressedTexture(&ctx_, &texture,
                                       put("a.sftc", makeSftc(0x20000, 4, 1, 1, {makePng(4, 2)})).c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 4);
    EXPECT_EQ(texture->format(), GL_RGBA);
    const auto px = readBack(ctx_, *texture);
    EXPECT_EQ(px[(1 * 4 + 3) * 4 + 0], 48);  // pixel (3, 1) red = 3 * 16
    EXPECT_EQ(px[(1 * 4 + 3) * 4 + 1], 16);

    // An old version, a bad magic, a missing file: the texture stays.
    Texture* before = texture;
    UpdateTextureFromCompressedTexture(&ctx_, &texture,
                                       put("old.sftc", makeSftc(0x1FFFF, 4, 1, 1, {makePng(2, 2)})).c_str());
    std::string bad = makeSftc(0x20000, 4, 1, 1, {makePng(2, 2)});
    bad[0] = 'X';
    UpdateTextureFromCompressedTexture(&ctx_, &texture, put("bad.sftc", bad).c_str());
    UpdateTextureFromCompressedTexture(&ctx_, &texture, (dir_ / "none.sftc").string().c_str());
    std::string cut = makeSftc(0x20000, 4, 1, 1, {makePng(2, 2)});
    cut.resize(cut.size() - 10);
    UpdateTextureFromCompressedTexture(&ctx_, &texture, put("cut.sftc", cut).c_str());
    EXPECT_EQ(texture, before);

    EXPECT_EQ(texture->format(), GL_RGBA);
    // A JPEG picture replaces it with an RGB texture (mipmapped).
    UpdateTextureFromCompressedTexture(&ctx_, &texture,
                                       put("j.sftc", makeSftc(0x20000, 5, 1, 1, {makeJpeg(8, 8, 3)})).c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format(), GL_RGB);
    EXPECT_EQ(texture->width(), 8);
    texture->decRef();
}

TEST_F(TextureFiles, ContainerWithKtxAndCubeMaps) {
    KtxSpec spec;
    spec.width = spec.height = 4;
    spec.levelSizes = {8};
    std::string ktx = makeKtx(spec);
    for (size_t i = ktx.size() - 8; i < ktx.size(); ++i) ktx[i] = 0;  // all-zero ETC1 block
    Texture* texture = nullptr;
    UpdateTextureFromCompressedTexture(&ctx_, &texture, put("k.sftc", makeSftc(0x20000, 3, 1, 1, {ktx})).c_str());
    ASSERT_NE(texture, nullptr);
    uint8_t px[4 * 4 * 4] = {};
    glBindTexture(GL_TEXTURE_2D, texture->textureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 2);
    texture->decRef();
    texture = nullptr;

    // A multi-level KTX inside a container is ignored.
    KtxSpec two = spec;
    two.mips = 2;
    two.levelSizes = {8, 8};
    UpdateTextureFromCompressedTexture(&ctx_, &texture,
                                       put("k2.sftc", makeSftc(0x20000, 0, 1, 1, {makeKtx(two)})).c_str());
    EXPECT_EQ(texture, nullptr);

    std::vector<std::string> faces;
    for (int f = 0; f < 6; ++f) faces.push_back(makePng(2, 2));
    UpdateTextureCubeFromCompressedTexture(&ctx_, &texture, put("c.sftc", makeSftc(0x20000, 4, 1, 6, faces)).c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->target(), unsigned(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(texture->width(), 2);
    EXPECT_NE(texture->textureID(), 0u);
    // Kind 3 contributes nothing to a cube map: a new, empty cube texture.
    UpdateTextureCubeFromCompressedTexture(
        &ctx_, &texture, put("c3.sftc", makeSftc(0x20000, 3, 1, 6, {ktx, ktx, ktx, ktx, ktx, ktx})).c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureID(), 0u);
    texture->decRef();
}

TEST_F(TextureFiles, OsTextureImagePrefersPngThenJpeg) {
    auto* helper = ImageLoaderHelper::getInstance();
    std::filesystem::create_directories(dir_ / "img");
    put("img/a.jpeg", makeJpeg(4, 4, 3));
    AtlasTexture* t = helper->loadOsTextureImage(&ctx_, (dir_ / "img/a").string(), 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), GL_RGB);
    EXPECT_EQ(t->slot(), 3u);
    t->decRef();
    put("img/b.png", makePng(2, 2));
    put("img/b.jpg", makeJpeg(4, 4, 3));
    t = helper->loadOsTextureImage(&ctx_, (dir_ / "img/b").string(), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), GL_RGBA);
    EXPECT_EQ(t->width(), 2);
    t->decRef();
    EXPECT_EQ(helper->loadOsTextureImage(&ctx_, (dir_ / "img/none").string(), 0), nullptr);
    // A file named exactly like the base is not one of its pictures: with no
    // .png, .jpg or .jpeg beside it nothing is found.
    put("img/bare", makePng(3, 1));
    EXPECT_EQ(helper->loadOsTextureImage(&ctx_, (dir_ / "img/bare").string(), 0), nullptr);
    t = helper->loadPngTextureImage(&ctx_, (dir_ / "img/b.png").string(), 1);
    ASSERT_NE(t, nullptr);
    t->decRef();
}

// The pictures of a packaged effect lie inside its package: the helpers find
// them there (the existence test looks into packages) and read them from
// there too, not only from loose files.
TEST_F(TextureFiles, PicturesInsideAPackageLoad) {
    const std::string zipPath = (dir_.path() / "anim.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zipPath, {{"p0.png", makePng(2, 2)}, {"p1.jpg", makeJpeg(4, 4, 3)}}));
    auto* reader = new ziputils::unzipper;
    ASSERT_TRUE(reader->open(zipPath.c_str()));
    const std::string package = (dir_.path() / "anim/").string();
    ASSERT_TRUE(PackageManager::getInstance()->addPackage(package.c_str(), reader));
    auto* helper = ImageLoaderHelper::getInstance();
    AtlasTexture* t = helper->loadOsTextureImage(&ctx_, package + "p0", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), GL_RGBA);
    EXPECT_EQ(t->width(), 2);
    t->decRef();
    t = helper->loadOsTextureImage(&ctx_, package + "p1", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), GL_RGB);
    EXPECT_EQ(t->width(), 4);
    t->decRef();
    t = helper->loadPngTextureImage(&ctx_, package + "p0.png", 0);
    ASSERT_NE(t, nullptr);
    t->decRef();
    EXPECT_TRUE(PackageManager::getInstance()->removePackage(package.c_str()));
}

TEST_F(TextureFiles, LoaderRegistry) {
    ImageLoaderHelper helper;
    EXPECT_EQ(helper.load(put("a.png", makePng(2, 2)).c_str(), TEXTURE_FILE_PNG), nullptr);
    auto* extra = new KtxLoader;
    EXPECT_FALSE(helper.registerLoader(TEXTURE_FILE_KTX, extra));
    delete extra;
    KtxSpec spec;
    spec.internalFormat = 0x9274;
    std::unique_ptr<ImageData> img(helper.load(put("a.ktx", makeKtx(spec)).c_str(), TEXTURE_FILE_KTX));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getTexelFormat(), TEXEL_FORMAT_ETC1);
    helper.unregisterLoader(TEXTURE_FILE_JPEG);
    EXPECT_EQ(helper.load(put("x.jpg", "x").c_str(), TEXTURE_FILE_JPEG), nullptr);
    auto* mine = new KtxLoader;
    EXPECT_TRUE(helper.registerLoader(TEXTURE_FILE_JPEG, mine));
    helper.unregisterLoader(TEXTURE_FILE_JPEG);  // not deleted: still ours
    delete mine;
}
