#pragma once
// The media SDK's side of the audio engine: the engine asks the capture
// proxy about the source the publisher attached (an object of the SDK,
// known to the engine by its address), starts and stops an outside source,
// and hands the microphone's samples to the application when it wants
// them. The processor bridge passes the engine's capture and render audio
// to the application's external processor and audio frame observer.

#include <memory>

#include "media/engine/engine/ILiveEngineAudioCapture.h"
#include "media/engine/engine/ILiveEngineAudioExternalProcessor.h"
#include "media/sdk/bridge/VoltaneDefaultMic.h"

// What the proxy does with the capture objects; it keeps nothing.
class ZQAudioCaptureProxyImp {
public:
    bool isDefaultMic(VoltaneAudioCaptureProtocol* capture) const;
    bool isNeedMicData(VoltaneAudioCaptureProtocol* capture) const;
    void startCapture(ILiveEngineAudioEngine* engine, VoltaneAudioCaptureProtocol* capture) const;
    void stopCapture(VoltaneAudioCaptureProtocol* capture) const;
    uint32_t getSampleRate(VoltaneAudioCaptureProtocol* capture) const;
    uint32_t getChannels(VoltaneAudioCaptureProtocol* capture) const;
    uint32_t getBitDepth(VoltaneAudioCaptureProtocol* capture) const;
    void onCaptureData(VoltaneAudioCaptureProtocol* capture, const void* data, uint32_t dataSize,
                       uint8_t nBytesPerSample, bool bActiveAudio) const;
};

class ZQAudioCaptureProxy : public ILiveEngineAudioCapture {
public:
    // The engine's audio engines made from now on use this proxy and the
    // processor bridge below (the facade does this when it starts).
    static void install();

    ZQAudioCaptureProxy() : m_imp(std::make_unique<ZQAudioCaptureProxyImp>()) {}

    bool isDefaultMic(void* capture) override;
    bool isNeedMicData(void* capture) override;
    void startCapture(ILiveEngineAudioEngine* engine, void* capture) override;
    void stopCapture(void* capture) override;
    uint32_t getSampleRate(void* capture) override;
    uint32_t getChannels(void* capture) override;
    uint32_t getBitDepth(void* capture) override;
    void onCaptureData(void* capture, const void* data, uint32_t length, uint8_t bytesPerSample,
                       VADResultKind vad) override;
    bool isExternalSource(void*) override { return true; }

private:
    std::unique_ptr<ZQAudioCaptureProxyImp> m_imp;
};

class VoltaneAudioExternalProcessor : public ILiveEngineAudioExternalProcessor {
public:
    void setExternalAudioProcessor(void* processor) override {
        m_processor = static_cast<liveengine::IExternalAudioProcessor*>(processor);
    }
    void registerAudioFrameObserver(void* observer) override {
        m_observer = static_cast<liveengine::IAudioFrameObserver*>(observer);
    }
    void onCaptureStart() override;
    void onCaptureData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                       uint32_t bitsPerSample) override;
    void onCaptureStop() override;
    void onRenderStart() override;
    void onRenderData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                      uint32_t bitsPerSample) override;
    void onRenderStop() override;
    bool onCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                              uint32_t sampleRate) override;
    bool onRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                             uint32_t sampleRate) override;

private:
    // Set only while the engine has the bridge off its audio path.
    liveengine::IExternalAudioProcessor* m_processor = nullptr;
    liveengine::IAudioFrameObserver* m_observer = nullptr;
};
