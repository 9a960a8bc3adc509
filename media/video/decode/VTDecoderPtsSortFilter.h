#pragma once
// Puts pictures that leave a decoder in decode order back into presentation
// order: frames of a reordering group wait until a later frame shows the group
// is complete, then leave in pts order, one per arriving frame.

#include <deque>

#include "media/video/pipeline/ZQMediaFilter.h"

class VTDecoderPtsSortFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    // Ready frames leave marked not to be drawn; pending frames are dropped.
    void cleanBuffer();
    ZQMediaSample::Ref getMediaSample();
    void addSampleToBuffer(const ZQMediaSample::Ref& sample);

    std::size_t readyCount() const { return sampleBuffers_.size(); }
    std::size_t pendingCount() const { return decPtsBuffers_.size(); }

private:
    std::deque<ZQMediaSample::Ref> sampleBuffers_;  // ready, head first
    std::deque<ZQMediaSample::Ref> decPtsBuffers_;  // pending, pts ascending
};
