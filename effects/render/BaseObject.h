#pragma once
// Bases of every object living in a context's object table: an identified
// object, and the frame handler (filters, effects, games) that a context
// applies to caller textures.

#include <cstdint>
#include <cstring>
#include <string>

#include "effects/foundation/SFTypes.h"

namespace SaffraFilter {

class Context;

class BaseObject {
public:
    virtual ~BaseObject();
    unsigned id() const { return id_; }
    void setID(unsigned id) { id_ = id; }
    const char* uuid() const { return uuid_.c_str(); }
    // A uuid fits 64 bytes: longer texts keep their first 63 characters.
    void setUUID(const char* uuid) { uuid_.assign(uuid ? uuid : "", uuid ? strnlen(uuid, 63) : 0); }
    // How the owning context disposes of the object when it goes away with
    // objects still in its table; filters go through their type's destroy
    // function.
    virtual void destroyByOwner() { delete this; }
    // Destroys the object through its context's immediate destroy path for
    // its kind, when its delayed destruction comes due. False: the object
    // is of no kind with a path of its own here, and the context decides.
    virtual bool destroyThroughContext(Context& context) {
        (void)context;
        return false;
    }
    // When a context ending with objects still in its table destroys this
    // one: effects (0) first, then filters (1), then vector animations (2),
    // each kind in creation order, then the rest (3), newest first.
    virtual int contextEndOrder() const { return 3; }
    // False while a background load of the object is still running; its
    // destruction then waits (the context retries after each application).
    virtual bool canDestroy() const { return canDestroy_; }
    void setCanDestory(bool on) { canDestroy_ = on; }

private:
    unsigned id_ = 0;
    std::string uuid_;
    bool canDestroy_ = true;
};

// A frame handler's messages to the client: (handler id, message, reply
// buffer, reply size).
using MessageCallback = void (*)(unsigned, const char*, char*, unsigned);

class BaseFrameHandler : public BaseObject {
public:
    // Texture records of the flat interface. One input is RGBA, two are the
    // Y and UV planes of an NV12 frame; a second output is the debug texture.
    virtual _SF_Result applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                                  _SF_FrameData* frameData);
    virtual _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) = 0;
    virtual _SF_Result applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                                _SF_FrameData* frameData) = 0;
    virtual unsigned requiredFrameData() const { return 0; }
    virtual unsigned requiredInputCount() const { return 1; }
    virtual unsigned requiredOutputCount() const { return 1; }
    virtual bool isAllowSameInputOutput() const { return false; }
    // A text message from the client; the reply (if any) goes into `reply`.
    virtual int onReceiveMessage(const char* message, char* reply, unsigned replySize) {
        (void)message, (void)reply, (void)replySize;
        return 0;
    }
    // Handlers that talk to the client keep the callback; the base ignores
    // it. The result is the handler's code, handed back to the client.
    virtual int setMessageCallback(unsigned id, MessageCallback callback) {
        (void)id, (void)callback;
        return 0;
    }
};

}  // namespace SaffraFilter
