#pragma once
// Base of every filter: a typed, named parameter model that the flat
// interface reads and writes by name or index, the lazy renderer life cycle
// (initRenderer once, onApplyParams after a change, tearDown), and the frame
// paths from the interface's texture records to the engine textures a
// filter draws with.
//
// The base never clamps a value to its range. Everything runs on the
// context's GL thread.

#include <rapidjson/fwd.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/TCurve.h"
#include "effects/foundation/SFTypes.h"
#include "effects/render/BaseObject.h"

namespace SaffraFilter {

class Context;
class Texture;
class BaseFilter;
class Effect;

using FilterCreateFunc = BaseFilter* (*)();
using FilterDestroyFunc = void (*)(BaseFilter*);

class BaseFilter : public BaseFrameHandler {
public:
    BaseFilter();
    ~BaseFilter() override;
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    void setType(const char* type);
    const char* type() const { return type_; }
    // The type unless a filter answers with a sub-type of its own.
    virtual const char* subType() const { return type_; }
    void setDescription(const char* text);
    const char* getDescription() const { return description_; }

    // Declaring parameters; each returns the index within its kind.
    int insertParamf(const char* name, float min, float max, float value, float def);
    int insertParami(const char* name, int min, int max, int value, int def);
    int insertParamBool(const char* name, int value);
    int insertParamColor(const char* name, const float value[4]);
    int insertParamString(const char* name, const char* value);
    int insertParamEnum(const char* name, int value, const char (*items)[256], uint32_t count);
    int insertParamRes(const char* name, uint32_t resType, const char* resName);
    int insertParamResArr(const char* name, uint32_t resType);
    int paramBoolCount() const { return static_cast<int>(bools_.size()); }
    int paramEnumCount() const { return static_cast<int>(enums_.size()); }
    int paramColorCount() const { return static_cast<int>(colors_.size()); }
    int paramResCount() const { return static_cast<int>(res_.size()); }
    int paramResArrCount() const { return static_cast<int>(resArrs_.size()); }
    int paramStringCount() const { return static_cast<int>(strings_.size()); }
    // By index in the kind's table, or by name (nothing when the kind has
    // no parameter of that name).
    void setParamfDefValue(int index, float def);
    void setParamfDefValue(const char* name, float def);
    void setParamfRange(int index, float min, float max);
    void setParamfRange(const char* name, float min, float max);
    void setParamiValue(int index, int value);
    void setParamiValue(const char* name, int value);
    void setParamResValue(int index, uint32_t resType, const char* resName);
    // Copies `count` names, at most the record's 100.
    void setParamResArrValue(int index, uint32_t resType, const char (*names)[256], uint32_t count);
    // Destroys every parameter record and curve.
    void clearParams();

    // Value curves of float and colour parameters.
    int attachCurveParam(_SF_Param* entry);
    void detachCurveParam(_SF_Param* entry);
    TCurve<float>* getFloatCurveParam(_SF_Paramf* param);
    TCurve<Vec4f>* getColorCurveParam(_SF_ParamColor* param);
    // Evaluates every curved parameter at normalised time t.
    void updateCurveParam(float t);

    // The filter's description as JSON (keys "type", "uuid", "isFreeze",
    // "duration", "description" and one object per parameter kind). Reading
    // returns 0, or 10 when the text describes another filter type. Filters
    // with keys of their own extend both and call the base first.
    virtual std::string writeObject(bool pretty) const;
    virtual int readObject(const std::string& json);
    // readObject's base keys from a document already parsed (an object), for
    // readers that parse the description once for the base and their own keys.
    int readBaseObject(const rapidjson::Value& doc);
    // Copies this filter's description into another filter of its type.
    void cloneData(BaseFilter* destination) const;

    int paramCount() const { return static_cast<int>(params_.size()); }
    _SF_Param* param(int index);
    _SF_Param* param(const char* name);
    int paramfCount() const { return static_cast<int>(floats_.size()); }
    _SF_Paramf* paramf(int index);
    const _SF_Paramf* paramf(int index) const { return const_cast<BaseFilter*>(this)->paramf(index); }
    _SF_Paramf* paramf(const char* name);
    int paramiCount() const { return static_cast<int>(ints_.size()); }
    _SF_Parami* parami(int index);
    _SF_Parami* parami(const char* name);

    void setParamfValue(int index, float value);
    void setParamfValue(const char* name, float value);
    // Sets the parameter from a record; the record may be the filter's own
    // entry, edited in place.
    void setParam(int index, const _SF_Param* record);
    void setParam(const char* name, const _SF_Param* record);
    void makeDirty() { dirty_ = true; }
    bool isDirty() const { return dirty_; }

    void setParamiRange(int index, int min, int max);
    void setParamiRange(const char* name, int min, int max);

