#include "platform/objc/Class.h"
#include "platform/objc/ImageSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

extern "C" int orvane_objc_test_shared_marker();
ORVANE_USE_LINK_ANCHOR(objc_test_archive);

// Entries of the test program itself, well-formed and not.
ORVANE_SECTION_ENTRY(OrvaneTestSect, "MainService#IMainService");
ORVANE_SECTION_ENTRY(OrvaneTestSect, "\xC3\x28#IBadUtf8");
ORVANE_SECTION_ENTRY(OrvaneTestSect, "NoSeparatorHere");
ORVANE_SECTION_ENTRY(OrvaneTestSect, "MainMid#IMainMid#extra#parts");
__attribute__((used, retain, section("OrvaneTestSect"), aligned(8))) static const char* gNullEntry = nullptr;
__attribute__((used, retain, section("OrvaneTestSect"), aligned(8))) static const char* gStrayEntry =
    reinterpret_cast<const char*>(16);

namespace {

using platform::ImageSection;

bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

const ImageSection* sectionOfImage(const std::vector<ImageSection>& sections, const std::string& pathPart) {
    for (const auto& s : sections)
        if (s.imagePath.find(pathPart) != std::string::npos) return &s;
    return nullptr;
}

TEST(ImageSections, EntriesOfProgramArchiveAndLinkedLibraryAreFoundPerImage) {
    ASSERT_EQ(orvane_objc_test_shared_marker(), 7);
    auto sections = platform::readSectionOfLoadedImages("OrvaneTestSect");

    const ImageSection* shared = sectionOfImage(sections, "orvane_platform_objc_testshared");
    ASSERT_NE(shared, nullptr);
    // The compiler chooses the order of one file's entries; compare as sets.
    auto sharedEntries = shared->entries;
    std::sort(sharedEntries.begin(), sharedEntries.end());
    EXPECT_EQ(sharedEntries,
              (std::vector<std::string>{"SharedHelper#ISharedHelper#sharedInstance", "SharedService#ISharedService"}));
    EXPECT_TRUE(shared->malformed.empty());

    const ImageSection* program = sectionOfImage(sections, "orvane_platform_objc_tests");
    ASSERT_NE(program, nullptr);
    // The archive's entry sits in the program's image; order within the
    // image follows the link, so only membership is checked.
    for (const char* e : {"MainService#IMainService", "MainMid#IMainMid#extra#parts", "ArchiveService#IArchiveService"})
        EXPECT_TRUE(contains(program->entries, e)) << e;
    EXPECT_EQ(program->entries.size(), 3u);

    // A section name no image carries yields nothing.
    EXPECT_TRUE(platform::readSectionOfLoadedImages("OrvaneNoSuchSect").empty());
}

TEST(ImageSections, MalformedEntriesAreReportedAndSkipped) {
    auto sections = platform::readSectionOfLoadedImages("OrvaneTestSect");
    const ImageSection* program = sectionOfImage(sections, "orvane_platform_objc_tests");
    ASSERT_NE(program, nullptr);

    std::map<std::string, int> reasons;
    for (const auto& m : program->malformed) ++reasons[m.reason.substr(0, m.reason.find(':'))];
    EXPECT_EQ(reasons["entry is not valid UTF-8"], 1);
    EXPECT_EQ(reasons["entry has no '#'"], 1);
    EXPECT_EQ(reasons["null entry"], 1);
    EXPECT_EQ(reasons["entry points outside its image"], 1);
    EXPECT_EQ(program->malformed.size(), 4u);
    (void)gNullEntry;
    (void)gStrayEntry;
}

TEST(ImageSections, LoadedPluginIsReportedToHooksWithItsEntriesAndClasses) {
    std::vector<std::string> imagesSeen;
    std::vector<std::string> pluginEntries;
    platform::addImageLoadHook([&](const platform::LoadedImage& image) {
        imagesSeen.push_back(image.path);
        auto s = platform::readImageSection(image, "OrvaneTestSect");
        if (image.path.find("orvane_platform_objc_testplugin") != std::string::npos)
            pluginEntries.insert(pluginEntries.end(), s.entries.begin(), s.entries.end());
    });
    // Called at once for every image already loaded, the program first.
    ASSERT_FALSE(imagesSeen.empty());
    EXPECT_EQ(imagesSeen.front(), platform::loadedImages().front().path);
    EXPECT_TRUE(std::any_of(imagesSeen.begin(), imagesSeen.end(), [](const std::string& p) {
        return p.find("orvane_platform_objc_testshared") != std::string::npos;
    }));
    EXPECT_TRUE(pluginEntries.empty());
    EXPECT_EQ(platform::Class::named("OrvaneTestPluginObject"), nullptr);

    std::string error;
    void* handle = platform::loadImage(ORVANE_OBJC_TEST_PLUGIN, 0, &error);
    ASSERT_NE(handle, nullptr) << error;
    EXPECT_EQ(pluginEntries, std::vector<std::string>{"PluginService#IPluginService"});
    platform::Class* pluginClass = platform::Class::named("OrvaneTestPluginObject");
    ASSERT_NE(pluginClass, nullptr);
    EXPECT_TRUE(pluginClass->conformsToProtocol("IPluginService"));

    // Already-known images are not reported twice.
    const auto countBefore = imagesSeen.size();
    platform::scanLoadedImages();
    EXPECT_EQ(imagesSeen.size(), countBefore);

    std::string missing;
    EXPECT_EQ(platform::loadImage("/nonexistent/libnothing.so", 0, &missing), nullptr);
    EXPECT_FALSE(missing.empty());
}

TEST(ImageSections, ClassRegisteredInAnAnchoredArchiveMember) {
    EXPECT_NE(platform::Class::named("OrvaneTestArchiveObject"), nullptr);
}

TEST(ImageSections, SplitAtEveryHash) {
    struct Case {
        const char* in;
        std::vector<std::string> parts;
    } cases[] = {
        {"A#B", {"A", "B"}}, {"A#B#get", {"A", "B", "get"}}, {"A#B#", {"A", "B", ""}},
        {"#", {"", ""}},     {"plain", {"plain"}},           {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::splitSectionEntry(c.in), c.parts) << c.in;
}

TEST(ImageSections, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"ascii#Proto", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},  // CJK
        {"\xF0\x9F\x98\x80", true},          // U+1F600
        {"\xC3\x28", false},                 // bad continuation
        {"\xC0\xAF", false},                 // overlong
        {"\xE0\x80\xAF", false},             // overlong, 3 bytes
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF4\x90\x80\x80", false},         // past U+10FFFF
        {"\xE4\xB8", false},                 // truncated
        {"\x80", false},                     // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
