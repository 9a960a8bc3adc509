#pragma once

#include <cstdint>

#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/AppIdInfo.h"

// Small lookups the video uplink classes share.
namespace video_uplink {

// The transport's wrap-aware order of ticks and sequences: a is after b when
// they differ and a - b, in 32 bits, is at most 0x7FFFFFFE.
inline bool isAfter(uint32_t a, uint32_t b) { return a != b && a - b <= 0x7FFFFFFEu; }
inline bool isAtOrBefore(uint32_t a, uint32_t b) { return !isAfter(a, b); }

inline uint32_t appId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}

// The link quality of the video statistics, or null.
inline VideoLinkQuality* linkQuality() {
    StatModule* s = StatModule::instance();
    VideoStatics* v = s != nullptr ? s->video() : nullptr;
    return v != nullptr ? v->getVideoLinkQuality() : nullptr;
}

}  // namespace video_uplink
