#include "media/transport/engine/TransEngine.h"

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/engine/MemPoolCommonManager.h"
#include "media/transport/extend/handle/ApProtocolHandler.h"
#include "media/transport/extend/handle/AvpProtocolHandler.h"
#include "media/transport/extend/handle/LinkStatusHandler.h"
#include "media/transport/extend/handle/RequestHandler.h"
#include "media/transport/extend/handle/RequestSyncHandler.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/StatusHandler.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/dns/DnsManager.h"

namespace {
constexpr const char* kThreadTag = "[thread]";
std::atomic<TransEngine*> g_engine{nullptr};

uint32_t tickNow() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
}  // namespace

// ---- factory ----

void ITransEngine::createTransEngine() { TransEngine::create(); }

ITransEngine* ITransEngine::instance() { return TransEngine::instance(); }

void ITransEngine::releaseTransEngine() {
    TransEngine* e = g_engine.load();
    if (e == nullptr) return;
    e->stopTransEngine();
    delete e;
    g_engine.store(nullptr);
}

uint32_t ITransEngine::getTransEngineVersion() { return TransEngine::kVersion; }

TransEngine* TransEngine::create() {
    TransEngine* e = g_engine.load();
    if (e != nullptr) return e;
    e = new TransEngine();
    g_engine.store(e);
    return e;
}

TransEngine* TransEngine::instance() { return g_engine.load(); }

TransEngine::~TransEngine() {
    if (m_timerOn.load()) m_timer.stop();
}

// ---- start and stop ----

void TransEngine::startTransEngine(bool voiceOnly, AccountInitData& account, ITransEngineCallBack* callback) {
    if (m_started.load()) return;

    TimeUtils::create();
    FrameUtils::create();
    MemPoolCommonManager::create();
    DnsManager::create(account.smartDns);
    TimerPool::create();
    UserInfo::create();
    AppIdInfo::create();
    RuntimeStatus::create();
    MediaChatState::create();
    TimeSyncImp::create();
    ITransEngineExtend::setInstance(this);

    createModules(callback);

    {
        std::lock_guard<std::mutex> g(m_startMutex);
        m_transStarted = false;
    }
    Logger::m_instance.setLoggerCallback(this);

    UserInfo* user = UserInfo::instance();
    UserInfo::EngineHooks hooks;
    hooks.notifyStrUidMapInLive = [](uint32_t uid, const std::string& strUid, bool add) {
        if (BridgeModule* b = BridgeModule::instance()) b->notify()->notifyStrUidMapInLive(uid, strUid, add);
    };
    hooks.isVipUser = [] {
        ConfigModule* c = ConfigModule::instance();
        return c != nullptr && c->app()->isVipUser();
    };
    hooks.applicationType = [] {
        ConfigModule* c = ConfigModule::instance();
        return c != nullptr ? c->app()->getApplicationType() : 0u;
    };
    hooks.isAudioMute = [] {
        ConfigModule* c = ConfigModule::instance();
        return c != nullptr && c->audio()->isAudioMute();
    };
    user->setEngineHooks(std::move(hooks));
    user->initUserInfo(account);
    user->setVoiceOnlySdk(voiceOnly);
    TimeSyncImp::instance()->updateMyUid(user->getUid());

    // Start the workers and wait until the transport thread runs.
    m_transThread->startThread();
    m_taskThread->startThread();
    if (DnsManager* d = DnsManager::instance()) d->startThread();
    {
        std::unique_lock<std::mutex> lock(m_startMutex);
        m_startCond.wait(lock, [this] { return m_transStarted; });
    }

    slowerThreadsInterval();
    LinkModule::instance()->setLinkDelegate(m_subscribeDelegate);
    m_publish->init();
    m_started = true;
    Logger::m_instance.logger(2, "%s startTransEngine finish, voiceOnly %hhu", kThreadTag,
                              static_cast<unsigned char>(voiceOnly));
}

