#include "effects/render/BaseObject.h"

#include "effects/foundation/Log.h"

namespace SaffraFilter {

BaseObject::~BaseObject() {
    if (!canDestroy_) _LogError("SaffraFilter", "BaseObject can't destory!");
}

_SF_Result BaseFrameHandler::applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                                        _SF_FrameData* frameData) {
    if (inCount != 1 && inCount != 2) {
        _LogError("SaffraFilter", "BaseFrameHandler::applyFrame, No invalid BaseFilter::applyFrame!");
        return SF_Result_Failed;
    }
    // The records come from the caller: none to read or no output to write
    // is refused rather than dereferenced.
    if (in == nullptr || out == nullptr || outCount == 0) {
        _LogError("SaffraFilter", "BaseFrameHandler::applyFrame failed, no input or output texture.");
        return SF_Result_InvalidInput;
    }
    _SF_Texture* debug = outCount >= 2 ? &out[1] : nullptr;
    if (inCount == 1) return applyRGBA(&in[0], &out[0], debug, frameData);
    return applyYUV(&in[0], &in[1], &out[0], debug, frameData);
}

}  // namespace SaffraFilter
