#pragma once
// Effect animators that move one float parameter of one filter of their
// effect every frame: AudioParamAnimator follows the audio (loudness, the
// smoothed loudness or a spectrum band, or the effect clock while there is
// no sound), FilterFloatParamAnimator follows the filter's own clock over a
// period with a play mode. Their configuration is one fixed binary block
// exchanged whole with the client.

#include <cstddef>
#include <cstdint>
#include <string>

#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"

namespace SaffraFilter {

class BaseFilter;

struct AudioParamAnimatorExtData {
    char filter[64];
    char paramName[64];
    uint32_t controlValueCount;
    float controlValueCurve[100];
    int32_t smoothLoudness;
    int32_t enableWithoutAudio;
    uint8_t padding[4];
    uint64_t duration;
    int32_t useSpectrum;
    uint16_t beginSpectrumIndex;
    uint16_t endSpectrumIndex;
};

struct FilterFloatParamAnimatorExtData {
    char filter[64];
    uint64_t duration;
    int32_t playMode;
    char paramName[64];
    uint32_t controlValueCount;
    float controlValueCurve[100];
};
static_assert(sizeof(AudioParamAnimatorExtData) == 560);
static_assert(offsetof(AudioParamAnimatorExtData, duration) == 544);
static_assert(sizeof(FilterFloatParamAnimatorExtData) == 544);
static_assert(offsetof(FilterFloatParamAnimatorExtData, controlValueCurve) == 144);

// What both animators share: the block with a filter uuid and a parameter
// name, and the target filter resolved from it on the next frame.
template <typename Block>
class ParamAnimatorBase : public BaseAnimator {
public:
    bool hasFilter(uint32_t filterId, bool forget) override;
    void update(_SF_FrameData* frameData) override { updateParam(frameData); }
    // One frame: true when the parameter was set (or there was nothing to do).
    virtual bool updateParam(const _SF_FrameData* frameData) = 0;
    void onAttach() override {}
    void onDetach() override {}
    // The whole block; a null pointer is ignored. Names stay terminated.
    void setExtData(const void* block) override;
    // At most the block's size.
    void extData(void* buffer, uint32_t length) override;
    void checkInvalid() override {}
    const Block& data() const { return data_; }

protected:
    Block data_;
    BaseFilter* filter_ = nullptr;
};

class AudioParamAnimator : public ParamAnimatorBase<AudioParamAnimatorExtData> {
public:
    AudioParamAnimator();
    static BaseAnimator* createAudioParamAnimator() { return new AudioParamAnimator; }
    static void destroyAudioParamAnimator(BaseAnimator* a) { delete a; }
    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    unsigned requiredFrameData() const override { return 128; }
    bool updateParam(const _SF_FrameData* frameData) override;
};

class FilterFloatParamAnimator : public ParamAnimatorBase<FilterFloatParamAnimatorExtData> {
public:
    FilterFloatParamAnimator();
    static BaseAnimator* createFilterFloatParamAnimator() { return new FilterFloatParamAnimator; }
    static void destroyFilterFloatParamAnimator(BaseAnimator* a) { delete a; }
    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    unsigned requiredFrameData() const override { return 0; }
    bool updateParam(const _SF_FrameData* frameData) override;
};

// Makes both animators the types their catalogue names create, on every
// engine from now on.
void RegisterParamAnimators();

}  // namespace SaffraFilter
