#pragma once
// Base of the vector-animation players: the owning context, the resource
// directory image names are resolved against, the output rectangle and the
// direct-output flag. Players are reference-counted resources of one
// context; the last release destroys the player through the context, which
// delays it while a background load still runs.

#include <string>

#include "effects/foundation/SFTypes.h"
#include "effects/render/BaseObject.h"
#include "effects/render/ResObj.h"

namespace SaffraFilter {

class Context;

class SVGA : public BaseObject, public ResObj {
public:
    SVGA() = default;
    ~SVGA() override;

    virtual bool load(const char* path, bool flag) = 0;
    virtual bool isLoaded() const = 0;
    virtual _SF_Result apply(_SF_Texture* texture, const _SF_Rect& rect, int frame) = 0;
    virtual int viewWidth() const = 0;
    virtual int viewHeight() const = 0;
    virtual int FPS() const = 0;
    virtual int frames() const = 0;
    virtual bool setImageForSprite(const char* imageKey, const char* path) = 0;
    virtual void setFixedTextureMaxSize(int size) = 0;
    virtual _SF_Result getSpriteTransform(const char* imageKey, int frame, float* matrix);
    virtual float getSpriteAlpha(const char* imageKey, int frame);
    virtual _SF_Result setSpriteVisible(const char* imageKey, bool visible);
    virtual _SF_Result render(int frame, int width, int height) = 0;
    // Drops one reference; the last one hands the player to its context.
    virtual int decRef();
    virtual void initRenderer() {}

    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }
    // At most 1023 characters are kept.
    void setResDir(const char* dir);
    const char* resDir() const { return resDir_.c_str(); }
    void getTextureResFullPath(const char* name, char* output) const;
    // The same resolution against any directory (usable off the GL thread).
    static std::string ResolveTextureResPath(const std::string& dir, const char* name);
    std::string getTextureResFullPath(const char* name) const;
    void setRect(float width, float height, float x, float y, float extra);
    const _SF_Rect& getRect() const { return rect_; }
    _SF_Result applyRGBA(_SF_Texture* texture, int frame) { return apply(texture, rect_, frame); }
    void enableRenderToOuputDirect(bool on) { direct_ = on; }
    bool isRenderToOutputDirect() const { return direct_; }
    void destroy() { delete this; }

private:
    Context* context_ = nullptr;
    _SF_Rect rect_{0, 0, 1, 1, 0};
    float rectExtra_ = 0;
    std::string resDir_;
    bool direct_ = false;
};

}  // namespace SaffraFilter
