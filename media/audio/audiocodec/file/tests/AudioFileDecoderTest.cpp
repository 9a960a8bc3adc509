#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/audiocodec/file/AudioFileDecoderIOS.h"
#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"
#include "media/audio/audiocodec/file/M4aDecoderEx.h"
#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "testing/TempDir.h"

namespace {

using audiofixtures::AudioTrack;

struct Decoder {
    IAudioFileDecoder* p;
    explicit Decoder(AudioDecoderType t) : p(CreateAudioFileDecoder(t)) {}
    ~Decoder() {
        if (p) p->Destroy();
    }
};

// Reads blocks until the decoder ends (bounded); all PCM delivered.
std::vector<int16_t> readAll(IAudioFileDecoder* d, int block, int maxBlocks = 100000) {
    std::vector<int16_t> all;
    std::vector<char> buf(block);
    for (int i = 0; i < maxBlocks; ++i) {
        const int n = d->GetPCMData(buf.data(), block);
        auto* s = reinterpret_cast<int16_t*>(buf.data());
        all.insert(all.end(), s, s + n / 2);
        if (n < block) break;
    }
    return all;
}

class FileFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new orvane::testing::TempDir("audio-files");
        stereo_ = audiofixtures::tone(44100 * 2, 44100, 2, 440);
        audiofixtures::writeWav(path("tone.wav"), stereo_, 44100, 2);
        audiofixtures::encodeFile(path("tone.mp3"), "mp3", AV_CODEC_ID_MP3, {AudioTrack{stereo_, 44100, 2}});
        audiofixtures::encodeFile(path("tone.aac"), "adts", AV_CODEC_ID_AAC, {AudioTrack{stereo_, 44100, 2}});
        audiofixtures::encodeFile(path("mono48.m4a"), "ipod", AV_CODEC_ID_AAC,
                                  {AudioTrack{audiofixtures::tone(48000 * 2, 48000, 1, 660), 48000, 1}});
        audiofixtures::encodeFile(path("video.m4a"), "mp4", AV_CODEC_ID_AAC, {AudioTrack{stereo_, 44100, 2}}, true);
        audiofixtures::encodeFile(
            path("two.m4a"), "ipod", AV_CODEC_ID_AAC,
            {AudioTrack{stereo_, 44100, 2}, AudioTrack{audiofixtures::tone(44100 * 2, 44100, 2, 880), 44100, 2}});
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string path(const std::string& name) { return (*dir_ / name).string(); }
    static orvane::testing::TempDir* dir_;
    static std::vector<int16_t> stereo_;
};
orvane::testing::TempDir* FileFixtures::dir_ = nullptr;
std::vector<int16_t> FileFixtures::stereo_;

TEST(AudioFileDecoderFactory, DecoderOfEachType) {
    for (auto t : {kAudioDecoderWav, kAudioDecoderMp3, kAudioDecoderAac, kAudioDecoderMp4}) {
        Decoder d(t);
        EXPECT_NE(dynamic_cast<CAudioFileDecoderIOS*>(d.p), nullptr) << t;
    }
    Decoder m4a(kAudioDecoderM4a), stream(kAudioDecoderStream);
    EXPECT_NE(dynamic_cast<M4aDecoderEx*>(m4a.p), nullptr);
    EXPECT_NE(dynamic_cast<CAudioFileStreamDecoderIOS*>(stream.p), nullptr);
    for (int t : {-1, 4, 7}) {
        Decoder none(static_cast<AudioDecoderType>(t));
        EXPECT_EQ(none.p, nullptr) << t;
    }
}

struct FileRow {
    const char* name;
    AudioDecoderType type;
    int rate, channels;
    double hz;
    int lengthMs;
    int toleranceMs;  // encoder priming and padding
};

class AudioFileDecoding : public FileFixtures, public ::testing::WithParamInterface<FileRow> {};