void TransEngine::createModules(ITransEngineCallBack* callback) {
    StatModule::create();
    m_syncRequest = new RequestSyncHandler(this);
    m_request = new RequestHandler(this);
    m_apHandler = new ApProtocolHandler(this);
    m_avpHandler = new AvpProtocolHandler(this);
    m_configHandler = new ConfigHandler(this);
    m_linkStatus = new LinkStatusHandler(this);
    m_subscribeDelegate = new LinkSubscribeInfoDelegateImp();
    ConfigModule::create(this);
    BridgeModule::create(this, callback);
    LinkModule::create(this);
    m_status = new StatusHandler(this);
    m_play = PlayModule::make(this);
    m_publish = PublishModule::make(this);
    m_publishReleased = false;
    m_configHandler->registerCfgChangeHandler();
    m_transThread = new TransThread(this);
    m_taskThread = new TaskThread(this);
}

void TransEngine::stopTransEngine() {
    if (!m_started.load()) return;

    m_taskThread->stopTaskThread();  // drops queued task requests on the way out
    if (DnsManager* d = DnsManager::instance()) d->stopThread();
    m_transThread->stopTransThread();
    // The timer pool belongs to the transport thread: touch it only once
    // that thread has ended.
    stopTimer();

    Logger::m_instance.setLoggerCallback(nullptr);
    releaseModules();

    if (UserInfo* u = UserInfo::instance()) u->setEngineHooks({});
    ITransEngineExtend::setInstance(nullptr);
    TimeSyncImp::release();
    MediaChatState::release();
    RuntimeStatus::release();
    AppIdInfo::release();
    UserInfo::release();
    TimerPool::release();
    DnsManager::release();
    MemPoolCommonManager::release();
    FrameUtils::release();
    TimeUtils::release();
    m_started = false;
}

void TransEngine::releaseModules() {
    delete m_taskThread;
    m_taskThread = nullptr;
    // The links' socket thread may still wake the transport thread until
    // the links go below: it finds the thread gone, never half deleted.
    TransThread* trans = nullptr;
    {
        std::lock_guard<std::mutex> g(m_wakeMutex);
        std::swap(trans, m_transThread);
    }
    delete trans;
    {
        std::unique_lock<std::shared_mutex> g(m_publishGuard);
        m_publishReleased = true;
    }
    delete m_publish;
    m_publish = nullptr;
    delete m_play;
    m_play = nullptr;
    delete m_status;
    m_status = nullptr;
    LinkModule::release();
    BridgeModule::release();
    ConfigModule::release();
    delete m_subscribeDelegate;
    m_subscribeDelegate = nullptr;
    delete m_linkStatus;
    m_linkStatus = nullptr;
    delete m_configHandler;
    m_configHandler = nullptr;
    delete m_avpHandler;
    m_avpHandler = nullptr;
    delete m_apHandler;
    m_apHandler = nullptr;
    delete m_request;
    m_request = nullptr;
    delete m_syncRequest;
    m_syncRequest = nullptr;
    StatModule::release();
}

// ---- the media engine's entries ----

void TransEngine::call(IMediaEvent* event) {
    if (BridgeModule* b = BridgeModule::instance()) b->call(event);
}

uint32_t TransEngine::getUid() const { return UserInfo::instance() != nullptr ? UserInfo::instance()->getUid() : 0; }
uint32_t TransEngine::getSid() const { return UserInfo::instance() != nullptr ? UserInfo::instance()->getSid() : 0; }
std::string TransEngine::getStringUid() const {
    return UserInfo::instance() != nullptr ? UserInfo::instance()->getStringUid() : std::string();
}
uint32_t TransEngine::getSubSid() const {
    return UserInfo::instance() != nullptr ? UserInfo::instance()->getSubSid() : 0;
}
uint32_t TransEngine::getNetState() const {
    return UserInfo::instance() != nullptr ? UserInfo::instance()->getNetState() : 0;
}

uint32_t TransEngine::getAppConfigValue(uint32_t key, uint32_t defaultValue) const {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->app()->getConfigValue(key, defaultValue) : defaultValue;
}

