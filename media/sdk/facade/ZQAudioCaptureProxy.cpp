#include "media/sdk/facade/ZQAudioCaptureProxy.h"

#include <typeinfo>

#include "media/sdk/facade/ZQLiveExternalAudioPublisher.h"

namespace {
VoltaneAudioCaptureProtocol* source(void* capture) { return static_cast<VoltaneAudioCaptureProtocol*>(capture); }

liveengine::AudioFrame frameOf(void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                               uint32_t sampleRate) {
    liveengine::AudioFrame frame;
    frame.samples = samples;
    frame.bytesPerSample = bytesPerSample;
    frame.channels = channels;
    frame.samplesPerSec = sampleRate;
    frame.buffer = data;
    return frame;
}
}  // namespace

// ---- the companion ----

bool ZQAudioCaptureProxyImp::isDefaultMic(VoltaneAudioCaptureProtocol* capture) const {
    // A subclass is the application's own source, not the machine's microphone.
    return capture && typeid(*capture) == typeid(VoltaneDefaultMic);
}

bool ZQAudioCaptureProxyImp::isNeedMicData(VoltaneAudioCaptureProtocol* capture) const {
    return isDefaultMic(capture) && static_cast<VoltaneDefaultMic*>(capture)->getMicDataDelegate() != nullptr;
}

void ZQAudioCaptureProxyImp::startCapture(ILiveEngineAudioEngine* engine, VoltaneAudioCaptureProtocol* capture) const {
    if (!capture) return;
    capture->startCapture(std::make_shared<ZQLiveExternalAudioPublisher>(engine, capture->weak_from_this()));
}

void ZQAudioCaptureProxyImp::stopCapture(VoltaneAudioCaptureProtocol* capture) const {
    if (capture) capture->stopCapture();
}

uint32_t ZQAudioCaptureProxyImp::getSampleRate(VoltaneAudioCaptureProtocol* capture) const {
    return capture ? capture->getSampleRate() : 0;
}

uint32_t ZQAudioCaptureProxyImp::getChannels(VoltaneAudioCaptureProtocol* capture) const {
    return capture ? capture->getChannels() : 0;
}

uint32_t ZQAudioCaptureProxyImp::getBitDepth(VoltaneAudioCaptureProtocol* capture) const {
    return capture ? capture->getBitDepth() : 0;
}

void ZQAudioCaptureProxyImp::onCaptureData(VoltaneAudioCaptureProtocol* capture, const void* data, uint32_t dataSize,
                                           uint8_t /*nBytesPerSample*/, bool bActiveAudio) const {
    if (!isDefaultMic(capture) || !data) return;
    auto delegate = static_cast<VoltaneDefaultMic*>(capture)->getMicDataDelegate();
    if (!delegate) return;
    // The engine reuses its buffer: the delegate gets its own copy.
    const auto* bytes = static_cast<const uint8_t*>(data);
    delegate->onAudioDataCallback(std::vector<uint8_t>(bytes, bytes + dataSize), bActiveAudio);
}

// ---- the proxy ----

void ZQAudioCaptureProxy::install() {
    ILiveEngineAudioCapture::setFactory([]() -> ILiveEngineAudioCapture* { return new ZQAudioCaptureProxy; });
    ILiveEngineAudioExternalProcessor::setFactory(
        []() -> ILiveEngineAudioExternalProcessor* { return new VoltaneAudioExternalProcessor; });
}

bool ZQAudioCaptureProxy::isDefaultMic(void* capture) { return m_imp->isDefaultMic(source(capture)); }
bool ZQAudioCaptureProxy::isNeedMicData(void* capture) { return m_imp->isNeedMicData(source(capture)); }
void ZQAudioCaptureProxy::startCapture(ILiveEngineAudioEngine* engine, void* capture) {
    m_imp->startCapture(engine, source(capture));
}
void ZQAudioCaptureProxy::stopCapture(void* capture) { m_imp->stopCapture(source(capture)); }
uint32_t ZQAudioCaptureProxy::getSampleRate(void* capture) { return m_imp->getSampleRate(source(capture)); }
uint32_t ZQAudioCaptureProxy::getChannels(void* capture) { return m_imp->getChannels(source(capture)); }
uint32_t ZQAudioCaptureProxy::getBitDepth(void* capture) { return m_imp->getBitDepth(source(capture)); }

void ZQAudioCaptureProxy::onCaptureData(void* capture, const void* data, uint32_t length, uint8_t bytesPerSample,
                                        VADResultKind vad) {
    if (!isNeedMicData(capture)) return;
    m_imp->onCaptureData(source(capture), data, length, bytesPerSample, static_cast<int>(vad) == 0);
}

// ---- the processor bridge ----

void VoltaneAudioExternalProcessor::onCaptureStart() {
    if (m_processor) m_processor->onAudioCaptureStart();
}
void VoltaneAudioExternalProcessor::onCaptureData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                                                  uint32_t bitsPerSample) {
    if (m_processor) m_processor->onAudioCaptureData(data, length, sampleRate, channels, bitsPerSample);
}
void VoltaneAudioExternalProcessor::onCaptureStop() {
    if (m_processor) m_processor->onAudioCaptureStop();
}
void VoltaneAudioExternalProcessor::onRenderStart() {
    if (m_processor) m_processor->onAudioRenderStart();
}
void VoltaneAudioExternalProcessor::onRenderData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                                                 uint32_t bitsPerSample) {
    if (m_processor) m_processor->onAudioRenderData(data, length, sampleRate, channels, bitsPerSample);
}
void VoltaneAudioExternalProcessor::onRenderStop() {
    if (m_processor) m_processor->onAudioRenderStop();
}
bool VoltaneAudioExternalProcessor::onCaptureProcessData(void* data, uint32_t samples, uint32_t bytesPerSample,
                                                         uint32_t channels, uint32_t sampleRate) {
    if (!m_observer) return false;
    liveengine::AudioFrame frame = frameOf(data, samples, bytesPerSample, channels, sampleRate);
    m_observer->onRecordAudioFrame(frame);
    return true;
}
bool VoltaneAudioExternalProcessor::onRenderProcessData(void* data, uint32_t samples, uint32_t bytesPerSample,
                                                        uint32_t channels, uint32_t sampleRate) {
    if (!m_observer) return false;
    liveengine::AudioFrame frame = frameOf(data, samples, bytesPerSample, channels, sampleRate);
    m_observer->onPlaybackAudioFrame(frame);
    return true;
}
