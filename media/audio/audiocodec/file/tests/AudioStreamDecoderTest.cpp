#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileStreamDecoder.h"
#include "media/audio/audiocodec/testing/AudioFixtures.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/audio_file_server/AudioFileServer.h"

namespace {

using namespace std::chrono_literals;
using audiofixtures::AudioTrack;
using orvane::testing::AudioFileServer;

struct Stream {
    IAudioFileDecoder* p = CreateAudioFileDecoder(kAudioDecoderStream);
    ~Stream() { p->Destroy(); }
    CAudioFileStreamDecoderObject* object() { return static_cast<CAudioFileStreamDecoderIOS*>(p)->object(); }
};

bool isFiller(const std::vector<char>& b, int n) {
    for (int i = 0; i < n; ++i)
        if (b[i] != AudioStreamReader::kFillerByte) return false;
    return true;
}

// Pulls 10 ms blocks at the player's pace until the stream ends (bounded);
// the audio delivered, without filler blocks.
struct Pulled {
    std::vector<int16_t> pcm;
    int fillers = 0;
    bool ended = false;
};
Pulled pullAll(IAudioFileDecoder* d, int block, std::chrono::milliseconds bound = 60s) {
    Pulled r;
    std::vector<char> buf(block);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const int n = d->GetPCMData(buf.data(), block);
        if (n == 0) {
            r.ended = true;
            break;
        }
        if (n == block && isFiller(buf, n)) {
            ++r.fillers;
            std::this_thread::sleep_for(2ms);  // the consumer's pace while data is missing
            continue;
        }
        auto* s = reinterpret_cast<int16_t*>(buf.data());
        r.pcm.insert(r.pcm.end(), s, s + n / 2);
    }
    return r;
}

class StreamFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new orvane::testing::TempDir("audio-streams");
        pcm_ = audiofixtures::tone(44100 * 3, 44100, 2, 440);
        wav_ = audiofixtures::wavBytes(pcm_, 44100, 2);
        audiofixtures::encodeFile((*dir_ / "t.aac").string(), "adts", AV_CODEC_ID_AAC, {AudioTrack{pcm_, 44100, 2}});
        audiofixtures::encodeFile((*dir_ / "t.mp3").string(), "mp3", AV_CODEC_ID_MP3, {AudioTrack{pcm_, 44100, 2}});
        aac_ = audiofixtures::readFile((*dir_ / "t.aac").string());
        mp3_ = audiofixtures::readFile((*dir_ / "t.mp3").string());
    }
    static void TearDownTestSuite() { delete dir_; }
    static orvane::testing::TempDir* dir_;
    static std::vector<int16_t> pcm_;
    static std::vector<uint8_t> wav_, aac_, mp3_;
    AudioFileServer server_;
};
orvane::testing::TempDir* StreamFixtures::dir_ = nullptr;
std::vector<int16_t> StreamFixtures::pcm_;
std::vector<uint8_t> StreamFixtures::wav_, StreamFixtures::aac_, StreamFixtures::mp3_;

