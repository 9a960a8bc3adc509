// File mixer points over real WAV files (format, offsets, volume, read-ahead)
// and the file mixer's two threads producing an output file with progress
// and finish notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioFileMixer.h"
#include "media/audio/audio_engine/core/FileMixerPoint.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"
#include "media/audio/audio_engine/core/tests/WavTestFiles.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using enginetest::writeWav;

std::vector<int16_t> readPcm(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// The left channel of a stereo ADTS file, decoded by the file decoder
// (FFmpeg's, drained at the end of the file).
std::vector<double> decodeAacLeft(const std::filesystem::path& p) {
    std::vector<double> left;
    IAudioFileDecoder* dec = CreateAudioFileDecoder(kAudioDecoderAac);
    if (dec && dec->Open(p.c_str()) && dec->GetChannelCount() == 2) {
        std::vector<int16_t> block(4096);
        for (int n; (n = dec->GetPCMData(reinterpret_cast<char*>(block.data()), 8192)) > 0;)
            for (int i = 0; i + 1 < n / 2; i += 2) left.push_back(block[size_t(i)]);
    }
    if (dec) dec->Destroy();
    return left;
}

// Sample i of a file carries (i % 1000) + base, so positions can be read back.
std::vector<int16_t> numbered(size_t n, int base) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(static_cast<int>(i % 1000) + base);
    return s;
}

TEST(FileMixerPointTest, PullsFollowFormatOffsetVolumeAndReadAhead) {
    orvane::testing::TempDir dir;
    const auto stereo = numbered(44100 * 2, 1);  // 1 s at 44.1 kHz stereo
    writeWav(dir / "stereo.wav", 44100, 2, stereo);
    const auto mono48 = numbered(48000, 1);
    writeWav(dir / "mono48.wav", 48000, 1, mono48);
    AudioFileMixer owner;
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead);
        auto* p = static_cast<CFileMixerPoint*>(owner.CreateMixerPoint());
        ASSERT_TRUE(p->Open((dir / "stereo.wav").c_str(), readAhead));
        EXPECT_FALSE(p->Open((dir / "stereo.wav").c_str(), readAhead));
        EXPECT_EQ(owner.GetMixerPointSize(), 1);
        EXPECT_EQ(p->GetFileTimeMs(), 1000u);
        std::vector<int16_t> out(882);
        std::vector<int16_t> all;
        for (int i = 0; i < 100; ++i) {
            int n = 0;
            // A point reading ahead waits for its reader, so no pull gives silence
            // before the file; the search for its first sample below holds anyway.
            ASSERT_TRUE(orvane::testing::waitUntil([&] {
                n = p->GetPcmData(out.data(), 441, 44100, 2);
                return n == 882 && (!readAhead || out[0] != 0 || all.size() > 0);
            }));
            all.insert(all.end(), out.begin(), out.end());
        }
        auto first = std::find(all.begin(), all.end(), int16_t{1});
        ASSERT_NE(first, all.end());
        const size_t lead = static_cast<size_t>(first - all.begin());
        for (size_t i = lead; i < all.size(); ++i) ASSERT_EQ(all[i], stereo[i - lead]) << i;
        p->Close();
        EXPECT_EQ(owner.GetMixerPointSize(), 0);
    }
    // A negative offset inserts silence in the file's format first.
    auto* p = static_cast<CFileMixerPoint*>(owner.CreateMixerPoint());
    p->SetOffsetMs(-25);
    ASSERT_TRUE(p->Open((dir / "mono48.wav").c_str(), false));
    std::vector<int16_t> out(480);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p->GetPcmData(out.data(), 480, 48000, 1), 480);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
    }
    ASSERT_EQ(p->GetPcmData(out.data(), 480, 48000, 1), 480);
    EXPECT_EQ(out[239], 0);
    EXPECT_EQ(out[240], 1);
    EXPECT_EQ(out[479], 240);
    // Volume 0 silences; 100 is bit-exact.
    p->SetVolume(0);
    ASSERT_EQ(p->GetPcmData(out.data(), 480, 48000, 1), 480);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
    p->SetVolume(100);
    ASSERT_EQ(p->GetPcmData(out.data(), 480, 48000, 1), 480);
    EXPECT_EQ(out[0], mono48[720]);
    // A positive offset seeks; the end of the file ends the pulls.
    p->SetOffsetMs(990);
    ASSERT_EQ(p->GetPcmData(out.data(), 480, 48000, 1), 480);
    EXPECT_EQ(out[0], mono48[47520]);
    EXPECT_EQ(p->GetPcmData(out.data(), 480, 48000, 1), 0);
    p->Close();
}

