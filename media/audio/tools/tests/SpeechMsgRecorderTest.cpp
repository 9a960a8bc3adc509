#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "media/audio/tools/SpeechMsgRecorder.h"
#include "testing/TempDir.h"

namespace {

struct Listener : ISpeechMsgRecorderNotify {
    int volume = 0, errors = 0, first = 0, stops = 0, maxes = 0;
    void OnAudioVolumeVisual(uint32_t, uint32_t) override { ++volume; }
    void OnAudioRecordError() override { ++errors; }
    void OnGetFirstRecordData() override { ++first; }
    void OnStopRecordData(uint32_t, uint32_t) override { ++stops; }
    void OnReachMaxDuration(uint32_t, uint32_t) override { ++maxes; }
};

// The engine's capture thread, played by the test: 10 ms blocks of a tone.
void capture(int blocks, int rate, int channels, int offset = 0) {
    auto pcm = audiofixtures::tone(rate / 100 * (blocks + offset), rate, channels, 440);
    for (int i = offset; i < offset + blocks; ++i)
        CAudioCore::Instance()->GetAudioCaptureMgr()->NotifyAllAudioCapture(
            pcm.data() + static_cast<size_t>(i) * rate / 100 * channels, rate / 100, rate,
            static_cast<uint8_t>(channels), kVadActive, 0);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(SpeechMsgRecorder, OneSecondOfWav) {
    orvane::testing::TempDir dir("recorder");
    const std::string path = (dir / "rec.wav").string();
    ISpeechMsgRecorder* r = ISpeechMsgRecorder::CreateAudioRecorder(path.c_str(), 0, kSpeechWav, 600000);
    Listener l;
    EXPECT_FALSE(r->Start(&l));  // not initialised
    ASSERT_EQ(r->Init(), 0);
    EXPECT_EQ(r->Init(), 0);
    ASSERT_TRUE(r->Start(&l));
    capture(100, 44100, 1);
    r->Stop();
    r->Stop();
    auto bytes = audiofixtures::readFile(path);
    ASSERT_EQ(bytes.size(), 88244u);
    EXPECT_EQ(le32(bytes, 40), 88200u);
    EXPECT_EQ(le32(bytes, 4), 88236u);
    EXPECT_EQ(static_cast<ZQAudio::SpeechMsgRecorder*>(r)->RecordedMs(), 1000u);
    EXPECT_EQ(l.first, 1);
    EXPECT_GT(l.volume, 5);
    r->Destroy();
}

TEST(SpeechMsgRecorder, ReRecordingFromAnEarlierPoint) {
    orvane::testing::TempDir dir("recorder");
    const std::string wav = (dir / "rec.wav").string();
    ISpeechMsgRecorder* r = ISpeechMsgRecorder::CreateAudioRecorder(wav.c_str(), 0, kSpeechWav, 600000);
    Listener l;
    ASSERT_EQ(r->Init(), 0);
    ASSERT_TRUE(r->Start(&l));
    capture(500, 44100, 1);
    EXPECT_FALSE(r->Seek(6000));
    ASSERT_TRUE(r->Seek(2000));
    capture(100, 44100, 1);
    r->Stop();
    auto bytes = audiofixtures::readFile(wav);
    EXPECT_EQ(bytes.size(), 44u + 264600);
    EXPECT_EQ(le32(bytes, 40), 264600u);
    r->Destroy();

    // A compressed recording goes back to a frame boundary and stays playable.
    const std::string aac = (dir / "rec.aac").string();
    r = ISpeechMsgRecorder::CreateAudioRecorder(aac.c_str(), 0, kSpeechAacLc, 600000);
    ASSERT_EQ(r->Init(), 0);
    ASSERT_TRUE(r->Start(&l));
    capture(200, 44100, 2);
    ASSERT_TRUE(r->Seek(1000));
    // The time sought is the time recorded, though the file goes back to the
    // last whole 23 ms frame before it.
    EXPECT_EQ(static_cast<ZQAudio::SpeechMsgRecorder*>(r)->RecordedMs(), 1000u);
    capture(50, 44100, 2, 200);
    r->Stop();
    r->Destroy();
    IAudioFileDecoder* d = CreateAudioFileDecoder(kAudioDecoderAac);
    ASSERT_TRUE(d->Open(aac.c_str()));
    std::vector<char> buf(4096);
    size_t total = 0;
    for (int n; (n = d->GetPCMData(buf.data(), 4096)) > 0;) total += n;
    d->Destroy();
    EXPECT_NEAR(total / 4.0 / 44100, 1.5, 0.1);
}

// Re-recording keeps the file whole up to the point sought: what was still
// queued for the writer before that point is in the file, and the new audio
// starts on a whole sample even where the time falls inside one.
TEST(SpeechMsgRecorder, ReRecordingKeepsTheAudioBeforeThePointWhole) {
    const auto tone = audiofixtures::tone(441 * 300, 44100, 1, 440);
    const struct {
        uint32_t seekMs;
        uint32_t keptBytes;
    } cases[] = {{2000, 176400},  // the end: the last bytes were still queued
                 {1005, 88640}};  // 88.2 bytes a millisecond: inside a sample
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seekMs);
        orvane::testing::TempDir dir("recorder");
        const std::string path = (dir / "rec.wav").string();
        ISpeechMsgRecorder* r = ISpeechMsgRecorder::CreateAudioRecorder(path.c_str(), 0, kSpeechWav, 600000);
        Listener l;
        ASSERT_EQ(r->Init(), 0);
        ASSERT_TRUE(r->Start(&l));
        capture(200, 44100, 1);
        ASSERT_TRUE(r->Seek(c.seekMs));
        capture(100, 44100, 1, 200);
        r->Stop();
        r->Destroy();
        const auto bytes = audiofixtures::readFile(path);
        ASSERT_EQ(bytes.size(), 44u + c.keptBytes + 88200);
        EXPECT_EQ(le32(bytes, 40), c.keptBytes + 88200);
        std::vector<int16_t> expected(tone.begin(), tone.begin() + c.keptBytes / 2);
        expected.insert(expected.end(), tone.begin() + 441 * 200, tone.end());
        std::vector<int16_t> got((bytes.size() - 44) / 2);
        std::memcpy(got.data(), bytes.data() + 44, got.size() * 2);
        EXPECT_TRUE(got == expected);
    }
}

