#pragma once
// Audio capture sources as the publisher attaches them to the media engine.
// The engine's audio engine captures the machine's microphone itself; an
// attached source names where its audio comes from, and the default
// microphone is the source that lets the engine capture on its own. The
// application's own audio reaches the engine through a custom source that
// pushes its samples into the publisher it was started with.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The samples are big-endian (16-bit samples have their bytes swapped).
constexpr uint32_t kVoltaneAudioFormatFlagIsBigEndian = 1u << 1;

// A block of PCM with its stream description, as a platform capture hands
// it over: 16-bit samples, interleaved channels.
struct VoltaneAudioSampleBuffer {
    double sampleRate = 0;
    uint32_t formatFlags = 0;
    uint32_t channelsPerFrame = 0;
    std::vector<uint8_t> data;
};

// Where a started audio source pushes its samples.
class VoltaneAudioPublisherProtocol {
public:
    virtual ~VoltaneAudioPublisherProtocol() = default;
    virtual void pushCaptureData(const std::vector<uint8_t>& data, uint32_t cts) = 0;
    virtual void pushExtAudioData(uint32_t sourceId, const VoltaneAudioSampleBuffer& pcmData) {
        (void)sourceId, (void)pcmData;
    }
};

// Sources are shared objects: the engine knows them by address only, and
// the publisher made for a started source refers back to it weakly.
class VoltaneAudioCaptureProtocol : public std::enable_shared_from_this<VoltaneAudioCaptureProtocol> {
public:
    virtual ~VoltaneAudioCaptureProtocol() = default;
    virtual void startCapture(std::shared_ptr<VoltaneAudioPublisherProtocol> publisher) = 0;
    virtual void stopCapture() = 0;
    // The format of the pushed samples (0: the engine's own).
    virtual uint32_t getSampleRate() { return 0; }
    virtual uint32_t getChannels() { return 0; }
    virtual uint32_t getBitDepth() { return 0; }
};

// Receives a copy of the microphone's samples (on the audio engine's
// capture thread) with whether the voice detector heard voice in them.
class VoltaneDefaultMicDataDelegate {
public:
    virtual ~VoltaneDefaultMicDataDelegate() = default;
    virtual void onAudioDataCallback(const std::vector<uint8_t>& data, bool bActiveAudio) = 0;
};

// The machine's microphone: the audio engine opens the capture device when
// the publication starts, so starting and stopping this source does nothing.
class VoltaneDefaultMic : public VoltaneAudioCaptureProtocol {
public:
    void startCapture(std::shared_ptr<VoltaneAudioPublisherProtocol>) override {}
    void stopCapture() override {}
    // The format in which the engine hands the samples to the data delegate:
    // the one the application asked for with its delegate, 16-bit samples.
    uint32_t getSampleRate() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sampleRate;
    }
    uint32_t getChannels() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_channels;
    }
    uint32_t getBitDepth() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_bitDepth;
    }
    // A delegate set here makes the engine hand it the microphone's samples,
    // in the given format, from the next start of capture on (held weakly).
    void setMicDataDelegate(uint32_t sampleRate, uint32_t channels,
                            const std::shared_ptr<VoltaneDefaultMicDataDelegate>& delegate) {
        std::lock_guard<std::mutex> g(m_lock);
        m_sampleRate = sampleRate;
        m_channels = channels;
        m_bitDepth = 16;
        m_delegate = delegate;
    }
    // The same in the engine's own format, 48 kHz mono.
    void setMicDataDelegate(const std::shared_ptr<VoltaneDefaultMicDataDelegate>& delegate) {
        setMicDataDelegate(48000, 1, delegate);
    }
    std::shared_ptr<VoltaneDefaultMicDataDelegate> getMicDataDelegate() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_delegate.lock();
    }

private:
    mutable std::mutex m_lock;
    uint32_t m_sampleRate = 48000;
    uint32_t m_channels = 1;
    uint32_t m_bitDepth = 16;
    std::weak_ptr<VoltaneDefaultMicDataDelegate> m_delegate;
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

// The application's custom audio source: once the engine has started it,
// what the application pushes is what the engine encodes and publishes.
// It keeps its publisher (the publisher refers to it only weakly); pushes
// before the start or after the stop are dropped. The application pushes
// from its own thread while the engine starts and stops the source.
class VoltaneExtAudio : public VoltaneAudioCaptureProtocol {
public:
    void startCapture(std::shared_ptr<VoltaneAudioPublisherProtocol> publisher) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_publisher = std::move(publisher);
    }
    void stopCapture() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_publisher.reset();
    }
    uint32_t getSampleRate() override { return static_cast<uint32_t>(sampleRate()); }
    uint32_t getChannels() override { return static_cast<uint32_t>(channelsPerFrame()); }
    uint32_t getBitDepth() override { return 16; }

    uint64_t sampleRate() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sampleRate;
    }
    void setSampleRate(uint64_t rate) {
        std::lock_guard<std::mutex> g(m_lock);
        m_sampleRate = rate;
    }
    uint64_t channelsPerFrame() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_channelsPerFrame;
    }
    void setChannelsPerFrame(uint64_t channels) {
        std::lock_guard<std::mutex> g(m_lock);
        m_channelsPerFrame = channels;
    }

    void pushCaptureData(const std::vector<uint8_t>& data, uint32_t cts) {
        if (auto p = publisher()) p->pushCaptureData(data, cts);
    }
    // Always yes: without a started publisher the samples are dropped.
    bool pushPcmData(uint32_t sourceId, const VoltaneAudioSampleBuffer& pcmData) {
        if (auto p = publisher()) p->pushExtAudioData(sourceId, pcmData);
        return true;
    }
    // The application's id for its pushes, kept with the source.
    uint32_t pcmId() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_pcmId;
    }
    void setPcmId(uint32_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        m_pcmId = id;
    }
    std::shared_ptr<VoltaneAudioPublisherProtocol> publisher() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_publisher;
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<VoltaneAudioPublisherProtocol> m_publisher;
    uint32_t m_pcmId = 0;
    uint64_t m_sampleRate = 0;
    uint64_t m_channelsPerFrame = 0;
};
