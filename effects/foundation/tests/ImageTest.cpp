#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ImageFormatFactory.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/ImageLoader.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/PngIO.h"
#include "effects/foundation/TextureContainer.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/tests/ImageFixtures.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace effects_test;

namespace {
class Images : public testing::Test {
protected:
    void TearDown() override { PackageManager::destroyInstance(); }
    std::string put(const std::string& name, const std::string& bytes) { return dir_.write(name, bytes).string(); }
    orvane::testing::TempDir dir_{"effects-img"};
};
}  // namespace

TEST_F(Images, SignatureDecidesBeforeExtension) {
    ImageIO io;
    ASSERT_TRUE(io.load(put("photo.jpg", makePng(4, 3))));
    EXPECT_EQ(io.getImageType(), ImageIO::PNG);
    EXPECT_EQ(io.width(), 4);
    EXPECT_EQ(io.height(), 3);
    const auto* px = static_cast<const uint8_t*>(io.getBuffer());
    // RGBA, rows top to bottom: pixel (1, 2).
    EXPECT_EQ(px[(2 * 4 + 1) * 4 + 0], 16);
    EXPECT_EQ(px[(2 * 4 + 1) * 4 + 1], 32);
    EXPECT_EQ(px[(2 * 4 + 1) * 4 + 3], 255);

    // Loading a second image releases the first by its own type.
    ASSERT_TRUE(io.load(put("photo.png", makeJpeg(5, 6, 3))));
    EXPECT_EQ(io.getImageType(), ImageIO::JPEG);
    EXPECT_EQ(io.width(), 5);
    EXPECT_NEAR(static_cast<const uint8_t*>(io.getBuffer())[3 * 7 + 1], 200, 3);
}

TEST_F(Images, ExtensionFallbackAndUnknownTypes) {
    ImageIO io;
    EXPECT_FALSE(io.load(put("odd.PNG", "not an image at all")));
    EXPECT_EQ(io.getImageType(), ImageIO::PNG);  // handed to the PNG decoder
    EXPECT_FALSE(io.isLoaded());

    testing::internal::CaptureStdout();
    const std::string path = put("x.bin", "not an image at all");
    EXPECT_FALSE(io.load(path));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(io.getImageType(), ImageIO::UNKNOWN);
    EXPECT_NE(out.find("ImageIO::load, load image failed! path = [" + path + "]"), std::string::npos);
    EXPECT_FALSE(io.load((dir_ / "missing.png").string()));
    EXPECT_EQ(io.getBuffer(), nullptr);
}

