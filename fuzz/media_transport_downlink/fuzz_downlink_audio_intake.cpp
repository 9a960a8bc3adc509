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

// The transport logs what it refuses and resets line by line: to stderr,
// that was the larger part of each input's time and megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::m_instance.setLoggerCallback(nullptr);
    keptpools::keepAudio();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    intakefuzz::playInput(data, size);
    return 0;
}
