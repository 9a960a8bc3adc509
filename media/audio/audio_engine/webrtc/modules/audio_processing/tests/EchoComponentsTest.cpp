#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/EchoComponents.h"

namespace {

using namespace zqwebrtc;
using namespace orvane::audiotest;

struct Host : ComponentHost {
    int rate = 16000;
    int delayMs = 0;
    bool delaySet = true;
    const EchoCancellation* aec = nullptr;
    const EchoControlMobile* aecm = nullptr;
    int proc_sample_rate_hz() const override { return rate; }
    int proc_split_sample_rate_hz() const override { return rate > 16000 ? 16000 : rate; }
    int num_output_channels() const override { return 1; }
    int num_reverse_channels() const override { return 1; }
    int stream_delay_ms() const override { return delayMs; }
    bool was_stream_delay_set() const override { return delaySet; }
    bool stream_has_echo() const override { return false; }
    bool is_echo_cancellation_enabled() const override { return aec && aec->is_enabled(); }
    bool is_echo_control_mobile_enabled() const override { return aecm && aecm->is_enabled(); }
};

class EchoComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.aec = &aec;
        host.aecm = &aecm;
    }
    Host host;
    std::unique_ptr<CriticalSectionWrapper> lock{CriticalSectionWrapper::CreateCriticalSection()};
    EchoCancellationImpl aec{&host, lock.get()};
    EchoControlMobileImpl aecm{&host, lock.get()};
};

TEST_F(EchoComponentsTest, TheTwoCancellersExcludeEachOther) {
    ASSERT_EQ(aec.Enable(true), kNoError);
    EXPECT_EQ(aecm.Enable(true), kBadParameterError);
    EXPECT_FALSE(aecm.is_enabled());
    ASSERT_EQ(aec.Enable(false), kNoError);
    ASSERT_EQ(aecm.Enable(true), kNoError);
    EXPECT_EQ(aec.Enable(true), kBadParameterError);
    EXPECT_FALSE(aec.is_enabled());
}

TEST_F(EchoComponentsTest, FullBandCancellerQueriesNeedItsSwitches) {
    EchoCancellation::Metrics m;
    int median = 0, spread = 0;
    float poor = 0;
    EXPECT_EQ(aec.GetMetrics(nullptr), kNullPointerError);
    EXPECT_EQ(aec.GetMetrics(&m), kNotEnabledError);
    EXPECT_EQ(aec.aec_core(), nullptr);
    ASSERT_EQ(aec.set_suppression_level(EchoCancellation::kHighSuppression), kNoError);
    ASSERT_EQ(aec.Enable(true), kNoError);
    EXPECT_NE(aec.aec_core(), nullptr);
    EXPECT_EQ(aec.GetMetrics(&m), kNotEnabledError);  // metrics off
    EXPECT_EQ(aec.GetDelayMetrics(&median, &spread, &poor), kNotEnabledError);
    EXPECT_EQ(aec.GetDelayMetrics(nullptr, &spread), kNullPointerError);
    ASSERT_EQ(aec.enable_metrics(true), kNoError);
    ASSERT_EQ(aec.enable_delay_logging(true), kNoError);
    EXPECT_EQ(aec.GetMetrics(&m), kNoError);
    EXPECT_EQ(aec.GetDelayMetrics(&median, &spread, &poor), kNoError);
    EXPECT_EQ(aec.suppression_level(), EchoCancellation::kHighSuppression);
    EXPECT_EQ(aec.GetEchoDelay(), 0);
}

TEST_F(EchoComponentsTest, EchoPathIsCheckedAndKept) {
    const size_t size = EchoControlMobile::echo_path_size_bytes();
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> path(size), back(size);
    for (size_t i = 0; i < size; ++i) path[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(aecm.SetEchoPath(nullptr, size), kNullPointerError);
    EXPECT_EQ(aecm.SetEchoPath(path.data(), size - 1), kBadParameterError);
    EXPECT_EQ(aecm.GetEchoPath(back.data(), size), kNotEnabledError);
    ASSERT_EQ(aecm.SetEchoPath(path.data(), size), kNoError);
    ASSERT_EQ(aecm.Enable(true), kNoError);
    ASSERT_EQ(aecm.GetEchoPath(back.data(), size), kNoError);
    EXPECT_EQ(back, path);
}

TEST_F(EchoComponentsTest, MobileEchoControlRefusesWideband) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    host.rate = 32000;
    EXPECT_EQ(aecm.Enable(true), kBadSampleRateError);
    EXPECT_FALSE(aecm.is_enabled());
    EXPECT_EQ(log.count("AECM only supports 16 kHz or lower sample rates"), 1);
}

// Far-end speech comes back through a room 40 ms later; the mobile echo
// control on the low band removes most of it once the stream delay is given.
TEST_F(EchoComponentsTest, MobileEchoControlRemovesEcho) {
    ASSERT_EQ(aecm.set_routing_mode(EchoControlMobile::kLoudSpeakerphone), kNoError);
    ASSERT_EQ(aecm.enable_comfort_noise(false), kNoError);
    ASSERT_EQ(aecm.Enable(true), kNoError);
    const int rate = 16000;
    const size_t n = rate * 10;
    auto farF = speechLike(n, rate, 111, 0.15f);
    auto far = toPcm(farF);
    auto mic = toPcm(echoOf(farF, rate * 40 / 1000, roomResponse(rate, 15, 0.5f, 112)));
    std::vector<int16_t> out(n);
    AudioBuffer render(160, 1), capture(160, 1);
    host.delaySet = false;
    capture.DeinterleaveFrom(mic.data());
    EXPECT_EQ(aecm.ProcessCaptureAudio(&capture), kStreamParameterNotSetError);
    host.delaySet = true;
    host.delayMs = 40;
    for (size_t f = 0; f + 160 <= n; f += 160) {
        render.DeinterleaveFrom(far.data() + f);
        ASSERT_EQ(aecm.ProcessRenderAudio(&render), kNoError);
        capture.DeinterleaveFrom(mic.data() + f);
        capture.CopyLowPassToReference();
        ASSERT_EQ(aecm.ProcessCaptureAudio(&capture), kNoError);
        capture.InterleaveTo(out.data() + f);
    }
    EXPECT_GT(erleDb(mic, out, n / 2, n), 10.0);
}

}  // namespace
