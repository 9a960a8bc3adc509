#pragma once
// Audio messages as a publisher sends them: voice payloads of the test
// media engine's codec (each frame a length byte and that many bytes), the
// stream-data message around them, and FEC pieces over whole packets.

#include <cstring>
#include <string>
#include <vector>

#include "media/transport/common/erasure/Cauchy256.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/records/VoiceChatEx.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace dltest {

using orvane::testing::TestCodec;

// A voice payload of `frames` frames; frame i carries the byte 'a' + (index % 26).
inline std::string chatOf(uint8_t session, uint32_t firstFrame, uint32_t frames, uint32_t codec = TestCodec::kId,
                          bool withVad = false) {
    protocol::media::VoiceChatEx v;
    v.segmentSeq = session;
    v.frameCount = static_cast<uint8_t>(frames);
    v.codecType = static_cast<uint16_t>(codec);
    v.frameSeq = firstFrame;
    for (uint32_t i = 0; i < frames; ++i) {
        v.payload.push_back(static_cast<char>(i));
        v.payload += TestCodec::frame(4, static_cast<char>('a' + (firstFrame + i) % 26));
    }
    v.withKeyFlag = withVad;
    // Packed as toString() packs it, into one buffer kept by the thread:
    // a buffer of its own took and freed a block of 4 KiB for every payload
    // (the fuzz targets make one for most of their records).
    static thread_local mediaSox::Buffer buffer;
    buffer.truncate(0);
    mediaSox::Pack p(buffer);
    v.marshal(p);
    return std::string(p.data() != nullptr ? p.data() : "", p.size());
}

inline protocol::media::PLiveAudioStreamDataDown streamData(uint32_t uid, uint64_t streamId, uint32_t seq, uint32_t cap,
                                                            const std::string& chat, uint32_t appId = 77) {
    protocol::media::PLiveAudioStreamDataDown m;
    m.seq = seq;
    m.capTimeStamp = cap;
    m.appid = appId;
    m.uid = uid;
    m.chat = chat;
    m.streamId = streamId;
    return m;
}

inline std::string wholePacket(const protocol::media::PLiveAudioStreamData& m) {
    // In one buffer kept by the thread: the fuzz targets pack the sources
    // of every FEC group they send.
    static thread_local mediaSox::Buffer buffer;
    return std::string(mediaCore::Sender::protoToBuffer(30059u << 8 | 8, m, buffer));
}

// The FEC messages of one group: the source packets whole, zero-padded to a
// multiple of 8, and `redundant` Cauchy pieces over them.
inline std::vector<protocol::media::PLiveAudioRSFecData> fecGroup(uint32_t uid, uint8_t groupId,
                                                                  const std::vector<std::string>& sources,
                                                                  uint32_t firstSeq, uint8_t redundant) {
    size_t size = 0;
    for (auto& s : sources) size = std::max(size, s.size());
    size = (size + 7) / 8 * 8;
    // Each in one block: the fuzz targets build a group for many records.
    std::vector<std::string> padded;
    padded.reserve(sources.size());
    for (auto& s : sources) {
        padded.push_back(s);
        padded.back().resize(size, '\0');
    }
    std::vector<const uint8_t*> ptrs;
    ptrs.reserve(padded.size());
    for (auto& s : padded) ptrs.push_back(reinterpret_cast<const uint8_t*>(s.data()));
    std::string recovery(size * redundant, '\0');
    cauchy_256_encode(static_cast<int>(sources.size()), redundant, ptrs.data(), recovery.data(),
                      static_cast<int>(size));
    std::vector<protocol::media::PLiveAudioRSFecData> out;
    out.reserve(redundant);
    for (uint8_t i = 0; i < redundant; ++i) {
        protocol::media::PLiveAudioRSFecData f;
        f.uid = uid;
        f.firstSeq = firstSeq;
        f.groupId = groupId;
        f.oriBlkCnt = static_cast<uint8_t>(sources.size());
        f.rddBlkCnt = redundant;
        f.curBlkId = static_cast<uint8_t>(sources.size() + i);
        f.seqStep = 2;
        f.fecData = recovery.substr(i * size, size);
        f.actualSeqFlag = 0;
        f.appid = 77;
        out.push_back(f);
    }
    return out;
}

}  // namespace dltest