// Pulled at once after Open, a point reading ahead waits for its reader
// rather than handing out silence: the blocks are the file from its first
// sample, the last partial block completed with silence, and the pull after
// them ends the file, for a file shorter than the read-ahead and for one the
// reader must refill several times.
TEST(FileMixerPointTest, ReadAheadHandsOutTheWholeFileWithoutGaps) {
    orvane::testing::TempDir dir;
    AudioFileMixer owner;
    for (size_t samples : {size_t{22050 + 300}, size_t{44100 * 3 + 7}}) {
        SCOPED_TRACE(samples);
        const auto input = numbered(samples, 1);
        writeWav(dir / "in.wav", 44100, 1, input);
        auto* p = static_cast<CFileMixerPoint*>(owner.CreateMixerPoint());
        ASSERT_TRUE(p->Open((dir / "in.wav").c_str(), true));
        const size_t blocks = (samples + 440) / 441;
        std::vector<int16_t> out(441), all;
        while (all.size() <= blocks * 441 && p->GetPcmData(out.data(), 441, 44100, 1) == 441)
            all.insert(all.end(), out.begin(), out.end());
        ASSERT_EQ(all.size(), blocks * 441);
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i < samples ? input[i] : 0) << i;
        p->Close();
    }
}

struct Notify : IFileMixerNotify {
    std::mutex lock;
    std::vector<std::pair<unsigned, unsigned>> states;
    std::atomic<int> finished{0};
    void OnFileMixerState(unsigned encoded, unsigned mix) override {
        std::lock_guard<std::mutex> g(lock);
        states.emplace_back(encoded, mix);
    }
    void OnFinishMixer() override { ++finished; }
};

// With effects on, the point runs its blocks through the karaoke chain at
// 44.1 kHz mono. In equaliser-reverb mode the chain holds the first 149
// blocks back; at the file's end its tail is drained, so every block of the
// file comes out, in order and (with a flat equaliser) unchanged.
TEST(FileMixerPointTest, EffectPathDrainsTheChainsTailAtTheEnd) {
    orvane::testing::TempDir dir;
    std::vector<int16_t> tone(44100 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * i / 44100.0));
    writeWav(dir / "tone.wav", 44100, 1, tone);
    AudioFileMixer owner;
    auto* p = static_cast<CFileMixerPoint*>(owner.CreateMixerPoint());
    ASSERT_TRUE(p->Open((dir / "tone.wav").c_str(), false));
    p->EnableEffect(true);
    p->EnableEqReverb(true);
    p->EnableEqualizerEx(true);
    const float flat[11] = {};
    p->SetEqGains(flat);
    std::vector<int16_t> out, block(441);
    while (p->GetPcmData(block.data(), 441, 44100, 1) == 441) out.insert(out.end(), block.begin(), block.end());
    ASSERT_EQ(out.size(), tone.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], tone[i], 2) << i;
    p->Close();
}

