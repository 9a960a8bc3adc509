#pragma once

#include <cstdint>
#include <string>

#include "media/transport/bridge/MediaEvent.h"
#include "media/transport/info/AccountInitData.h"

// The media transport as the media engine sees it: one process-wide
// engine, started with the signed-in account and the media engine's
// callback, and driven through call() with numbered request events. The
// media engine must not call into it while start or stop runs.
class ITransEngine {
public:
    static void createTransEngine();
    static ITransEngine* instance();
    // Stops a started engine, then deletes it.
    static void releaseTransEngine();
    static uint32_t getTransEngineVersion();

    virtual ~ITransEngine() = default;
    virtual void startTransEngine(bool voiceOnly, AccountInitData& account, ITransEngineCallBack* callback) = 0;
    virtual void stopTransEngine() = 0;
    // The event is only borrowed for the call.
    virtual void call(IMediaEvent* event) = 0;
    virtual uint32_t getUid() const = 0;
    virtual uint32_t getSid() const = 0;
    virtual std::string getStringUid() const = 0;
    virtual uint32_t getSubSid() const = 0;
    virtual uint32_t getNetState() const = 0;
    virtual uint32_t getAppConfigValue(uint32_t key, uint32_t defaultValue) const = 0;
    virtual void setUid(uint32_t uid) = 0;
    virtual void setUid(std::string strUid) = 0;
    virtual void setUseStringUid(bool on) = 0;
    virtual void setSid(uint32_t sid) = 0;
    virtual void setSubSid(uint32_t subSid) = 0;
    virtual void setNetState(uint32_t state) = 0;
    virtual void setVoiceOnlySdk(bool on) = 0;
    virtual bool isAppEnableHardwareDecode(uint32_t codec, bool fallback, bool unused) = 0;
};