TEST_F(Images, MemoryLoadsAndGreyJpeg) {
    ImageIO io;
    const std::string junk = "definitely not jpeg";
    EXPECT_FALSE(io.load(reinterpret_cast<const uint8_t*>(junk.data()), int64_t(junk.size()), ImageIO::JPEG));
    EXPECT_FALSE(io.isLoaded());
    EXPECT_EQ(io.getBuffer(), nullptr);
    EXPECT_FALSE(io.load(reinterpret_cast<const uint8_t*>(junk.data()), int64_t(junk.size()), ImageIO::UNKNOWN));
    EXPECT_EQ(io.getImageType(), ImageIO::UNKNOWN);

    const std::string grey = makeJpeg(8, 8, 1, 90);
    int w = 0, h = 0;
    uint8_t* rgb = LoadJpegFromMemory(grey.data(), int64_t(grey.size()), w, h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_NEAR(rgb[0], 90, 3);
    EXPECT_EQ(rgb[0], rgb[1]);
    EXPECT_EQ(rgb[1], rgb[2]);
    FreeJpegMemory(rgb);
    FreeJpegMemory(nullptr);
    w = -1;
    EXPECT_EQ(LoadJpegFromMemory(grey.data(), 0, w, h), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(LoadJpegFromFile((dir_ / "none.jpg").string(), w, h), nullptr);
}

// The decoder takes its length in 32 bits. Data longer than that is refused
// whole rather than read as the few bytes its length's low bits name: a
// picture of 4 GiB and some hundred bytes must not come back as the picture
// its first hundred bytes happen to make. Only the real bytes are ever read.
TEST_F(Images, JpegDataLongerThanTheDecoderCanCarryIsRefused) {
    const std::string jpeg = makeJpeg(8, 8, 3, 120);
    int w = -1, h = -1;
    uint8_t* rgb = LoadJpegFromMemory(jpeg.data(), (int64_t(1) << 32) + int64_t(jpeg.size()), w, h);
    EXPECT_EQ(rgb, nullptr);
    EXPECT_EQ(w, -1);
    FreeJpegMemory(rgb);
}

// A JPEG of a few hundred bytes whose frame header claims 12000 × 12000
// pixels: decoded, it would take 432 MB of pixels the data never hold. It is
// refused without the process growing by anything near that.
TEST_F(Images, AJpegClaimingAHugeFrameIsRefusedUnallocated) {
    std::string jpeg = makeJpeg(16, 16, 3, 120);
    size_t sof = std::string::npos;
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (uint8_t(jpeg[i]) == 0xFF && uint8_t(jpeg[i + 1]) == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, std::string::npos);
    // Height at +5, width at +7, both big-endian.
    for (size_t at : {sof + 5, sof + 7}) {
        jpeg[at] = char(12000 >> 8);
        jpeg[at + 1] = char(12000 & 0xFF);
    }
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    int w = -1, h = -1;
    uint8_t* rgb = LoadJpegFromMemory(jpeg.data(), int64_t(jpeg.size()), w, h);
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_EQ(rgb, nullptr);
    EXPECT_EQ(w, -1);
    FreeJpegMemory(rgb);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "peak resident size grew by this many kB";
}

// The general loader also reads PNG data; a chunk declaring more bytes than
// the file holds is refused before any buffer is sized from it.
TEST_F(Images, GeneralLoaderRefusesPngChunksLongerThanTheData) {
    const std::string png = makePng(4, 3);
    int w = 0, h = 0;
    uint8_t* rgb = LoadJpegFromMemory(png.data(), int64_t(png.size()), w, h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 4);
    FreeJpegMemory(rgb);
    // An IDAT chunk claiming about 440 MB, inserted before the first IDAT.
    std::string bad = png;
    const size_t idat = bad.find("IDAT") - 4;
    bad.insert(idat, std::string("\x1a\x49\x44\x41IDAT\x08\x99", 10));
    EXPECT_EQ(LoadJpegFromMemory(bad.data(), int64_t(bad.size()), w, h), nullptr);
    // A file cut inside its image data.
    const std::string cut = png.substr(0, png.find("IEND") - 10);
    EXPECT_EQ(LoadJpegFromMemory(cut.data(), int64_t(cut.size()), w, h), nullptr);
}

namespace {
// A line of /proc/self/status in kB ("VmPeak", "VmSize").
long statusKb(const std::string& key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key.c_str(), key.size()) == 0 && line[key.size()] == ':')
            kb = strtol(line + key.size() + 1, nullptr, 10);
    fclose(f);
    return kb;
}
}  // namespace

// A few hundred bytes of PNG data whose second image data chunk declares
// about 2 GB: refused before the decoder reserves anything near that.
TEST_F(Images, APngImageDataChunkLongerThanTheDataReservesNothing) {
    std::string bad = makePng(4, 3);
    const size_t iend = bad.rfind("IEND") - 4;
    bad.insert(iend, std::string("\x7f\xf0\x00\x00IDAT\x08\x99", 10));
    const long peakBefore = statusKb("VmPeak"), sizeBefore = statusKb("VmSize");
    ASSERT_GT(peakBefore, 0);
    int w = -1, h = -1;
    EXPECT_EQ(LoadJpegFromMemory(bad.data(), int64_t(bad.size()), w, h), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_LE(statusKb("VmPeak"), std::max(peakBefore, sizeBefore + 512L * 1024))
        << "peak virtual size before: " << peakBefore << " kB";
}

// PNG data whose last chunk is cut short (the end marker without its
// checksum, or declaring bytes after it) still holds the whole picture, and
// the general loader gives it.
TEST_F(Images, GeneralLoaderTakesPngDataWhoseEndMarkerIsCutShort) {
    const std::string png = makePng(4, 3);
    const size_t iend = png.rfind("IEND") - 4;
    ASSERT_EQ(iend + 12, png.size());
    std::string longEnd = png;
    longEnd[iend + 3] = char(16);  // the end marker declares 16 bytes the file does not hold
    for (const std::string& data : {png.substr(0, png.size() - 4), longEnd}) {
        int w = 0, h = 0;
        uint8_t* rgb = LoadJpegFromMemory(data.data(), int64_t(data.size()), w, h);
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 3);
        FreeJpegMemory(rgb);
    }
}

