#pragma once
// The packet pools a downlink makes when none exists and drops with itself,
// made once for the whole run instead, as they last a whole meeting in the
// product: a downlink made and dropped with every input made and freed some
// two thousand pooled packets each time, most of an input's time. A packet
// goes back to its pool reset, so nothing of one input reaches the next
// through them.
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/AudioPacketHandler.h"
#include "media/transport/downlink/video/VideoFrameInfo.h"
#include "media/transport/downlink/video/VideoPacketHandler.h"
#include "media/transport/downlink/video/VideoResendTrace.h"
#include "media/transport/playout/FrameBoundaryWrapper.h"
#include "media/transport/records/ResendItem.h"

namespace keptpools {

template <class T>
void keep() {
    if (MemPacketPool<T>::m_pInstance == nullptr)
        MemPacketPool<T>::m_pInstance =
            new MemPacketPool<T>(AudioPacketHandler::kPoolMin, AudioPacketHandler::kPoolMax);
}

// What the audio downlink pools.
inline void keepAudio() {
    resenditem::createPool();
    keep<AudioPacket>();
}

// The records of a stream's lost packets, made whole to the most a pool
// keeps: a lossy input takes hundreds of them at once, and pools of 200
// made the rest and freed them again with every such input (an eighth of
// the stream target's allocations), growing their room besides (an input
// keeping more than it freed is run again for a leak check).
inline void keepLossRecords() {
    using Records = MemPacketPool<ResendItem>;
    using Traces = MemPacketPool<ResendTraceItem>;
    if (Records::m_pInstance == nullptr) Records::m_pInstance = new Records(Records::kMaxFree, Records::kMaxFree);
    if (Traces::m_pInstance == nullptr) Traces::m_pInstance = new Traces(Traces::kMaxFree, Traces::kMaxFree);
}

// The same with the video downlink's pools.
inline void keepAll() {
    using namespace protocol::media;
    keepLossRecords();
    keepAudio();
    keep<VideoFrameInfo>();
    keep<PStreamData2>();
    keep<PStreamData3>();
    keep<PLiveVideoStreamDataDown>();
    keep<PLiveVideoFastAccess>();
    keep<PLiveVideoSimpStreamDataDown>();
    keep<PLiveVideoSimpFastAccess>();
    keep<FrameBoundary>();
    // The stream's packet handler, taken back as made by every input.
    if (KeptVideoPacketHandlers::m_pInstance.load() == nullptr)
        KeptVideoPacketHandlers::m_pInstance.store(new KeptVideoPacketHandlers);
}

}  // namespace keptpools
