#include <gtest/gtest.h>

#include <vector>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/echo_detection/EchoDetection.h"

namespace {

using namespace orvane::audiotest;

constexpr int kRate = 16000;

struct Fed {
    int verdict;
    std::vector<int> farFlags;  // after each block
};

// Feeds both sides in pieces of the given size; flags are read after every
// completed block.
Fed feed(EchoDetectionState* s, const std::vector<int16_t>& far, const std::vector<int16_t>& near, int piece) {
    Fed r{0, {}};
    size_t fed = 0;
    while (fed + static_cast<size_t>(piece) <= far.size()) {
        echo_detection_process(s, far.data() + fed, near.data() + fed, piece);
        size_t before = fed / 256;
        fed += static_cast<size_t>(piece);
        if (fed / 256 != before) r.farFlags.push_back(getFarendVad(s));
    }
    r.verdict = get_echo_detection_result(s);
    return r;
}

TEST(EchoDetectionTest, OnlySixteenKilohertzAndWholeBlocksOfWindow) {
    EXPECT_EQ(echo_detection_create(nullptr, 48000, 500), nullptr);
    EXPECT_EQ(echo_detection_create(nullptr, 8000, 500), nullptr);
    EXPECT_EQ(echo_detection_create(nullptr, 16000, 15), nullptr);  // no delay slot at all
    EXPECT_EQ(echo_detection::delaySlots(500), 31);
    EchoDetectionState* s = echo_detection_create(nullptr, 16000, 500);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(get_echo_detection_result(s), 0);
    echo_detection_free(s);
    echo_detection_free(nullptr);
}

TEST(EchoDetectionTest, VerdictNeedsOverThousandCountedBlocksAndMoreThanThreeTenths) {
    struct Case {
        int counted, echo, verdict;
    } cases[] = {{1000, 1000, 0}, {1001, 300, 0}, {1001, 301, 1}, {2000, 600, 0}, {2000, 601, 1}, {0, 0, 0}};
    for (auto c : cases) EXPECT_EQ(echo_detection::verdict(c.counted, c.echo), c.verdict) << c.counted << "/" << c.echo;
}

TEST(EchoDetectionTest, EntropyRuleWithHangover) {
    EchoVadRecord rec{0, 0.01, 5.0};
    std::vector<double> flat(257, 1.0), peaky(257, 0.0);
    peaky[20] = 100, peaky[40] = 50;
    EXPECT_EQ(vadPro(&rec, peaky.data(), 257), 1);
    // Four more blocks of flat spectrum keep the flag through the hangover.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vadPro(&rec, flat.data(), 257), 1) << i;
    EXPECT_EQ(vadPro(&rec, flat.data(), 257), 0);
    auto silent = std::vector<double>(257, 0.0);
    EXPECT_EQ(vadPro(&rec, silent.data(), 257), 0);
    EXPECT_DOUBLE_EQ(silent[3], 0.01);  // floored
}

struct Scenario {
    const char* name;
    double delayMs;  // of the echo; negative: near end uncorrelated with the far end
    int verdict;
};

class EchoDetectionVerdictTest : public ::testing::TestWithParam<Scenario> {};

// 24 s of far-end speech; the microphone hears it through a room after the
// delay, or hears another talker only.
TEST_P(EchoDetectionVerdictTest, Recording) {
    const Scenario sc = GetParam();
    const size_t n = kRate * 24;
    std::vector<bool> busy(n, true);  // the far end talks on and on
    auto far = speechLike(n, kRate, 31, 0.15f, &busy);
    std::vector<float> near;
    if (sc.delayMs >= 0)
        near = mix(echoOf(far, static_cast<size_t>(sc.delayMs * kRate / 1000), roomResponse(kRate, 30, 0.4f, 32)),
                   whiteNoise(n, 0.001f, 33));
    else
        near = speechLike(n, kRate, 34, 0.1f, &busy);
    EchoDetectionState* s = echo_detection_create(nullptr, kRate, 500);
    ASSERT_NE(s, nullptr);
    Fed r = feed(s, toPcm(far), toPcm(near), 256);
    EXPECT_EQ(r.verdict, sc.verdict) << sc.name;
    echo_detection_free(s);
}

INSTANTIATE_TEST_SUITE_P(Paths, EchoDetectionVerdictTest,
                         ::testing::Values(Scenario{"echo after 100 ms", 100, 1}, Scenario{"echo after 400 ms", 400, 1},
                                           Scenario{"no echo, another talker", -1, 0},
                                           Scenario{"echo at the far edge of the window", 470, 1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(EchoDetectionTest, PiecesAreKeptUntilABlockIsFull) {
    const size_t n = 256 * 200;
    auto far = toPcm(speechLike(n, kRate, 41, 0.1f));
    auto near = toPcm(whiteNoise(n, 0.01f, 42));
    EchoDetectionState* a = echo_detection_create(nullptr, kRate, 500);
    EchoDetectionState* b = echo_detection_create(nullptr, kRate, 500);
    Fed whole = feed(a, far, near, 256);
    Fed pieces = feed(b, far, near, 100);
    EXPECT_EQ(whole.farFlags.size(), 200u);
    ASSERT_EQ(pieces.farFlags.size(), 200u);
    EXPECT_EQ(whole.farFlags, pieces.farFlags);
    EXPECT_EQ(getNearendVad(a), getNearendVad(b));
    echo_detection_free(a);
    echo_detection_free(b);
}

TEST(EchoDetectionTest, FrozenAfterAboutAMinute) {
    const size_t blocks = 3751;
    const size_t n = 256 * blocks;
    std::vector<bool> busy(n, true);
    auto far = toPcm(speechLike(n, kRate, 51, 0.15f, &busy));
    std::vector<int16_t> near(n, 0);
    EchoDetectionState* s = echo_detection_create(nullptr, kRate, 500);
    feed(s, far, near, 256);
    const int farFlag = getFarendVad(s), nearFlag = getNearendVad(s), verdict = get_echo_detection_result(s);
    EXPECT_EQ(farFlag, 1);
    EXPECT_EQ(nearFlag, 0);
    // Silence on the far end and speech on the near end change nothing now.
    std::vector<int16_t> quiet(256 * 50, 0);
    auto talk = toPcm(speechLike(quiet.size(), kRate, 52, 0.2f, &busy));
    feed(s, quiet, talk, 256);
    EXPECT_EQ(getFarendVad(s), farFlag);
    EXPECT_EQ(getNearendVad(s), nearFlag);
    EXPECT_EQ(get_echo_detection_result(s), verdict);
    echo_detection_free(s);
}

}  // namespace
