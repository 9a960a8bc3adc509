// One downlink receiving a sequence of datagrams, as it does from the proxy:
// the bytes are cut into records, each a video data packet, a fast-access
// push, a time step (with the one-second and 10 ms runs) or an audio frame
// played through a speaker's pull handle. A video packet may carry the
// proxy's report of which earlier packets it holds, which moves their
// resend requests on. State carries from record to
// record, so runs of numbers, jumps, floods of frames that never complete
// and of unknown stream ids all reach the same stream. Whatever arrives, what
// the downlink holds stays within its bounds, no pull walks an unbounded run
// of ids, no frame announcing more packets than a frame may have is
// collected, and a lone stray number never makes the stream's own next
// packet count as invalid.
#include <sys/personality.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/media_transport_downlink/KeptPools.h"
#include "fuzz/media_transport_downlink/StreamDownlink.h"
#include "media/transport/downlink/KeptAudioSpeakers.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/thread/XThread.h"

// The undefined-behaviour checker's cache of the (vtable, type) pairs it has
// checked, in its runtime; weak, so a build without the checker links.
extern "C" __attribute__((weak)) uintptr_t __ubsan_vptr_type_cache[];

namespace {

// The undefined-behaviour checker's dynamic type check looks each object's
// (vtable, type) pair up in a small cache of its runtime first and takes a
// branch of its own on a miss: that branch is an edge like any other. The
// cache's slot is a hash of the vtable's address, so which pairs shared a
// slot, and so which edges an input reached, moved with where the program
// and libstdc++ were loaded (the seeds alone gave cov 7,560 to 7,601 from
// run to run of the same binary), and with what the inputs before had left
// in the cache. Run at fixed addresses and with the cache emptied before
// each input, an input takes the same branches of the check every time,
// alone or among others. The loader places things at random only when the
// personality asks for it, so the target asks once and starts itself again;
// where the system refuses, it runs as it did.
constexpr size_t kCheckedTypeSlots = 128;  // the runtime's cache size

void runAtFixedAddresses(char** argv) {
    const int persona = ::personality(0xffffffff);
    if (persona == -1 || (persona & ADDR_NO_RANDOMIZE) != 0) return;
    if (::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) return;
    // By the program's own path, so that it keeps its name in the process
    // list (started as /proc/self/exe it is called "exe").
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        ::execv(self, argv);
    }
    // Not started again: run on as loaded.
    ::personality(static_cast<unsigned long>(persona));
}

void forgetCheckedTypes() {
    if (__ubsan_vptr_type_cache != nullptr)
        std::fill(__ubsan_vptr_type_cache, __ubsan_vptr_type_cache + kCheckedTypeSlots, uintptr_t{0});
}

}  // namespace

// The transport logs what it refuses and resets line by line: to stderr,
// that was the larger part of each input's time and megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    runAtFixedAddresses(*argv);
    Logger::m_instance.setLoggerCallback(nullptr);
    keptpools::keepAll();
    keptpools::giveVideoRoom();
    KeptAudioSpeakers::m_pInstance.store(new KeptAudioSpeakers);
    mediaTrans::KeptWakeupPipes::m_pInstance.store(new mediaTrans::KeptWakeupPipes);
    // The stream made with every input starts no decode thread: its passes
    // run in the time steps.
    mediaTrans::XThread::setPassesByCallerForTesting(true);
    return 0;
}

// The stream's packet handler is kept from one input for the next, which
// takes it back as made (its tables' room kept: making and dropping it was a
// tenth of an input's time, and refilling them most of its allocations), and
// so are the speaker's pull handle (made and dropped, its jitter buffer,
// queue and monitor were a fiftieth) and the decode thread's wake-up pipe.
// An input that plays whole (one in kPoolRound, chosen by its bytes, so
// that a saved one replays alone on the path it took in the run) plays
// without them, on a handler, a handle and a pipe made for it and dropped
// with it, so that their making and dropping are still searched; whether
// an input found them kept or made changes nothing it does.
//
// The environment of that input releases the bridge's request pools; made
// again by the next input, they were some six hundred allocations that
// input kept, and libFuzzer, seeing more allocations than frees, ran it a
// second time to look for a leak (most of the inputs it ran twice). The
// kept pools are set aside for that input instead: it makes its own and
// releases them, and the next finds the kept ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    forgetCheckedTypes();
    KeptVideoPacketHandlers* aside = nullptr;
    KeptAudioSpeakers* speakersAside = nullptr;
    mediaTrans::KeptWakeupPipes* pipesAside = nullptr;
    keptenv::KeptRequestPools pools;
    const bool whole = keptenv::playsWhole(data, size);
    keptenv::Environment::s_releasesPools = whole;
    if (whole) {
        aside = KeptVideoPacketHandlers::m_pInstance.exchange(nullptr);
        speakersAside = KeptAudioSpeakers::m_pInstance.exchange(nullptr);
        pipesAside = mediaTrans::KeptWakeupPipes::m_pInstance.exchange(nullptr);
        pools.take();
    }
    streamfuzz::playInput(data, size);
    if (whole) pools.putBack();
    if (aside != nullptr) KeptVideoPacketHandlers::m_pInstance.store(aside);
    if (speakersAside != nullptr) KeptAudioSpeakers::m_pInstance.store(speakersAside);
    if (pipesAside != nullptr) mediaTrans::KeptWakeupPipes::m_pInstance.store(pipesAside);
    return 0;
}
