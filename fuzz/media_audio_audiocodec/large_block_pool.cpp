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
// stops the run as use-after-poison), and a request takes the oldest
// returned block of its size only while kMinWaiting of them wait, so a
// block freed while an input runs waits behind others: a stale pointer
// keeps a poisoned block to hit for a while, as under the quarantine. Each
// block is one allocation of the sanitizer's with its redzones: a write
// past its end is caught as before.
//
// libavcodec calls av_mallocz, av_free and av_freep through its imports,
// which this executable's definitions take over; libavutil's calls among
// its own functions are bound inside it and do not come here. A block from
// here is only ever released through av_free or av_freep.
//
// The file is built without coverage feedback, and keeps its books in plain
// arrays rather than the standard containers (whose inline functions other
// files' traced copies could stand in for): which blocks wait is the state
// of earlier inputs, and an edge it took would be a feature no input has.
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstring>

namespace {

// Above the largest size class of the sanitizer's allocator.
constexpr size_t kPooledFrom = size_t{128} << 10;
// Returned blocks of a size that must wait before one is handed out.
constexpr size_t kMinWaiting = 4;
// Returned blocks of a size kept at most; more are released. A decoder
// holds at most 64 channel elements (four kinds, sixteen ids each): with
// those and the ones that wait kept, an input with many elements is served
// from here too (with 16 kept, one block in eight was mapped afresh).
constexpr size_t kMaxWaiting = 64 + kMinWaiting;
// Sizes pooled at once (the decoder has one), and blocks lent at once; a
// request beyond either is served by FFmpeg as before.
constexpr size_t kSizes = 4;
constexpr size_t kMaxLent = 256;

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

struct Waiting {
    size_t size = 0;  // 0: unused
    void* ring[kMaxWaiting] = {};
    size_t oldest = 0, count = 0;
};

struct Lent {
    void* block;
    size_t size;
};

struct Pool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    Waiting waiting[kSizes];
    Lent lent[kMaxLent] = {};
    size_t lentCount = 0;
    MallocFn realMallocz = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "av_mallocz"));
    FreeFn realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "av_free"));
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: FFmpeg may free after exit handlers
    return *p;
}

struct Locked {
    explicit Locked(Pool& p) : p_(p) { pthread_mutex_lock(&p_.lock); }
    ~Locked() { pthread_mutex_unlock(&p_.lock); }
    Pool& p_;
};

Waiting* waitingFor(Pool& p, size_t size, bool add) {
    for (Waiting& w : p.waiting)
        if (w.size == size) return &w;
    if (!add) return nullptr;
    for (Waiting& w : p.waiting)
        if (w.size == 0) {
            w.size = size;
            return &w;
        }
    return nullptr;
}

// A returned block of that size, if kMinWaiting wait; its memory still
// poisoned.
void* takeOldest(Pool& p, size_t size) {
    Waiting* w = waitingFor(p, size, false);
    if (!w || w->count < kMinWaiting) return nullptr;
    void* block = w->ring[w->oldest];
    w->oldest = (w->oldest + 1) % kMaxWaiting;
    --w->count;
    return block;
}

// Whether the block is kept as lent (false: full, FFmpeg keeps it alone).
bool lend(Pool& p, void* block, size_t size) {
    if (p.lentCount == kMaxLent) return false;
    p.lent[p.lentCount++] = Lent{block, size};
    return true;
}

// Returns the block if it is one of the pool's; false when it is not.
bool giveBack(void* block) {
    Pool& p = pool();
    void* released = nullptr;
    size_t releasedSize = 0;
    {
        Locked g(p);
        size_t i = 0;
        while (i < p.lentCount && p.lent[i].block != block) ++i;
        if (i == p.lentCount) return false;
        const size_t size = p.lent[i].size;
        p.lent[i] = p.lent[--p.lentCount];
        ASAN_POISON_MEMORY_REGION(block, size);
        Waiting* w = waitingFor(p, size, true);
        if (!w) {
            released = block;
            releasedSize = size;
        } else {
            if (w->count == kMaxWaiting) {
                released = w->ring[w->oldest];
                releasedSize = size;
                w->oldest = (w->oldest + 1) % kMaxWaiting;
                --w->count;
            }
            w->ring[(w->oldest + w->count) % kMaxWaiting] = block;
            ++w->count;
        }
    }
    if (released) {
        ASAN_UNPOISON_MEMORY_REGION(released, releasedSize);
        p.realFree(released);
    }
    return true;
}

}  // namespace

extern "C" void* av_mallocz(size_t size) {
    Pool& p = pool();
    if (size < kPooledFrom) return p.realMallocz(size);
    void* block;
    {
        Locked g(p);
        block = takeOldest(p, size);
        // With every slot lent, the block goes out untracked and av_free
        // releases it later as any other.
        if (block) lend(p, block, size);
    }
    if (block) {
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        std::memset(block, 0, size);
        return block;
    }
    block = p.realMallocz(size);
    if (!block) return nullptr;
    Locked g(p);
    lend(p, block, size);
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
