#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceBuffer.h"

#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"

namespace zqwebrtc {

AudioDeviceBuffer::AudioDeviceBuffer()
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      critSectCb_(CriticalSectionWrapper::CreateCriticalSection()),
      recFile_(FileWrapper::Create()),
      playFile_(FileWrapper::Create()) {}

AudioDeviceBuffer::~AudioDeviceBuffer() {
    CriticalSectionScoped lock(critSect_.get());
    recFile_->Flush();
    recFile_->CloseFile();
    playFile_->Flush();
    playFile_->CloseFile();
}

int32_t AudioDeviceBuffer::SetId(uint32_t id) {
    id_ = static_cast<int32_t>(id);
    return 0;
}

int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* audioCallback) {
    CriticalSectionScoped lock(critSectCb_.get());
    ptrCbAudioTransport_.store(audioCallback);
    return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t fsHz) {
    CriticalSectionScoped lock(critSect_.get());
    recSampleRate_ = fsHz;
    return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t fsHz) {
    CriticalSectionScoped lock(critSect_.get());
    playSampleRate_ = fsHz;
    return 0;
}

int32_t AudioDeviceBuffer::SetRecordingChannels(uint8_t channels) {
    CriticalSectionScoped lock(critSect_.get());
    recChannels_ = channels;
    recBytesPerSample_ = static_cast<uint8_t>(2 * channels);
    return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(uint8_t channels) {
    CriticalSectionScoped lock(critSect_.get());
    playChannels_ = channels;
    playBytesPerSample_ = static_cast<uint8_t>(2 * channels);
    OutputDebugInfo("AudioDeviceBuffer::SetPlayoutChannels(channels=%u)", channels);
    return 0;
}

uint32_t AudioDeviceBuffer::RecordingSampleRate() const { return recSampleRate_; }
uint32_t AudioDeviceBuffer::PlayoutSampleRate() const { return playSampleRate_; }
uint8_t AudioDeviceBuffer::RecordingChannels() const { return recChannels_; }
uint8_t AudioDeviceBuffer::PlayoutChannels() const { return playChannels_; }

int32_t AudioDeviceBuffer::SetRecordingChannel(ChannelType channel) {
    CriticalSectionScoped lock(critSect_.get());
    if (recChannels_ == 1) return -1;
    recBytesPerSample_ = channel == kChannelBoth ? 4 : 2;
    recChannel_ = channel;
    return 0;
}

int32_t AudioDeviceBuffer::RecordingChannel(ChannelType& channel) const {
    channel = recChannel_;
    return 0;
}

int32_t AudioDeviceBuffer::SetCurrentMicLevel(uint32_t level) {
    currentMicLevel_.store(level);
    return 0;
}

int32_t AudioDeviceBuffer::SetTypingStatus(bool typingStatus) {
    typingStatus_.store(typingStatus);
    return 0;
}

uint32_t AudioDeviceBuffer::NewMicLevel() const { return newMicLevel_.load(); }

bool AudioDeviceBuffer::SetPlayBackModeOn(bool on) {
    playBack_.setPlaybackModeOn(on);
    return true;
}

int32_t AudioDeviceBuffer::SetVQEData(int playDelayMs, int recDelayMs, int clockDrift) {
    if (highDelayCounter_ < 500) {
        ++highDelayCounter_;
    } else if (playDelayMs + recDelayMs > 300) {
        highDelayCounter_ = 0;
        ZQ_LOG(LS_WARNING) << "High audio device delay reported (render=" << playDelayMs
                           << " ms, capture=" << recDelayMs << " ms)";
    }
    playDelayMS_.store(playDelayMs);
    recDelayMS_.store(recDelayMs);
    clockDrift_.store(clockDrift);
    return 0;
}

int32_t AudioDeviceBuffer::SetRecordedBuffer(const void* audioBuffer, uint32_t nSamples) {
    CriticalSectionScoped lock(critSect_.get());
    // A block the buffer cannot hold, or one before the format is known, is a
    // fault of the back end: refused rather than copied.
    if (recBytesPerSample_ == 0 || nSamples * recBytesPerSample_ > kMaxBufferSizeBytes) {
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "recorded block refused (%u samples)", nSamples);
        return -1;
    }
    recSamples_ = nSamples;
    recSize_ = nSamples * recBytesPerSample_;
    if (recChannel_ == kChannelBoth) {
        std::memcpy(recBuffer_, audioBuffer, recSize_);
    } else {
        const int16_t* in = static_cast<const int16_t*>(audioBuffer);
        int16_t* out = reinterpret_cast<int16_t*>(recBuffer_);
        const int offset = recChannel_ == kChannelRight ? 1 : 0;
        for (uint32_t i = 0; i < nSamples; ++i) out[i] = in[2 * i + offset];
    }
    return 0;
}

