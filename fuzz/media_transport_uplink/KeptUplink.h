#pragma once
// What the uplink fuzz targets keep for the whole run instead of making it
// anew with every input, as it lasts a whole meeting in the product: the
// packet and message pools of the audio publish module, the video module's
// packet pools and the transport's pool of text builders. A module made
// with every input made and freed its pools' ready objects each time (some
// two thousand for the two modules), and each log line's text builder was a
// fresh buffer: most of a short input's time. An object goes back to its
// pool reset, so nothing of one input reaches the next through them.
//
// Also the transport's log, silenced: each input printed what it refused
// and reset line by line to stdout, megabytes in a run; and its clock, read
// from the input's own time, so an input saved from a run plays alone as it
// did there.
#include <cstdint>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/memory/MemPoolMonitor.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/video/VideoUpPacket.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"

namespace keptuplink {

// The time every module of an input reads; the target moves it on.
inline uint32_t& now() {
    static uint32_t tick = 0;
    return tick;
}

inline void keep() {
    static bool done = false;
    if (done) return;
    done = true;
    Logger::m_instance.setLoggerCallback(nullptr);
    TimeUtils::setTickSourceForTesting([] { return now(); });
    // The transport's text builders, as the engine makes them at its start.
    MemPoolMonitor::create(false);
    MemPacketPool<StrStream>::m_pInstance = new MemPacketPool<StrStream>(200, 600);
    // The video module leaves its packet pools alone when it did not make
    // them; the four pools it shares with the bridge and the senders go
    // with every module, as in the product, and each input's module makes
    // them anew (some 30 us of an input).
    using namespace protocol::media;
    uplink_pools::create<VideoUpPacket>(200, 2000);
    uplink_pools::create<PLiveVideoSimpRSFECData>(16, 64);
    // The audio pools last while an audio module does (the last one to go
    // destroys them): one is kept for the run, doing nothing.
    static auto* holder = new AudioPublishModule(nullptr);
    (void)holder;
}

}  // namespace keptuplink