TEST(SpeechMsgRecorder, MaximumIsReportedOnceAndPauseDropsBlocks) {
    orvane::testing::TempDir dir("recorder");
    const std::string path = (dir / "rec.wav").string();
    ISpeechMsgRecorder* r = ISpeechMsgRecorder::CreateAudioRecorder(path.c_str(), 7, kSpeechWav, 500);
    Listener l;
    ASSERT_EQ(r->Init(), 0);
    ASSERT_TRUE(r->Start(&l));
    r->Pause();
    capture(20, 44100, 1);
    EXPECT_EQ(static_cast<ZQAudio::SpeechMsgRecorder*>(r)->RecordedMs(), 0u);
    EXPECT_TRUE(r->Start(&l));  // from paused: resumes
    EXPECT_EQ(static_cast<ZQAudio::SpeechMsgRecorder*>(r)->State(), ZQAudio::SpeechMsgRecorder::kResumed);
    capture(80, 44100, 1);
    EXPECT_EQ(l.maxes, 1);
    EXPECT_EQ(static_cast<ZQAudio::SpeechMsgRecorder*>(r)->RecordedMs(), 500u);
    r->Stop();
    r->Destroy();
}

// Every block the capture thread still delivers once the recorder has
// stopped tells the listener so, with the time recorded.
TEST(SpeechMsgRecorder, EachBlockAfterTheStopIsAcknowledged) {
    orvane::testing::TempDir dir("recorder");
    const std::string path = (dir / "rec.wav").string();
    auto* r = static_cast<ZQAudio::SpeechMsgRecorder*>(
        ISpeechMsgRecorder::CreateAudioRecorder(path.c_str(), 0, kSpeechWav, 600000));
    Listener l;
    ASSERT_EQ(r->Init(), 0);
    ASSERT_TRUE(r->Start(&l));
    capture(10, 44100, 1);
    r->Stop();
    EXPECT_EQ(l.stops, 0);  // no block came while it stopped
    std::vector<int16_t> block(441);
    for (int i = 1; i <= 3; ++i) {
        r->OnCaptureAudioData(block.data(), 882, 2, kVadActive, 0);
        EXPECT_EQ(l.stops, i);
    }
    EXPECT_EQ(r->RecordedMs(), 100u);  // the late blocks are not recorded
    r->Destroy();
}

