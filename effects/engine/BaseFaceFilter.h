#pragma once
// Base of the filters that work per tracked face: one applySingleFace per
// face, chained through one pooled texture so that every face's change
// lands in the output, then one applyMultiFace. A face-exclusive filter, or
// a frame naming the one face to use, processes a single face.

#include <cstdint>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/FrameData.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class BaseFaceFilter : public BaseFilter {
public:
    void setExclusive(bool on) { exclusive_ = on; }
    bool exclusive() const { return exclusive_; }
    // Bits 8, 16 and 32: the pose does not follow the head's rotation about
    // x, y and z.
    void setTransformFlag(uint32_t flag) { transformFlag_ = flag; }
    uint32_t transformFlag() const { return transformFlag_; }
    void applyTransformFlag(Matrix4f& pose) const;

    unsigned requiredFrameData() const override { return 3; }
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    // readObject from a document already parsed (an object).
    int readFaceObject(const rapidjson::Value& doc);

    // The per-face work: `in` and `out` always differ and the face draws the
    // whole image. `face` is 0-based.
    virtual void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                                 Texture* debug) {
        (void)face, (void)data, (void)in, (void)out, (void)debug;
    }
    virtual void applyMultiFace(const _SF_FaceFrameDataArr& faces, Texture* in, Texture* out, Texture* debug) {
        (void)faces, (void)in, (void)out, (void)debug;
    }

protected:
    // The input unchanged into the output (and into the debug texture when
    // one was asked for).
    void copyThrough(Texture* in, Texture* out, Texture* debug);
    // Viewport over the whole output, blending off; false for an empty output.
    bool beginFace(Texture* out);

private:
    bool exclusive_ = false;
    uint32_t transformFlag_ = 0;
};

// Casts for the interface's helpers: null for filters that are no face
// filters.
inline BaseFaceFilter* AsFaceFilter(BaseFilter* filter) { return dynamic_cast<BaseFaceFilter*>(filter); }

}  // namespace SaffraFilter
