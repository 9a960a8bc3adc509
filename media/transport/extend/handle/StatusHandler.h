#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/config/ConfigHelper.h"

class ITransEngineExtend;

// The transport's reactions to changes of the client's situation:
// background and suspension, automatic low latency while publishing, the
// application's low-latency switch, network changes, anchor/audience role
// changes, string-uid results, a duplicated uid, user message data, one
// audio configuration bit and the idle time-out in the background. It
// decides; the play, publish and link modules carry the decisions out.
// Runs on the transport thread (the engine marshals calls from other
// threads there) and takes no lock.
class StatusHandler : public IAudioConfigChangeHandler,
                      public IVideoConfigChangeHandler,
                      public IGlobalConfigChangeHandler {
public:
    explicit StatusHandler(ITransEngineExtend* engine);
    ~StatusHandler() override = default;
    StatusHandler(const StatusHandler&) = delete;
    StatusHandler& operator=(const StatusHandler&) = delete;

    virtual void onTransRun(uint32_t now);
    virtual void onTimeout(uint32_t now);
    virtual void onAppBackground(bool background);
    virtual void onMediaStartStopEvent(bool isAudio, bool start);
    virtual void onLeaveMedia();
    virtual void setIsSaveCallBack(bool value);
    virtual void onSwitchAppLowLate(bool on);
    virtual void onNetworkTypeChange();
    virtual void onLiveAnchorSystemSwitch(bool toAnchor);
    // mode 1 proxy, 2 CDN.
    virtual void switchInnerTransMode(unsigned int mode, bool reconnect, bool flag);
    virtual void onTransStrUidResInLive(unsigned int uid);
    virtual void onRecvUserMsgData(unsigned int uid, unsigned long long streamId,
                                   const std::map<uint16_t, uint32_t>& metaData,
                                   const std::map<uint32_t, std::string>& texts);
    // Recovery after another member was found using this client's uid
    // (4: presence notice, 6: user broadcast data, 3: stream manager).
    virtual void onDuplicatedUid(unsigned int result);
    void onAudioConfigChange(const ConfigChangeMap& changes) override;

    bool isAutoLowlate() const { return m_autoLowlate; }
    uint32_t uploadStopStamp() const { return m_uploadStopStamp; }
    uint32_t backgroundStamp() const { return m_backgroundStamp; }
    bool isSaveCallBack() const { return m_isSaveCallBack; }

private:
    void checkAutoLowlateExit(uint32_t now);
    void checkUninstallSDKTimeOut(uint32_t now);
    bool isIdleTimeOut(uint32_t now);
    void switchMediaAutoLowlate(bool on, bool isAudio);
    void onNotifyAutoLowlateEvent(bool on, bool isAudio);

    ITransEngineExtend* m_engine;
    uint32_t m_backgroundStamp = 0;
    uint32_t m_lastRunTick = 0;
    bool m_isSaveCallBack = false;
    bool m_autoLowlate = false;
    uint32_t m_uploadStopStamp = 0;
};
