#pragma once
// The stream decoder: plays an http(s) URL while it downloads. The download
// runs on the HTTP client's transfer thread and pushes the bytes into an
// AudioStreamReader, which recognises the stream (WAV, MP3, ADTS AAC, AIFF,
// CAF, MP4/M4A), cuts it into packets and keeps every packet; pulls convert
// packets to PCM on
// the caller's thread and hand out filler while data is missing, so the
// caller's rhythm never waits for the network.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileDecoder.h"

namespace platform {
class HttpClient;
class HttpTask;
}  // namespace platform

struct AVCodecParserContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;
struct AVCodecParameters;

// "'abcd'" when the four bytes of the code, most significant first, are all
// printable; otherwise empty.
std::string OSStatusToString(int32_t status);
// Milliseconds of the monotonic clock.
int64_t GetTickCountMS();

class AudioStreamReader {
public:
    static constexpr uint8_t kFillerByte = 1;

    // An output rate of 0 means the stream's own rate once it is known.
    AudioStreamReader(int outSampleRate, int outChannels);
    ~AudioStreamReader();
    AudioStreamReader(const AudioStreamReader&) = delete;
    AudioStreamReader& operator=(const AudioStreamReader&) = delete;

    // Downloaded bytes; a length of 0 marks the end of the download.
    void push(const uint8_t* bytes, size_t length);
    int pull(char* buffer, int length);
    unsigned seek(unsigned ms);
    bool eof() const { return eof_.load(); }
    unsigned getCurrentPostionMS() const { return lenHaveReadMS_.load(); }
    int getOutSampleRate();
    int getOutChannels();
    void setOutputFormat(int sampleRate, int channels);
    bool isPCMFormat();
    uint32_t haveReceivedMS();
    uint32_t jitterBufferSizeMS() const { return jitterBufferSizeMS_; }
    int indexPacketRead();
    size_t packetCount();

private:
    enum class Kind { kUnknown, kWav, kMp3, kAac, kDemuxed, kUnsupported };
    void recognise();
    // Containers whose packets are found through their own tables (AIFF,
    // CAF, MP4/M4A): FFmpeg's demuxer reads the download as a file on a
    // thread of its own, waiting where the download has not arrived yet.
    void startDemuxer(const char* formatName);
    void demux(const char* formatName);
    void endDemux();
    static int readDownload(void* opaque, uint8_t* buf, int size);
    static int64_t seekDownload(void* opaque, int64_t offset, int whence);
    bool pcmStream() const;
    bool parseWavHeader();
    void parseCompressed(const uint8_t* data, size_t length, bool flush);
    void createAudioConverter();
    void receivePacket(const uint8_t* data, size_t length, int frames);
    bool convertPacket(const std::vector<uint8_t>& packet);
    void appendConverted(const uint8_t* const* in, int frames);

    std::recursive_mutex readerLock_;  // formats, decoder, converter, pending PCM
    std::mutex storeLock_;             // packets, read index, received time
    // Parsing state, used only by push (one download thread).
    Kind kind_ = Kind::kUnknown;
    std::vector<uint8_t> head_;
    size_t skip_ = 0;
    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* parseContext_ = nullptr;
    std::vector<uint8_t> pcmRemainder_;
    std::vector<uint8_t> parseBuffer_;
    uint64_t wavDataOffset_ = 0;
    // A PCM stream's samples: their bytes and the converter's format for
    // them (packed 24-bit samples are widened to 32 bits first).
    int wavSampleBytes_ = 2;
    int wavSampleFormat_ = 1;  // AV_SAMPLE_FMT_S16
    std::vector<uint8_t> widened_;
    // A demuxed stream: the download as the demuxer reads it, and its
    // stream's parameters for the decoder.
    std::mutex downloadLock_;
    std::condition_variable downloadGrown_;
    std::vector<uint8_t> download_;
    int64_t downloadPos_ = 0;  // the demuxer's read position
    bool downloadEnded_ = false;
    bool demuxDone_ = false;
    bool stopDemux_ = false;
    std::thread demuxThread_;
    AVCodecParameters* demuxPar_ = nullptr;
    bool demuxPcm_ = false;
    uint32_t containerDurationMS_ = 0;
    // Formats.
    int requestRate_ = 0;
    int requestChannels_ = 0;
    int fileRate_ = 0;
    int fileChannels_ = 0;
    int framesPerPacket_ = 0;
    bool formatKnown_ = false;
    // Conversion.
    AVCodecContext* decoder_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrInRate_ = 0, swrInChannels_ = 0, swrInFormat_ = -1;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<int16_t> pending_;
    // Store.
    std::vector<std::vector<uint8_t>> packets_;
    int indexPacketRead_ = 0;
    uint32_t haveReceivedMS_ = 0;
    std::atomic<bool> eof_{false};
    std::atomic<uint32_t> lenHaveReadMS_{0};
    const uint32_t jitterBufferSizeMS_ = 100;
};

