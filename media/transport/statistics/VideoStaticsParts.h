#pragma once

#include <cstdint>

#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The video statistics objects the owner ticks and resets that have no
// seam of their own elsewhere: the application's video statistics and the
// per-stream downlink registry (their work is VideoAppStaticsImp's and
// VideoDLStaticsMgrImp's). The bodies here answer with nothing, for an
// owner given neither.
class VideoAppStatics {
public:
    virtual ~VideoAppStatics() = default;
    virtual void onTimeout(uint32_t now) {}
    virtual void resetVideoAppStatics() {}
};

class VideoDLStaticsMgr : public ModuleInstance<VideoDLStaticsMgr> {
public:
    virtual ~VideoDLStaticsMgr() = default;
    virtual void onTimeout(uint32_t secs, uint32_t now) {}
    virtual void resetVideoDLStaticsMgr() {}
};

#pragma GCC diagnostic pop