TEST_F(StreamFixtures, PaidOutWhileDownloadingWithFillerWhileDataIsMissing) {
    struct Case {
        const char* path;
        std::vector<uint8_t>* body;
        int toleranceMs;
    } cases[] = {{"/a.wav", &wav_, 1}, {"/a.aac", &aac_, 60}, {"/a.mp3", &mp3_, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AudioFileServer::File f;
        f.body = *c.body;
        f.bytesPerSecond = c.body->size();  // the whole stream in about a second
        f.firstByteDelayMs = 200;
        server_.serve(c.path, f);
        Stream s;
        ASSERT_TRUE(s.p->Open(server_.url(c.path).c_str()));
        s.p->setOutputFormat(44100, 2);
        std::vector<char> first(1764);
        ASSERT_EQ(s.p->GetPCMData(first.data(), 1764), 1764);
        EXPECT_TRUE(isFiller(first, 1764));  // nothing has arrived yet
        Pulled r = pullAll(s.p, 1764);
        EXPECT_TRUE(r.ended);
        EXPECT_GT(r.fillers, 0);
        EXPECT_NEAR(r.pcm.size() / 2 * 1000.0 / 44100, 3000, c.toleranceMs);
        ASSERT_GT(r.pcm.size(), 44100u * 2);
        EXPECT_NEAR(audiofixtures::dominantHz(r.pcm.data() + 44100 * 2, 2048, 2, 44100), 440, 10);
        EXPECT_TRUE(s.object()->finishDownload());
        EXPECT_NEAR(static_cast<int>(s.p->GetTotalPlayLengthMS()), 3000, c.toleranceMs + 30);
    }
}

// Open reads the stream's length before playback starts: it is known
// before the first byte of the download has arrived, also for a file whose
// tables come after its samples (read through, as this server takes no
// range requests).
TEST_F(StreamFixtures, TheLengthIsKnownWhenOpenReturns) {
    const std::string alac = (*dir_ / "length.caf").string();
    audiofixtures::encodeFile(alac, "caf", AV_CODEC_ID_ALAC, {AudioTrack{pcm_, 44100, 2}});
    std::vector<uint8_t> caf = audiofixtures::readFile(alac);
    struct Case {
        const char* path;
        std::vector<uint8_t>* body;
        int toleranceMs;  // the encoder's priming and the last packet counted whole
    } cases[] = {{"/l.wav", &wav_, 0}, {"/l.aac", &aac_, 60}, {"/l.mp3", &mp3_, 60}, {"/l.caf", &caf, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AudioFileServer::File f;
        f.body = *c.body;
        f.firstByteDelayMs = 300;
        server_.serve(c.path, f);
        Stream s;
        ASSERT_TRUE(s.p->Open(server_.url(c.path).c_str()));
        EXPECT_EQ(s.object()->bytesHaveDownload(), 0u);
        EXPECT_NEAR(static_cast<int>(s.p->GetTotalPlayLengthMS()), 3000, c.toleranceMs);
    }
}

TEST_F(StreamFixtures, WavStreamIsDeliveredUnchanged) {
    server_.serve("/exact.wav", AudioFileServer::File{wav_});
    Stream s;
    ASSERT_TRUE(s.p->Open(server_.url("/exact.wav").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return s.object()->finishDownload(); }, 20s));
    Pulled r = pullAll(s.p, 1764);
    EXPECT_EQ(r.fillers, 0);
    EXPECT_EQ(r.pcm, pcm_);
}

// A WAV stream of 16-bit samples written in another coding: format 1 (PCM)
// or 3 (float), with the plain or the extensible format chunk.
std::vector<uint8_t> wavOfWidth(const std::vector<int16_t>& pcm, int rate, int channels, int format, int bits,
                                bool extensible) {
    std::vector<uint8_t> data;
    for (int16_t v : pcm) {
        if (format == 3 && bits == 32) {
            const float f = v / 32768.0f;
            const auto* b = reinterpret_cast<const uint8_t*>(&f);
            data.insert(data.end(), b, b + 4);
        } else if (format == 3) {
            const double d = v / 32768.0;
            const auto* b = reinterpret_cast<const uint8_t*>(&d);
            data.insert(data.end(), b, b + 8);
        } else if (bits == 8) {
            data.push_back(static_cast<uint8_t>((v >> 8) + 128));
        } else {
            const int32_t w = static_cast<int32_t>(v) * 65536;  // the sample in the top 16 bits
            const auto* b = reinterpret_cast<const uint8_t*>(&w);
            data.insert(data.end(), b + (4 - bits / 8), b + 4);
        }
    }
    const uint32_t fmtSize = extensible ? 40 : 16;
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    put(4 + 8 + fmtSize + 8 + static_cast<uint32_t>(data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(fmtSize, 4);
    put(extensible ? 0xFFFE : static_cast<uint32_t>(format), 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * channels * bits / 8), 4);
    put(static_cast<uint32_t>(channels * bits / 8), 2);
    put(static_cast<uint32_t>(bits), 2);
    if (extensible) {
        put(22, 2);                             // extension size
        put(static_cast<uint32_t>(bits), 2);    // valid bits
        put(channels == 2 ? 3 : 4, 4);          // speaker mask
        put(static_cast<uint32_t>(format), 2);  // sub-format: the coding ...
        const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), guidTail, guidTail + 14);  // ... and the rest of its identifier
    }
    tag("data");
    put(static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// PCM streams of every common sample width play, converted to 16 bits: 8-bit
// keeps the top byte of each sample, the others give the samples back as
// they were.
TEST_F(StreamFixtures, PcmStreamsOfEverySampleWidthPlay) {
    struct Case {
        const char* path;
        int format, bits;
        bool extensible;
        int tolerance;
    } cases[] = {{"/u8.wav", 1, 8, false, 256}, {"/s24.wav", 1, 24, false, 0}, {"/s32.wav", 1, 32, false, 0},
                 {"/f32.wav", 3, 32, false, 0}, {"/f64.wav", 3, 64, false, 0}, {"/x24.wav", 1, 24, true, 0},
                 {"/xf32.wav", 3, 32, true, 0}};
    const std::vector<int16_t> second(pcm_.begin(), pcm_.begin() + 44100 * 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server_.serve(c.path, AudioFileServer::File{wavOfWidth(second, 44100, 2, c.format, c.bits, c.extensible)});
        Stream s;
        ASSERT_TRUE(s.p->Open(server_.url(c.path).c_str()));
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return s.object()->finishDownload(); }, 20s));
        EXPECT_EQ(s.p->GetSampleRate(), 44100u);
        EXPECT_EQ(s.p->GetChannelCount(), 2u);
        Pulled r = pullAll(s.p, 1764);
        EXPECT_TRUE(r.ended);
        ASSERT_EQ(r.pcm.size(), second.size());
        int worst = 0;
        for (size_t i = 0; i < second.size(); ++i) worst = std::max(worst, std::abs(r.pcm[i] - second[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

// Streams in the containers that carry their packets' places in tables of
// their own (AIFF, CAF, MP4/M4A) play, the lossless ones exactly. Each
// plays while it downloads where its tables come first; the MP4 file
// written without "faststart", and the ALAC file with its packet table
// last, play once those have arrived.
TEST_F(StreamFixtures, AiffCafAndMp4StreamsPlay) {
    struct Case {
        const char* path;
        const char* container;
        AVCodecID codec;
        const char* movflags;
        bool pcm, lossless, tablesFirst;
        int toleranceMs;  // a packet's length is counted whole: up to one packet more
    } cases[] = {{"/t.aiff", "aiff", AV_CODEC_ID_PCM_S16BE, nullptr, true, true, true, 0},
                 {"/t.caf", "caf", AV_CODEC_ID_PCM_S16LE, nullptr, true, true, true, 0},
                 {"/alac.caf", "caf", AV_CODEC_ID_ALAC, nullptr, false, true, false, 100},
                 {"/t.m4a", "ipod", AV_CODEC_ID_AAC, "faststart", false, false, true, 60},
                 {"/t.mp4", "mp4", AV_CODEC_ID_AAC, nullptr, false, false, false, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string file = (*dir_ / (std::string("c") + (c.path + 1))).string();
        audiofixtures::encodeFile(file, c.container, c.codec, {AudioTrack{pcm_, 44100, 2}}, false, 128000, c.movflags);
        AudioFileServer::File f;
        f.body = audiofixtures::readFile(file);
        f.bytesPerSecond = f.body.size();  // the whole stream in about a second
        server_.serve(c.path, f);
        Stream s;
        ASSERT_TRUE(s.p->Open(server_.url(c.path).c_str()));
        std::vector<char> first(1764);
        int n = 0;
        for (int i = 0; i < 3000 && (n = s.p->GetPCMData(first.data(), 1764)) == 1764 && isFiller(first, 1764); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(n, 1764);
        // Tables before the samples: the audio starts long before the
        // download has ended.
        if (c.tablesFirst) EXPECT_FALSE(s.object()->finishDownload());
        Pulled r = pullAll(s.p, 1764);
        const auto* head = reinterpret_cast<const int16_t*>(first.data());
        r.pcm.insert(r.pcm.begin(), head, head + 882);
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(s.object()->finishDownload());
        EXPECT_EQ(s.object()->reader()->isPCMFormat(), c.pcm);
        EXPECT_EQ(s.p->GetSampleRate(), 44100u);
        EXPECT_EQ(s.p->GetChannelCount(), 2u);
        EXPECT_NEAR(r.pcm.size() / 2 * 1000.0 / 44100, 3000, c.toleranceMs);
        EXPECT_NEAR(static_cast<int>(s.p->GetTotalPlayLengthMS()), 3000, c.toleranceMs + 30);
        if (c.lossless) {
            EXPECT_EQ(r.pcm, pcm_);  // lossless: every sample as it was
        } else {
            ASSERT_GT(r.pcm.size(), 44100u * 2);
            EXPECT_NEAR(audiofixtures::dominantHz(r.pcm.data() + 44100 * 2, 2048, 2, 44100), 440, 10);
        }
    }
}

TEST_F(StreamFixtures, MissingStreamsAndOtherSchemesFailToOpen) {
    Stream missing;
    EXPECT_FALSE(missing.p->Open(server_.url("/nothing.aac").c_str()));
    Stream assets;
    EXPECT_FALSE(assets.p->Open("/assets/speaker_test.aac"));
    Stream file;
    EXPECT_FALSE(file.p->Open("file:///etc/hostname"));
    Stream refused;
    EXPECT_FALSE(refused.p->Open("http://127.0.0.1:1/a.aac"));
    // Only the lower-case schemes are fetched, whatever would take the others.
    const std::string wav = server_.url("/upper.wav");
    server_.serve("/upper.wav", AudioFileServer::File{wav_});
    Stream upper;
    EXPECT_FALSE(upper.p->Open(("HTTP" + wav.substr(4)).c_str()));
    Stream lower;
    EXPECT_TRUE(lower.p->Open(wav.c_str()));
    // A body that is no audio has no length: it does not open either.
    const std::string html = "<html><body>moved</body></html>";
    server_.serve("/page.mp3", AudioFileServer::File{std::vector<uint8_t>(html.begin(), html.end())});
    Stream page;
    EXPECT_FALSE(page.p->Open(server_.url("/page.mp3").c_str()));
}

TEST_F(StreamFixtures, ACutDownloadEndsTheStreamWithWhatArrived) {
    AudioFileServer::File f;
    f.body = aac_;
    f.cutAfter = static_cast<long>(aac_.size() / 2);
    server_.serve("/cut.aac", f);
    Stream s;
    ASSERT_TRUE(s.p->Open(server_.url("/cut.aac").c_str()));
    Pulled r = pullAll(s.p, 1764);
    EXPECT_TRUE(r.ended);
    EXPECT_NEAR(r.pcm.size() / 2 * 1000.0 / 44100, 1500, 150);
}

// A server that stops sending halfway and holds the connection: the download
// ends once nothing has arrived for the idle bound, and playback ends with
// what arrived instead of waiting for the rest for ever.
TEST_F(StreamFixtures, ADownloadThatStallsEndsTheStreamWithWhatArrived) {
    CAudioFileStreamDecoderObject::setIdleTimeout(1s);
    AudioFileServer::File f;
    f.body = aac_;
    f.cutAfter = static_cast<long>(aac_.size() / 2);
    f.holdAtCut = true;
    server_.serve("/held.aac", f);
    Stream s;
    ASSERT_TRUE(s.p->Open(server_.url("/held.aac").c_str()));
    Pulled r = pullAll(s.p, 1764, 30s);
    CAudioFileStreamDecoderObject::setIdleTimeout(CAudioFileStreamDecoderObject::kIdleTimeout);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(s.object()->finishDownload());
    EXPECT_NEAR(r.pcm.size() / 2 * 1000.0 / 44100, 1500, 150);
}

TEST_F(StreamFixtures, SeekSelectsThePacketByDurationAndLoopsPlayAgain) {
    server_.serve("/s.aac", AudioFileServer::File{aac_});
    Stream s;
    ASSERT_TRUE(s.p->Open(server_.url("/s.aac").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return s.object()->finishDownload(); }, 20s));
    AudioStreamReader* reader = s.object()->reader();
    EXPECT_EQ(s.p->Seek(2500), 2500u);
    EXPECT_EQ(reader->indexPacketRead(), 2500 / 23);
    EXPECT_EQ(s.p->GetCurrentPositionMS(), 2500u);
    std::vector<char> buf(1764);
    ASSERT_EQ(s.p->GetPCMData(buf.data(), 1764), 1764);
    EXPECT_EQ(s.p->GetCurrentPositionMS(), 2510u);
    s.p->Seek(0);
    s.p->EnableLoopPlay(true, 3);
    Pulled r = pullAll(s.p, 1764);
    EXPECT_TRUE(r.ended);
    EXPECT_NEAR(r.pcm.size() / 2 * 1000.0 / 44100, 9000, 200);
}

// A download that ends before the start threshold is reached (a clip
// shorter than it) ends the stream with what it holds: the player must not
// be kept on filler for ever.
TEST_F(StreamFixtures, ADownloadEndingBelowTheStartThresholdEndsTheStream) {
    size_t clip = 0;  // the first three ADTS frames: 69 ms
    for (int i = 0; i < 3; ++i) clip += ((aac_[clip + 3] & 3) << 11) | (aac_[clip + 4] << 3) | (aac_[clip + 5] >> 5);
    server_.serve("/short.aac",
                  AudioFileServer::File{std::vector<uint8_t>(aac_.begin(), aac_.begin() + static_cast<long>(clip))});
    Stream s;
    ASSERT_TRUE(s.p->Open(server_.url("/short.aac").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return s.object()->finishDownload(); }, 20s));
    ASSERT_LT(s.object()->reader()->haveReceivedMS(), 100u);
    Pulled r = pullAll(s.p, 1764, 3s);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.fillers, 0);
    EXPECT_FALSE(r.pcm.empty());
}

// A stream of ADTS frames that hold no channel element, only the end
// marker: every pass gives no audio, so endless loop play must end instead
// of seeking back for ever.
TEST_F(StreamFixtures, EndlessLoopOfAStreamWithoutAudioEnds) {
    // AAC LC, 44.1 kHz, two channels, 8 bytes: the 7-byte header and END.
    const std::vector<uint8_t> frame = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x1F, 0xFC, 0xE0};
    AudioFileServer::File f;
    for (int i = 0; i < 100; ++i) f.body.insert(f.body.end(), frame.begin(), frame.end());
    server_.serve("/silent.aac", f);
    Stream s;
    ASSERT_TRUE(s.p->Open(server_.url("/silent.aac").c_str()));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return s.object()->finishDownload(); }, 20s));
    ASSERT_GT(s.object()->reader()->packetCount(), 0u) << "the frames were not taken as packets";
    ASSERT_GE(s.object()->reader()->haveReceivedMS(), 100u);
    s.p->EnableLoopPlay(true, -1);
    std::vector<char> buf(1764);
    EXPECT_EQ(s.p->GetPCMData(buf.data(), 1764), 0);
    EXPECT_EQ(s.p->GetPCMData(buf.data(), 1764), 0);
}

