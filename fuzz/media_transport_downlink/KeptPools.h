#pragma once
// The packet pools a downlink makes when none exists and drops with itself,
// made once for the whole run instead, as they last a whole meeting in the
// product: a downlink made and dropped with every input made and freed some
// two thousand pooled packets each time, most of an input's time. A packet
// goes back to its pool reset, so nothing of one input reaches the next
// through them.
#include <vector>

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

// What the video downlink pools, applied to each pool type in turn.
template <class Each>
void forVideoPools(Each&& each) {
    using namespace protocol::media;
    each.template operator()<VideoFrameInfo>();
    each.template operator()<PStreamData2>();
    each.template operator()<PStreamData3>();
    each.template operator()<PLiveVideoStreamDataDown>();
    each.template operator()<PLiveVideoFastAccess>();
    each.template operator()<PLiveVideoSimpStreamDataDown>();
    each.template operator()<PLiveVideoSimpFastAccess>();
    each.template operator()<FrameBoundary>();
}

// Every pool the audio and video downlinks use, kept.
inline void keepPools() {
    keepLossRecords();
    keepAudio();
    forVideoPools([]<class T>() { keep<T>(); });
}

// The kept pools dropped with their records, for a test done with them.
template <class T>
void drop() {
    delete MemPacketPool<T>::m_pInstance;
    MemPacketPool<T>::m_pInstance = nullptr;
}
inline void dropPools() {
    forVideoPools([]<class T>() { drop<T>(); });
    drop<AudioPacket>();
    drop<ResendTraceItem>();
    resenditem::releasePool();
}

// The same with the stream's packet handler.
inline void keepAll() {
    keepPools();
    // The stream's packet handler, taken back as made by every input.
    if (KeptVideoPacketHandlers::m_pInstance.load() == nullptr)
        KeptVideoPacketHandlers::m_pInstance.store(new KeptVideoPacketHandlers);
}

// Every record of a pool made, up to the most the pool keeps, and given its
// room by `room` before it goes back. A pool kept at its least made more for
// an input taking more and kept them after it, and a record whose text was
// still within the string's own bytes went to the heap the first time a
// long payload came: an input keeping more blocks than it freed, libFuzzer
// ran it a second time and looked for a leak. With its room given, a record
// grows by taking a larger block for the one it frees, and a pool full from
// the start deletes what comes back past its most.
template <class T, class Room>
void giveRoom(Room room) {
    MemPacketPool<T>* pool = MemPacketPool<T>::m_pInstance;
    if (pool == nullptr) return;
    std::vector<T*> taken(pool->maxCount());
    for (T*& record : taken) record = pool->getPacket();
    for (T* record : taken) {
        room(*record);
        pool->pushPacket(record);
    }
}

// The stream's records and frames: their payloads on the heap (past the
// string's own 15 bytes) and a frame's slots made to the number it keeps.
inline void giveVideoRoom() {
    using namespace protocol::media;
    constexpr size_t kHeapText = 16;
    giveRoom<PStreamData3>([](PStreamData3& r) { r.data.reserve(kHeapText); });
    giveRoom<PStreamData2>([](PStreamData2& r) { r.payload.reserve(kHeapText); });
    giveRoom<VideoFrameInfo>([](VideoFrameInfo& f) {
        PStreamData2 packet;
        packet.packetCount = VideoFrameInfo::kKeptSlots;
        packet.payload.assign(kHeapText, '\0');
        for (uint32_t seq = 1; seq <= VideoFrameInfo::kKeptSlots; ++seq) {
            packet.packetSeq = seq;
            f.pushPacket(&packet, 0);
        }
    });
}

}  // namespace keptpools
