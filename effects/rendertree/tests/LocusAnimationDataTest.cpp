// Locus data: defaults, key insertion with the time tolerance, evaluation per
// smoothing mode, removal, and the archive written and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "effects/rendertree/LocusAnimationData.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;

TEST(LocusAnimationData, EmptyDataGivesEveryDefault) {
    LocusAnimationData data;
    EXPECT_TRUE(data.isEmpty());
    const LocusKeyFrame f = data.getValue(3.0f);
    const float want[24] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1};
    for (int c = 0; c < 24; ++c) EXPECT_EQ(f.values()[c], want[c]) << c;
    EXPECT_EQ(LocusAnimationData::getCurveDefaultValue(LocusCurveType(99)), 0.0f);
    EXPECT_EQ(data.getValue(LocusCurveType(-1), 0.5f), 0.0f);

    LocusCameraAnimationData camera;
    const LocusCameraKeyFrame c = camera.getValue(1.0f);
    EXPECT_EQ(c.positionZ, 4452.70166015625f);
    EXPECT_EQ(c.positionX, 0.0f);
    EXPECT_EQ(c.fov, 0.0f);
    EXPECT_TRUE(camera.isEmpty());
}

TEST(LocusAnimationData, ChannelsEaseBetweenFlatKeysOrMoveLinearlyOrStep) {
    struct Case {
        AnimationCurveSmoothMode mode;
        float time, value;
    } cases[] = {{Smooth, 0.5f, 5.0f},
                 {Smooth, 0.25f, 1.5625f},
                 {Linear, 0.25f, 2.5f},
                 {Step, 0.75f, 0.0f},
                 {Smooth, 2.0f, 10.0f}};
    for (const Case& c : cases) {
        LocusAnimationData data;
        data.setSmoothMode(c.mode);
        EXPECT_EQ(data.addKeyFrame(alpha, 1, 10), 0);
        EXPECT_EQ(data.addKeyFrame(alpha, 0, 0), 0);  // inserted before
        EXPECT_NEAR(data.getValue(alpha, c.time), c.value, 1e-4) << c.mode << " at " << c.time;
    }
    // A mode set afterwards reaches existing curves.
    LocusAnimationData data;
    data.addKeyFrame(translateX, 0, 0);
    data.addKeyFrame(translateX, 1, 10);
    data.setSmoothMode(Linear);
    EXPECT_NEAR(data.getValue(translateX, 0.25f), 2.5f, 1e-5);
}

TEST(LocusAnimationData, KeysWithinTheToleranceReplaceAndRemovalTakesOnePerChannel) {
    LocusAnimationData data;
    EXPECT_EQ(data.addKeyFrame(scaleX, -0.5f, 1), -1);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(data.addKeyFrame(scaleX, 0, 1), 0);
    EXPECT_EQ(data.addKeyFrame(scaleX, 1, 2), 1);
    EXPECT_EQ(data.addKeyFrame(scaleX, 2, 3), 2);
    EXPECT_EQ(data.addKeyFrame(scaleX, 1.000005f, 7), 1);
    EXPECT_EQ(data.getValue(scaleX, 1), 7.0f);
    EXPECT_EQ(data.addKeyFrame(scaleX, 1.5f, 4), 2);
    EXPECT_EQ(data.getKeyFrameIndex(scaleX, 1.5f), 2);
    EXPECT_EQ(data.getKeyFrameIndex(scaleY, 1.5f), -1);

    LocusKeyFrame frame;
    frame.alpha = 0.5f;
    EXPECT_EQ(data.addKeyFrame(1.0f, frame), 0);  // index in the last channel, new there
    EXPECT_EQ(data.getValue(alpha, 1), 0.5f);
    EXPECT_EQ(data.getValue(scaleX, 1), 1.0f);  // the frame's value replaced 7

    EXPECT_TRUE(data.removeKeyFrame(1.0f));
    EXPECT_EQ(data.getKeyFrameIndex(scaleX, 1.0f), -1);
    EXPECT_EQ(data.getKeyFrameIndex(alpha, 1.0f), -1);
    EXPECT_FALSE(data.removeKeyFrame(1.0f));
    EXPECT_FALSE(data.removeKeyFrame(alpha, 5.0f));
    EXPECT_TRUE(data.removeKeyFrame(scaleX, 2.0f));
    std::vector<float> times = {9};
    data.getAllKeyframes(times);
    EXPECT_TRUE(times.empty());  // translateX has no curve
}