TEST(AudioStreamReader, StartThresholdCountsWholeMillisecondsPerPacket) {
    // ADTS frames of 1024 samples at 44.1 kHz: 23 ms each; the fifth passes 100 ms.
    orvane::testing::TempDir dir("adts");
    audiofixtures::encodeFile((dir / "x.aac").string(), "adts", AV_CODEC_ID_AAC,
                              {AudioTrack{audiofixtures::tone(44100, 44100, 2, 440), 44100, 2}});
    auto bytes = audiofixtures::readFile((dir / "x.aac").string());
    AudioStreamReader reader(44100, 2);
    std::vector<char> buf(1764);
    EXPECT_EQ(reader.pull(buf.data(), 1764), 1764);
    EXPECT_TRUE(isFiller(buf, 1764));
    size_t pos = 0;
    auto pushFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int len = ((bytes[pos + 3] & 3) << 11) | (bytes[pos + 4] << 3) | (bytes[pos + 5] >> 5);
            reader.push(bytes.data() + pos, len);
            pos += len;
        }
    };
    pushFrames(4);
    EXPECT_EQ(reader.haveReceivedMS(), 92u);
    EXPECT_EQ(reader.pull(buf.data(), 1764), 1764);
    EXPECT_TRUE(isFiller(buf, 1764));
    pushFrames(1);
    EXPECT_EQ(reader.haveReceivedMS(), 115u);
    EXPECT_EQ(reader.pull(buf.data(), 1764), 1764);
    EXPECT_FALSE(isFiller(buf, 1764));
    EXPECT_FALSE(reader.isPCMFormat());
}

}  // namespace

