#pragma once

#include <cstdint>

// Where the transport's text buffers take their memory from: the frame
// helper, which keeps the process's buffer counters, stands here while it is
// up. It lies above the text builder (it and what it serves log through
// text buffers), so the builder knows it only by this face.
//
// Every buffer, counted or not, is the one heap form below (a zero-filled
// array), so a buffer handed out by a source that has gone since is given
// back to the heap directly.
class FrameBufferSource {
public:
    virtual ~FrameBufferSource() = default;

    virtual uint8_t* allocBuffer(uint32_t size, bool unused, bool fromPool, int32_t unused2) = 0;
    virtual void freeBuffer(uint8_t* buffer, bool fromPool, bool unused) = 0;

    // The source standing now, or null. The frame helper sets itself when
    // it is created and clears itself before it is destroyed.
    static FrameBufferSource* current();
    static void setCurrent(FrameBufferSource* source);

    // The heap form: size zero bytes (null when memory ran out), and its
    // release (null is ignored).
    static uint8_t* heapBuffer(uint32_t size);
    static void freeHeapBuffer(uint8_t* buffer);
};
