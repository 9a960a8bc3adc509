// One audio downlink receiving a sequence of the proxy's audio messages, as
// it does through a meeting: stream data in both forms, fast-access packets,
// packet sets, Reed-Solomon FEC pieces (built over packets the speaker really
// sent, or taken from the input), broadcast voice, status notices that remap
// the stream indexes, time steps with the render side's pulls, and any of
// these messages read from raw bytes. The state of the FEC receiver, the
// speakers' receivers and their jitter buffers carries from record to record,
// so losses, repairs, resets and wraps all reach the same speakers. Whatever
// arrives, nothing may crash, leak or read outside its buffers, and a pull
// hands out no more than the buffer it was given.
#include <cstddef>
#include <cstdint>

#include "fuzz/media_transport_downlink/AudioIntake.h"
#include "fuzz/media_transport_downlink/KeptPools.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/downlink/KeptAudioSpeakers.h"

// The transport logs what it refuses and resets line by line: to stderr,
// that was the larger part of each input's time and megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::m_instance.setLoggerCallback(nullptr);
    keptpools::keepAudio();
    KeptAudioSpeakers::m_pInstance.store(new KeptAudioSpeakers);
    return 0;
}

// The speakers' receivers and pull handles are kept from one input for the
// next, which takes them back as made (their packet tables, jitter buffers
// and windows with their room: making and dropping them was a tenth of an
// input's time). An input that plays whole (one in kPoolRound, chosen by
// its bytes, so that a saved one replays alone on the path it took in the
// run) plays without them, on speakers made for it and dropped with it, so
// that their making and dropping are still searched; whether an input found
// them kept or made changes nothing it does. Its environment makes and
// releases request pools of its own, the kept ones set aside meanwhile.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeptAudioSpeakers* aside = nullptr;
    keptenv::KeptRequestPools pools;
    const bool whole = keptenv::playsWhole(data, size);
    keptenv::Environment::s_releasesPools = whole;
    if (whole) {
        aside = KeptAudioSpeakers::m_pInstance.exchange(nullptr);
        pools.take();
    }
    intakefuzz::playInput(data, size);
    if (whole) pools.putBack();
    if (aside != nullptr) KeptAudioSpeakers::m_pInstance.store(aside);
    return 0;
}
