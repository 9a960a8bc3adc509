#pragma once
// The one operation every pipeline stage offers, and the downstream link each
// stage keeps. A stage holds its downstream weakly; whoever builds a chain
// owns its stages. A stage with no downstream hands nothing on.

#include <memory>
#include <mutex>

#include "media/video/pipeline/ZQMediaSample.h"

class ZQMediaFilter {
public:
    virtual ~ZQMediaFilter() = default;
    // Handles one sample; `from` is the calling stage (or null for an entry
    // point). True when the sample was accepted and handled.
    virtual bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) = 0;
};

// The downstream link shared by the stages.
class ZQDownstreamLink {
public:
    std::shared_ptr<ZQMediaFilter> downstream() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return downstream_.lock();
    }
    virtual void setDownstream(const std::shared_ptr<ZQMediaFilter>& d) {
        std::lock_guard<std::mutex> lock(mutex_);
        downstream_ = d;
    }
    virtual ~ZQDownstreamLink() = default;

protected:
    // Hands the sample to the downstream; false when there is none.
    bool passDownstream(const ZQMediaSample::Ref& sample, ZQMediaFilter* self) const {
        auto d = downstream();
        return d ? d->processMediaSample(sample, self) : false;
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ZQMediaFilter> downstream_;
};
