// Any bytes must be read as the play handler's proxy message without
// crashing or leaking, and what was read must write out again.
#include <cstddef>
#include <cstdint>

#include "media/transport/videoplay/VideoPlayMsgs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    protocol::media::PLiveSubscribeNotifyStreamStatus msg;
    mediaSox::Unpack up(data, size);
    msg.unmarshal(up);
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    msg.marshal(p);
    return 0;
}
