#pragma once

#include <cstdint>

class IMediaEvent;

// The media engine's side of the callback thread: transport notifications
// delivered one by one on the callback thread, and synchronous questions
// answered on the transport's thread by writing into the event.
class ILiveEngineCallBackEventHandler {
public:
    virtual ~ILiveEngineCallBackEventHandler() = default;
    virtual int32_t onTransEvent(IMediaEvent* event) = 0;
    virtual int32_t onTransInvokeSdk(IMediaEvent* event) = 0;
};

// The engine's once-a-second stream statistics, driven by the callback
// thread after each delivery cycle.
class ILiveEngineRuntimeInfoNotifier {
public:
    virtual ~ILiveEngineRuntimeInfoNotifier() = default;
    virtual void notifyStreamRuntimeInfo(uint32_t now) = 0;
};
