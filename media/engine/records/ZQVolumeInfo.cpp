#include "media/engine/records/ZQVolumeInfo.h"

void ZQVolumeInfo::marshal(mediaSox::Pack& p) const {
    p.push_uint32(volume);
    p.push_uint32(pts);
    p.push_uint32(static_cast<uint32_t>(speakers.size()));
    for (uint32_t uid : speakers) p.push_uint32(uid);
}

void ZQVolumeInfo::unmarshal(const mediaSox::Unpack& up) {
    volume = up.pop_uint32();
    pts = up.pop_uint32();
    uint32_t count = up.pop_uint32();
    for (uint32_t i = 0; i < count && !up.hasError(); ++i) {
        uint32_t uid = up.pop_uint32();
        if (up.hasError()) break;
        speakers.push_back(uid);
    }
}
