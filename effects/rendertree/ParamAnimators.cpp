#include "effects/rendertree/ParamAnimators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

void copyName(char (&field)[64], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

std::string nameOf(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }

void defaultCurve(uint32_t& count, float (&curve)[100]) {
    count = 2;
    std::fill(std::begin(curve), std::end(curve), 0.0f);
    curve[1] = 1.0f;
}

// The filter the block names, through the effect's uuids and the context.
BaseFilter* resolve(const EffectPart& part, const char (&uuid)[64], const char* owner) {
    if (uuid[0] == '\0') {
        _LogError("SaffraFilter", "%s::update, d._data.filter == \"\"", owner);
        return nullptr;
    }
    Effect* effect = part.effect();
    Context* context = part.context() ? part.context() : (effect ? effect->context() : nullptr);
    if (!effect || !context) return nullptr;
    const std::string id = nameOf(uuid);
    // A uuid no filter of the effect has gives id 0, which the context
    // reports as no filter, as it does for any id it does not hold.
    return context->getFilter(effect->getFilterFromUUID(id.c_str()));
}

bool names(const EffectPart& part, const char (&uuid)[64], uint32_t filterId) {
    Effect* effect = part.effect();
    if (!effect || uuid[0] == '\0') return false;
    const std::string id = nameOf(uuid);
    return effect->getFilterFromUUID(id.c_str()) == filterId;
}

// Steps 4 and 5 of every frame: the parameter over its range.
bool setParam(BaseFilter* filter, const char (&name)[64], float v, bool logMissing) {
    const std::string key = nameOf(name);
    _SF_Paramf* p = filter->paramf(key.c_str());
    if (!p) {
        if (logMissing) _LogError("SaffraFilter", "float animator param '%s' is not found", key.c_str());
        return false;
    }
    filter->setParamfValue(key.c_str(), p->min + v * (p->max - p->min));
    return true;
}

float fraction(float x) { return x - std::floor(x); }

// The base keys first, then the animator's own, in one object.
template <typename F>
std::string withBase(const std::string& base, F&& writeOwn) {
    Archive a;
    a.parse(base);
    writeOwn(a);
    return a.toString(false);
}

}  // namespace

// ---- shared ----

template <typename Block>
bool ParamAnimatorBase<Block>::hasFilter(uint32_t filterId, bool forget) {
    if (!names(*this, data_.filter, filterId)) return false;
    if (forget) {
        filter_ = nullptr;
        std::memset(data_.filter, 0, sizeof data_.filter);
    }
    return true;
}

template <typename Block>
void ParamAnimatorBase<Block>::setExtData(const void* block) {
    if (!block) return;
    // Kept as given: a name that fills its field is read within the field.
    std::memcpy(&data_, block, sizeof data_);
    filter_ = nullptr;
}

template <typename Block>
void ParamAnimatorBase<Block>::extData(void* buffer, uint32_t length) {
    if (buffer) std::memcpy(buffer, &data_, std::min<size_t>(length, sizeof data_));
}

template class ParamAnimatorBase<AudioParamAnimatorExtData>;
template class ParamAnimatorBase<FilterFloatParamAnimatorExtData>;

// ---- AudioParamAnimator ----

AudioParamAnimator::AudioParamAnimator() {
    std::memset(&data_, 0, sizeof data_);
    defaultCurve(data_.controlValueCount, data_.controlValueCurve);
    data_.endSpectrumIndex = 255;
}

std::string AudioParamAnimator::writeObject() const {
    return withBase(BaseAnimator::writeObject(), [this](Archive& a) {
        a.writeString("filter", nameOf(data_.filter));
        a.writeString("paramName", nameOf(data_.paramName));
        const uint32_t count = std::min<uint32_t>(data_.controlValueCount, 100);
        a.writeUInt32("controlValueCount", count);
        a.writeFloatArray("controlValueCurve", data_.controlValueCurve, count);
        a.writeBool("smoothLoudness", data_.smoothLoudness == 1);
        a.writeBool("enableWithoutAudio", data_.enableWithoutAudio == 1);
        a.writeUInt64("duration", data_.duration);
        a.writeBool("useSpectrum", data_.useSpectrum == 1);
        a.writeUInt32("beginSpectrumIndex", data_.beginSpectrumIndex);
        a.writeUInt32("endSpectrumIndex", data_.endSpectrumIndex);
    });
}

int AudioParamAnimator::readObject(const std::string& json) {
    const int base = BaseAnimator::readObject(json);
    if (base != 0) return base;
    Archive a;
    if (a.parse(json) != 0) return 12;
    copyName(data_.filter, a.readString("filter", ""));
    copyName(data_.paramName, a.readString("paramName", ""));
    data_.controlValueCount = std::min<uint32_t>(a.readUInt32("controlValueCount", 2), 100);
    a.readFloatArray("controlValueCurve", data_.controlValueCurve, data_.controlValueCount);
    data_.smoothLoudness = a.readBool("smoothLoudness", false) ? 1 : 0;
    data_.enableWithoutAudio = a.readBool("enableWithoutAudio", false) ? 1 : 0;
    data_.duration = a.readUInt64("duration", 0);
    data_.useSpectrum = a.readBool("useSpectrum", false) ? 1 : 0;
    data_.beginSpectrumIndex = uint16_t(a.readUInt32("beginSpectrumIndex", data_.beginSpectrumIndex));
    data_.endSpectrumIndex = uint16_t(a.readUInt32("endSpectrumIndex", data_.endSpectrumIndex));
    filter_ = nullptr;
    return 0;
}

