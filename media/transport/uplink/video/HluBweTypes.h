#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

// Units shared by the BBR estimation of the video uplink. Times and
// durations are signed microseconds, bandwidths signed bits per second;
// packet numbers and byte counts are unsigned 64-bit.
namespace HluBwe {

using HluTime = int64_t;
using HluTimeDelta = int64_t;
using HluBandwidth = int64_t;

constexpr int64_t kHluInfinite = std::numeric_limits<int64_t>::max();
// Windows counted in packets use this packet size.
constexpr uint64_t kHluMaxSegmentSize = 1460;

enum HasRetransmittableData : uint32_t { NO_RETRANSMITTABLE_DATA = 0, HAS_RETRANSMITTABLE_DATA = 1 };

// 0 matches both kinds of video on the acknowledgement side only.
enum SendPacketType : uint32_t { kVideoAny = 0, kVideoNormal = 1, kVideoResend = 2, kFec = 3 };

// (packet number, size) of an acknowledged or lost packet.
using HluPacketList = std::vector<std::pair<uint64_t, uint16_t>>;

}  // namespace HluBwe
