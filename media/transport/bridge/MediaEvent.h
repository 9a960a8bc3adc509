#pragma once

#include <cstdint>

// Base of every event that crosses between the media engine and the
// transport: requests going down, synchronous calls and notifications going
// up. An event built by its raiser lives on the raiser's stack for one call;
// a receiver that must keep it asks for a heap duplicate.
class IMediaEvent {
public:
    explicit IMediaEvent(uint32_t c = 0) : code(c) {}
    virtual ~IMediaEvent() = default;
    // A heap copy owned by the caller (isDup set), or null when this kind
    // cannot be kept beyond the call.
    virtual IMediaEvent* createDup() { return nullptr; }
    // Frees an object made by createDup; harmless on any other event.
    virtual void deleteDup() {}

    uint32_t code;
    uint8_t isDup = 0;

protected:
    IMediaEvent(const IMediaEvent&) = default;
    IMediaEvent& operator=(const IMediaEvent&) = default;
};

// The media engine's side of the transport: notifications (asynchronous for
// the engine, which keeps duplicates for its own thread) and synchronous
// questions answered in the event before invoke returns.
class ITransEngineCallBack {
public:
    virtual ~ITransEngineCallBack() = default;
    virtual int32_t notify(IMediaEvent* event) = 0;
    virtual int32_t invoke(IMediaEvent* event) = 0;
};

// An event whose class keeps copies: the duplicate copies every field.
template <class T, uint32_t Code>
class DupMediaEvent : public IMediaEvent {
public:
    static constexpr uint32_t kCode = Code;
    DupMediaEvent() : IMediaEvent(Code) {}
    IMediaEvent* createDup() override {
        T* dup = new T(static_cast<const T&>(*this));
        dup->code = Code;
        dup->isDup = 1;
        return dup;
    }
    void deleteDup() override {
        if (isDup != 0) delete this;
    }

protected:
    DupMediaEvent(const DupMediaEvent&) = default;
};

// An event that the media engine declines to keep.
template <uint32_t Code>
class PlainMediaEvent : public IMediaEvent {
public:
    static constexpr uint32_t kCode = Code;
    PlainMediaEvent() : IMediaEvent(Code) {}
};