TEST_F(Images, SaveJpegOnlyRgb) {
    const std::string path = (dir_ / "out.jpg").string();
    std::vector<uint8_t> rgb(16 * 16 * 3, 77);
    EXPECT_FALSE(SaveJpegToFile(path.c_str(), rgb.data(), 16, 16, SF_PIXEL_FORMAT_RGBA, 80));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(SaveJpegToFile(path.c_str(), rgb.data(), 16, 16, SF_PIXEL_FORMAT_RGB, 80));
    int w = 0, h = 0;
    uint8_t* back = LoadJpegFromFile(path, w, h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_NEAR(back[100], 77, 3);
    FreeJpegMemory(back);
    EXPECT_FALSE(
        SaveJpegToFile((dir_ / "no/such/dir.jpg").string().c_str(), rgb.data(), 16, 16, SF_PIXEL_FORMAT_RGB, 80));
}

TEST_F(Images, HostileAndTruncatedPngs) {
    std::string png = makePng(4, 4);
    int w = 0, h = 0;
    // A header that declares 60000 × 60000 pixels is refused before any
    // allocation of that size.
    std::string huge = png;
    const uint8_t dims[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    memcpy(huge.data() + 16, dims, 8);
    EXPECT_EQ(LoadPngFromMemory(huge.data(), int64_t(huge.size()), w, h), nullptr);
    EXPECT_EQ(LoadPngFromMemory(png.data(), int64_t(png.size() / 2), w, h), nullptr);
    EXPECT_EQ(LoadPngFromMemory(nullptr, 10, w, h), nullptr);
    EXPECT_EQ(w, 0);
    uint8_t* ok = LoadPngFromFile(put("a.png", png), w, h);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(w, 4);
    FreePngMemory(ok);
}

// An effect package's picture is outside input, and deflate packs a plain
// picture a thousand to one: a file of a few hundred kilobytes would have
// the loader take and fill a quarter gigabyte or more (a few megabytes, many
// gigabytes). Past that limit the picture is refused before its block is
// taken, whatever its file holds.
TEST_F(Images, APngWhoseDecodedPictureIsBeyondTheLimitIsRefused) {
    const int w = 8200, h = 8192;  // 268,697,600 bytes as RGBA, past 256 MiB
    std::string path;
    {
        std::vector<uint8_t> grey(size_t(w) * size_t(h), 0);
        path = (dir_.path() / "plain.png").string();
        ASSERT_TRUE(SavePngToFile(path.c_str(), grey.data(), w, h, 6));
    }
    ASSERT_LT(std::filesystem::file_size(path), 1u << 20);
    int ow = 0, oh = 0;
    uint8_t* px = LoadPngFromFile(path, ow, oh);
    EXPECT_EQ(px, nullptr);
    if (px) FreePngMemory(px);
    // One picture within the limit still loads.
    {
        std::vector<uint8_t> grey(size_t(4096) * 4096, 0);
        ASSERT_TRUE(SavePngToFile(path.c_str(), grey.data(), 4096, 4096, 6));
    }
    px = LoadPngFromFile(path, ow, oh);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(ow, 4096);
    FreePngMemory(px);
}

namespace {
std::vector<std::string> g_pngLines;
void keepPngLine(const char* line) { g_pngLines.emplace_back(line); }
}  // namespace

// Data that does not begin a PNG is the caller's to report; only a PNG that
// breaks off past its header is the decoder's own failure.
TEST_F(Images, PngDecodersLogOnlyFailuresPastTheHeader) {
    const std::string png = makePng(4, 4);
    // Everything up to the pixel data, and two bytes of it.
    const std::string cut = png.substr(0, png.find("IDAT") + 6);
    put("cut.png", cut);
    put("text.png", "no picture here");
    struct Case {
        const char* what;
        std::function<uint8_t*(int&, int&)> load;
        bool logsRead;
    };
    const std::string dir = dir_.path().string();
    const Case cases[] = {
        {"missing file", [&](int& w, int& h) { return LoadPngFromFile(dir + "/none.png", w, h); }, false},
        {"foreign file", [&](int& w, int& h) { return LoadPngFromFile(dir + "/text.png", w, h); }, false},
        {"foreign bytes", [](int& w, int& h) { return LoadPngFromMemory("no picture", 10, w, h); }, false},
        {"no bytes", [](int& w, int& h) { return LoadPngFromMemory(nullptr, 10, w, h); }, false},
        {"cut file", [&](int& w, int& h) { return LoadPngFromFile(dir + "/cut.png", w, h); }, true},
        {"cut bytes", [&](int& w, int& h) { return LoadPngFromMemory(cut.data(), int64_t(cut.size()), w, h); }, true},
    };
    for (const Case& c : cases) {
        g_pngLines.clear();
        SetLogCallback(keepPngLine);
        int w = -1, h = -1;
        uint8_t* pixels = c.load(w, h);
        SetLogCallback(nullptr);
        EXPECT_EQ(pixels, nullptr) << c.what;
        EXPECT_EQ(w, -1) << c.what;
        EXPECT_EQ(h, -1) << c.what;
        if (c.logsRead) {
            ASSERT_EQ(g_pngLines.size(), 1u) << c.what;
            EXPECT_EQ(g_pngLines[0].rfind("read: ", 0), 0u) << c.what << ": " << g_pngLines[0];
        } else {
            EXPECT_TRUE(g_pngLines.empty()) << c.what << ": " << (g_pngLines.empty() ? "" : g_pngLines[0]);
        }
    }
    // The file form tells its caller why it could not begin.
    PngBeginFailure failure;
    int w = 0, h = 0;
    EXPECT_EQ(LoadPngFromFile(dir + "/none.png", w, h, &failure), nullptr);
    EXPECT_NE(failure.code, 0);
    EXPECT_FALSE(failure.message.empty());
    PngBeginFailure none;
    uint8_t* ok = LoadPngFromFile(put("fine.png", png), w, h, &none);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(none.code, 0);
    FreePngMemory(ok);
}

TEST_F(Images, PicturesInsidePackages) {
    const std::string zip = (dir_ / "fx.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"pic.png", makePng(2, 2)}}));
    auto* reader = new ziputils::unzipper;
    ASSERT_TRUE(reader->open(zip.c_str()));
    ASSERT_TRUE(PackageManager::getInstance()->addPackage("pk/fx/", reader));
    ImageIO io;
    ASSERT_TRUE(io.load("pk/fx/pic.png"));
    EXPECT_EQ(io.width(), 2);
}

TEST(Ktx, HeaderChecksAndLayouts) {
    auto load = [](const std::string& s) {
        std::string copy = s;
        return ImageFormatFactory::getInst()->LoadKtxImage(copy.data(), int(copy.size()));
    };
    KtxSpec spec;
    std::unique_ptr<ImageLoadData> img(load(makeKtx(spec)));
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->IsCompressed());
    EXPECT_EQ(img->getType(), TEX_TYPE_2D);
    EXPECT_EQ(img->getMipmapCount(), 1u);
    EXPECT_EQ(img->getSize(0, 0), 32u);
    EXPECT_EQ(img->getData(0, 0)[0], 'a');
    EXPECT_EQ(img->getData(1, 0), nullptr);
    EXPECT_EQ(img->getSize(0, 3), 0u);
    EXPECT_TRUE(img->IsNormalized());
    EXPECT_FALSE(img->IsSRGB());

    testing::internal::CaptureStdout();
    spec.endianness = 0x01020304;
    EXPECT_EQ(load(makeKtx(spec)), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("KTX File Created in different endianness!"),
              std::string::npos);

    KtxSpec rgb;
    rgb.glFormat = 0x1907;
    rgb.glType = 0x1406;  // GL_FLOAT is not a GL_RGB type here
    EXPECT_EQ(load(makeKtx(rgb)), nullptr);
    rgb.glType = 0x1401;
    img.reset(load(makeKtx(rgb)));
    ASSERT_TRUE(img);
    EXPECT_FALSE(img->IsCompressed());
    EXPECT_EQ(img->getFormat(), 0x1907);
    EXPECT_EQ(img->getPixelComponentByte(), 0x1401);
    KtxSpec lum;
    lum.glFormat = 0x1909;
    lum.glType = 0x1406;
    img.reset(load(makeKtx(lum)));
    EXPECT_TRUE(img);

    KtxSpec cube;
    cube.faces = 6;
    cube.mips = 3;
    cube.keyValue = std::string(8, 'k');
    cube.levelSizes = {32, 9, 8};
    img.reset(load(makeKtx(cube)));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getType(), TEX_TYPE_CUBE);
    EXPECT_EQ(img->getFaceCount(), 6u);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(img->getData(l, f)[0], char('a' + l * 6 + f)) << f << " " << l;
    EXPECT_EQ(img->getSize(1, 5), 9u);

    KtxSpec zero;
    zero.mips = 0;
    img.reset(load(makeKtx(zero)));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getMipmapCount(), 1u);
}

