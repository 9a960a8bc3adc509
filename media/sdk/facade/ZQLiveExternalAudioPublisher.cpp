#include "media/sdk/facade/ZQLiveExternalAudioPublisher.h"

#include <typeinfo>
#include <utility>

#include "media/engine/engine/ILiveEngineAudioEngine.h"

void ZQLiveExternalAudioPublisher::pushCaptureData(const std::vector<uint8_t>& data, uint32_t /*cts*/) {
    if (!m_owner) return;
    auto source = m_capture.lock();
    if (!source || typeid(*source) != typeid(VoltaneExtAudio)) return;
    auto* ext = static_cast<VoltaneExtAudio*>(source.get());
    m_owner->PushPcmData(0, reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()),
                         static_cast<uint32_t>(ext->sampleRate()), static_cast<uint32_t>(ext->channelsPerFrame()));
}

void ZQLiveExternalAudioPublisher::pushExtAudioData(uint32_t sourceId, const VoltaneAudioSampleBuffer& pcmData) {
    if (!m_owner) return;
    std::vector<uint8_t> scratch = pcmData.data;
    if (pcmData.formatFlags & kVoltaneAudioFormatFlagIsBigEndian) {
        // An odd trailing byte is no whole sample and stays as it is.
        for (size_t i = 0; i + 1 < scratch.size(); i += 2) std::swap(scratch[i], scratch[i + 1]);
    }
    m_owner->PushPcmData(sourceId, reinterpret_cast<const char*>(scratch.data()), static_cast<uint32_t>(scratch.size()),
                         static_cast<uint32_t>(pcmData.sampleRate), pcmData.channelsPerFrame);
}