TEST_P(AudioFileDecoding, OpensReportsAndDeliversTheWholeFile) {
    const FileRow& row = GetParam();
    Decoder d(row.type);
    ASSERT_TRUE(d.p->Open(path(row.name).c_str()));
    EXPECT_EQ(d.p->GetSampleRate(), static_cast<unsigned>(row.rate));
    EXPECT_EQ(d.p->GetChannelCount(), static_cast<unsigned>(row.channels));
    EXPECT_NEAR(static_cast<int>(d.p->GetTotalPlayLengthMS()), row.lengthMs, row.toleranceMs);
    EXPECT_EQ(d.p->GetAudioTrackCount(), 1);
    const int block = 4096 * row.channels / 2 * 2;
    auto pcm = readAll(d.p, block);
    const int frames = static_cast<int>(pcm.size() / row.channels);
    EXPECT_NEAR(frames * 1000.0 / row.rate, row.lengthMs, row.toleranceMs);
    // The tone in the middle of the file.
    ASSERT_GT(frames, row.rate);
    EXPECT_NEAR(audiofixtures::dominantHz(pcm.data() + (frames / 2) * row.channels, 2048, row.channels, row.rate),
                row.hz, 10);
    EXPECT_EQ(d.p->GetPCMData(reinterpret_cast<char*>(pcm.data()), block), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFileDecoding,
                         ::testing::Values(FileRow{"tone.wav", kAudioDecoderWav, 44100, 2, 440, 2000, 1},
                                           FileRow{"tone.mp3", kAudioDecoderMp3, 44100, 2, 440, 2000, 60},
                                           FileRow{"tone.aac", kAudioDecoderAac, 44100, 2, 440, 2000, 60},
                                           FileRow{"mono48.m4a", kAudioDecoderM4a, 48000, 1, 660, 2000, 60},
                                           FileRow{"mono48.m4a", kAudioDecoderMp4, 48000, 1, 660, 2000, 60}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n + "_type" + std::to_string(info.param.type);
                         });

TEST_F(FileFixtures, WavIsDeliveredExactlyAndSeeksToTheSample) {
    Decoder d(kAudioDecoderWav);
    ASSERT_TRUE(d.p->Open(path("tone.wav").c_str()));
    auto pcm = readAll(d.p, 1764);
    EXPECT_EQ(pcm, stereo_);
    EXPECT_EQ(d.p->Seek(1000), 1000u);
    EXPECT_EQ(d.p->GetCurrentPositionMS(), 1000u);
    std::vector<int16_t> block(882);
    ASSERT_EQ(d.p->GetPCMData(reinterpret_cast<char*>(block.data()), 1764), 1764);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stereo_.begin() + 44100 * 2));
    EXPECT_EQ(d.p->GetCurrentPositionMS(), 1010u);
}

// The position counts the file's frames behind every frame delivered, also
// when the output rate makes a block a fraction of file frames: 1-frame
// blocks at 8 kHz are 5.5125 frames of the 44.1 kHz file each.
TEST_F(FileFixtures, ThePositionAtAnotherOutputRateLosesNoFractionOfAFrame) {
    Decoder d(kAudioDecoderWav);
    ASSERT_TRUE(d.p->Open(path("tone.wav").c_str()));
    ASSERT_TRUE(d.p->setOutputFormat(8000, 2));
    std::vector<char> frame(4);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(d.p->GetPCMData(frame.data(), 4), 4) << i;
    EXPECT_EQ(d.p->GetCurrentPositionMS(), 500u);  // 4000 frames at 8 kHz
    // Another rate goes on from there; a seek starts the count again.
    ASSERT_TRUE(d.p->setOutputFormat(48000, 2));
    std::vector<char> block(441 * 4);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(d.p->GetPCMData(block.data(), 441 * 4), 441 * 4) << i;
    EXPECT_EQ(d.p->GetCurrentPositionMS(), 500u + 40 * 441 * 1000 / 48000);
    d.p->Seek(1000);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(d.p->GetPCMData(block.data(), 441 * 4), 441 * 4) << i;
    EXPECT_EQ(d.p->GetCurrentPositionMS(), 1000u + 40 * 441 * 1000 / 48000);
}

