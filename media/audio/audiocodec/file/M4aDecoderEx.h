#pragma once
// MP4/M4A file decoder: the container through the mp4ff calls, AAC through
// FDK-AAC, one decoder per audio track; switching tracks fades the old one
// out and the new one in at the same media time.

#include <fdk-aac/aacdecoder_lib.h>

#include <cstdio>
#include <vector>

#include "media/audio/audiocodec/file/AudioFileDecoder.h"
#include "media/audio/audiocodec/file/Mp4ff.h"

struct M4aTrackState {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t durationMs = 0;
    uint32_t sampleCount = 0;
    uint32_t nextSample = 0;
    int32_t trackIndex = -1;
    bool configured = false;
    int32_t trackType = -1;
    HANDLE_AACDECODER decoder = nullptr;
};

class M4aDecoderEx : public IAudioFileDecoder {
public:
    M4aDecoderEx();
    ~M4aDecoderEx() override;
    bool Open(const char* path) override;
    int GetPCMData(char* buffer, int length) override;
    unsigned int Seek(unsigned int ms) override;
    unsigned int GetTotalPlayLengthMS() override;
    unsigned int GetSampleRate() override;
    unsigned int GetChannelCount() override;
    void EnableLoopPlay(bool enable, int cycle) override;
    void Flush() override { pending_.clear(); }
    unsigned int GetCurrentPositionMS() override;
    bool setOutputFormat(int, int) override { return false; }
    bool SelectAudioTrack(int index) override;
    int GetAudioTrackCount() override { return trackCount_; }

    static uint32_t streamReadCallback(void* userData, void* buffer, uint32_t length);
    static uint32_t streamSeekCallback(void* userData, uint64_t position);
    static int Round(double x);
    static void ScaleFadePCM(int16_t* samples, int frames, int channels, float startGain, float endGain);

private:
    M4aTrackState* current();
    void closeContainer();
    void freeTracks();

    mp4ff_t* file_ = nullptr;
    mp4ff_callback_t callbacks_{};
    bool loop_ = false;
    int cycle_ = 0;
    FILE* stream_ = nullptr;
    int trackCount_ = -1;
    int currentTrack_ = -1;
    int selectedTrack_ = -1;
    std::vector<uint8_t> pending_;
    // One decoded frame of any stream the AAC decoder takes: up to 8 channels
    // of 2048 samples (SBR). A stereo frame's 4096 samples left a 5.1 track
    // (6 x 1024) with no room, so it decoded nothing.
    static constexpr int kDecodeBufferSamples = 8 * 2048;
    std::vector<int16_t> decodeBuffer_;
    std::vector<M4aTrackState> tracks_;
    int fadeState_ = 0;
};