int32_t AudioDeviceBuffer::DeliverRecordedData() {
    uint32_t rate, samples;
    uint8_t bytes, channels;
    {
        CriticalSectionScoped lock(critSect_.get());
        rate = recSampleRate_;
        samples = recSamples_;
        bytes = recBytesPerSample_;
        channels = recChannels_;
    }
    if (rate == 0 || samples == 0 || bytes == 0 || channels == 0) return 0;
    AudioTransport* transport = ptrCbAudioTransport_.load();
    const bool loopback = playBack_.getPlaybackModeOn();
    if (!transport) {
        if (loopback) {
            playBack_.pushData(reinterpret_cast<const int16_t*>(recBuffer_), static_cast<int>(samples), channels);
        } else {
            WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, id_,
                         "failed to deliver recorded data (AudioTransport does not exist)");
        }
        return 0;
    }
    uint32_t newMicLevel = 0;
    int32_t res = transport->RecordedDataIsAvailable(
        recBuffer_, samples, bytes, channels, rate, static_cast<uint32_t>(playDelayMS_.load() + recDelayMS_.load()),
        clockDrift_.load(), currentMicLevel_.load(), typingStatus_.load(), newMicLevel);
    if (loopback) playBack_.pushData(reinterpret_cast<const int16_t*>(recBuffer_), static_cast<int>(samples), channels);
    if (res != -1) newMicLevel_.store(newMicLevel);
    return 0;
}

int32_t AudioDeviceBuffer::RequestPlayoutData(uint32_t nSamples) {
    uint32_t rate;
    uint8_t bytes, channels;
    {
        CriticalSectionScoped lock(critSect_.get());
        bytes = playBytesPerSample_;
        rate = playSampleRate_;
        channels = playChannels_;
        if (bytes == 0 || rate == 0 || channels == 0 || nSamples * bytes > kMaxBufferSizeBytes) {
            WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "playout request refused (%u samples)", nSamples);
            return -1;
        }
        playSamples_ = nSamples;
        playSize_ = nSamples * bytes;
    }
    AudioTransport* transport = ptrCbAudioTransport_.load();
    if (!transport) {
        if (playBack_.getPlaybackModeOn()) {
            std::memset(playBuffer_, 0, sizeof playBuffer_);
            return static_cast<int32_t>(nSamples);
        }
        WEBRTC_TRACE(kTraceWarning, kTraceAudioDevice, id_,
                     "failed to feed data to playout (AudioTransport does not exist)");
        return 0;
    }
    uint32_t produced = 0;
    int64_t elapsed = -1, ntp = -1;
    if (transport->NeedMorePlayData(nSamples, bytes, channels, rate, playBuffer_, produced, &elapsed, &ntp) != 0)
        WEBRTC_TRACE(kTraceError, kTraceAudioDevice, id_, "NeedMorePlayData() failed");
    return static_cast<int32_t>(produced);
}

int32_t AudioDeviceBuffer::GetPlayoutData(void* audioBuffer) {
    CriticalSectionScoped lock(critSect_.get());
    if (playSize_ > kMaxBufferSizeBytes) {
        WEBRTC_TRACE(kTraceError, kTraceUtility, id_,
                     "_playSize %i exceeds kMaxBufferSizeBytes in AudioDeviceBuffer::GetPlayoutData",
                     static_cast<int>(playSize_));
        return -1;
    }
    if (playBack_.getPlaybackModeOn())
        playBack_.popMixData(reinterpret_cast<int16_t*>(playBuffer_), static_cast<int>(playSamples_), playChannels_);
    std::memcpy(audioBuffer, playBuffer_, playSize_);
    return static_cast<int32_t>(playSamples_);
}

int32_t AudioDeviceBuffer::StartInputFileRecording(const char* fileName) {
    CriticalSectionScoped lock(critSect_.get());
    recFile_->Flush();
    recFile_->CloseFile();
    return recFile_->OpenFile(fileName, false, false, false);
}

int32_t AudioDeviceBuffer::StopInputFileRecording() {
    CriticalSectionScoped lock(critSect_.get());
    recFile_->Flush();
    recFile_->CloseFile();
    return 0;
}

int32_t AudioDeviceBuffer::StartOutputFileRecording(const char* fileName) {
    CriticalSectionScoped lock(critSect_.get());
    playFile_->Flush();
    playFile_->CloseFile();
    return playFile_->OpenFile(fileName, false, false, false);
}

int32_t AudioDeviceBuffer::StopOutputFileRecording() {
    CriticalSectionScoped lock(critSect_.get());
    playFile_->Flush();
    playFile_->CloseFile();
    return 0;
}

}  // namespace zqwebrtc
