#pragma once

#include <cstdint>
#include <functional>

enum VADResultKind : int;
class ILiveEngineAudioEngine;

// What the audio engine wrapper asks about the capture object attached to
// it (an application object of the media SDK, opaque here): whether it is
// the engine's own microphone, whether its owner wants the microphone's
// samples too, and, for an outside source, its format and how to start and
// stop it. Made by the installed factory (the media SDK's capture proxy);
// with none installed every capture counts as the engine's microphone.
class ILiveEngineAudioCapture {
public:
    using Factory = std::function<ILiveEngineAudioCapture*()>;
    // A new proxy; the caller deletes it.
    static ILiveEngineAudioCapture* createAudioCapture();
    static void setFactory(Factory factory);

    virtual ~ILiveEngineAudioCapture() = default;
    virtual bool isDefaultMic(void* capture) = 0;
    virtual bool isNeedMicData(void* capture) = 0;
    // Gives an outside source a publisher bound to `engine`; the source then
    // pushes its samples through the engine's pushCaptureSample.
    virtual void startCapture(ILiveEngineAudioEngine* engine, void* capture) = 0;
    virtual void stopCapture(void* capture) = 0;
    virtual uint32_t getSampleRate(void* capture) = 0;
    virtual uint32_t getChannels(void* capture) = 0;
    virtual uint32_t getBitDepth(void* capture) = 0;
    // The microphone's samples for an owner that wants them (isNeedMicData).
    virtual void onCaptureData(void* capture, const void* data, uint32_t length, uint8_t bytesPerSample,
                               VADResultKind vad) = 0;
    virtual bool isExternalSource(void* capture) = 0;
};
