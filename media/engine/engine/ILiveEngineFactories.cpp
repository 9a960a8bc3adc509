#include <mutex>

#include "media/engine/engine/ILiveEngineAudioCapture.h"
#include "media/engine/engine/ILiveEngineAudioEngine.h"
#include "media/engine/engine/ILiveEngineAudioExternalProcessor.h"
#include "media/engine/engine/ILiveEngineVideoEngine.h"

namespace {
std::mutex g_factoryLock;
ILiveEngineAudioEngine::Factory g_audioFactory;
ILiveEngineVideoEngine::Factory g_videoFactory;
ILiveEngineAudioCapture::Factory g_captureFactory;
ILiveEngineAudioExternalProcessor::Factory g_processorFactory;

// A factory runs outside the lock: what it makes may ask for other
// factories (the audio engine wrapper makes its capture proxy and bridge).
template <class Factory>
Factory copyOf(const Factory& factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    return factory;
}

// Without the media SDK every attached capture is the engine's own
// microphone, with nobody asking for its samples.
class EngineMicrophoneCapture : public ILiveEngineAudioCapture {
public:
    bool isDefaultMic(void*) override { return true; }
    bool isNeedMicData(void*) override { return false; }
    void startCapture(ILiveEngineAudioEngine*, void*) override {}
    void stopCapture(void*) override {}
    uint32_t getSampleRate(void*) override { return 48000; }
    uint32_t getChannels(void*) override { return 1; }
    uint32_t getBitDepth(void*) override { return 16; }
    void onCaptureData(void*, const void*, uint32_t, uint8_t, VADResultKind) override {}
    bool isExternalSource(void*) override { return true; }
};

class EngineAudioExternalProcessor : public ILiveEngineAudioExternalProcessor {
public:
    void setExternalAudioProcessor(void* processor) override {
        m_processor = static_cast<liveengine::IExternalAudioProcessor*>(processor);
    }
    void registerAudioFrameObserver(void* observer) override {
        m_observer = static_cast<liveengine::IAudioFrameObserver*>(observer);
    }
    void onCaptureStart() override {
        if (m_processor) m_processor->onAudioCaptureStart();
    }
    void onCaptureData(void* data, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits) override {
        if (m_processor) m_processor->onAudioCaptureData(data, length, rate, channels, bits);
    }
    void onCaptureStop() override {
        if (m_processor) m_processor->onAudioCaptureStop();
    }
    void onRenderStart() override {
        if (m_processor) m_processor->onAudioRenderStart();
    }
    void onRenderData(void* data, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits) override {
        if (m_processor) m_processor->onAudioRenderData(data, length, rate, channels, bits);
    }
    void onRenderStop() override {
        if (m_processor) m_processor->onAudioRenderStop();
    }
    bool onCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                              uint32_t rate) override {
        if (!m_observer) return false;
        liveengine::AudioFrame frame = makeFrame(data, samples, bytesPerSample, channels, rate);
        m_observer->onRecordAudioFrame(frame);
        return true;
    }
    bool onRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                             uint32_t rate) override {
        if (!m_observer) return false;
        liveengine::AudioFrame frame = makeFrame(data, samples, bytesPerSample, channels, rate);
        m_observer->onPlaybackAudioFrame(frame);
        return true;
    }

private:
    static liveengine::AudioFrame makeFrame(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                            uint32_t rate) {
        liveengine::AudioFrame frame;
        frame.samples = samples;
        frame.bytesPerSample = bytesPerSample;
        frame.channels = channels;
        frame.samplesPerSec = rate;
        frame.buffer = data;
        return frame;
    }
    liveengine::IExternalAudioProcessor* m_processor = nullptr;
    liveengine::IAudioFrameObserver* m_observer = nullptr;
};
}  // namespace

ILiveEngineAudioCapture* ILiveEngineAudioCapture::createAudioCapture() {
    auto factory = copyOf(g_captureFactory);
    return factory ? factory() : new EngineMicrophoneCapture;
}

void ILiveEngineAudioCapture::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_captureFactory = std::move(factory);
}

ILiveEngineAudioExternalProcessor* ILiveEngineAudioExternalProcessor::createAudioExternalProcessor() {
    auto factory = copyOf(g_processorFactory);
    return factory ? factory() : new EngineAudioExternalProcessor;
}

void ILiveEngineAudioExternalProcessor::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_processorFactory = std::move(factory);
}

ILiveEngineAudioEngine* ILiveEngineAudioEngine::createAudioEngine() {
    auto factory = copyOf(g_audioFactory);
    return factory ? factory() : nullptr;
}

void ILiveEngineAudioEngine::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_audioFactory = std::move(factory);
}

ILiveEngineVideoEngine* ILiveEngineVideoEngine::createVideoEngine() {
    auto factory = copyOf(g_videoFactory);
    return factory ? factory() : nullptr;
}

void ILiveEngineVideoEngine::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_videoFactory = std::move(factory);
}

const char* ILiveEngineVideoEngine::getVideoEngineVersion() { return "2.4.4"; }
