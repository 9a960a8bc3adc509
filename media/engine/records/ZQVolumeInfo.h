#pragma once

#include <cstdint>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

// One entry of the play-volume report: the mixed volume, its time stamp and
// the users actually heard in that mix. Packed little-endian: volume, pts,
// then the speaker count and one u32 per uid.
struct ZQVolumeInfo : public mediaSox::Marshallable {
    uint32_t volume = 0;
    uint32_t pts = 0;
    std::vector<uint32_t> speakers;

    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
