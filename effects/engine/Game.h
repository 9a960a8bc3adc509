#pragma once
// Bases of the mini-games, of an effect's scenes (timed or triggered groups
// of its filters) and of its animators (objects changing filter or scene
// values from frame data), and the registered game that does nothing.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects/render/BaseObject.h"

namespace SaffraFilter {

class Context;
class Effect;

class Game : public BaseFrameHandler {
public:
    bool destroyThroughContext(Context& context) override;
    void setType(const char* type) { type_ = type ? type : ""; }
    const char* type() const { return type_.c_str(); }
    void setResDir(const char* dir) { resDir_ = dir ? dir : ""; }
    const char* resDir() const { return resDir_.c_str(); }
    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }
    // The name resolved inside the resource directory, "" when it would lead
    // out of it (ResolveResourcePath).
    std::string getResFullPath(const char* path) const;

    // NV12 frames are converted and go the RGBA way; the base copies.
    _SF_Result applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                        _SF_FrameData* frameData) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;

    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void setData(void*) {}
    virtual void sendEvent(int32_t, void*) {}
    virtual void sendEvent(const char*) {}
    virtual void setEventCallback(std::function<void(int32_t, const char*)>) {}
    // JSON form: "sfversion"; a newer format than this engine's gives 9.
    virtual std::string writeObject() const;
    virtual int readObject(const std::string& json);
    const std::string& formatVersion() const { return version_; }

private:
    std::string type_;
    std::string resDir_;
    std::string version_ = "4.5";
    Context* context_ = nullptr;
};

// Converts the NV12 frame into a pooled RGBA texture and applies the
// handler's RGBA path to it.
_SF_Result ApplyYUVAsRGBA(Context& context, BaseFrameHandler& handler, _SF_Texture* y, _SF_Texture* uv,
                          _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData);

class EmptyGame : public Game {
public:
    static Game* createEmptyGame() { return new EmptyGame; }
    static void destroyEmptyGame(Game* game) { delete dynamic_cast<EmptyGame*>(game); }
    void start() override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    std::string writeObject() const override { return "{}"; }
    int readObject(const std::string&) override { return 0; }
};

// What scenes and animators share: their type, uuid, owner effect and
// context.
class EffectPart {
public:
    virtual ~EffectPart() = default;
    void setType(const char* type) { type_ = type ? type : ""; }
    const char* type() const { return type_.c_str(); }
    // A uuid fits 64 bytes: longer texts keep their first 63 characters.
    void setUUID(const char* uuid) { uuid_.assign(uuid ? uuid : "", uuid ? strnlen(uuid, 63) : 0); }
    const char* uuid() const { return uuid_.c_str(); }
    void setEffect(Effect* effect) { effect_ = effect; }
    Effect* effect() const { return effect_; }
    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }

protected:
    std::string uuid_;

private:
    std::string type_;
    Effect* effect_ = nullptr;
    Context* context_ = nullptr;
};

class BaseScene : public EffectPart {
public:
    void setDuration(uint64_t ms) { duration_ = ms; }
    uint64_t duration() const { return duration_; }
    void setTriggers(uint64_t bits) { triggers_ = static_cast<uint32_t>(bits); }
    uint32_t triggers() const { return triggers_; }
    void setFreeze(bool on) { frozen_ = on; }
    bool isFreeze() const { return frozen_; }
    void setTriggered(bool on) { triggered_ = on; }
    bool isTriggered() const { return triggered_; }
    void setTriggerOnce(bool on) { triggerOnce_ = on; }
    bool isTriggerOnce() const { return triggerOnce_; }
    void setResetFilterTime(bool on) { resetFilterTime_ = on; }
    bool isResetFilterTime() const { return resetFilterTime_; }
    // The owner effect's filters in playing order (none without an effect).
    std::vector<uint32_t> effectFilterList() const;
    void setSpectrumRange(uint16_t begin, uint16_t end) { begin_ = begin, end_ = end; }
    void specturemRange(uint16_t* begin, uint16_t* end) const {
        if (begin) *begin = begin_;
        if (end) *end = end_;
    }

    virtual std::string writeObject() const;
    virtual int readObject(const std::string& json);
    virtual bool hasFilter(uint32_t filterId, bool) = 0;
    virtual _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) = 0;
    virtual unsigned requiredFrameData() const = 0;
    virtual void setExtData(const void*) {}
    virtual void extData(void*, uint32_t) {}
    virtual void checkInvalid() {}
    virtual void restartAnimation() {}
    virtual void seekAnimation(uint64_t) {}

private:
    uint64_t duration_ = 0;
    uint32_t triggers_ = 16;
    uint16_t begin_ = 0, end_ = 255;
    bool frozen_ = false, triggered_ = false, triggerOnce_ = false, resetFilterTime_ = true;
};

class BaseAnimator : public EffectPart {
public:
    void setFreeze(bool on) { frozen_ = on; }
    bool isFreeze() const { return frozen_; }

    virtual std::string writeObject() const;
    virtual int readObject(const std::string& json);
    virtual bool hasFilter(uint32_t filterId, bool) = 0;
    virtual unsigned requiredFrameData() const = 0;
    virtual void update(_SF_FrameData* frameData) = 0;
    virtual void onAttach() = 0;
    virtual void onDetach() = 0;
    virtual void setExtData(const void*) {}
    virtual void extData(void*, uint32_t) {}
    virtual void checkInvalid() {}

private:
    bool frozen_ = false;
};

}  // namespace SaffraFilter