TEST(Ktx, DeclaredSizesAreBounded) {
    KtxSpec spec;
    spec.mips = 2;
    spec.levelSizes = {32, 8};
    const std::string full = makeKtx(spec);
    for (size_t cut : {size_t(63), size_t(70), full.size() - 1}) {
        std::string s = full.substr(0, cut);
        EXPECT_EQ(ImageFormatFactory::getInst()->LoadKtxImage(s.data(), int(s.size())), nullptr) << cut;
    }
    std::string lying = full;
    lying[64] = char(0xFF);  // level 0 claims far more than there is
    lying[67] = char(0x7F);
    EXPECT_EQ(ImageFormatFactory::getInst()->LoadKtxImage(lying.data(), int(lying.size())), nullptr);
    KtxSpec kv;
    kv.keyValue = "";
    std::string s = makeKtx(kv);
    s[60] = char(0xF0), s[63] = char(0x7F);  // key/value bytes beyond the file
    EXPECT_EQ(ImageFormatFactory::getInst()->LoadKtxImage(s.data(), int(s.size())), nullptr);
}

TEST(Ktx, LevelsFromMemory) {
    KtxSpec spec;
    spec.mips = 3;
    spec.levelSizes = {32, 10, 8};
    spec.width = 16;
    const std::string ktx = makeKtx(spec);
    int w = 0, h = 0, fmt = 0, first = 0;
    auto levels = LoadKtxFromMemory(ktx.data(), int64_t(ktx.size()), w, h, fmt, first);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(fmt, 0x8D64);
    EXPECT_EQ(first, 32);
    EXPECT_EQ(levels[2][0], 'a' + 12);
    for (auto* l : levels) free(l);

    std::string bad = ktx;
    bad[0] = 0;
    w = -7;
    EXPECT_TRUE(LoadKtxFromMemory(bad.data(), int64_t(bad.size()), w, h, fmt, first).empty());
    EXPECT_EQ(w, -7);
    // A cut file yields only its complete levels.
    levels = LoadKtxFromMemory(ktx.data(), 64 + 4 + 32 + 4 + 5, w, h, fmt, first);
    EXPECT_EQ(levels.size(), 1u);
    for (auto* l : levels) free(l);
}

