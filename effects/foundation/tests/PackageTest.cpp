#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/XXTEA.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::writeZip;
using effects_test::ZipEntry;

namespace {
const char* kKey = "TK_TEST_000001";  // 14 characters, like the real ones

std::string encipher(const std::string& plain, const char* key = kKey) {
    unsigned long n = 0;
    void* out = XXTEAEncrypt(plain.data(), plain.size(), key, &n);
    std::string s(static_cast<char*>(out), n);
    free(out);
    return s;
}

std::string text(const Data& d) { return std::string(reinterpret_cast<const char*>(d.getBytes()), d.getSize()); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Packages : public testing::Test {
protected:
    void SetUp() override { SetEffectFileKey(kKey); }
    void TearDown() override {
        PackageManager::destroyInstance();
        SetEffectFileKey("");
    }
    // Opens the archive and registers it under name.
    ziputils::unzipper* add(const std::string& name, const std::string& zipPath) {
        auto* reader = new ziputils::unzipper;
        EXPECT_TRUE(reader->open(zipPath.c_str()));
        EXPECT_TRUE(PackageManager::getInstance()->addPackage(name.c_str(), reader));
        return reader;
    }
    orvane::testing::TempDir dir_{"effects-pkg"};
};
}  // namespace

TEST(XXTEA, SizesRoundTripAndInvalidBlocks) {
    const struct { size_t in, out; } sizes[] = {{1, 8}, {4, 8}, {5, 12}, {8, 12}, {100, 104}};
    for (const auto& s : sizes) {
        std::string plain(s.in, '\0');
        for (size_t i = 0; i < s.in; ++i) plain[i] = static_cast<char>(i * 37 + 1);
        unsigned long n = 0;
        void* enc = XXTEAEncrypt(plain.data(), plain.size(), kKey, &n);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(n, s.out);
        EXPECT_EQ(static_cast<char*>(enc)[n], '\0');
        unsigned long m = 0;
        void* dec = XXTEADecrypt(enc, n, kKey, &m);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(dec), m), plain);
        free(enc);
        free(dec);
    }
    EXPECT_EQ(XXTEAEncrypt("x", 0, kKey, nullptr), nullptr);
    for (size_t len : {0u, 1u, 4u}) EXPECT_EQ(XXTEADecrypt("abcd", len, kKey, nullptr), nullptr) << len;

    std::mt19937 rng(7);
    int nulls = 0;
    for (int i = 0; i < 200; ++i) {
        uint32_t words[2] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
        void* out = XXTEADecrypt(words, 8, kKey, nullptr);
        if (out == nullptr) ++nulls;
        free(out);
    }
    EXPECT_GT(nulls, 190);
}

TEST(XXTEA, KeyTextStopsAtNulAndAtSixteenBytes) {
    const std::string plain = "resource bytes";
    const char withTail[] = "TK_TEST_000001\0garbage";
    EXPECT_EQ(encipher(plain, kKey), encipher(plain, withTail));
    EXPECT_EQ(encipher(plain, "0123456789abcdefXYZ"), encipher(plain, "0123456789abcdefQQQ"));
    EXPECT_NE(encipher(plain, "0123456789abcdeX"), encipher(plain, "0123456789abcdeY"));
    unsigned long n = 0;
    const std::string enc = encipher(plain);
    void* wrong = XXTEADecrypt(enc.data(), enc.size(), "OTHER_KEY_0001", &n);
    EXPECT_EQ(wrong, nullptr);
    free(wrong);
}

TEST(XXTEA, StandaloneFileHelpers) {
    orvane::testing::TempDir dir("effects-sf");
    SetEffectFileKey(kKey);
    const std::string in = dir.write("script.lua", "print('hello')").string();
    const std::string enc = (dir / "script.lua.enc").string();
    const std::string back = (dir / "script.lua.out").string();
    ASSERT_TRUE(EncryptSFFile(in, enc));
    EXPECT_EQ(readFile(enc).size(), 4u * (14 / 4 + 1 + 1));
    ASSERT_TRUE(DecryptSFFile(enc, back));
    EXPECT_EQ(readFile(back), "print('hello')");
    // An invalid input still gives an (empty) output file and true.
    const std::string junk = dir.write("junk", "12345678").string();
    ASSERT_TRUE(DecryptSFFile(junk, back));
    EXPECT_EQ(readFile(back), "");
    EXPECT_FALSE(EncryptSFFile((dir / "missing").string(), enc));

    Data out;
    ASSERT_TRUE(EncryptSFFile("abc", 3, out));
    Data plain;
    ASSERT_TRUE(
        DecryptSFFile(reinterpret_cast<const char*>(out.getBytes()), static_cast<uint32_t>(out.getSize()), plain));
    EXPECT_EQ(text(plain), "abc");
    EXPECT_FALSE(DecryptSFFile("abcdefgh", 8, plain));
    SetEffectFileKey("");
}

