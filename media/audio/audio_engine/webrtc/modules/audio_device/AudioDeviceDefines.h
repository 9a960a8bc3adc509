#pragma once
// The interfaces between the device layer and the engine core: the transport
// that receives every recorded block and supplies every block to play, the
// core's device-event sink, and the observer of device warnings and errors.

#include <cstdint>

namespace zqwebrtc {

class AudioTransport {
public:
    // One 10 ms block of capture; newMicLevel is preset to 0. -1 on failure.
    virtual int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples, uint8_t nBytesPerSample,
                                            uint8_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                            int32_t clockDrift, uint32_t currentMicLevel, bool keyPressed,
                                            uint32_t& newMicLevel) = 0;
    // Fills nSamples per channel of playout; 0 on success.
    virtual int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                                     uint32_t samplesPerSec, void* audioSamples, uint32_t& nSamplesOut,
                                     int64_t* elapsedTimeMs, int64_t* ntpTimeMs) = 0;
    // Further taps a transport may offer; the engine core offers none, so the
    // defaults take nothing and answer 0.
    virtual int32_t OnDataAvailable(const void* /*audioSamples*/, uint32_t /*nSamples*/, uint8_t /*nChannels*/,
                                    uint32_t /*samplesPerSec*/) {
        return 0;
    }
    virtual int32_t OnData(const void* /*audioSamples*/, uint32_t /*nSamples*/, uint8_t /*nChannels*/,
                           uint32_t /*samplesPerSec*/) {
        return 0;
    }
    virtual int32_t PushCaptureData(const void* /*audioSamples*/, uint32_t /*nSamples*/, uint8_t /*nChannels*/,
                                    uint32_t /*samplesPerSec*/) {
        return 0;
    }
    virtual int32_t PullRenderData(void* /*audioSamples*/, uint32_t /*nSamples*/, uint8_t /*nChannels*/,
                                   uint32_t /*samplesPerSec*/) {
        return 0;
    }

protected:
    virtual ~AudioTransport() = default;
};

// The core's device-event sink; the device layer only passes it on.
class IAudioDeviceNotify {
public:
    virtual ~IAudioDeviceNotify() = default;
};

class AudioDeviceObserver {
public:
    enum ErrorCode { kRecordingError = 0, kPlayoutError = 1 };
    enum WarningCode { kRecordingWarning = 0, kPlayoutWarning = 1 };
    virtual void OnErrorIsReported(ErrorCode error) = 0;
    virtual void OnWarningIsReported(WarningCode warning) = 0;

protected:
    virtual ~AudioDeviceObserver() = default;
};

}  // namespace zqwebrtc