TEST(Pvr, Version3Levels) {
    std::string pvr = makePvr3(2, 16, 16, 5, 184);  // 4bpp: 128 + 32 + 8 + 8 + 8
    std::unique_ptr<ImageLoadData> img(ImageFormatFactory::getInst()->LoadPvrImage(pvr.data(), int(pvr.size())));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getInternalFormat(), 0x8C00);
    const uint32_t sizes[5] = {128, 32, 8, 8, 8};
    ASSERT_EQ(img->getMipmapCount(), 5u);
    for (uint32_t l = 0; l < 5; ++l) EXPECT_EQ(img->getSize(l, 0), sizes[l]);

    std::string six = makePvr3(6, 16, 16, 1, 128);
    EXPECT_EQ(ImageFormatFactory::getInst()->LoadPvrImage(six.data(), int(six.size())), nullptr);
    // Short input: the levels the header declares are not there.
    std::string shortPvr = makePvr3(2, 16, 16, 5, 150);
    EXPECT_EQ(ImageFormatFactory::getInst()->LoadPvrImage(shortPvr.data(), int(shortPvr.size())), nullptr);
    std::string header = pvr.substr(0, 40);
    EXPECT_EQ(ImageFormatFactory::getInst()->LoadPvrImage(header.data(), int(header.size())), nullptr);
    std::string cube = makePvr3(3, 8, 8, 1, 0, 6);
    img.reset(ImageFormatFactory::getInst()->LoadPvrImage(cube.data(), int(cube.size())));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getType(), TEX_TYPE_CUBE);
    EXPECT_EQ(img->getData(0, 0), nullptr);
    std::string two = makePvr3(0, 32, 8, 1, 64);  // 2bpp: 4 × 2 blocks of 8 bytes
    img.reset(ImageFormatFactory::getInst()->LoadImage(two.data(), int(two.size()), IMAGE_FORMAT_PVR));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getSize(0, 0), 64u);
    EXPECT_EQ(ImageFormatFactory::getInst()->LoadImage(two.data(), int(two.size()), IMAGE_FORMAT_PNG), nullptr);
}