// Short and broken WAV files: a header with no samples, data that ends
// inside a sample or a frame, and rates no recording uses, which are read as
// they are (a day of 1 Hz in 172800 bytes); a rate of 0 gives no time and is
// refused. Run under UBSan: nothing empty reaches memcpy.
TEST_F(FileFixtures, ShortAndBrokenWavFiles) {
    struct Row {
        const char* name;
        int rate, channels;
        std::vector<uint8_t> data;  // the data chunk's bytes
        bool opens;
        int pcmBytes;       // what the whole file delivers
        uint32_t lengthMs;  // its total length
    };
    const Row rows[] = {
        {"header_only", 8000, 1, {}, true, 0, 0},
        {"one_byte", 8000, 1, {0x11}, true, 0, 0},
        {"three_bytes", 8000, 1, {0x11, 0x22, 0x33}, true, 2, 0},
        {"half_a_stereo_frame", 44100, 2, {0x11, 0x22}, true, 0, 0},
        {"one_stereo_frame", 44100, 2, {1, 2, 3, 4}, true, 4, 0},
        {"rate_1", 1, 1, std::vector<uint8_t>(172800, 0), true, 172800, 86400000},
        {"rate_3999", 3999, 1, std::vector<uint8_t>(100, 0), true, 100, 13},
        {"rate_1000000", 1000000, 1, std::vector<uint8_t>(4000, 0), true, 4000, 2},
        {"rate_0", 0, 1, std::vector<uint8_t>(100, 0), false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto bytes = audiofixtures::wavBytes({}, r.rate, r.channels);
        bytes.insert(bytes.end(), r.data.begin(), r.data.end());
        const uint32_t dataSize = static_cast<uint32_t>(r.data.size());
        for (int i = 0; i < 4; ++i) {
            bytes[40 + i] = static_cast<uint8_t>(dataSize >> (8 * i));
            bytes[4 + i] = static_cast<uint8_t>((36 + dataSize) >> (8 * i));
        }
        const std::string file = path(std::string(r.name) + ".wav");
        audiofixtures::writeFile(file, bytes);
        Decoder d(kAudioDecoderWav);
        ASSERT_EQ(d.p->Open(file.c_str()), r.opens);
        if (!r.opens) {
            EXPECT_EQ(d.p->GetSampleRate(), 0u);
            continue;
        }
        EXPECT_EQ(d.p->GetSampleRate(), static_cast<unsigned>(r.rate));
        EXPECT_LE(d.p->GetTotalPlayLengthMS(), r.lengthMs + 1);
        EXPECT_GE(d.p->GetTotalPlayLengthMS() + 1, r.lengthMs);
        std::vector<char> buf(4096);
        int total = 0;
        for (int n; (n = d.p->GetPCMData(buf.data(), 4096)) > 0;) total += n;
        EXPECT_EQ(total, r.pcmBytes);
        EXPECT_EQ(d.p->GetPCMData(buf.data(), 4096), 0);
    }
}

TEST_F(FileFixtures, LoopCyclesCountPlays) {
    struct Case {
        int cycle;
        int plays;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    const int block = 4000;  // does not divide the file: each pass drops its last partial block
    const size_t perPass = (stereo_.size() * 2 / block) * block / 2;
    for (auto c : cases) {
        Decoder d(kAudioDecoderWav);
        ASSERT_TRUE(d.p->Open(path("tone.wav").c_str()));
        d.p->EnableLoopPlay(true, c.cycle);
        auto pcm = readAll(d.p, block);
        EXPECT_EQ(pcm.size(), perPass * c.plays + (stereo_.size() - perPass)) << c.cycle;
    }
    Decoder endless(kAudioDecoderWav);
    ASSERT_TRUE(endless.p->Open(path("tone.wav").c_str()));
    endless.p->EnableLoopPlay(true, -1);
    std::vector<char> buf(4000);
    for (int i = 0; i < 5 * 45; ++i) ASSERT_EQ(endless.p->GetPCMData(buf.data(), 4000), 4000) << i;
}

// A file that ends exactly on a block: the read after its last block finds
// nothing, and with plays left that read starts the next pass (it does not
// end the loop).
TEST_F(FileFixtures, LoopOfAFileEndingOnABlockBoundaryPlaysAgain) {
    Decoder d(kAudioDecoderWav);
    ASSERT_TRUE(d.p->Open(path("tone.wav").c_str()));
    ASSERT_EQ(stereo_.size() * 2 % 1764, 0u);
    d.p->EnableLoopPlay(true, 2);
    const auto pcm = readAll(d.p, 1764);
    ASSERT_EQ(pcm.size(), 2 * stereo_.size());
    EXPECT_TRUE(std::equal(stereo_.begin(), stereo_.end(), pcm.begin() + static_cast<long>(stereo_.size())));
}

// A file shorter than one block, looped for ever: each call is one pass
// (the restart's read is what the call gives), never a restart of a
// restart, and the loop goes on.
TEST_F(FileFixtures, EndlessLoopOfAFileShorterThanABlockGivesOnePassPerCall) {
    const std::vector<int16_t> blip(std::vector<int16_t>(stereo_.begin(), stereo_.begin() + 200));
    audiofixtures::writeWav(path("blip.wav"), blip, 44100, 2);
    Decoder d(kAudioDecoderWav);
    ASSERT_TRUE(d.p->Open(path("blip.wav").c_str()));
    d.p->EnableLoopPlay(true, -1);
    std::vector<char> buf(1764);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(d.p->GetPCMData(buf.data(), 1764), 400) << i;
        EXPECT_EQ(std::memcmp(buf.data(), blip.data(), 400), 0) << i;
    }
}
TEST_F(FileFixtures, SystemDecoderConvertsToTheOutputFormatAsked) {
    Decoder d(kAudioDecoderMp4);
    ASSERT_TRUE(d.p->Open(path("mono48.m4a").c_str()));
    ASSERT_TRUE(d.p->setOutputFormat(44100, 2));
    EXPECT_EQ(d.p->GetSampleRate(), 44100u);
    EXPECT_EQ(d.p->GetChannelCount(), 2u);
    auto pcm = readAll(d.p, 1764);
    EXPECT_NEAR(pcm.size() / 2 * 1000.0 / 44100, 2000, 60);
    EXPECT_NEAR(audiofixtures::dominantHz(pcm.data() + 44100, 2048, 2, 44100), 660, 10);
    // Whatever the converter takes becomes the output format; what it
    // refuses (more channels than it mixes, no rate, no channels) leaves
    // the last one.
    const struct {
        int rate, channels;
        bool taken;
    } formats[] = {{500000, 2, true}, {4000, 1, true}, {44100, 65, false}, {0, 2, false}, {44100, 0, false}};
    for (const auto& f : formats) {
        SCOPED_TRACE(testing::Message() << f.rate << " Hz, " << f.channels << " channels");
        ASSERT_TRUE(d.p->setOutputFormat(44100, 2));
        d.p->Seek(0);
        EXPECT_EQ(d.p->setOutputFormat(f.rate, f.channels), f.taken);
        const int rate = f.taken ? f.rate : 44100, channels = f.taken ? f.channels : 2;
        EXPECT_EQ(d.p->GetSampleRate(), static_cast<unsigned>(rate));
        EXPECT_EQ(d.p->GetChannelCount(), static_cast<unsigned>(channels));
        auto out = readAll(d.p, rate / 100 * channels * 2);
        EXPECT_NEAR(out.size() / channels * 1000.0 / rate, 2000, 60);
    }
    Decoder m4a(kAudioDecoderM4a);
    ASSERT_TRUE(m4a.p->Open(path("mono48.m4a").c_str()));
    EXPECT_FALSE(m4a.p->setOutputFormat(44100, 2));
    EXPECT_EQ(m4a.p->GetSampleRate(), 48000u);
}

TEST_F(FileFixtures, SystemDecoderReadsLocalFilesOnly) {
    Decoder d(kAudioDecoderWav);
    const std::string concat = "concat:" + path("tone.wav") + "|" + path("tone.wav");
    EXPECT_FALSE(d.p->Open(concat.c_str()));
    EXPECT_FALSE(d.p->Open("http://127.0.0.1:1/tone.wav"));
    EXPECT_FALSE(d.p->Open(path("missing.wav").c_str()));
    EXPECT_FALSE(d.p->Open(nullptr));
    EXPECT_EQ(d.p->GetPCMData(nullptr, 0), 0);
}

// Open tells where it stopped, with FFmpeg's code: at the file itself
// (missing, or a header without a rate), at the audio format in it (no audio
// at all) or at the PCM it is to give (more channels than the converter
// takes); a rate no recording uses still opens.
TEST_F(FileFixtures, OpenTellsTheStepItStoppedAt) {
    auto wav = [&](const std::string& name, int rate, int channels) {
        auto bytes = audiofixtures::wavBytes(std::vector<int16_t>(size_t(channels) * 64, 0), rate, channels);
        audiofixtures::writeFile(path(name), bytes);
        return path(name);
    };
    const std::string srt = "1\n00:00:00,000 --> 00:00:01,000\nno sound here\n\n";
    audiofixtures::writeFile(path("words.srt"), std::vector<uint8_t>(srt.begin(), srt.end()));
    struct Row {
        const char* name;
        std::string file;
        AudioOpenStep step;
        int code;
    } rows[] = {
        {"a sound file", path("tone.wav"), AudioOpenStep::None, 0},
        {"no file", path("missing.wav"), AudioOpenStep::OpenFile, AVERROR(ENOENT)},
        {"rate 3999", wav("rate3999.wav", 3999, 1), AudioOpenStep::None, 0},
        {"rate 0", wav("rate0.wav", 0, 1), AudioOpenStep::OpenFile, AVERROR_INVALIDDATA},
        {"no audio", path("words.srt"), AudioOpenStep::ReadFormat, AVERROR_STREAM_NOT_FOUND},
        {"100 channels", wav("wide.wav", 8000, 100), AudioOpenStep::SetFormat, AVERROR(EINVAL)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FfmpegAudioSource source;
        EXPECT_EQ(source.Open(r.file.c_str()), r.step == AudioOpenStep::None);
        EXPECT_EQ(source.LastOpenFailure().step, r.step);
        EXPECT_EQ(source.LastOpenFailure().code, r.code);
        Decoder d(kAudioDecoderWav);
        EXPECT_EQ(d.p->Open(r.file.c_str()), r.step == AudioOpenStep::None);
    }
}

TEST_F(FileFixtures, M4aWithVideoFirstDecodesItsAudioTrack) {
    M4aDecoderEx d;
    EXPECT_EQ(d.GetAudioTrackCount(), -1);
    EXPECT_FALSE(d.SelectAudioTrack(0));
    ASSERT_TRUE(d.Open(path("video.m4a").c_str()));
    EXPECT_EQ(d.GetAudioTrackCount(), 2);
    EXPECT_FALSE(d.SelectAudioTrack(0));  // the video track
    EXPECT_TRUE(d.SelectAudioTrack(1));   // already current
    EXPECT_EQ(d.GetSampleRate(), 44100u);
    // Whole blocks until the end, then the remainder, then nothing.
    std::vector<char> buf(4096);
    int full = 0, last = -1;
    for (int i = 0; i < 1000; ++i) {
        const int n = d.GetPCMData(buf.data(), 4096);
        if (n == 4096) {
            ++full;
            continue;
        }
        last = n;
        break;
    }
    EXPECT_GT(full, 80);
    EXPECT_LT(last, 4096);
    EXPECT_EQ(d.GetPCMData(buf.data(), 4096), 0);
    // Beyond the end: the duration, then at most one unit's PCM.
    EXPECT_EQ(d.Seek(60000), d.GetTotalPlayLengthMS());
    EXPECT_LE(d.GetPCMData(buf.data(), 4096), 4096);
    EXPECT_FALSE(d.Open(path("missing.m4a").c_str()));
}

// Every length asked for is delivered whole while data lasts, an odd one
// and one that is not a whole stereo frame included, and the blocks join
// into the PCM that whole blocks give: nothing is dropped or shifted.
TEST_F(FileFixtures, M4aDeliversEveryLengthAskedForAsOneStream) {
    M4aDecoderEx whole;
    ASSERT_TRUE(whole.Open(path("video.m4a").c_str()));
    const std::vector<int16_t> ref = readAll(&whole, 4096);
    ASSERT_GT(ref.size(), 8192u);
    const size_t refBytes = ref.size() * 2;
    M4aDecoderEx d;
    ASSERT_TRUE(d.Open(path("video.m4a").c_str()));
    std::vector<char> got, buf(4096);
    const int lengths[] = {4095, 4094, 7, 3, 4096};
    for (int i = 0; got.size() < refBytes + 4096; ++i) {
        const int len = lengths[i % 5];
        const int n = d.GetPCMData(buf.data(), len);
        if (n == 0) break;
        if (got.size() + static_cast<size_t>(len) <= refBytes) EXPECT_EQ(n, len) << "block " << i;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    ASSERT_EQ(got.size(), refBytes);
    EXPECT_EQ(std::memcmp(got.data(), ref.data(), refBytes), 0);
}

TEST_F(FileFixtures, M4aTrackSwitchFadesOutAndInAtTheSameTime) {
    M4aDecoderEx d;
    ASSERT_TRUE(d.Open(path("two.m4a").c_str()));
    ASSERT_EQ(d.GetAudioTrackCount(), 2);
    std::vector<int16_t> block(2048 * 2);
    char* b = reinterpret_cast<char*>(block.data());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(d.GetPCMData(b, 8192), 8192);
    EXPECT_NEAR(audiofixtures::dominantHz(block.data(), 2048, 2, 44100), 440, 10);
    const unsigned before = d.GetCurrentPositionMS();
    ASSERT_TRUE(d.SelectAudioTrack(1));
    ASSERT_EQ(d.GetPCMData(b, 8192), 8192);  // the old track fading out
    EXPECT_EQ(block[2047 * 2], 0);
    EXPECT_EQ(block[2047 * 2 + 1], 0);
    ASSERT_EQ(d.GetPCMData(b, 8192), 8192);  // the new one fading in, from the same time
    EXPECT_NEAR(static_cast<double>(d.GetCurrentPositionMS()), before + 2 * 8192 / 4 * 1000.0 / 44100, 80);
    int peakStart = 0, peakEnd = 0;
    for (int i = 0; i < 64; ++i) peakStart = std::max(peakStart, std::abs(static_cast<int>(block[i * 2])));
    for (int i = 1984; i < 2048; ++i) peakEnd = std::max(peakEnd, std::abs(static_cast<int>(block[i * 2])));
    EXPECT_LT(peakStart, peakEnd / 4);
    ASSERT_EQ(d.GetPCMData(b, 8192), 8192);
    EXPECT_NEAR(audiofixtures::dominantHz(block.data(), 2048, 2, 44100), 880, 10);
}

// The switch's fade-out ramps over the block asked for, also when the old
// track ends inside it and fewer bytes come.
TEST_F(FileFixtures, M4aSwitchFadeRampsOverTheBlockAskedFor) {
    size_t total = 0;
    {
        M4aDecoderEx probe;
        ASSERT_TRUE(probe.Open(path("two.m4a").c_str()));
        std::vector<char> buf(8192);
        for (int n; (n = probe.GetPCMData(buf.data(), 8192)) > 0;) total += static_cast<size_t>(n);
    }
    ASSERT_NE(total % 8192, 0u) << "the fixture's track fills its last block";
    M4aDecoderEx d;
    ASSERT_TRUE(d.Open(path("two.m4a").c_str()));
    std::vector<int16_t> block(2048 * 2);
    char* b = reinterpret_cast<char*>(block.data());
    for (size_t i = 0; i < total / 8192; ++i) ASSERT_EQ(d.GetPCMData(b, 8192), 8192);
    ASSERT_TRUE(d.SelectAudioTrack(1));
    std::fill(block.begin(), block.end(), int16_t{1000});
    const int n = d.GetPCMData(b, 8192);
    ASSERT_EQ(static_cast<size_t>(n), total % 8192);
    // Frame k of the 2048 asked for has the gain 1 - k / 2048.
    const int k = n / 4 + 1;
    EXPECT_EQ(block[(k - 1) * 2], M4aDecoderEx::Round(1000.0 * (1.0 - k / 2048.0)));
    EXPECT_EQ(block[2047 * 2], 0);
}

TEST_F(FileFixtures, M4aEndlessLoopOfATrackWithoutSamplesEnds) {
    // An AAC track described in the file but holding no access unit.
    const std::string empty = path("empty.m4a");
    audiofixtures::encodeFile(empty, "mp4", AV_CODEC_ID_AAC, {AudioTrack{{}, 44100, 2}}, false, 128000,
                              "empty_moov+frag_keyframe");
    M4aDecoderEx d;
    ASSERT_TRUE(d.Open(empty.c_str()));
    ASSERT_EQ(d.GetSampleRate(), 44100u) << "the track was not taken as a configured audio track";
    d.EnableLoopPlay(true, -1);
    std::vector<char> buf(4096);
    EXPECT_EQ(d.GetPCMData(buf.data(), 4096), 0);
    EXPECT_EQ(d.GetPCMData(buf.data(), 4096), 0);
    // A track with audio still loops for ever.
    M4aDecoderEx tone;
    ASSERT_TRUE(tone.Open(path("mono48.m4a").c_str()));
    tone.EnableLoopPlay(true, -1);
    for (int i = 0; i < 3 * 48; ++i) ASSERT_EQ(tone.GetPCMData(buf.data(), 4096), 4096) << i;
}

// A 5.1 track: one AAC frame is 6 x 1024 samples, more than a stereo
// frame's room. Each channel carries its own tone, so the order of the
// interleaved channels shows too.
TEST_F(FileFixtures, M4aSurroundDeliversSixInterleavedChannels) {
    const double hz[6] = {440, 550, 660, 60, 880, 990};
    std::vector<int16_t> pcm(44100 * 6);
    for (int i = 0; i < 44100; ++i)
        for (int c = 0; c < 6; ++c)
            pcm[i * 6 + c] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * hz[c] * i / 44100)));
    const std::string six = path("six.m4a");
    audiofixtures::encodeFile(six, "ipod", AV_CODEC_ID_AAC, {AudioTrack{pcm, 44100, 6}}, false, 384000);
    M4aDecoderEx d;
    ASSERT_TRUE(d.Open(six.c_str()));
    EXPECT_EQ(d.GetChannelCount(), 6u);
    auto all = readAll(&d, 6 * 2 * 1024);
    EXPECT_NEAR(all.size() / 6 * 1000.0 / 44100, 1000, 60);
    ASSERT_GT(all.size(), 6u * 30000);
    for (int c = 0; c < 6; ++c)
        EXPECT_NEAR(audiofixtures::dominantHz(all.data() + 6 * 20000 + c, 2048, 6, 44100, 30), hz[c], 10) << c;
}

