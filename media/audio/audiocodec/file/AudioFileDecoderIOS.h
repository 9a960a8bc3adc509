#pragma once
// The system file decoder: any local file FFmpeg reads (WAV, MP3, AAC, MP4,
// 3GP and more), decoded and converted to 16-bit interleaved PCM at the
// file's own format or at the output format asked for.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileDecoder.h"

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVChannelLayout;
struct AVPacket;
struct AVFrame;

// The PCM formats of the decoder: 16-bit signed, packed, interleaved.
struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bytesPerFrame() const { return channels * 2; }
};

// Where the last Open of a source stopped, with FFmpeg's error code: the
// file could not be opened, the audio format in it could not be read, or
// the PCM it is to give could not be set up.
enum class AudioOpenStep { None, OpenFile, ReadFormat, SetFormat };
struct AudioOpenFailure {
    AudioOpenStep step = AudioOpenStep::None;
    int code = 0;
};

// Decoding of one audio stream of an opened container into 16-bit PCM of a
// chosen format; shared by the file decoder and the conversion helpers.
class FfmpegAudioSource {
public:
    ~FfmpegAudioSource();
    // Local files only: the path is read through FFmpeg's file protocol and
    // nothing else, whatever it looks like.
    bool Open(const char* path);
    AudioOpenFailure LastOpenFailure() const { return openFailure_; }
    void Close();
    bool IsOpen() const { return format_ != nullptr; }
    PcmFormat NativeFormat() const { return native_; }
    PcmFormat OutputFormat() const { return output_; }
    bool SetOutputFormat(PcmFormat format);
    // Up to frames frames of output PCM; fewer at the end of the file.
    int Read(int16_t* out, int frames);
    // Positions the next Read at that frame of the native rate.
    bool SeekToFrame(int64_t frame);
    int64_t TotalFrames() const { return totalFrames_; }
    // Native-rate frames delivered (or sought to) so far.
    int64_t PositionFrames() const;

private:
    bool decodeMore();
    bool fail(AudioOpenStep step, int code);
    // FFmpeg's result: negative when the converter cannot be made.
    int configureConverter();
    int configureConverterFor(const AVChannelLayout& layout, int format, int rate);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;
    int swrInChannels_ = 0, swrInFormat_ = -1, swrInRate_ = 0;
    PcmFormat native_;
    PcmFormat output_;
    std::vector<int16_t> pending_;  // converted, not yet delivered
    size_t pendingStart_ = 0;
    int64_t totalFrames_ = 0;
    int64_t positionBase_ = 0;  // native frames at the last seek or format change
    int64_t delivered_ = 0;     // output frames delivered since
    int64_t skipUntil_ = -1;    // after a seek: native frames to drop before this one
    bool eof_ = false;
    bool drained_ = false;
    AudioOpenFailure openFailure_;
};

class CAudioFileDecoderIOS : public IAudioFileDecoder {
public:
    bool Open(const char* path) override;
    int GetPCMData(char* buffer, int length) override;
    unsigned int Seek(unsigned int ms) override;
    unsigned int GetTotalPlayLengthMS() override { return totalMs_; }
    unsigned int GetSampleRate() override;
    unsigned int GetChannelCount() override;
    void EnableLoopPlay(bool enable, int cycle) override {
        loop_ = enable;
        cycle_ = cycle;
    }
    void Flush() override {}
    unsigned int GetCurrentPositionMS() override;
    bool setOutputFormat(int sampleRate, int channels) override;
    bool SelectAudioTrack(int) override { return false; }
    int GetAudioTrackCount() override { return 1; }

private:
    FfmpegAudioSource source_;
    bool hasOutputFormat_ = false;
    uint32_t totalMs_ = 0;
    bool loop_ = false;
    int cycle_ = 0;
    bool restarting_ = false;
};
