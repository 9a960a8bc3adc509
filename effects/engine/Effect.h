#pragma once
// An effect: an ordered list of the context's filters, each with a time
// range, plus scenes and animators, driven by the effect's own clock. It is
// read from and written to its JSON document (a file beside its resources,
// text, or the entry of a zip package) and applied to frames like any other
// frame handler.
//
// Documents come from outside: every value is type-checked, nesting is
// parsed without recursion, and every count is bounded by what the
// document really holds.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "effects/foundation/SFTypes.h"
#include "effects/render/BaseObject.h"
#include "effects/engine/BaseFilter.h"
#include "effects/render/CachedPtrList.h"

namespace SaffraFilter {

class Context;
class BaseFilter;
class BaseScene;
class BaseAnimator;

constexpr uint32_t SF_MAX_EFFECT_FILTERS_SIZE = 256;

struct _SF_InputMediaData {
    char type[256];
    char url[1024];
};

struct _SF_Locus_UserImage {
    bool used;
    char path[1024];
};

struct _SF_EffectTrackData {
    uint64_t timestamp;
    float x, y;
};

// One entry of an effect's track cache: a tracked position at a time of
// the effect's clock (milliseconds). Entries are kept strictly increasing
// in time.
struct TrackData {
    uint64_t timestamp;
    float x, y;
};

struct _SF_EffectParamf {
    int32_t filterIndex;
    int32_t paramfIndex;
};

struct _SF_EffectInfo {
    uint32_t version;
    char resDir[1024];
    char luaScript[256];
    char audioName[256];
    uint64_t duration;
    int32_t playMode;
    uint64_t timestamp;
    int32_t isFadeout;
    float fadeoutStart;
    uint64_t trackDataCacheTime;
    uint32_t inputCount;
    _SF_InputMediaData inputList[5];
    uint32_t filterCount;
    uint32_t filterIds[SF_MAX_EFFECT_FILTERS_SIZE];
    struct {
        uint64_t begin, end;
    } filterTimeRanges[SF_MAX_EFFECT_FILTERS_SIZE];
    uint32_t paramfCount;
    struct {
        uint32_t filterIndex, paramfIndex;
    } paramfList[10];
    uint32_t animatorCount;
    uint32_t animatorIds[30];
    uint32_t sceneCount;
    uint32_t sceneIds[30];
    _SF_Locus_UserImage userImage;
};

enum _SF_EffectPlayMode : int32_t { SF_EffectPlayMode_Loop = 0, SF_EffectPlayMode_Once = 1 };

enum MirrorMode : int32_t { MirrorMode_Default = 0, MirrorMode_Mirror = 1 };

// Packs "a.b.c.d" as a<<24 | b<<16 | c<<8 | d (missing or non-numeric parts 0).
uint32_t PackEffectVersion(const std::string& text);

class Effect : public BaseFrameHandler {
public:
    struct FilterEntry {
        uint32_t id;
        uint64_t begin, end;
        BaseFilter* filter;  // to tell a live filter from a reused id
    };

    Effect();
    ~Effect() override;
    bool destroyThroughContext(Context& context) override;
    int contextEndOrder() const override { return 0; }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }
    void setResDir(const char* dir);
    const char* resDir() const { return resDir_.c_str(); }

    // The document. Reading replaces the effect: 0, 5 for more than 256
    // filters, 9 for a format newer than this library's, 12 for text that is
    // not a JSON object.
    int readObject(const std::string& json);
    std::string writeObject(bool pretty) const;
    // 0, or 8 when the package, its effect entry or the entry's document
    // cannot be read. Null or empty `effectFile`: "effect0.sfeffect".
    int loadEffectFromPackage(const char* packagePath, const char* effectFile, const char* unused);
    // The package name is made of the context id and this effect's id: the
    // effect must have its id first.
    int loadEffectFromPackageMemory(const char* data, uint32_t length, const char* effectFile, const char* unused);

    uint32_t version() const;
    void setEffectVersion(const char* text) { versionText_ = text ? text : ""; }
    const std::string& getEffectVersion() const { return versionText_; }
    void info(_SF_EffectInfo* out) const;

