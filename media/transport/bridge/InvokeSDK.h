#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "media/transport/bridge/MediaEvent.h"

class IAudioDecoder;
class IVideoDecoder;

// Synchronous questions of the transport to the media engine: each builds a
// call event on its own stack, hands it to the engine's invoke on the
// asking thread and reads the answer out of it. Without a callback every
// answer keeps its starting value.
class InvokeSDK {
public:
    static constexpr size_t kMaxSupportCodecs = 50;

    explicit InvokeSDK(ITransEngineCallBack* callback) : m_callback(callback) {}
    virtual ~InvokeSDK() = default;
    InvokeSDK(const InvokeSDK&) = delete;
    InvokeSDK& operator=(const InvokeSDK&) = delete;

    virtual IAudioDecoder* createAudioDecoder() { return nullptr; }
    virtual IVideoDecoder* createVideoDecoder(uint64_t streamId);
    virtual void releaseAudioDecoder(IAudioDecoder*) {}
    virtual void releaseVideoDecoder(IVideoDecoder* decoder);
    virtual void invoke(IMediaEvent* event);

    // Frame duration in ms of the network codec; 20 when the engine knows none.
    uint32_t getDurationByNetCodec(int32_t codec);
    // Duration in ms of a whole buffer of encoded frames; 0 on failure.
    uint32_t getFrameDurationByNetCodec(int32_t codec, const void* data, uint32_t len);
    bool getDataFrameLength(int32_t codec, const void* data, uint32_t* len);
    void getSupportAudioCodecTypes(std::vector<uint32_t>& out);
    bool isSupportNetCodec(int32_t codec);
    bool checkAudioProcessorByNetCodec(int32_t codec) { return isSupportNetCodec(codec); }
    void getLogFileList(std::list<std::string>& out);
    std::string getLogFileName();
    std::string getLogPath();
    bool getAudioCaptureAndEncodeStatvoStatInfo(char*& text, int32_t& len);
    bool getAudioRenderStatvoStatInfo(char*& text, int32_t& len);
    bool getAudioStreamDecodeStatvoStatInfo(uint32_t streamKey, char*& text, int32_t& len);
    void getVideoAnchorEncodeStatvoStatInfo(char* buffer, uint32_t* len, uint64_t streamId);
    void getVideoAudienceDecodeStatvoStatInfo(char* buffer, uint32_t* len, uint64_t streamId);

    uint32_t durationFailures() const { return m_durationFailures.load(); }

private:
    bool audioStatInfo(uint32_t kind, uint32_t streamKey, char*& text, int32_t& len);
    void videoStatInfo(uint32_t kind, char* buffer, uint32_t* len, uint64_t streamId);

    ITransEngineCallBack* m_callback;
    std::atomic<uint32_t> m_durationFailures{0};
};