    // Action triggers the filter answers to (all bits set at first).
    uint32_t triggers() const { return triggers_; }
    void setTriggers(uint32_t bits) { triggers_ = bits; }
    void setTrigger(uint32_t bits, bool on) { triggers_ = on ? (triggers_ | bits) : (triggers_ & ~bits); }
    bool isTrigger(uint32_t bits) const { return (triggers_ & bits) != 0; }

    // The owner effect's resource directory, else the context's. A resource
    // name resolves inside that directory only (ResolveResourcePath): an
    // absolute name elsewhere or one that leads out of it gives "", which the
    // readers take as a missing resource. A filter of no effect with no
    // context folder takes the host's names as they are.
    const char* getEffectResDir() const;
    std::string getResFullPath(const char* path) const;

    // Hooks of filters that play animations or hold 3D nodes.
    virtual void restartAnimation() {}
    virtual void seekAnimation(uint64_t) {}
    virtual void rmvNode(uint32_t, uint32_t) {}
    virtual void setRdmNode(uint32_t) {}
    virtual int setSVGAFromFile(const char*, const char*) { return 0; }

    // Type-specific extra data; the base has none and reads back zeros.
    virtual void setExtData(const void* data);
    virtual void extData(void* buffer, unsigned size);

    // Life cycle.
    virtual void initRenderer() = 0;
    virtual void onApplyParams() {}
    virtual void tearDown();
    void prepare();
    void updateParams();
    bool isRendererReady() const { return ready_; }

    // Frame paths with the interface's records. A frame without an input or
    // an output is refused with 3; otherwise the frame handler's dispatch.
    _SF_Result applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                          _SF_FrameData* frameData) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    _SF_Result applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                        _SF_FrameData* frameData) override;
    // Frame paths with engine textures: the base copies the input (RGBA) or
    // converts the frame and runs the RGBA path (NV12).
    virtual void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug);
    virtual void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug);

    // Time window: outside it the input passes through unchanged.
    void setStartTime(uint64_t ms) { startTime_ = ms; }
    uint64_t getStartTime() const { return startTime_; }
    void setDuration(uint64_t ms) { duration_ = ms; }
    uint64_t duration() const { return duration_; }
    // The owner effect's clock, else the context's.
    uint64_t timestamp() const;
    // Start time := the current filter clock.
    void resetTimestamp() { startTime_ = timestamp(); }
    // Milliseconds since the start time, 0 before it.
    uint64_t filterTimestamp() const;
    // Seconds since the previous call (0 on the first).
    float deltaTime();

    void setFreeze(bool on) { frozen_ = on; }
    bool isFreeze() const { return frozen_; }
    void setDebug(bool on) { debug_ = on; }
    bool isDebug() const { return debug_; }

    int refCount() const { return refCount_; }
    void addRef() { ++refCount_; }
    void removeRef();

    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }
    // The effect whose list holds this filter (not owned), null for a filter
    // of its own.
    void setOwnerEffect(Effect* effect) { ownerEffect_ = effect; }
    Effect* ownerEffect() const { return ownerEffect_; }
    // The owner effect's mirror mode when it sets one, else the context's.
    bool isMirror() const;
    // The destroy function of the filter's registered type.
    void setDestroyFunc(FilterDestroyFunc f) { destroyFunc_ = f; }
    void destroyByOwner() override;
    bool destroyThroughContext(Context& context) override;
    int contextEndOrder() const override { return 1; }

private:
    template <typename Record>
    Record* add(std::vector<std::unique_ptr<Record>>& table, const char* name, int32_t type, int* index);
    static size_t recordSize(int32_t type);
    void linkCurve(_SF_Param* entry);
    void assignParam(_SF_Param* own, const _SF_Param* record, const char* mismatchLog);

    char type_[64] = {};
    char description_[128] = {};
    bool frozen_ = false;
    bool dirty_ = true;
    bool ready_ = false;
    bool debug_ = false;
    uint32_t triggers_ = 0xFFFFFFFFu;
    int refCount_ = 1;
    Context* context_ = nullptr;
    Effect* ownerEffect_ = nullptr;
    FilterDestroyFunc destroyFunc_ = nullptr;
    uint64_t startTime_ = 0;
    uint64_t duration_ = 0;
    uint64_t lastDelta_ = 0;
    std::vector<std::unique_ptr<_SF_Param>> params_;
    std::vector<std::unique_ptr<_SF_Paramf>> floats_;
    std::vector<std::unique_ptr<_SF_Parami>> ints_;
    std::vector<std::unique_ptr<_SF_ParamBool>> bools_;
    std::vector<std::unique_ptr<_SF_ParamColor>> colors_;
    std::vector<std::unique_ptr<_SF_ParamString>> strings_;
    std::vector<std::unique_ptr<_SF_ParamEnum>> enums_;
    std::vector<std::unique_ptr<_SF_ParamRes>> res_;
    std::vector<std::unique_ptr<_SF_ParamResArr>> resArrs_;
    std::vector<NamedCurve<float>> floatCurves_;
    std::vector<NamedCurve<Vec4f>> colorCurves_;
};

}  // namespace SaffraFilter