    // Frame handler.
    unsigned requiredFrameData() const override;
    unsigned requiredInputCount() const override;
    unsigned requiredOutputCount() const override;
    bool isAllowSameInputOutput() const override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    _SF_Result applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                        _SF_FrameData* frameData) override;
    _SF_Result applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                          _SF_FrameData* frameData) override;
    int onReceiveMessage(const char* message, char* reply, unsigned replySize) override;
    // Hands the id and callback to every filter of the list.
    int setMessageCallback(unsigned id, MessageCallback callback) override;

    // Playback.
    void restartAnimation();
    void pauseAnimation() { paused_ = true; }
    void playAnimation();
    void seekAnimation(uint64_t t);
    uint64_t timestamp() const { return timestamp_; }
    void setDuration(uint64_t d);
    uint64_t duration() const { return duration_; }
    void setPlayMode(int32_t mode) { playMode_ = mode; }
    int32_t playMode() const { return playMode_; }
    void setIsFadeout(bool on) { fadeout_ = on; }
    bool isFadeout() const { return fadeout_; }
    void setFadeoutStart(float start) { fadeoutStart_ = start; }
    float fadeoutStart() const { return fadeoutStart_; }
    void setMirrorMode(int32_t mode) { mirrorMode_ = mode; }
    int32_t mirrorMode() const { return mirrorMode_; }
    const char* audioName() const { return audioName_.c_str(); }
    void setAudioName(const char* name);

    // Track cache.
    void setTrackTime(uint64_t t) { trackCacheTime_ = t; }
    bool isTrackable() const { return trackCacheTime_ != 0; }
    void setTrackData(const _SF_EffectTrackData* records, uint32_t n);
    bool getTrackPosition(uint64_t t, float* x, float* y, bool* found) const;
    uint64_t getTrackEndTimestamp() const { return track_.empty() ? 0 : track_.back().timestamp; }
    // Debug lines with the cache's size and its oldest and newest entries.
    void showDebugInfo() const;

    // Filters (ids of the context).
    uint32_t addFilter(const char* type);
    void removeFilter(uint32_t id);
    void moveUpFilter(const uint32_t* ids, uint32_t count);
    void moveDownFilter(const uint32_t* ids, uint32_t count);
    void updateFilterUUID(uint32_t id);
    const char* filterUUID(uint32_t id) const;
    uint32_t filterCount() const { return static_cast<uint32_t>(filters_.size()); }
    uint32_t filter(uint32_t index) const { return index < filters_.size() ? filters_[index].id : 0; }
    const std::vector<FilterEntry>& filterList() const { return filters_; }
    uint32_t getFilterFromUUID(const char* uuid) const;
    void setFilterTimeRange(uint32_t index, uint64_t begin, uint64_t end);
    void setFilterFreeze(uint32_t id, bool on);
    bool isFilterFreeze(uint32_t id) const;
    void setFilterSharedData(void* data) { sharedData_ = data; }
    void* getFilterSharedData() const { return sharedData_; }
    // Drops the entries of a filter that is being destroyed.
    void forgetFilter(const BaseFilter* filter);
    bool judgeFilterInScenes(uint32_t id, bool clear);
    bool judgeFilterInAnimators(uint32_t id, bool clear);

    // Exposed float parameters.
    int addEffectParamf(int32_t filterIndex, int32_t paramfIndex);
    void setEffectParamf(uint32_t index, int32_t filterIndex, int32_t paramfIndex);
    void removeEffectParamf(uint32_t index);
    const _SF_EffectParamf* effectParamf(uint32_t index) const;
    uint32_t effectParamfCount() const { return static_cast<uint32_t>(params_.size()); }

    // Scenes and animators (ids are slots of the effect's own tables).
    uint32_t addScene(const char* type, const void* extData);
    uint32_t addAnimator(const char* type, const void* extData);
    bool destroyScene(uint32_t id);
    bool destroyAnimator(uint32_t id);
    BaseScene* getSceneFromID(uint32_t id) const { return scenes_.get(id); }
    BaseAnimator* getAnimator(uint32_t id) const { return animators_.get(id); }
    const char* sceneUUID(uint32_t id) const;
    uint32_t getSceneIDFromUUID(const char* uuid) const;
    BaseScene* getSceneFromUUID(const char* uuid) const { return scenes_.get(getSceneIDFromUUID(uuid)); }
    bool isSceneFreeze(uint32_t id) const;
    bool isAnimatorFreeze(uint32_t id) const;
    bool isSceneTriggerOnce(uint32_t id) const;
    bool isSceneResetFilterTime(uint32_t id) const;
    uint64_t sceneDuration(uint32_t id) const;
    void setSceneTriggerOnce(uint32_t id, bool on);
    void setSceneResetFilterTime(uint32_t id, bool on);
    void setSceneFreeze(uint32_t id, bool on);
    void setAnimatorFreeze(uint32_t id, bool on);
    void setSceneDuration(uint32_t id, uint64_t d);
    void moveUpScene(const uint32_t* ids, uint32_t count);
    void moveDownScene(const uint32_t* ids, uint32_t count);
    uint32_t sceneCount() const { return static_cast<uint32_t>(sceneIds_.size()); }
    uint32_t activeSceneCount() const { return static_cast<uint32_t>(activeScenes_.size()); }
    uint32_t currentScene() const { return currentScene_; }

    // Inputs and user image.
    void getInputList(uint32_t* count, _SF_InputMediaData* records) const;
    void setInputList(uint32_t n, const _SF_InputMediaData* records);
    void getLocusUserImage(_SF_Locus_UserImage* record) const;
    void setLocusUserImage(const _SF_Locus_UserImage* record);

