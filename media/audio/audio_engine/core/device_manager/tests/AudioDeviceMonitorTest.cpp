#include <gtest/gtest.h>

#include "media/audio/audio_engine/core/device_manager/tests/CoreTestSupport.h"

#include <string>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/DeviceStatistics.h"

namespace {

using audiotest::NullTransport;

// A processor with the counters the monitor reads and resets.
struct FakeProcessor : AudioProcessor {
    int codecId = 0, tag = 0, encCalls = 0, encOut = 0, decCalls = 0, decOut = 0;
    std::string errors;
    int GetParameter(int kind, void* dst) override {
        if (!dst) return -999;
        switch (kind) {
            case kCodecId:
                *static_cast<int*>(dst) = codecId;
                return 0;
            case kCallerTag:
                *static_cast<int*>(dst) = tag;
                return 0;
            case kEncoderCalls:
                *static_cast<int*>(dst) = encCalls;
                return 0;
            case kEncoderOutputs:
                *static_cast<int*>(dst) = encOut;
                return 0;
            case kDecoderCalls:
                *static_cast<int*>(dst) = decCalls;
                return 0;
            case kDecoderOutputs:
                *static_cast<int*>(dst) = decOut;
                return 0;
            case kErrorText:
                *static_cast<std::string*>(dst) = errors;
                return 0;
            default:
                return -1000;
        }
    }
    int SetParameter(int kind, const void* src) override {
        if (!src) return -999;
        int v = *static_cast<const int*>(src);
        switch (kind) {
            case kEncoderCalls:
                encCalls = v;
                return 0;
            case kEncoderOutputs:
                encOut = v;
                return 0;
            case kDecoderCalls:
                decCalls = v;
                return 0;
            case kDecoderOutputs:
                decOut = v;
                return 0;
            case kErrorText:
                errors.clear();
                return 0;
            default:
                return -1000;
        }
    }
};

std::string text(CAudioDeviceMonitor& m, bool capture) {
    char* p = nullptr;
    int n = 0;
    EXPECT_TRUE(capture ? m.GetAudioCaptureAndEncodeStatvoStatInfo(p, n) : m.GetAudioRenderStatvoStatInfo(p, n));
    return std::string(p, static_cast<size_t>(n));
}

class MonitorTest : public ::testing::Test {
protected:
    NullTransport transport;
    CAudioDeviceMgr mgr{&transport, nullptr, zqwebrtc::AudioDeviceModule::kDummyAudio};
    CAudioDeviceMonitor& monitor = *mgr.GetDeviceMonitor();
};

TEST_F(MonitorTest, CaptureTextReportsTheFirstEncoderAndResetsItsCounters) {
    FakeProcessor a, b;
    a.codecId = 52;
    a.encCalls = 50;
    a.encOut = 25;
    a.errors = "-3-17|";
    b.codecId = 2;
    AudioProcessor* pa = &a;
    AudioProcessor* pb = &b;
    monitor.AddAudioEncoder(pa);
    monitor.AddAudioEncoder(pb);
    std::string t = text(monitor, true);
    EXPECT_EQ(t.rfind("&dra1=10100104525&dra10=50&dra11=25&dra18=-3-17|&dra19=100&dra2=0", 0), 0u) << t;
    EXPECT_TRUE(t.ends_with("&dra9=52")) << t;  // the last key in byte order
    EXPECT_NE(t.find("&dra23=&dra24=&"), std::string::npos);
    EXPECT_EQ(a.encCalls, 0);
    EXPECT_TRUE(a.errors.empty());
    monitor.RemoveAudioEncoder(pa);
    EXPECT_TRUE(text(monitor, true).ends_with("&dra9=2"));
    monitor.RemoveAudioEncoder(pb);
    t = text(monitor, true);
    EXPECT_TRUE(t.ends_with("&dra9=-1000"));
    EXPECT_NE(t.find("&dra10=0&dra11=0&dra18=&"), std::string::npos);
}

TEST_F(MonitorTest, CallbackCountsAreDifferencedAndEnergiesScaled) {
    DeviceStatistics& stats = *mgr.GetDeviceStatis();
    stats.Start();
    zqwebrtc::AudioFrame f;
    f.samples_per_channel_ = 441;
    f.num_channels_ = 2;
    f.data_[0] = 1000;
    for (int i = 0; i < 7; ++i) stats.StartPlayCallbackStatis(f);
    std::string t = text(monitor, false);
    EXPECT_NE(t.find("&dra13=7&dra14=31&"), std::string::npos) << t;
    EXPECT_NE(t.find("&dra22=31-&"), std::string::npos) << t;  // one sample so far
    t = text(monitor, false);
    EXPECT_NE(t.find("&dra13=0&"), std::string::npos);
    EXPECT_NE(t.find("&dra22=&"), std::string::npos);
}

TEST_F(MonitorTest, DecodeTextMatchesTheStreamTag) {
    FakeProcessor d;
    d.tag = 77;
    d.codecId = 54;
    d.decCalls = 10;
    d.decOut = 9;
    AudioProcessor* pd = &d;
    monitor.AddAudioDecoder(pd);
    char* p = nullptr;
    int n = 0;
    ASSERT_TRUE(monitor.GetAudioStreamDecodeStatvoStatInfo(77, p, n));
    EXPECT_EQ(std::string(p, n), "&dra15=54&dra16=10&dra17=9&dra18=");
    ASSERT_TRUE(monitor.GetAudioStreamDecodeStatvoStatInfo(78, p, n));
    EXPECT_EQ(std::string(p, n), "&dra15=-1000&dra16=0&dra17=0&dra18=");
    monitor.RemoveAudioDecoder(pd);
}

TEST(AudioDeviceMonitor, EncodingAndScale) {
    EXPECT_EQ(CAudioDeviceMonitor::urlEncode("a b-._~|/é"), "a+b-._~|%2F%C3%A9");
    struct Case {
        unsigned e, v;
    } cases[] = {{0, 0}, {1, 3}, {8, 6}, {1000, 31}, {32767, 100}};
    for (const auto& c : cases) EXPECT_EQ(CAudioDeviceMonitor::CalcAudioVolume(c.e), c.v) << c.e;
    EXPECT_EQ(CAudioDeviceMonitor::SdkVerToIntString(), "10100104525");
}

struct CountingCallback : HeadsetChangeHanleCallback {
    int calls = 0;
    bool last = false;
    void HeadsetChangeProcess(bool in) override {
        ++calls;
        last = in;
    }
};

TEST(AudioHeadsetMonitor, CallbacksOncePerChange) {
    AudioHeadsetMonitor m;
    CountingCallback cb;
    m.AddHanleCallback(&cb);
    m.AddHanleCallback(&cb);
    m.ChangeHeadsetStatus(false);  // no change
    EXPECT_EQ(cb.calls, 0);
    m.ChangeHeadsetStatus(true);
    EXPECT_EQ(cb.calls, 1);
    EXPECT_TRUE(cb.last);
    m.InitMonitor();  // back to "out" without notifying
    EXPECT_FALSE(m.GetHeadsetStatus());
    EXPECT_EQ(cb.calls, 1);
    m.RemoveHanleCallback(&cb);
    m.ChangeHeadsetStatus(true);
    EXPECT_EQ(cb.calls, 1);
}

// The thread's owner starts and ends it: Release ends the loop and logs what
// it waited, a second Create while one runs makes none, and after Release a
// new one can start.
TEST(AudioDeviceMonitor, TheOwnerStartsAndEndsTheMonitorThread) {
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    CAudioDeviceMonitor monitor(nullptr);
    monitor.ReleaseDeviceMonitorThread();  // none yet: nothing to end
    EXPECT_EQ(log.count("ReleaseDeviceMonitorThread "), 0);
    monitor.CreateDeviceMonitorThread();
    monitor.CreateDeviceMonitorThread();
    EXPECT_EQ(log.count("Create a Thread name:ZQ_Aud_DevMon"), 1);
    monitor.ReleaseDeviceMonitorThread();
    EXPECT_EQ(log.count("CAudioDeviceMonitor Thread finish."), 1);
    EXPECT_EQ(log.count("ReleaseDeviceMonitorThread "), 1);
    monitor.CreateDeviceMonitorThread();
    EXPECT_EQ(log.count("Create a Thread name:ZQ_Aud_DevMon"), 2);
    monitor.ReleaseDeviceMonitorThread();
    EXPECT_EQ(log.count("CAudioDeviceMonitor Thread finish."), 2);
}

// Destroying the monitor does not end a thread its owner left running: the
// owner's missing Release shows at once, in the thread wrapper's check, not
// hidden by the destructor.
TEST(AudioDeviceMonitorDeathTest, DestroyingItDoesNotEndARunningThread) {
    EXPECT_DEATH(
        {
            CAudioDeviceMonitor monitor(nullptr);
            monitor.CreateDeviceMonitorThread();
        },
        "");
}

}  // namespace