// The recorder's volume is its own: a block the engine hands to every
// capture endpoint unconverted reaches the endpoints after the recorder as
// it was captured, not scaled by the recorder's volume.
TEST(SpeechMsgRecorder, ItsVolumeLeavesTheBlockOtherEndpointsGetAlone) {
    struct Sink : IAudioCaptureNotify {
        std::vector<int16_t> got;
        void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t, VADResultKind, uint32_t) override {
            const auto* s = static_cast<const int16_t*>(data);
            got.insert(got.end(), s, s + bytes / 2);
        }
    } sink;
    orvane::testing::TempDir dir("recorder");
    const std::string path = (dir / "rec.wav").string();
    ISpeechMsgRecorder* r = ISpeechMsgRecorder::CreateAudioRecorder(path.c_str(), 0, kSpeechWav, 600000);
    Listener l;
    ASSERT_EQ(r->Init(), 0);
    r->SetVolume(50);
    ASSERT_TRUE(r->Start(&l));
    IAudioCapture* other = CAudioCore::Instance()->CreateAudioCapture();
    other->Open(44100, 1, 16);
    other->Start(&sink);
    capture(10, 44100, 1);
    other->Destroy();
    r->Stop();
    r->Destroy();
    const auto tone = audiofixtures::tone(4410, 44100, 1, 440);
    EXPECT_TRUE(sink.got == std::vector<int16_t>(tone.begin(), tone.end()));
}

TEST(SpeechMsgRecorder, CodecsWithoutEncoderRefuseToInit) {
    orvane::testing::TempDir dir("recorder");
    for (auto codec : {kSpeechSilk, kSpeechCodec21, static_cast<SpeechMsgCodecType>(9)}) {
        ISpeechMsgRecorder* r =
            ISpeechMsgRecorder::CreateAudioRecorder((dir / "x.rec").string().c_str(), 0, codec, 1000);
        EXPECT_EQ(r->Init(), -1) << codec;
        r->Destroy();
    }
    ISpeechMsgRecorder* r = ISpeechMsgRecorder::CreateAudioRecorder("/nonexistent/dir/x.wav", 0, kSpeechWav, 1000);
    EXPECT_EQ(r->Init(), -3);
    r->Destroy();
}

TEST(HeaderWriters, WavAndCommonLayouts) {
    ZQAudio::WavHeaderWriter wav(8000, 2);
    uint8_t h[44];
    wav.Build(h, 0);
    std::vector<uint8_t> v(h, h + 44);
    EXPECT_EQ(le32(v, 28), 32000u);
    EXPECT_EQ(v[32], 4);
    EXPECT_EQ(v[34], 16);
    // Made from the local codec type, the header takes the type's format:
    // the pass-through type writes 44100 Hz mono 16-bit PCM.
    ZQAudio::WavHeaderWriter passThrough(AudioLocalCodec::kTypeWav);
    passThrough.Build(h, 882);
    v.assign(h, h + 44);
    EXPECT_EQ(le32(v, 4), 882u + 36);
    EXPECT_EQ(v[22], 1);
    EXPECT_EQ(le32(v, 24), 44100u);
    EXPECT_EQ(le32(v, 28), 88200u);
    EXPECT_EQ(v[32], 2);
    EXPECT_EQ(v[34], 16);
    EXPECT_EQ(le32(v, 40), 882u);
    ZQAudio::CommonHeaderWriter common(0x01020304, 2);
    uint8_t c[20];
    common.Build(c, 1234, 40);
    EXPECT_EQ(std::vector<uint8_t>(c, c + 20),
              (std::vector<uint8_t>{4, 3, 2, 1, 0, 0, 0, 0, 0xAA, 0xAA, 1, 0, 2, 0, 40, 0, 0xD2, 4, 0, 0}));
}

}  // namespace
