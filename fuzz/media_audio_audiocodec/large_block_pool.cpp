// FFmpeg's zeroed allocations above the address sanitizer's size classes,
// served again from this target's own blocks.
//
// The AAC decoder allocates its per-channel-element state (about 535 KiB:
// the spectral, overlap and SBR/PS buffers) with av_mallocz when it is
// opened and again whenever a frame header changes the channel layout. The
// sanitizer's allocator keeps size classes only up to 128 KiB; a larger
// block is mapped for each allocation and unmapped when it leaves the
// quarantine, so every input paid for a fresh mapping, the first touch of
// each of its pages by the zeroing, the remapping of its shadow and the
// unmapping: about two thirds of the target's time went to the kernel.
//
// The decoder is still made afresh for every input; only the memory comes
// back. A block is zeroed as it is handed out, exactly as a fresh
// av_mallocz would be, so nothing a last input's stream wrote is seen by
// the next and a saved input behaves the same run alone. A returned block is
// poisoned until it is handed out again (a read through a stale pointer
// stops the run as use-after-poison), and it is handed out again only once
// kMinWaiting blocks of its size are returned after it, so a block freed
// while an input runs is not at once the next one's: a stale pointer keeps
// a poisoned block to hit, as under the quarantine. Each block is one
// allocation of the sanitizer's with its redzones: a write past its end is
// caught as before.
//
// libavcodec calls av_mallocz, av_free and av_freep through its imports,
// which this executable's definitions take over; libavutil's calls among
// its own functions are bound inside it and do not come here. A block from
// here is only ever released through av_free or av_freep.
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// Above the largest size class of the sanitizer's allocator.
constexpr size_t kPooledFrom = size_t{128} << 10;
// Returned blocks of a size that wait before one of them is handed out.
constexpr size_t kMinWaiting = 4;
// Returned blocks of a size kept at most; more are released. A decoder
// holds at most 64 channel elements (four kinds, sixteen ids each): with
// those and the ones that wait kept, an input with many elements is served
// from here too (with 16 kept, one block in eight was mapped afresh).
constexpr size_t kMaxWaiting = 64 + kMinWaiting;

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

struct Pool {
    std::mutex lock;
    std::unordered_map<void*, size_t> lent;                 // block -> size
    std::unordered_map<size_t, std::deque<void*>> waiting;  // size -> returned, oldest first
    MallocFn realMallocz = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "av_mallocz"));
    FreeFn realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "av_free"));
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: FFmpeg may free after exit handlers
    return *p;
}

// True when the block was one of the pool's (and is now returned).
bool giveBack(void* block) {
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    auto it = p.lent.find(block);
    if (it == p.lent.end()) return false;
    const size_t size = it->second;
    p.lent.erase(it);
    std::deque<void*>& q = p.waiting[size];
    if (q.size() >= kMaxWaiting) {
        void* oldest = q.front();
        q.pop_front();
        ASAN_UNPOISON_MEMORY_REGION(oldest, size);
        p.realFree(oldest);
    }
    ASAN_POISON_MEMORY_REGION(block, size);
    q.push_back(block);
    return true;
}

}  // namespace

extern "C" void* av_mallocz(size_t size) {
    Pool& p = pool();
    if (size < kPooledFrom) return p.realMallocz(size);
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> g(p.lock);
        std::deque<void*>& q = p.waiting[size];
        if (q.size() >= kMinWaiting) {
            block = q.front();
            q.pop_front();
        }
    }
    if (block) {
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        std::memset(block, 0, size);
    } else {
        block = p.realMallocz(size);
        if (!block) return nullptr;
    }
    std::lock_guard<std::mutex> g(p.lock);
    p.lent.emplace(block, size);
    return block;
}

extern "C" void av_free(void* block) {
    if (block && giveBack(block)) return;
    pool().realFree(block);
}

extern "C" void av_freep(void* arg) {
    void* block;
    std::memcpy(&block, arg, sizeof block);
    std::memset(arg, 0, sizeof block);
    av_free(block);
}