static std::vector<std::string> g_loggedLines;
static void keepLine(const char* line) { g_loggedLines.emplace_back(line); }

TEST(FileContents, OnlyFilesWithBytesAreRead) {
    orvane::testing::TempDir dir("effects-files");
    const std::string file = dir.write("a.txt", "abc").string();
    EXPECT_EQ(text(GetDataFromFile(file)), "abc");
    // A folder opens like a file on this system and then fails at its size or
    // at its read, never as a file that would not open.
    Data out;
    g_loggedLines.clear();
    SetLogCallback(keepLine);
    EXPECT_FALSE(GetContents(dir.path().string(), &out));
    SetLogCallback(nullptr);
    for (const std::string& line : g_loggedLines) EXPECT_EQ(line.find("open failed"), std::string::npos) << line;
    EXPECT_TRUE(GetDataFromFile(dir.path().string()).isNull());
    EXPECT_TRUE(GetDataFromFile("/dev/null").isNull());
    EXPECT_TRUE(GetDataFromFile((dir / "missing").string()).isNull());
}

TEST_F(Packages, EncipheredPackageDecipheresAllButExemptEntries) {
    const std::string zip = (dir_ / "fx.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"__SF_ENCRYPT_INFO__", "x"},
                               {"a.png", encipher("PNGDATA")},
                               {"sub/b.json", encipher("{\"k\":1}"), false},
                               {"thumb.png", "raw thumb"},
                               {"thumb.webp", "raw webp"},
                               {"x.sfeffect", "{plain}"},
                               {"empty.txt", ""},
                               {"bad.bin", "not a block"}}));
    add("effects/fx/", zip);
    EXPECT_EQ(text(GetDataFromFile("effects/fx/a.png")), "PNGDATA");
    EXPECT_EQ(text(GetDataFromFile("effects/fx/sub/b.json")), "{\"k\":1}");
    EXPECT_EQ(text(GetDataFromFile("effects/fx/thumb.png")), "raw thumb");
    EXPECT_EQ(text(GetDataFromFile("effects/fx/thumb.webp")), "raw webp");
    EXPECT_EQ(text(GetDataFromFile("effects/fx/x.sfeffect")), "{plain}");
    // A second read of one entry is served from the reader's copy.
    EXPECT_EQ(text(GetDataFromFile("effects/fx/a.png")), "PNGDATA");
    // An entry that is not a valid block fails; the raw bytes stay, the result
    // is false.
    Data raw;
    EXPECT_FALSE(GetContents("effects/fx/bad.bin", &raw));
    EXPECT_EQ(text(raw), "not a block");
    EXPECT_TRUE(GetDataFromFile("effects/fx/bad.bin").isNull());

    EXPECT_TRUE(FileIsExist("effects/fx/a.png"));
    EXPECT_FALSE(FileIsExist("effects/fx/empty.txt"));
    EXPECT_FALSE(FileIsExist("effects/fx/nothing.png"));
    EXPECT_TRUE(PackageManager::getInstance()->isEncrypted("effects/fx/a.png"));

    // Under another key nothing deciphers.
    SetEffectFileKey("OTHER_KEY_0001");
    EXPECT_TRUE(GetDataFromFile("effects/fx/a.png").isNull());
}

TEST_F(Packages, PlainPackageIsReadAsStored) {
    const std::string zip = (dir_ / "plain.zip").string();
    const std::string block = encipher("PNGDATA");
    ASSERT_TRUE(writeZip(zip, {{"a.png", block}, {"dir/", ""}}));
    ziputils::unzipper* reader = add("p/", zip);
    EXPECT_FALSE(reader->isEncrypted());
    EXPECT_EQ(reader->getFolders(), (std::vector<std::string>{"dir/"}));
    EXPECT_EQ(text(GetDataFromFile("p/a.png")), block);
}