bool AudioParamAnimator::updateParam(const _SF_FrameData* frameData) {
    if (!filter_) filter_ = resolve(*this, data_.filter, "AudioParamAnimator");
    if (!filter_ || !frameData) return false;
    const _SF_AudioFrameData& audio = frameData->audioFrameData;
    float x;
    if (audio.loudness == 0.0f && data_.enableWithoutAudio == 1) {
        // Without a period there is nothing to follow: the start of the range.
        const uint64_t now = effect() ? effect()->timestamp() : 0;
        x = data_.duration == 0 ? 0.0f : fraction(float(now) / float(data_.duration));
    } else {
        x = (data_.smoothLoudness == 1 ? audio.reserved : audio.loudness) / 100.0f;
    }
    if (data_.useSpectrum == 1) {
        const unsigned lo = std::min<unsigned>(std::min(data_.beginSpectrumIndex, data_.endSpectrumIndex), 511);
        const unsigned hi = std::min<unsigned>(std::max(data_.beginSpectrumIndex, data_.endSpectrumIndex), 511);
        unsigned sum = 0;
        for (unsigned k = lo; k <= hi; ++k) sum += audio.frequencyData[k];
        x = float(sum) / float(hi - lo + 1) / 255.0f;
    }
    const float* cv = data_.controlValueCurve;
    return setParam(filter_, data_.paramName, cv[0] + x * (cv[1] - cv[0]), false);
}

// ---- FilterFloatParamAnimator ----

FilterFloatParamAnimator::FilterFloatParamAnimator() {
    std::memset(&data_, 0, sizeof data_);
    data_.duration = 4000;
    defaultCurve(data_.controlValueCount, data_.controlValueCurve);
}

std::string FilterFloatParamAnimator::writeObject() const {
    return withBase(BaseAnimator::writeObject(), [this](Archive& a) {
        a.writeString("filter", nameOf(data_.filter));
        a.writeUInt64("duration", data_.duration);
        a.writeInt32("playMode", data_.playMode);
        a.writeString("paramName", nameOf(data_.paramName));
        const uint32_t count = std::min<uint32_t>(data_.controlValueCount, 100);
        a.writeUInt32("controlValueCount", count);
        a.writeFloatArray("controlValueCurve", data_.controlValueCurve, count);
    });
}

int FilterFloatParamAnimator::readObject(const std::string& json) {
    const int base = BaseAnimator::readObject(json);
    if (base != 0) return base;
    Archive a;
    if (a.parse(json) != 0) return 12;
    copyName(data_.filter, a.readString("filter", ""));
    data_.duration = a.readUInt64("duration", 0);
    data_.playMode = a.readInt32("playMode", 0);
    copyName(data_.paramName, a.readString("paramName", ""));
    data_.controlValueCount = std::min<uint32_t>(a.readUInt32("controlValueCount", 2), 100);
    a.readFloatArray("controlValueCurve", data_.controlValueCurve, data_.controlValueCount);
    filter_ = nullptr;
    return 0;
}

bool FilterFloatParamAnimator::updateParam(const _SF_FrameData*) {
    if (!filter_) filter_ = resolve(*this, data_.filter, "FilterFloatParamAnimator");
    if (!filter_) return false;
    if (data_.duration == 0) return true;
    const float phase = float(filter_->filterTimestamp()) / float(data_.duration);
    float f = fraction(phase);
    const float n = std::floor(phase);
    const float* cv = data_.controlValueCurve;
    float v;
    switch (data_.playMode) {
        case 0:
            v = cv[0] + f * (cv[1] - cv[0]);
            break;
        case 1:
            if (std::fmod(n, 2.0f) == 0.0f) f = 1.0f - f;
            v = cv[0] + f * (cv[1] - cv[0]);
            break;
        case 2:
            if (n > 0.1f) return true;
            v = cv[0] + f * (cv[1] - cv[0]);
            break;
        default:
            v = f;
            break;
    }
    return setParam(filter_, data_.paramName, v, true);
}

namespace {

void provideAnimators(GraphicsEngine& engine) {
    engine.replaceAnimator("AudioParamAnimator", &AudioParamAnimator::createAudioParamAnimator,
                           &AudioParamAnimator::destroyAudioParamAnimator);
    engine.replaceAnimator("FilterFloatParamAnimator", &FilterFloatParamAnimator::createFilterFloatParamAnimator,
                           &FilterFloatParamAnimator::destroyFilterFloatParamAnimator);
}

}  // namespace

void RegisterParamAnimators() { AddCatalogueProvider(&provideAnimators); }

}  // namespace SaffraFilter