private:
    struct Input {
        std::string type, url;
    };
    void clear();
    void resetClock();
    void advanceClock(bool sceneMode);
    void insertTrack(uint64_t t, float x, float y);
    void recordTrack(const _SF_FrameData* frameData);
    void rebuildActiveScenes();
    void rebuildActiveAnimators();
    bool isTimedSequence() const;
    void resetFilterTime();
    uint32_t nextValidScene() const;
    bool sceneFinished(const BaseScene& scene, uint64_t elapsed, const _SF_FrameData* frameData) const;
    int filterIndex(uint32_t id) const;
    BaseFilter* liveFilter(const FilterEntry& entry) const;
    void releaseFilter(const FilterEntry& entry);
    _SF_Result sceneFrame(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);
    // The filter chain of filter mode. `first` runs the first active filter,
    // `rest` the later ones, `copy` puts the unfiltered frame into a texture.
    template <typename First, typename Rest, typename Copy>
    _SF_Result filterFrame(const _SF_Texture& output, First&& first, Rest&& rest, Copy&& copy,
                           const _SF_Texture* fadeBase, bool logLastFrame);
    float fadeOpacity(bool logLastFrame) const;

    Context* context_ = nullptr;
    std::string resDir_;
    std::string luaScript_;
    std::string audioName_;
    std::vector<Input> inputs_;
    CachedPtrList<BaseAnimator*> animators_;
    std::vector<uint32_t> animatorIds_;
    std::vector<BaseAnimator*> activeAnimators_;
    CachedPtrList<BaseScene*> scenes_;
    std::vector<uint32_t> sceneIds_;
    std::vector<BaseScene*> activeScenes_;
    std::vector<FilterEntry> filters_;
    std::map<std::string, uint32_t> uuids_;
    void* sharedData_ = nullptr;
    std::vector<_SF_EffectParamf> params_;
    std::string versionText_ = "4.5";
    uint32_t versionNumber_ = 9;
    bool legacy_ = false;
    int32_t playMode_ = 0;
    uint64_t duration_ = 1000;
    bool fadeout_ = false;
    float fadeoutStart_ = 0;
    uint64_t trackCacheTime_ = 0;
    std::deque<TrackData> track_;
    bool userImageUsed_ = false;
    std::string userImagePath_;
    uint64_t timestamp_ = 0;
    uint64_t startTime_ = 0;
    uint64_t sceneTime_ = 0;
    uint64_t lastTime_ = 0;
    uint64_t sceneStart_ = 0;
    bool paused_ = false;
    int32_t endCount_ = 0;
    uint32_t currentScene_ = 0;
    int32_t mirrorMode_ = 0;
    // The package this effect registered (and so must release); empty when
    // it registered none.
    std::string packageName_;
};

}  // namespace SaffraFilter