namespace {

// Whatever a server sends, in whatever chunks: pulls answer within their
// contract and nothing is written past the caller's buffer.
TEST(AudioStreamReader, ArbitraryDownloadsAreReadOrIgnored) {
    std::mt19937 rng(77);
    for (int round = 0; round < 60; ++round) {
        AudioStreamReader reader(44100, 2);
        std::vector<uint8_t> body(rng() % 20000);
        for (auto& b : body) b = static_cast<uint8_t>(rng());
        if (round % 3 == 0 && body.size() > 8) body[0] = 0xFF, body[1] = 0xF1;                      // looks like ADTS
        if (round % 3 == 1 && body.size() > 12) std::memcpy(body.data(), "ID3\3\0\0\0\0\0\1", 10);  // a tag, then noise
        for (size_t pos = 0; pos < body.size();) {
            const size_t n = std::min<size_t>(1 + rng() % 3000, body.size() - pos);
            reader.push(body.data() + pos, n);
            pos += n;
        }
        reader.push(nullptr, 0);
        std::vector<char> buf(1764 + 32, 0x33);
        for (int i = 0; i < 50; ++i) {
            const int n = reader.pull(buf.data(), 1764);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 1764);
            for (size_t k = 1764; k < buf.size(); ++k) ASSERT_EQ(buf[k], 0x33);
            if (n == 0) break;
        }
        reader.seek(500);
    }
}

}  // namespace

