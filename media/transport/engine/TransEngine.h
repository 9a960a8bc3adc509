#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "media/transport/bridge/BizEventHandler.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/thread/TaskThread.h"
#include "media/transport/common/thread/TransThread.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/engine/ITransEngine.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"

class ApProtocolHandler;
class AvpProtocolHandler;
class ConfigHandler;
class LinkStatusHandler;
class RequestHandler;
class RequestSyncHandler;
class StatusHandler;

// The process-wide media transport. It owns every transport module and the
// "transport" and "mediaTask" workers, creates and releases them in a fixed
// order, drives them pass by pass and runs the one-second tick while a
// media room is joined. Every module reaches the rest of the transport only
// through the faces it implements.
class TransEngine : public ITransEngine,
                    public ITransEngineExtend,
                    public ITransThreadHandler,
                    public ITaskThreadHandler,
                    public IBridgeRequestHandler,
                    public ILinkProtocolHandler,
                    public IConfigChangeHandler,
                    public ILoggerCallback,
                    public IPlayModuleCallback,
                    public IPublishModuleCallback {
public:
    static constexpr uint32_t kVersion = 250500392;
    static constexpr uint32_t kTransInterval = 30;
    static constexpr uint32_t kTaskInterval = 10;
    static constexpr uint32_t kIdleTransInterval = 1000;
    static constexpr uint32_t kIdleTaskInterval = 120000;
    static constexpr uint32_t kTickPeriod = 1000;

    static TransEngine* create();
    static TransEngine* instance();
    static uint32_t getVersion() { return kVersion; }
    // Test hook: the period of the engine's tick (the transport thread fires
    // timers at most every 50 ms), so windows of seconds run fast.
    static void setTickPeriodForTesting(uint32_t ms) { s_tickPeriod = ms; }

    ~TransEngine() override;

    // ITransEngine
    void startTransEngine(bool voiceOnly, AccountInitData& account, ITransEngineCallBack* callback) override;
    void stopTransEngine() override;
    void call(IMediaEvent* event) override;
    uint32_t getUid() const override;
    uint32_t getSid() const override;
    std::string getStringUid() const override;
    uint32_t getSubSid() const override;
    uint32_t getNetState() const override;
    uint32_t getAppConfigValue(uint32_t key, uint32_t defaultValue) const override;
    void setUid(uint32_t uid) override;
    void setUid(std::string strUid) override;
    void setUseStringUid(bool on) override;
    void setSid(uint32_t sid) override;
    void setSubSid(uint32_t subSid) override;
    void setNetState(uint32_t state) override;
    void setVoiceOnlySdk(bool on) override;
    bool isAppEnableHardwareDecode(uint32_t codec, bool fallback, bool unused) override;

    // ITransEngineExtend
    PlayModule* playDelegate() override { return m_play; }
    PublishModule* publishDelegate() override { return m_publish; }
    StatusHandler* statusHandler() override { return m_status; }
    void slowerThreadsInterval() override;
    void recoverThreadsInterval() override;
    void startTimer() override;
    void stopTimer() override;

    // ITransThreadHandler
    void onTransStart() override;
    void onTransRun(unsigned int now) override;
    void onTransStop() override;
    bool isTransAbleToSleep() override;

    // ITaskThreadHandler
    void onTaskStart() override {}
    void onTaskRun(unsigned int now) override;
    void onTaskStop() override;

    // IBridgeRequestHandler
    void onCallSync(IMediaEvent* event) override;
    void onCall(IRequest* request) override;

    // ILinkProtocolHandler
    void onApProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t resCode, ILinkBase* link) override;
    void onAvpProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t resCode, ILinkBase* link) override;
    void onLinkStatusChange(ILinkStatus* status) override;
    void onFlvStreamData(const uint64_t& streamId, const char* data, uint32_t len) override;
    void wakeUpTransThread() override;
    // Also the face of the play and publish modules; they all call on the
    // transport thread, and the status handler recovers before it returns.
    void onDuplicatedUid(uint32_t result) override;

    // IConfigChangeHandler
    void onAudioConfigChange(const ConfigChangeMap& changes) override;
    void onVideoConfigChange(const ConfigChangeMap& changes) override;
    void onGlobalConfigChange(const ConfigChangeMap& changes) override;
    void onStatusChange() override {}

    // ILoggerCallback: every transport log line goes up as notification 1002.
    void mediaLog(unsigned int level, const char* text) override;

    // IPlayModuleCallback
    void setIsSaveCallBack(bool value) override;
    void onSendVideoStreamDownAck(uint32_t a, uint32_t b) override;
    uint32_t getBaseLineUid() override;
    bool isBandWidthEnough() override;

    // IPublishModuleCallback
    void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) override;
    void getPlayNetworkQualityStatics(uint32_t& a, uint32_t& b, uint32_t& c) override;

    // For tests and diagnostics.
    bool isStarted() const { return m_started.load(); }
    uint32_t tickCount() const { return m_tickCount.load(); }
    // Passes the task thread has finished (records queued before a pass
    // started are handled when it ends).
    uint32_t taskPassCount() const { return m_taskPasses.load(); }
    uint32_t transInterval() const { return m_transThread != nullptr ? m_transThread->interval() : 0; }
    uint32_t taskInterval() const { return m_taskThread != nullptr ? m_taskThread->interval() : 0; }
    bool isTimerRunning() const { return m_timerOn.load(); }
    // Whether the transport thread is running and has not been told to stop.
    bool isTransThreadRunning() const { return m_transThread != nullptr && m_transThread->isRunning(); }
    RequestHandler* requestHandler() { return m_request; }

private:
    TransEngine() = default;
    void onTimeout();
    void createModules(ITransEngineCallBack* callback);
    void releaseModules();

    TransThread* m_transThread = nullptr;
    // Held by a wake-up from another thread and by the thread's deletion.
    std::mutex m_wakeMutex;
    TaskThread* m_taskThread = nullptr;
    PlayModule* m_play = nullptr;
    PublishModule* m_publish = nullptr;
    // The play module's decoders render on threads of their own until the
    // play module (released after this one) takes them down; their render
    // notices ask the publish module for the base-line uid under this lock.
    // The release marks the module gone under it before deleting it, so a
    // notice either finishes first or is answered 0.
    std::shared_mutex m_publishGuard;
    bool m_publishReleased = true;
    RequestHandler* m_request = nullptr;
    RequestSyncHandler* m_syncRequest = nullptr;
    ApProtocolHandler* m_apHandler = nullptr;
    AvpProtocolHandler* m_avpHandler = nullptr;
    LinkStatusHandler* m_linkStatus = nullptr;
    ConfigHandler* m_configHandler = nullptr;
    StatusHandler* m_status = nullptr;
    LinkSubscribeInfoDelegateImp* m_subscribeDelegate = nullptr;
    TimerHandler<TransEngine> m_timer;
    std::atomic<uint32_t> m_tickCount{0};
    std::atomic<uint32_t> m_taskPasses{0};
    std::atomic<bool> m_timerOn{false};
    std::atomic<bool> m_started{false};

    // The start hand-shake: the starting thread waits until the transport
    // thread has begun (a flag, so no wake-up is lost or spurious).
    std::mutex m_startMutex;
    std::condition_variable m_startCond;
    bool m_transStarted = false;

    static inline std::atomic<uint32_t> s_tickPeriod{kTickPeriod};
};
