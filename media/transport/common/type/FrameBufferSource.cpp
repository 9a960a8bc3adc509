#include "media/transport/common/type/FrameBufferSource.h"

#include <atomic>
#include <new>

namespace {
std::atomic<FrameBufferSource*> g_current{nullptr};
}  // namespace

FrameBufferSource* FrameBufferSource::current() { return g_current.load(); }

void FrameBufferSource::setCurrent(FrameBufferSource* source) { g_current.store(source); }

uint8_t* FrameBufferSource::heapBuffer(uint32_t size) { return new (std::nothrow) uint8_t[size](); }

void FrameBufferSource::freeHeapBuffer(uint8_t* buffer) { delete[] buffer; }