TEST(LocusAnimationData, FilesListEveryChannelAtTheFirstChannelsTimesAndLoadingMerges) {
    orvane::testing::TempDir dir;
    LocusAnimationData data;
    data.setSmoothMode(Linear);
    data.addKeyFrame(translateX, 0, 0);
    data.addKeyFrame(translateX, 1, 4);
    data.addKeyFrame(alpha, 0, 0);
    data.addKeyFrame(alpha, 2, 1);  // resampled at translateX's times
    const std::string path = (dir.path() / "locus.json").string();
    ASSERT_TRUE(data.saveToFile(path));

    char small[16];
    EXPECT_FALSE(data.saveToData(small, sizeof small));
    std::vector<char> big(8192);
    ASSERT_TRUE(data.saveToData(big.data(), uint32_t(big.size())));
    const std::string text(big.data());
    EXPECT_NE(text.find("\"keyCount\":2"), std::string::npos) << text;
    EXPECT_NE(text.find("\"blurHeightOffset\":1"), std::string::npos);

    LocusAnimationData loaded;
    loaded.addKeyFrame(translateY, 0.5f, 3);
    ASSERT_TRUE(loaded.loadFromFile(path));
    EXPECT_EQ(loaded.getSmoothMode(), Linear);
    EXPECT_NEAR(loaded.getValue(translateX, 0.5f), 2.0f, 1e-5);
    EXPECT_NEAR(loaded.getValue(alpha, 1.0f), 0.5f, 1e-5);
    EXPECT_EQ(loaded.getKeyFrameIndex(translateY, 0.5f), 1);  // merged between 0 and 1
    EXPECT_FALSE(loaded.loadFromFile((dir.path() / "missing.json").string()));

    // A key count beyond the array reads only what is there.
    dir.write("short.json", R"({"keyCount": 1000, "keys": [{"time": 1, "alpha": 0.25}]})");
    LocusAnimationData partial;
    ASSERT_TRUE(partial.loadFromFile((dir.path() / "short.json").string()));
    EXPECT_EQ(partial.getValue(alpha, 1), 0.25f);
    EXPECT_EQ(partial.getValue(scaleX, 1), 1.0f);

    dir.write("camera.json",
              R"({"cameraType": 2, "smoothMode": 0, "keyCount": 2, "keys": [{"time": 0, "fov": 30},
               {"time": 1, "fov": 60, "positionX": 2}]})");
    LocusCameraAnimationData camera;
    ASSERT_TRUE(camera.loadFromFile((dir.path() / "camera.json").string()));
    EXPECT_EQ(camera.getCameraType(), 2);
    const LocusCameraKeyFrame half = camera.getValue(0.5f);
    EXPECT_NEAR(half.fov, 45, 1e-4);
    EXPECT_NEAR(half.positionX, 1, 1e-4);
    EXPECT_NEAR(half.positionZ, 4452.70166015625f, 1e-2);
}

// The stored "keyCount" is a signed count and "smoothMode" is kept as it
// stands: a negative count reads no key, and a mode of no name is written
// back with its own number (its flat keys ease as the smooth mode does).
TEST(LocusAnimationData, StoredCountsAreSignedAndModesKeepTheirNumber) {
    orvane::testing::TempDir dir;
    const std::string keys = R"("keys": [{"time": 0, "alpha": 0}, {"time": 1, "alpha": 1}])";
    dir.write("negative.json", R"({"keyCount": -1, )" + keys + "}");
    LocusAnimationData none;
    ASSERT_TRUE(none.loadFromFile((dir.path() / "negative.json").string()));
    EXPECT_EQ(none.getKeyFrameIndex(alpha, 1), -1);
    EXPECT_EQ(none.getValue(alpha, 1), 1.0f);  // the default: no key was read

    dir.write("camera.json", R"({"keyCount": -1, "keys": [{"time": 0, "fov": 30}]})");
    LocusCameraAnimationData camera;
    ASSERT_TRUE(camera.loadFromFile((dir.path() / "camera.json").string()));
    EXPECT_TRUE(camera.isEmpty());

    dir.write("mode.json", R"({"smoothMode": 9, "keyCount": 2, )" + keys + "}");
    LocusAnimationData unnamed;
    ASSERT_TRUE(unnamed.loadFromFile((dir.path() / "mode.json").string()));
    EXPECT_EQ(int(unnamed.getSmoothMode()), 9);
    EXPECT_NEAR(unnamed.getValue(alpha, 0.25f), 0.15625f, 1e-5);
    std::vector<char> text(8192);
    ASSERT_TRUE(unnamed.saveToData(text.data(), uint32_t(text.size())));
    EXPECT_NE(std::string(text.data()).find("\"smoothMode\":9"), std::string::npos) << text.data();
}

// A save is the archive's: a value JSON cannot hold (a NaN key) fails it and
// leaves an existing file as it was, and a text that does not reach the
// caller whole leaves an empty string in the buffer, never the old bytes.
TEST(LocusAnimationData, SavesReportWhatTheArchiveReports) {
    orvane::testing::TempDir dir;
    LocusAnimationData nan;
    nan.addKeyFrame(translateX, 0, std::numeric_limits<float>::quiet_NaN());
    const std::string path = dir.write("locus.json", R"({"kept": 1})").string();
    EXPECT_FALSE(nan.saveToFile(path));
    EXPECT_EQ(dir.read("locus.json"), R"({"kept": 1})");

    LocusAnimationData fine;
    fine.addKeyFrame(alpha, 0, 0.5f);
    struct Case {
        const char* what;
        LocusAnimationData* data;
        uint32_t capacity;
    } cases[] = {{"a NaN value", &nan, 4096}, {"a buffer too small", &fine, 16}};
    for (const Case& c : cases) {
        std::vector<char> buffer(c.capacity, 'x');
        EXPECT_FALSE(c.data->saveToData(buffer.data(), c.capacity)) << c.what;
        EXPECT_EQ(buffer[0], '\0') << c.what;
    }
}

// The camera type is a 32-bit number of its own type, read from the
// document as it stands (negative numbers included) and 0 without one.
TEST(LocusCameraAnimationData, TheCameraTypeIsA32BitLocusCameraType) {
    static_assert(std::is_same_v<decltype(LocusCameraAnimationData().getCameraType()), LocusCameraType>);
    static_assert(sizeof(LocusCameraType) == 4);
    orvane::testing::TempDir dir;
    const struct {
        const char* json;
        int32_t type;
    } cases[] = {{R"({"keyCount": 0})", 0}, {R"({"cameraType": -3})", -3}, {R"({"cameraType": 7})", 7}};
    for (const auto& c : cases) {
        dir.write("c.json", c.json);
        LocusCameraAnimationData camera;
        ASSERT_TRUE(camera.loadFromFile((dir.path() / "c.json").string())) << c.json;
        EXPECT_EQ(camera.getCameraType(), LocusCameraType(c.type)) << c.json;
    }
}
