#pragma once

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <vector>

#include "media/transport/common/tools/RefCounter.h"
#include "media/transport/statistics/VideoDLStatics.h"
#include "media/transport/statistics/VideoStaticsParts.h"

// The per-stream downlink statistics by stream id. The read/write lock
// guards the map: callers use a record through its counted reference
// outside the lock; the one-second tick runs the records under the write
// lock.
class VideoDLStaticsMgrImp : public VideoDLStaticsMgr {
public:
    static VideoDLStaticsMgr* make() { return new VideoDLStaticsMgrImp(); }
    // The process-wide instance: create() makes one unless one is there;
    // release() destroys the one there, if any.
    static void create() {
        if (instance() == nullptr) setInstance(make());
    }
    static void release() {
        VideoDLStaticsMgr* gone = instance();
        setInstance(nullptr);
        delete gone;
    }
    // The singleton when it is this kind, else null.
    static VideoDLStaticsMgrImp* get() { return dynamic_cast<VideoDLStaticsMgrImp*>(instance()); }

    ~VideoDLStaticsMgrImp() override;

    void addStream(uint64_t streamId);
    void removeStream(uint64_t streamId);
    comptr<IVideoDLStatics> getDLStatics(uint64_t streamId);
    std::vector<comptr<IVideoDLStatics>> allDLStatics();
    void onTimeout(uint32_t secs, uint32_t now) override;
    void resetVideoDLStaticsMgr() override;

private:
    std::shared_mutex m_lock;
    std::map<uint64_t, comptr<IVideoDLStatics>> m_streams;
};