TEST(FileMixerPointTest, EffectSettersReachTheChain) {
    orvane::testing::TempDir dir;
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
    writeWav(dir / "tone.wav", 44100, 1, tone);
    AudioFileMixer owner;
    auto* p = static_cast<CFileMixerPoint*>(owner.CreateMixerPoint());
    ASSERT_TRUE(p->Open((dir / "tone.wav").c_str(), false));
    p->EnableEffect(true);
    p->EnableEqualizerEx(true);
    const float gains[11] = {-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    p->SetEqGains(gains);  // the preamp first
    double in = 0, out = 0;
    std::vector<int16_t> block(441);
    for (size_t b = 0; p->GetPcmData(block.data(), 441, 44100, 1) == 441; ++b)
        for (size_t i = 0; i < 441; ++i) {
            in += double(tone[b * 441 + i]) * tone[b * 441 + i];
            out += double(block[i]) * block[i];
        }
    EXPECT_LT(10 * std::log10(out / in), -6.0);
    p->Close();
}

TEST(FileMixerTest, TwoFilesWithOffsetsAndVolumesMixIntoTheOutput) {
    orvane::testing::TempDir dir;
    const auto voice = numbered(44100, 0);           // 1 s
    const auto backing = numbered(44100 * 2, 2000);  // 2 s
    writeWav(dir / "voice.wav", 44100, 1, voice);
    writeWav(dir / "backing.wav", 44100, 1, backing);
    auto* mixer = static_cast<AudioFileMixer*>(IFileMixer::Create());
    mixer->SetEncoderType(AudioLocalCodec::kTypeWav);  // 44.1 kHz mono PCM chunks, comparable sample by sample
    Notify notify;
    mixer->SetNotify(&notify);
    EXPECT_FALSE(mixer->Start((dir / "out.pcm").c_str()));  // no points yet
    IFileMixerPoint* v = mixer->CreateMixerPoint();
    IFileMixerPoint* b = mixer->CreateMixerPoint();
    v->SetOffsetMs(-100);  // the voice comes in 100 ms late
    ASSERT_TRUE(v->Open((dir / "voice.wav").c_str(), false));
    ASSERT_TRUE(b->Open((dir / "backing.wav").c_str(), false));
    b->SetOffsetMs(500);  // the backing starts half a second in
    b->SetVolume(50);
    EXPECT_EQ(mixer->GetMixerTime(), 1000u);
    ASSERT_TRUE(mixer->Start((dir / "out.pcm").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return notify.finished.load() == 1; }, std::chrono::seconds(20)));
    // 1.1 s of voice with its delay, then the voice runs dry and the mix ends.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return std::filesystem::file_size(dir / "out.pcm") >= 110u * 882; }));
    mixer->Stop();
    const auto out = readPcm(dir / "out.pcm");
    ASSERT_EQ(out.size(), 110u * 441);
    for (size_t i = 0; i < out.size(); ++i) {
        const int v_ = i < 4410 ? 0 : voice[i - 4410];
        const int b_ = static_cast<int16_t>(backing[i + 22050] * 0.5f);
        ASSERT_NEAR(out[i], v_ + b_, 1) << i;
    }
    EXPECT_EQ(notify.finished.load(), 1);
    std::lock_guard<std::mutex> g(notify.lock);
    ASSERT_FALSE(notify.states.empty());
    for (size_t i = 1; i < notify.states.size(); ++i) {
        EXPECT_NE(notify.states[i].first * 100 / 1000, notify.states[i - 1].first * 100 / 1000);
        EXPECT_EQ(notify.states[i].second, 1000u);
    }
    EXPECT_EQ(notify.states.back().first, 1100u);
    v->Close();
    b->Close();
    mixer->Destroy();
}

// A file whose length is not a whole number of 10 ms blocks, mixed alone
// into PCM chunks and stopped as soon as the finish is notified (as the
// karaoke mixdown does): the output holds every input sample, the last
// partial block completed with silence, with and without read-ahead, for a
// file shorter than the read-ahead and for one its reader refills.
TEST(FileMixerTest, PcmOutputEndsWithTheInputsLastSamples) {
    orvane::testing::TempDir dir;
    for (size_t samples : {size_t{22050 + 300}, size_t{44100 * 3 + 7}}) {
        const auto input = numbered(samples, 1);
        writeWav(dir / "in.wav", 44100, 1, input);
        for (bool readAhead : {false, true}) {
            SCOPED_TRACE(::testing::Message() << samples << " samples, read-ahead " << readAhead);
            auto* mixer = static_cast<AudioFileMixer*>(IFileMixer::Create());
            mixer->SetEncoderType(AudioLocalCodec::kTypeWav);
            Notify notify;
            mixer->SetNotify(&notify);
            IFileMixerPoint* p = mixer->CreateMixerPoint();
            ASSERT_TRUE(p->Open((dir / "in.wav").c_str(), readAhead));
            ASSERT_TRUE(mixer->Start((dir / "out.pcm").c_str()));
            ASSERT_TRUE(
                orvane::testing::waitUntil([&] { return notify.finished.load() == 1; }, std::chrono::seconds(20)));
            mixer->Stop();
            // No silent gap either: the mix is the file, block for block.
            const auto out = readPcm(dir / "out.pcm");
            const size_t blocks = (input.size() + 440) / 441;
            ASSERT_EQ(out.size(), blocks * 441);
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < input.size() ? input[i] : 0) << i;
            p->Close();
            mixer->Destroy();
        }
    }
}