// The big-endian 32-bit field at offset after the first box of that type.
void patchBox32(std::vector<uint8_t>& file, const char* type, size_t offset, uint32_t value) {
    const std::string bytes(file.begin(), file.end());
    const size_t at = bytes.find(type);
    ASSERT_NE(at, std::string::npos) << type;
    for (int i = 0; i < 4; ++i) file[at + 4 + offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// An M4A whose header makes it longer than the 49 days a time in
// milliseconds holds: the media header (version and flags, two dates, the
// time scale, the duration) says one tick a second and 4294968 seconds
// (4294968000 ms, 704 ms once wrapped round), and the first access units are
// 2^31 - 1 ticks apart.
std::string writeOverlongM4a(const std::string& from, const std::string& to) {
    auto bytes = audiofixtures::readFile(from);
    patchBox32(bytes, "mdhd", 12, 1);
    patchBox32(bytes, "mdhd", 16, 4294968);
    patchBox32(bytes, "stts", 12, 0x7FFFFFFFu);
    // Without its edit list, which would cut the track to the movie's 2 s.
    const std::string all(bytes.begin(), bytes.end());
    EXPECT_NE(all.find("edts"), std::string::npos);
    if (all.find("edts") != std::string::npos) std::memcpy(bytes.data() + all.find("edts"), "free", 4);
    audiofixtures::writeFile(to, bytes);
    return to;
}

// Such times are reported as the longest there is, not wrapped round to an
// arbitrary one.
TEST_F(FileFixtures, M4aTimesBeyondTheMillisecondRangeSaturate) {
    const std::string broken = writeOverlongM4a(path("mono48.m4a"), path("long.m4a"));
    M4aDecoderEx d;
    ASSERT_TRUE(d.Open(broken.c_str()));
    ASSERT_EQ(d.GetSampleRate(), 48000u);
    EXPECT_EQ(d.GetTotalPlayLengthMS(), 0xFFFFFFFFu);
    std::vector<char> buf(4096);
    for (int i = 0; i < 3; ++i) d.GetPCMData(buf.data(), 4096);
    EXPECT_EQ(d.GetCurrentPositionMS(), 0xFFFFFFFFu);
    EXPECT_EQ(d.Seek(0), 0u);
    EXPECT_EQ(d.GetCurrentPositionMS(), 0u);
}

uint32_t readBox32(const std::vector<uint8_t>& file, const char* type, size_t offset) {
    const std::string bytes(file.begin(), file.end());
    const size_t at = bytes.find(type);
    EXPECT_NE(at, std::string::npos) << type;
    if (at == std::string::npos) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | file[at + 4 + offset + i];
    return v;
}

// The same audio with its media time counted in `factor` times as many
// ticks a second (time scale, duration and every sample's duration), and
// without its edit list (whose start is in media ticks).
std::string writeRescaledM4a(const std::string& from, const std::string& to, uint32_t factor) {
    auto bytes = audiofixtures::readFile(from);
    patchBox32(bytes, "mdhd", 12, readBox32(bytes, "mdhd", 12) * factor);
    patchBox32(bytes, "mdhd", 16, readBox32(bytes, "mdhd", 16) * factor);
    const uint32_t entries = readBox32(bytes, "stts", 4);
    for (uint32_t i = 0; i < entries; ++i)
        patchBox32(bytes, "stts", 12 + 8 * i, readBox32(bytes, "stts", 12 + 8 * i) * factor);
    const std::string all(bytes.begin(), bytes.end());
    if (all.find("edts") != std::string::npos) std::memcpy(bytes.data() + all.find("edts"), "free", 4);
    audiofixtures::writeFile(to, bytes);
    return to;
}

// A track whose time scale is not the rate it decodes to (an HE-AAC track's
// is often the core rate, half the decoded one; here an AAC track counted in
// 96 000 ticks a second): seeks and positions count in the time scale, so
// the same audio comes from the same time.
TEST_F(FileFixtures, M4aSeeksAndPositionsCountInTheTracksTimeScale) {
    const std::string plainPath = writeRescaledM4a(path("mono48.m4a"), path("scale48.m4a"), 1);
    const std::string twicePath = writeRescaledM4a(path("mono48.m4a"), path("scale96.m4a"), 2);
    M4aDecoderEx plain, twice;
    ASSERT_TRUE(plain.Open(plainPath.c_str()));
    ASSERT_TRUE(twice.Open(twicePath.c_str()));
    ASSERT_EQ(twice.GetSampleRate(), 48000u);
    EXPECT_EQ(twice.GetTotalPlayLengthMS(), plain.GetTotalPlayLengthMS());
    std::vector<char> a(4096), b(4096);
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(plain.GetPCMData(a.data(), 4096), 4096);
        ASSERT_EQ(twice.GetPCMData(b.data(), 4096), 4096);
    }
    EXPECT_EQ(twice.GetCurrentPositionMS(), plain.GetCurrentPositionMS());
    EXPECT_EQ(plain.Seek(1000), 1000u);
    EXPECT_EQ(twice.Seek(1000), 1000u);
    EXPECT_EQ(twice.GetCurrentPositionMS(), plain.GetCurrentPositionMS());
    ASSERT_EQ(plain.GetPCMData(a.data(), 4096), 4096);
    ASSERT_EQ(twice.GetPCMData(b.data(), 4096), 4096);
    EXPECT_TRUE(a == b) << "the audio after the seek comes from another time";
}

TEST_F(FileFixtures, SystemDecoderLengthBeyondTheMillisecondRangeSaturates) {
    const std::string broken = writeOverlongM4a(path("mono48.m4a"), path("long.mp4"));
    Decoder d(kAudioDecoderMp4);
    ASSERT_TRUE(d.p->Open(broken.c_str()));
    EXPECT_EQ(d.p->GetTotalPlayLengthMS(), 0xFFFFFFFFu);
    std::vector<char> buf(4096);
    EXPECT_EQ(d.p->GetPCMData(buf.data(), 4096), 4096);
}

TEST(M4aHelpers, RoundAndFade) {
    EXPECT_EQ(M4aDecoderEx::Round(2.5), 3);
    EXPECT_EQ(M4aDecoderEx::Round(-2.5), -3);
    int16_t s[4] = {1000, 1000, 1000, 1000};
    M4aDecoderEx::ScaleFadePCM(s, 4, 1, 1.f, 0.f);
    EXPECT_EQ(std::vector<int16_t>(s, s + 4), (std::vector<int16_t>{750, 500, 250, 0}));
    EXPECT_EQ(OSStatusToString(0x666D743F), "'fmt?'");
    EXPECT_EQ(OSStatusToString(-50), "");
}

}  // namespace
