#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "media/video/gl/MobileLiveVideoSticker.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// A sticker folder with `count` small PPM frames named f0.ppm, f1.ppm, ...
std::filesystem::path stickerFolder(int count) {
    const auto dir = std::filesystem::temp_directory_path() / ("video3-sticker-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        std::ofstream f(dir / ("f" + std::to_string(i) + ".ppm"), std::ios::binary);
        f << "P6\n6 3\n255\n" << std::string(6 * 3 * 3, char(40 * i));
    }
    return dir;
}

std::shared_ptr<LiveStickerProfileObject> profile(int images, long interval, long loops) {
    auto p = std::make_shared<LiveStickerProfileObject>();
    for (int i = 0; i < images; ++i) p->imageNameArray.push_back("f" + std::to_string(i) + ".ppm");
    p->timeInterval = interval;
    p->roop = loops;
    return p;
}

struct FinishedWatcher {
    std::vector<nlohmann::json> objects;
    platform::ScopedObserver observer{
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            kLiveStickerPlayFinishedNotification,
            [this](const platform::Notification& n) { objects.push_back(std::any_cast<nlohmann::json>(n.object)); })};
};

}  // namespace

TEST(MobileLiveVideoSticker, AdvancesOneFrameAfterEachIntervalAndEndsAfterItsLoops) {
    const auto dir = stickerFolder(3);
    MobileLiveVideoSticker sticker;
    std::int64_t now = 1'000'000;
    sticker.setClockForTesting([&] { return now; });
    FinishedWatcher watcher;
    sticker.updateSticker(profile(3, 100, 2), dir.string(), "sticker-7");
    ASSERT_TRUE(sticker.isInUse());
    EXPECT_EQ(sticker.stickerSize(), (CGSize{6, 3}));
    EXPECT_EQ(sticker.imageCount(), 3u);

    // Queries every 30 ms: the index first moves at +120 ms, the first query
    // more than 100 ms after the start; a long gap still steps one frame.
    struct Q {
        std::int64_t advance;
        std::size_t index;
        std::size_t finished;
    };
    const std::vector<Q> script = {
        {0, 0, 0},   {30, 0, 0},  {30, 0, 0},  {30, 0, 0}, {30, 1, 0},  // start, then +120 → 1
        {100, 1, 0}, {1, 2, 0},   {500, 0, 0},                          // exactly 100 keeps; 2; loop 1 done
        {101, 1, 0}, {101, 2, 0}, {101, 0, 1},                          // loop 2 done: notification
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE(i);
        now += script[i].advance;
        EXPECT_EQ(sticker.getStickerIndex(), script[i].index);
        EXPECT_EQ(watcher.objects.size(), script[i].finished);
    }
    EXPECT_EQ(sticker.currentStamp(), now);
    ASSERT_EQ(watcher.objects.size(), 1u);
    EXPECT_EQ(watcher.objects[0][kLiveStickerPlayFinishedNotificationItemIdKey], "sticker-7");
    // The next query clears it.
    EXPECT_TRUE(sticker.isInUse());
    now += 1;
    EXPECT_EQ(sticker.getStickerIndex(), 0u);
    EXPECT_FALSE(sticker.isInUse());
    EXPECT_EQ(sticker.getStickerIdentity(), "");
    EXPECT_EQ(watcher.objects.size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(MobileLiveVideoSticker, EndlessLoopsClockSetBackZeroLoopsAndUnloadableProfiles) {
    const auto dir = stickerFolder(2);
    MobileLiveVideoSticker sticker;
    std::int64_t now = 5'000;
    sticker.setClockForTesting([&] { return now; });
    FinishedWatcher watcher;

    sticker.updateSticker(profile(2, 10, -1), dir.string(), "");
    sticker.getStickerIndex();
    for (int i = 0; i < 20; ++i) {
        now += 11;
        EXPECT_EQ(sticker.getStickerIndex(), std::size_t((i + 1) % 2));
    }
    EXPECT_EQ(sticker.curLoop(), 10u);
    EXPECT_TRUE(watcher.objects.empty());

    // The clock went back: restart at 0, then start again.
    now += 11;
    EXPECT_EQ(sticker.getStickerIndex(), 1u);
    now -= 1000;
    EXPECT_EQ(sticker.getStickerIndex(), 0u);
    EXPECT_EQ(sticker.currentStamp(), 0);
    EXPECT_EQ(sticker.getStickerIndex(), 0u);
    EXPECT_EQ(sticker.currentStamp(), now);

    // Zero loops: cleared at the first query.
    sticker.updateSticker(profile(2, 10, 0), dir.string(), "z");
    EXPECT_TRUE(sticker.isInUse());
    EXPECT_EQ(sticker.getStickerIndex(), 0u);
    EXPECT_FALSE(sticker.isInUse());

    // Invalid arguments change nothing; images that do not load leave it idle.
    sticker.updateSticker(profile(2, 10, -1), dir.string(), "a");
    sticker.updateSticker(nullptr, dir.string(), "b");
    sticker.updateSticker(profile(2, 10, -1), "", "c");
    EXPECT_EQ(sticker.getStickerIdentity(), "a");
    auto missing = profile(0, 10, -1);
    missing->imageNameArray = {"absent.png", "also-absent.png"};
    sticker.updateSticker(missing, dir.string(), "d");
    EXPECT_FALSE(sticker.isInUse());
    EXPECT_EQ(sticker.getStickerPath(), "");
    EXPECT_TRUE(MobileLiveVideoSticker::isFileExist((dir / "f0.ppm").string()));
    EXPECT_FALSE(MobileLiveVideoSticker::isFileExist((dir / "absent.png").string()));
    EXPECT_EQ(&MobileLiveVideoSticker::sharedSticker(), &MobileLiveVideoSticker::sharedSticker());
    std::filesystem::remove_all(dir);
}