class CAudioFileStreamDecoderObject {
public:
    explicit CAudioFileStreamDecoderObject(const std::string& url);  // initWithUrl
    ~CAudioFileStreamDecoderObject();
    bool prepare();
    int getPCMData(char* buffer, int length);
    unsigned seek(unsigned ms);
    unsigned getTotalPlayLengthMS();
    unsigned getSampleRate() { return static_cast<unsigned>(audioStreamReader_->getOutSampleRate()); }
    unsigned getChannelCount() { return static_cast<unsigned>(audioStreamReader_->getOutChannels()); }
    void enableLoopPlay(bool enable, int cycle) {
        enableLoop_ = enable;
        cycle_ = cycle;
    }
    unsigned getCurrentPositionMS() { return audioStreamReader_->getCurrentPostionMS(); }
    bool setOutputFormat(int sampleRate, int channels) {
        audioStreamReader_->setOutputFormat(sampleRate, channels);
        return true;
    }
    bool finishDownload() const { return finishDownload_.load(); }
    uint64_t bytesHaveDownload() const { return bytesHaveDownload_.load(); }

    // A download with nothing arriving for this long ends as a failed one
    // (playback ends with what arrived), as a system data task's request
    // does; a slow but moving download has no bound. Read by each prepare.
    static constexpr std::chrono::milliseconds kIdleTimeout{60000};
    // Far past an hour of stereo 48 kHz 16-bit PCM in a WAV file.
    static constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;
    static constexpr std::chrono::milliseconds kDownloadTimeout{30 * 60 * 1000};
    static void setIdleTimeout(std::chrono::milliseconds timeout);
    static float readDurationMS(const std::string& url, std::chrono::milliseconds idle);
    AudioStreamReader* reader() { return audioStreamReader_.get(); }

private:
    std::atomic<bool> finishDownload_{false};
    bool enableLoop_ = false;
    float audioDurationMS_ = 0;
    int cycle_ = 0;
    std::string audioUrl_;
    std::shared_ptr<AudioStreamReader> audioStreamReader_;
    std::unique_ptr<platform::HttpClient> client_;
    std::shared_ptr<platform::HttpTask> task_;
    std::atomic<uint64_t> bytesHaveDownload_{0};
};

class CAudioFileStreamDecoderIOS : public IAudioFileDecoder {
public:
    bool Open(const char* path) override;
    int GetPCMData(char* buffer, int length) override { return object_ ? object_->getPCMData(buffer, length) : 0; }
    unsigned int Seek(unsigned int ms) override { return object_ ? object_->seek(ms) : 0; }
    unsigned int GetTotalPlayLengthMS() override { return object_ ? object_->getTotalPlayLengthMS() : 0; }
    unsigned int GetSampleRate() override { return object_ ? object_->getSampleRate() : 0; }
    unsigned int GetChannelCount() override { return object_ ? object_->getChannelCount() : 0; }
    void EnableLoopPlay(bool enable, int cycle) override {
        if (object_) object_->enableLoopPlay(enable, cycle);
    }
    void Flush() override {}
    unsigned int GetCurrentPositionMS() override { return object_ ? object_->getCurrentPositionMS() : 0; }
    bool setOutputFormat(int sampleRate, int channels) override {
        return object_ && object_->setOutputFormat(sampleRate, channels);
    }
    bool SelectAudioTrack(int) override { return false; }
    int GetAudioTrackCount() override { return 1; }
    CAudioFileStreamDecoderObject* object() { return object_.get(); }

private:
    std::shared_ptr<CAudioFileStreamDecoderObject> object_;
};