namespace {

TEST(AudioStreamReader, AWavChunkSizeNearFourGigabytesDoesNotStallTheDownload) {
    AudioStreamReader reader(44100, 2);
    std::vector<uint8_t> head = {'R', 'I', 'F', 'F', 0x24, 0,    0,    0,    'W', 'A', 'V', 'E',
                                 'L', 'I', 'S', 'T', 0xF8, 0xFF, 0xFF, 0xFF, 0,   0,   0,   0};
    reader.push(head.data(), head.size());
    reader.push(head.data(), head.size());
    std::vector<char> buf(1764);
    EXPECT_EQ(reader.pull(buf.data(), 1764), 1764);  // nothing arrived yet: filler
    EXPECT_FALSE(reader.isPCMFormat());
    reader.push(nullptr, 0);
    EXPECT_EQ(reader.pull(buf.data(), 1764), 0);  // and nothing will: the end
}

}  // namespace

namespace {

// A seek moves the packet read next; what the converter already holds of
// the old position is still handed out first, as the player's own queues
// are after its seek.
TEST(AudioStreamReader, SeekMovesThePacketAndKeepsWhatTheConverterHolds) {
    const int frames = 44100;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(i % 30000);
    const std::vector<uint8_t> wav = audiofixtures::wavBytes(pcm, 44100, 2);
    AudioStreamReader reader(44100, 2);
    reader.push(wav.data(), 44);
    for (size_t pos = 44; pos < wav.size(); pos += 4000)
        reader.push(wav.data() + pos, std::min<size_t>(4000, wav.size() - pos));  // packets of 1000 frames
    reader.push(nullptr, 0);
    ASSERT_TRUE(reader.isPCMFormat());
    std::vector<char> buf(1764);
    ASSERT_EQ(reader.pull(buf.data(), 1764), 1764);  // 441 of packet 0's 1000 frames
    EXPECT_EQ(reinterpret_cast<int16_t*>(buf.data())[0], 0);

    EXPECT_EQ(reader.seek(500), 500u);
    EXPECT_EQ(reader.indexPacketRead(), 22);  // 88200 bytes are reached within packet 22
    EXPECT_EQ(reader.getCurrentPostionMS(), 500u);
    ASSERT_EQ(reader.pull(buf.data(), 1764), 1764);
    const int16_t* s = reinterpret_cast<const int16_t*>(buf.data());
    EXPECT_EQ(s[0], 441);  // the rest of packet 0 comes first
    EXPECT_EQ(s[2 * 440], 881);
    EXPECT_EQ(reader.getCurrentPostionMS(), 510u);
    ASSERT_EQ(reader.pull(buf.data(), 1764), 1764);
    EXPECT_EQ(s[0], 882);
    EXPECT_EQ(s[2 * 117], 999);
    EXPECT_EQ(s[2 * 118], 22000);  // then the sought packet
}

}  // namespace