bool TransEngine::isAppEnableHardwareDecode(uint32_t codec, bool fallback, bool unused) {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->app()->isAppEnableHardwareDecode(codec, fallback, unused) : fallback;
}

void TransEngine::setUid(uint32_t uid) {
    UserInfo* u = UserInfo::instance();
    if (u == nullptr) return;
    u->setUid(uid);
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->updateMyUid(u->getUid());
}

void TransEngine::setUid(std::string strUid) {
    UserInfo* u = UserInfo::instance();
    if (u == nullptr) return;
    u->setUid(std::move(strUid));
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->updateMyUid(u->getUid());
}

void TransEngine::setUseStringUid(bool on) {
    if (UserInfo* u = UserInfo::instance()) u->setUseStringUid(on);
}
void TransEngine::setSid(uint32_t sid) {
    if (UserInfo* u = UserInfo::instance()) u->setSid(sid);
}
void TransEngine::setSubSid(uint32_t subSid) {
    if (UserInfo* u = UserInfo::instance()) u->setSubSid(subSid);
}
void TransEngine::setNetState(uint32_t state) {
    if (UserInfo* u = UserInfo::instance()) u->setNetState(state);
}
void TransEngine::setVoiceOnlySdk(bool on) {
    if (UserInfo* u = UserInfo::instance()) u->setVoiceOnlySdk(on);
}

// ---- intervals and the one-second tick ----

void TransEngine::slowerThreadsInterval() {
    if (m_taskThread != nullptr) m_taskThread->resetInterval(kIdleTaskInterval);
    if (m_transThread != nullptr) m_transThread->resetInterval(kIdleTransInterval);
}

void TransEngine::recoverThreadsInterval() {
    if (m_transThread != nullptr) {
        m_transThread->resetInterval(kTransInterval);
        m_transThread->wakeUp();
    }
    if (m_taskThread != nullptr) {
        m_taskThread->resetInterval(kTaskInterval);
        m_taskThread->wakeUp();
    }
}

void TransEngine::startTimer() {
    m_tickCount = 0;
    m_timer.init(this, &TransEngine::onTimeout);
    m_timerOn = true;
    m_timer.start(s_tickPeriod.load());
}

void TransEngine::stopTimer() {
    m_timerOn = false;
    m_timer.stop();
    m_tickCount = 0;
}

void TransEngine::onTimeout() {
    uint32_t now = tickNow();
    uint32_t count = ++m_tickCount;
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->checkSpeakerInfo(now);
    if (LinkModule* l = LinkModule::instance()) l->onTimeout(count, now);
    if (BridgeModule* b = BridgeModule::instance()) b->onTimeout(count, now);
    if (StatModule* s = StatModule::instance()) s->onTimeout(count, now);
    if (DnsManager* d = DnsManager::instance()) d->onTimeout(now);
    if (UserInfo* u = UserInfo::instance()) u->onTimeout(count);
    if (ConfigModule* c = ConfigModule::instance()) c->onTimeout(count, now);
    m_play->onTimeout(count, now);
    m_publish->onTimeout(count, now);
    m_status->onTimeout(now);
}

// ---- the transport thread ----

void TransEngine::onTransStart() {
    Logger::m_instance.logger(2, "%s wake up main thread", kThreadTag);
    {
        std::lock_guard<std::mutex> g(m_startMutex);
        m_transStarted = true;
    }
    m_startCond.notify_all();
    Logger::m_instance.logger(2, "%s main thread wake up successfully", kThreadTag);
    if (LinkModule* l = LinkModule::instance()) l->startApLink();
}

void TransEngine::onTransRun(unsigned int now) {
    // Finished resolutions first, so that the requests drained next and the
    // links already see the addresses they bring.
    if (DnsManager* d = DnsManager::instance()) d->onTransRun();
    if (BridgeModule* b = BridgeModule::instance()) b->onTransRun();
    if (LinkModule* l = LinkModule::instance()) l->onTransRun(now);
    m_status->onTransRun(now);
    m_play->onTransRun(now);
}

