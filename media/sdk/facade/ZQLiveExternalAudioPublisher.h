#pragma once
// The publisher a started audio source pushes into: hands the samples to
// the media engine's audio engine, which encodes and publishes them.

#include <memory>

#include "media/sdk/bridge/VoltaneDefaultMic.h"

class ILiveEngineAudioEngine;

class ZQLiveExternalAudioPublisher : public VoltaneAudioPublisherProtocol {
public:
    ZQLiveExternalAudioPublisher(ILiveEngineAudioEngine* owner, std::weak_ptr<VoltaneAudioCaptureProtocol> capture)
        : m_owner(owner), m_capture(std::move(capture)) {}

    // Only the custom audio source's bytes go on, in the format it declared;
    // the capture time is the engine's own.
    void pushCaptureData(const std::vector<uint8_t>& data, uint32_t cts) override;
    // Any source's sample block, made little-endian first.
    void pushExtAudioData(uint32_t sourceId, const VoltaneAudioSampleBuffer& pcmData) override;

    ILiveEngineAudioEngine* owner() const { return m_owner; }
    std::shared_ptr<VoltaneAudioCaptureProtocol> capture() const { return m_capture.lock(); }

private:
    ILiveEngineAudioEngine* m_owner = nullptr;  // not owned: the engine outlives its started sources
    std::weak_ptr<VoltaneAudioCaptureProtocol> m_capture;
};