// The same through AAC: the file ends with the last whole encoder frame of
// the mix (1024 frames, 23 ms each at 44.1 kHz); the 7 ms after the last one
// and what the encoder still holds are not encoded. What is in the file
// decodes to the tone after the codec's delay.
TEST(FileMixerTest, AacOutputEndsWithTheLastWholeEncoderFrame) {
    orvane::testing::TempDir dir;
    const size_t frames = 22050 + 309;  // 0.5 s and 7 ms, stereo: 21 whole frames of 1024
    const double amplitude = 8000;
    std::vector<int16_t> tone(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 1000 * i / 44100.0));
    writeWav(dir / "tone.wav", 44100, 2, tone);
    IFileMixer* mixer = IFileMixer::Create();
    Notify notify;
    mixer->SetNotify(&notify);
    IFileMixerPoint* p = mixer->CreateMixerPoint();
    ASSERT_TRUE(p->Open((dir / "tone.wav").c_str(), false));
    ASSERT_TRUE(mixer->Start((dir / "out.aac").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return notify.finished.load() == 1; }, std::chrono::seconds(20)));
    mixer->Stop();  // on completion, as the karaoke mixdown does
    p->Close();
    mixer->Destroy();
    {
        std::lock_guard<std::mutex> g(notify.lock);
        ASSERT_FALSE(notify.states.empty());
        EXPECT_EQ(notify.states.back().first, 21u * 23);
    }
    const std::vector<double> left = decodeAacLeft(dir / "out.aac");
    EXPECT_LE(left.size(), 21u * 1024);
    const auto onset = std::find_if(left.begin(), left.end(), [&](double v) { return std::fabs(v) > amplitude / 2; });
    ASSERT_NE(onset, left.end());
    const size_t delay = static_cast<size_t>(onset - left.begin());
    ASSERT_GT(left.size(), delay + 2000);
    double e = 0;
    for (size_t i = delay + 1000; i < delay + 2000; ++i) e += left[i] * left[i];
    EXPECT_NEAR(10 * std::log10(e / 1000 / (amplitude * amplitude / 2)), 0, 1);
}

TEST(FileMixerTest, AacOutputIsWrittenWithProgress) {
    orvane::testing::TempDir dir;
    writeWav(dir / "a.wav", 44100, 2, numbered(44100 * 2 / 2, 0));  // 0.5 s stereo
    IFileMixer* mixer = IFileMixer::Create();
    Notify notify;
    mixer->SetNotify(&notify);
    IFileMixerPoint* a = mixer->CreateMixerPoint();
    ASSERT_TRUE(a->Open((dir / "a.wav").c_str(), true));
    ASSERT_TRUE(mixer->Start((dir / "out.aac").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return notify.finished.load() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> g(notify.lock);
        return !notify.states.empty() && notify.states.back().first >= 480;
    }));
    mixer->Stop();
    EXPECT_GT(std::filesystem::file_size(dir / "out.aac"), 1000u);
    a->Close();
    mixer->Destroy();
}

// A receiver that takes its time over the first progress notice holds the
// encoding pass in the middle while the mixing thread fills the queue (ten
// seconds) and waits for room. A stop then still lets the pass under way
// encode every whole frame queued, so the file holds the full queue's
// seconds, and both threads have exited when Stop returns.
TEST(FileMixerTest, AStopDuringAnEncodingPassStillEncodesEveryQueuedFrame) {
    struct SlowNotify : IFileMixerNotify {
        std::mutex lock;
        std::condition_variable cv;
        bool entered = false, released = false;
        void OnFileMixerState(unsigned, unsigned) override {
            std::unique_lock<std::mutex> g(lock);
            if (entered) return;
            entered = true;
            cv.notify_all();
            cv.wait(g, [&] { return released; });
        }
        void OnFinishMixer() override {}
        void release() {
            std::lock_guard<std::mutex> g(lock);
            released = true;
            cv.notify_all();
        }
        bool hasEntered() {
            std::lock_guard<std::mutex> g(lock);
            return entered;
        }
    };
    auto& log = audiotest::EngineLogCapture::instance();
    log.clear();
    orvane::testing::TempDir dir;
    writeWav(dir / "long.wav", 44100, 1, numbered(44100 * 14, 0));  // 14 s
    auto* mixer = static_cast<AudioFileMixer*>(IFileMixer::Create());
    mixer->SetEncoderType(AudioLocalCodec::kTypeWav);  // 44.1 kHz mono PCM, 88,200 bytes a second
    SlowNotify notify;
    mixer->SetNotify(&notify);
    IFileMixerPoint* p = mixer->CreateMixerPoint();
    ASSERT_TRUE(p->Open((dir / "long.wav").c_str(), false));
    ASSERT_TRUE(mixer->Start((dir / "out.pcm").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return notify.hasEntered(); }, std::chrono::seconds(20)));
    // The queue is full: the mixing thread waits for room.
    ASSERT_TRUE(
        orvane::testing::waitUntil([&] { return log.count("Warning, buffer write") > 0; }, std::chrono::seconds(20)));
    std::thread stopper([&] { mixer->Stop(); });
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return log.count("): Stop...") > 0; }));
    notify.release();
    stopper.join();
    EXPECT_GE(std::filesystem::file_size(dir / "out.pcm"), 9u * 88200);
    EXPECT_GT(log.count("encode Process thread take"), 0);
    EXPECT_GT(log.count("effect Process thread take"), 0);
    p->Close();
    mixer->Destroy();
}

}  // namespace