bool TransEngine::isTransAbleToSleep() {
    DnsManager* d = DnsManager::instance();
    if (d != nullptr && !d->isTransAbleToSleep()) return false;
    BridgeModule* b = BridgeModule::instance();
    if (b != nullptr && !b->isTransAbleToSleep()) return false;
    LinkModule* l = LinkModule::instance();
    return l == nullptr || l->isTransAbleToSleep();
}

void TransEngine::onTransStop() {
    if (DnsManager* d = DnsManager::instance()) d->onTransStop();
    if (BridgeModule* b = BridgeModule::instance()) b->onTransStop();
    if (LinkModule* l = LinkModule::instance()) l->onTransStop();
    m_play->onTransStop();
}

// ---- the task thread ----

void TransEngine::onTaskRun(unsigned int now) {
    if (BridgeModule* b = BridgeModule::instance()) b->onTaskRun();
    m_publish->onTaskRun(now);
    m_play->onTaskRun(now);
    m_taskPasses.fetch_add(1);
}

void TransEngine::onTaskStop() {
    if (BridgeModule* b = BridgeModule::instance()) b->onTaskStop();
}

// ---- the bridge ----

void TransEngine::onCallSync(IMediaEvent* event) { m_syncRequest->handleSync(event); }

void TransEngine::onCall(IRequest* request) { m_request->handle(request); }

// ---- the link module ----

void TransEngine::onApProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t resCode, ILinkBase* link) {
    m_apHandler->handleApProtocol(uri, body, resCode, link);
}

void TransEngine::onAvpProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t resCode, ILinkBase* link) {
    m_avpHandler->handleAvpProtocol(uri, body, resCode, link);
}

void TransEngine::onLinkStatusChange(ILinkStatus* status) { m_linkStatus->handleLinkStatus(status); }

void TransEngine::onFlvStreamData(const uint64_t& streamId, const char* data, uint32_t len) {
    m_play->onFlvStreamData(streamId, data, len);
}

void TransEngine::wakeUpTransThread() {
    std::lock_guard<std::mutex> g(m_wakeMutex);
    if (m_transThread != nullptr) m_transThread->wakeUp();
}

void TransEngine::onDuplicatedUid(uint32_t result) { m_status->onDuplicatedUid(result); }

// ---- configuration changes ----

void TransEngine::onAudioConfigChange(const ConfigChangeMap& changes) {
    if (m_configHandler != nullptr) m_configHandler->onAudioConfigChange(changes);
}

void TransEngine::onVideoConfigChange(const ConfigChangeMap& changes) {
    if (m_configHandler != nullptr) m_configHandler->onVideoConfigChange(changes);
}

void TransEngine::onGlobalConfigChange(const ConfigChangeMap& changes) {
    if (m_configHandler != nullptr) m_configHandler->onGlobalConfigChange(changes);
}

// ---- the log and the modules' callbacks ----

void TransEngine::mediaLog(unsigned int level, const char* text) {
    if (BridgeModule* b = BridgeModule::instance()) b->notify()->sendLog(level, const_cast<char*>(text));
}

void TransEngine::setIsSaveCallBack(bool value) {
    if (m_status != nullptr) m_status->setIsSaveCallBack(value);
}

void TransEngine::onSendVideoStreamDownAck(uint32_t a, uint32_t b) { m_publish->onSendVideoStreamDownAck(a, b); }

uint32_t TransEngine::getBaseLineUid() {
    std::shared_lock<std::shared_mutex> g(m_publishGuard);
    return m_publishReleased ? 0 : m_publish->getBaseLineUid();
}

bool TransEngine::isBandWidthEnough() { return m_publish->isBandWidthEnough(); }

void TransEngine::assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    m_play->assambleGroupInfos(out);
}

void TransEngine::getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) { m_play->getSyncRenderInfos(out); }

void TransEngine::getPlayNetworkQualityStatics(uint32_t& a, uint32_t& b, uint32_t& c) {
    m_play->getNetworkQualityStatics(a, b, c);
}