TEST_F(Images, FactoryResolvesPaths) {
    auto* f = ImageFormatFactory::getInst();
    const std::string ktx = makeKtx(KtxSpec{});
    std::filesystem::create_directories(dir_ / "tex");
    put("tex/a.png", makePng(2, 2));
    put("tex/a.ktx", ktx);
    const std::string png = (dir_ / "tex/a.png").string();
    EXPECT_EQ(f->LoadImage(png.c_str()), nullptr);
    std::filesystem::remove(png);
    std::unique_ptr<ImageLoadData> img(f->LoadImage(png.c_str()));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getSize(0, 0), 32u);
    std::filesystem::remove(dir_ / "tex/a.ktx");
    put("tex/a.pvr", makePvr3(2, 8, 8, 1, 32));
    img.reset(f->LoadImage(png.c_str()));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getInternalFormat(), 0x8C00);
    EXPECT_EQ(f->LoadImage(""), nullptr);
    EXPECT_EQ(f->LoadImage((dir_ / "tex/none").string().c_str()), nullptr);
    img.reset(f->LoadImage((dir_ / "tex/a.pvr").string().c_str()));
    EXPECT_TRUE(img);
}

TEST(ImageDataLoaders, LevelCountsAndMipmaps) {
    EXPECT_EQ(ImageData(256, 64).getMipmapCount(), 9u);
    EXPECT_EQ(ImageData(1, 1).getMipmapCount(), 1u);
    EXPECT_EQ(ImageData(0, 0).getMipmapCount(), 1u);
    ImageData d(256, 64);
    void* keep = malloc(4);
    d.addMipmap(keep, 4, 9);  // ignored, the caller keeps the bytes
    free(keep);
    EXPECT_FALSE(d.getMipmap(0, nullptr, nullptr));
    d.addMipmap(malloc(8), 8, 0);
    d.addMipmap(malloc(6), 6, 0);  // replaces and frees the first
    void* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(d.getMipmap(0, &bytes, &size));
    EXPECT_EQ(size, 6u);
    EXPECT_FALSE(d.getMipmap(9, &bytes, &size));
}

