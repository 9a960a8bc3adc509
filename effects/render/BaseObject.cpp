#include "effects/render/BaseObject.h"

#include "effects/foundation/Log.h"

namespace SaffraFilter {

BaseObject::~BaseObject() {
    if (!canDestroy_) _LogError("SaffraFilter", "BaseObject can't destory!");
}

_SF_Result BaseFrameHandler::applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                                        _SF_FrameData* frameData) {
    if (in == nullptr || out == nullptr || inCount == 0 || outCount == 0) {
        _LogError("SaffraFilter", "BaseFilter::applyFrame failed, inputCount or outputCount is 0.");
        return SF_Result_InvalidInput;
    }
    _SF_Texture* debug = outCount >= 2 ? &out[1] : nullptr;
    if (inCount == 1) return applyRGBA(&in[0], &out[0], debug, frameData);
    if (inCount == 2) return applyYUV(&in[0], &in[1], &out[0], debug, frameData);
    _LogError("SaffraFilter", "BaseFrameHandler::applyFrame, No invalid BaseFilter::applyFrame!");
    return SF_Result_Failed;
}

}  // namespace SaffraFilter
