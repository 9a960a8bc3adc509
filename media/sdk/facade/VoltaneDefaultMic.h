#pragma once
// Audio capture sources as the publisher attaches them to the media engine.
// The engine's audio engine captures the machine's microphone itself; an
// attached source names where its audio comes from, and the default
// microphone is the source that lets the engine capture on its own.

#include <cstdint>
#include <memory>
#include <vector>

// Where a started audio source pushes its samples.
class VoltaneAudioPublisherProtocol {
public:
    virtual ~VoltaneAudioPublisherProtocol() = default;
    virtual void pushCaptureData(const std::vector<uint8_t>& data, uint32_t cts) = 0;
};

class VoltaneAudioCaptureProtocol {
public:
    virtual ~VoltaneAudioCaptureProtocol() = default;
    virtual void startCapture(std::shared_ptr<VoltaneAudioPublisherProtocol> publisher) = 0;
    virtual void stopCapture() = 0;
    // The format of the pushed samples (0: the engine's own).
    virtual uint32_t getSampleRate() { return 0; }
    virtual uint32_t getChannels() { return 0; }
    virtual uint32_t getBitDepth() { return 0; }
};

// The machine's microphone: the audio engine opens the capture device when
// the publication starts, so starting and stopping this source does nothing.
class VoltaneDefaultMic : public VoltaneAudioCaptureProtocol {
public:
    void startCapture(std::shared_ptr<VoltaneAudioPublisherProtocol>) override {}
    void stopCapture() override {}
};

// The application's custom audio format: starting and stopping do nothing,
// the application pushes its samples itself.
class ZQLiveExternalMic : public VoltaneAudioCaptureProtocol {
public:
    void startCapture(std::shared_ptr<VoltaneAudioPublisherProtocol>) override {}
    void stopCapture() override {}
    uint64_t sampleRate = 0;
    uint64_t channelsPerFrame = 0;
};