// A KTX level that declares more bytes than the file holds is dropped: its
// buffer would be sized by the file's word and filled only in part.
TEST_F(Images, AKtxLevelLargerThanItsFileIsDropped) {
    KtxSpec spec;
    spec.mips = 2;
    spec.levelSizes = {32, 8};
    std::string bytes = makeKtx(spec);
    const size_t level0 = 64;  // header, no key/value data
    const uint32_t declared = 100000;
    memcpy(&bytes[level0], &declared, 4);
    KtxLoader ktx;
    std::unique_ptr<ImageData> img(ktx.load(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    ASSERT_TRUE(img);
    EXPECT_FALSE(img->getMipmap(0, nullptr, nullptr));
    EXPECT_FALSE(img->getMipmap(1, nullptr, nullptr));
}

TEST_F(Images, KtxPvrAndPngLoaders) {
    KtxSpec spec;
    spec.internalFormat = 0x9274;  // not ETC1: still reported as ETC1
    spec.mips = 2;
    spec.levelSizes = {32, 8};
    KtxLoader ktx;
    std::unique_ptr<ImageData> img(ktx.load(put("a.ktx", makeKtx(spec)).c_str()));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getTexelFormat(), TEXEL_FORMAT_ETC1);
    uint32_t size = 0;
    EXPECT_TRUE(img->getMipmap(1, nullptr, &size));
    EXPECT_EQ(size, 8u);
    std::string noId = makeKtx(spec);
    noId[1] = 'x';
    EXPECT_EQ(ktx.load(reinterpret_cast<uint8_t*>(noId.data()), uint32_t(noId.size())), nullptr);
    EXPECT_EQ(ktx.load((dir_ / "none.ktx").string().c_str()), nullptr);
    EXPECT_EQ(ktx.load(put("empty.ktx", "").c_str()), nullptr);

    PvrLoader pvr;
    // 4bpp 16 × 16: 128, 32, 32 (two-block floor), ... the last level cut by
    // the data length.
    std::string v2 = makePvr2(16, 16, 0x19, 200, 200);
    img.reset(pvr.load(reinterpret_cast<uint8_t*>(v2.data()), uint32_t(v2.size())));
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->getMipmap(0, nullptr, &size));
    EXPECT_EQ(size, 128u);
    EXPECT_TRUE(img->getMipmap(2, nullptr, &size));
    EXPECT_EQ(size, 32u);
    EXPECT_TRUE(img->getMipmap(3, nullptr, &size));
    EXPECT_EQ(size, 200u - 128u - 32u - 32u);
    EXPECT_FALSE(img->getMipmap(4, nullptr, &size));
    std::string lying = makePvr2(16, 16, 0x19, 500, 200);
    EXPECT_EQ(pvr.load(reinterpret_cast<uint8_t*>(lying.data()), uint32_t(lying.size())), nullptr);
    std::string odd = makePvr2(15, 16, 0x19, 128, 128);
    EXPECT_EQ(pvr.load(reinterpret_cast<uint8_t*>(odd.data()), uint32_t(odd.size())), nullptr);
    std::string shortLevel = makePvr2(16, 16, 0x19, 100, 100);
    EXPECT_EQ(pvr.load(reinterpret_cast<uint8_t*>(shortLevel.data()), uint32_t(shortLevel.size())), nullptr);

    PngLoader png;
    EXPECT_EQ(png.load(put("a.png", makePng(2, 2)).c_str()), nullptr);
}

TEST(PngRows, RgbRowsPadToFourBytes) {
    const struct {
        int width, bytes;
    } cases[] = {{4, 12}, {5, 16}, {1, 4}, {2, 8}, {3, 12}, {0, 0}, {-7, 0}, {715827882, 0}, {715827881, 2147483644}};
    for (const auto& c : cases) EXPECT_EQ(PngLoader::getRowBytes(c.width), c.bytes) << c.width;
}