// Packages are never unpacked to disk: an entry marked as a symbolic link
// is read as its own bytes (the link's text), never as what it names.
TEST_F(Packages, ALinkEntryReadsAsItsOwnBytes) {
    const std::string secret = (dir_ / "secret.txt").string();
    {
        std::ofstream out(secret, std::ios::binary);
        out << "SECRET";
    }
    const std::string zip = (dir_ / "links.zip").string();
    ZipEntry link{"link.png", secret, false, 0120777ul << 16};
    ZipEntry up{"up.png", "../secret.txt", false, 0120777ul << 16};
    ASSERT_TRUE(writeZip(zip, {link, up}));
    add("p/", zip);
    EXPECT_EQ(text(GetDataFromFile("p/link.png")), secret);
    EXPECT_EQ(text(GetDataFromFile("p/up.png")), "../secret.txt");
}

TEST_F(Packages, RegistrationCounting) {
    const std::string zip = (dir_ / "c.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"a.txt", "A"}}));
    PackageManager* pm = PackageManager::getInstance();
    ziputils::unzipper* reader = add("pkg/", zip);
    EXPECT_TRUE(pm->addPackage("pkg/", reader));
    EXPECT_TRUE(pm->addPackage("pkg/", nullptr));
    ziputils::unzipper other;
    EXPECT_FALSE(pm->addPackage("pkg/", &other));
    EXPECT_EQ(pm->getPackage("pkg/"), reader);
    EXPECT_TRUE(pm->removePackage("pkg/"));
    EXPECT_TRUE(pm->removePackage("pkg/"));
    EXPECT_EQ(pm->getPackage("pkg/"), reader);
    EXPECT_TRUE(pm->removePackage("pkg/"));
    EXPECT_EQ(pm->getPackage("pkg/"), nullptr);
    EXPECT_FALSE(pm->removePackage("pkg/"));
    EXPECT_STREQ(PackageManager::getStreamDelimiter(), "@_PACKAGE_STREAM_@");
}

TEST_F(Packages, PathsAreNormalisedAndMatchedByWholeLeadingComponents) {
    const std::string zip1 = (dir_ / "one.zip").string();
    const std::string zip2 = (dir_ / "two.zip").string();
    ASSERT_TRUE(writeZip(zip1, {{"b/c.png", "from a"}, {"x.png", "X"}}));
    ASSERT_TRUE(writeZip(zip2, {{"c.png", "from a/b"}}));
    add("res/a/", zip1);
    add("res\\a\\b\\", zip2);
    PackageManager* pm = PackageManager::getInstance();
    // With res/a/ and res/a/b/ registered, the first name in byte order wins.
    EXPECT_EQ(text(GetDataFromFile("res/a/b/c.png")), "from a");
    EXPECT_EQ(text(GetDataFromFile("res\\a\\x.png")), "X");
    EXPECT_EQ(text(GetDataFromFile("res//a//x.png")), "X");
    // Three slashes normalise to two and do not match a single one.
    EXPECT_FALSE(pm->isPackage("res///a/x.png"));
    // A registered name elsewhere in the path, or as a partial component,
    // does not make it a package path.
    EXPECT_FALSE(pm->isPackage("other/res/a/x.png"));
    EXPECT_FALSE(pm->isPackage("res/ab/x.png"));
    EXPECT_EQ(pm->getPackageFileSize("res/a/x.png"), 1u);
    char buf[4];
    EXPECT_EQ(pm->readPackageFile("res/a/x.png", buf, 0), 1);
    EXPECT_EQ(pm->readPackageFile("nowhere/x.png", buf, 4), 1);
}

// The zip reader already bounds what an entry may declare by its own packed
// bytes and the package's inflation budget; the registry adds no bound of its
// own, so a large entry that fits them is present with its real size.
TEST_F(Packages, ALargeEntryWithinTheReadersBoundsHasItsSize) {
    const std::string zip = (dir_ / "large.zip").string();
    const uint32_t large = (256u << 20) + 4096u;
    ASSERT_TRUE(writeZip(zip, {{"big.bin", std::string(large, '\0')}}));
    add("big/", zip);
    EXPECT_EQ(PackageManager::getInstance()->getPackageFileSize("big/big.bin"), large);
    EXPECT_TRUE(FileIsExist("big/big.bin"));
}

// A registered name that occurs later in a path does not make it a package
// path: the rest of the path is no entry name, and a plain file there is read
// from disk.
TEST_F(Packages, APlainFileWhosePathHoldsARegisteredNameLaterIsReadFromDisk) {
    const std::string zip = (dir_ / "r.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"x.png", "packaged"}}));
    add("res/a/", zip);
    std::filesystem::create_directories(dir_.path() / "res" / "a");
    const std::string plain = dir_.write("res/a/x.png", "on disk").string();
    EXPECT_EQ(text(GetDataFromFile(plain)), "on disk");
    EXPECT_TRUE(FileIsExist(plain.c_str()));
}

// A name is matched as it was registered, at the start of the path, and the
// entry is what follows it: a name that does not end in a separator takes the
// start of the next component with it.
TEST_F(Packages, TheEntryIsThePathAfterTheRegisteredName) {
    const std::string zip = (dir_ / "n.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"x.png", "X"}}));
    add("res/p", zip);
    PackageManager* pm = PackageManager::getInstance();
    EXPECT_TRUE(pm->isPackage("res/px.png"));
    EXPECT_EQ(text(GetDataFromFile("res/px.png")), "X");
    EXPECT_TRUE(FileIsExist("res/px.png"));
    EXPECT_TRUE(pm->removePackage("res/p"));
}

TEST_F(Packages, MemoryPackagesAndDamagedArchives) {
    const std::string zip = (dir_ / "m.zip").string();
    ASSERT_TRUE(writeZip(zip, {{"one.txt", std::string(5000, 'q'), false}, {"two.txt", "2"}}));
    const std::string bytes = readFile(zip);
    auto* reader = new ziputils::unzipper;
    ASSERT_TRUE(reader->openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    EXPECT_TRUE(reader->isMemory());
    EXPECT_EQ(reader->getFilenames(), (std::vector<std::string>{"one.txt", "two.txt"}));
    const std::string name = "1_2_" + std::string(PackageManager::getStreamDelimiter()) + "/";
    ASSERT_TRUE(PackageManager::getInstance()->addPackage(name.c_str(), reader));
    EXPECT_EQ(GetDataFromFile(name + "one.txt").getSize(), 5000u);

    ziputils::unzipper damaged;
    EXPECT_FALSE(damaged.openMemory(bytes.data(), 0));
    EXPECT_FALSE(damaged.openMemory(bytes.data(), 30));
    EXPECT_FALSE(damaged.isOpen());
    std::string garbage(bytes.size(), 'z');
    EXPECT_FALSE(damaged.openMemory(garbage.data(), static_cast<unsigned>(garbage.size())));
    // An archive whose entry data are cut short opens but cannot read it.
    std::string cut = bytes;
    ASSERT_GT(cut.size(), 5000u);
    cut.resize(2000);
    EXPECT_FALSE(damaged.openMemory(cut.data(), static_cast<unsigned>(cut.size())));
    // A buffer smaller than the entry is refused and nothing is read.
    ASSERT_TRUE(damaged.openMemory(bytes.data(), static_cast<unsigned>(bytes.size())));
    ASSERT_TRUE(damaged.openEntry("one.txt"));
    EXPECT_EQ(damaged.getEntrySize(), 5000u);
    char probe[8];
    EXPECT_FALSE(damaged.getEntryData(probe, sizeof probe));
    EXPECT_FALSE(damaged.openEntry("missing.txt"));
}

TEST(FileReading, PlainFilesAndFailures) {
    PackageManager::destroyInstance();
    orvane::testing::TempDir dir("effects-files");
    const std::string path = dir.write("a.txt", "hello").string();
    EXPECT_EQ(text(GetDataFromFile(path)), "hello");
    EXPECT_TRUE(FileIsExist(path.c_str()));
    EXPECT_FALSE(FileIsExist((dir / "none").string().c_str()));
    const std::string empty = dir.write("empty", "").string();
    EXPECT_TRUE(GetDataFromFile(empty).isNull());
    EXPECT_TRUE(GetDataFromFile("").isNull());
    EXPECT_TRUE(GetDataFromFile((dir / "none").string()).isNull());
    Data out;
    EXPECT_FALSE(GetContents((dir / "none").string(), &out));
}