TEST(TextureContainerFiles, HeaderChunksAndPictures) {
    auto parse = [](const std::string& s, bool cube, TextureContainer& c) {
        return ParseTextureContainer(reinterpret_cast<const uint8_t*>(s.data()), s.size(), cube, c);
    };
    TextureContainer c;
    // The pictures point into the file's bytes, which stay alive here.
    const std::string file = makeSftc(0x20000, 4, 2, 6, {"a", "bb", "ccc"});
    ASSERT_TRUE(parse(file, false, c));
    EXPECT_EQ(c.kind, 4u);
    EXPECT_EQ(c.levels, 2);
    ASSERT_EQ(c.pictures.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.pictures[0].bytes), c.pictures[0].size), "a");
    // A cube map wants levels × faces pictures; reading stops at the first
    // missing one.
    ASSERT_TRUE(parse(file, true, c));
    EXPECT_EQ(c.pictures.size(), 3u);
    // Faces past the sixth have no place in a cube map: they are skipped,
    // and every later picture keeps its own level and face.
    std::vector<std::string> sevenFaces;
    for (const char* level : {"0", "1"})
        for (const char* face : {"a", "b", "c", "d", "e", "f", "g"}) sevenFaces.push_back(std::string(level) + face);
    const std::string seven = makeSftc(0x20000, 4, 2, 7, sevenFaces);
    ASSERT_TRUE(parse(seven, true, c));
    ASSERT_EQ(c.pictures.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.pictures[i].bytes), c.pictures[i].size),
                  sevenFaces[i / 6 * 7 + i % 6])
            << i;
    std::string cut = makeSftc(0x20000, 4, 1, 1, {"abcdef"});
    cut.resize(cut.size() - 1);
    ASSERT_TRUE(parse(cut, false, c));
    EXPECT_TRUE(c.pictures.empty());

    EXPECT_FALSE(parse(makeSftc(0x1FFFF, 4, 1, 1, {"a"}), false, c));
    EXPECT_FALSE(parse(makeSftc(0x20000, 4, 1, 1, {"a"}, -8), false, c));  // negative data offset
    // A data chunk beyond the end holds no pictures.
    ASSERT_TRUE(parse(makeSftc(0x20000, 4, 1, 1, {"a"}, 0x7FFFFFF0), true, c));
    EXPECT_TRUE(c.pictures.empty());
    std::string noChunks = makeSftc(0x20000, 4, 1, 1, {"a"});
    noChunks[8] = 0;  // chunk count 0
    EXPECT_FALSE(parse(noChunks, false, c));
    std::string many = makeSftc(0x20000, 4, 1, 1, {"a"});
    many[11] = 0x7F;  // a chunk table far beyond the file
    EXPECT_FALSE(parse(many, false, c));
    EXPECT_FALSE(parse("SFTC", false, c));
}

// A cube map's pictures are read for every level the file declares, as far
// as its data go; no count of levels is too many by itself.
TEST(TextureContainerFiles, ACubeMapOfSeventeenLevelsGivesEveryLevel) {
    std::vector<std::string> pictures;
    for (int level = 0; level < 17; ++level) pictures.push_back("L" + std::to_string(level));
    const std::string file = makeSftc(0x20000, 4, 17, 1, pictures);
    TextureContainer c;
    ASSERT_TRUE(ParseTextureContainer(reinterpret_cast<const uint8_t*>(file.data()), file.size(), true, c));
    ASSERT_EQ(c.pictures.size(), 17u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.pictures[16].bytes), c.pictures[16].size), "L16");
}

// An empty picture is no picture, but the ones after it keep their level
// and face: reading goes on past it.
TEST(TextureContainerFiles, AnEmptyPictureKeepsTheLaterOnesInTheirPlaces) {
    const std::string file = makeSftc(0x20000, 0, 1, 3, {"a", "", "ccc"});
    TextureContainer c;
    ASSERT_TRUE(ParseTextureContainer(reinterpret_cast<const uint8_t*>(file.data()), file.size(), true, c));
    ASSERT_EQ(c.pictures.size(), 3u);
    EXPECT_EQ(c.pictures[1].size, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.pictures[2].bytes), c.pictures[2].size), "ccc");
}
