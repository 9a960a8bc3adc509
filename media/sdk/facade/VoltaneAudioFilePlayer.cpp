#include "media/sdk/facade/VoltaneAudioFilePlayer.h"

#include "media/sdk/bridge/VoltaneAPI.h"

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"

#include <condition_variable>
#include <mutex>

namespace {
constexpr const char* kTag = "ycall";

std::mutex g_destroyLock;
std::condition_variable g_destroyed;
int g_beingDestroyed = 0;
}  // namespace

int VoltaneAudioFilePlayer::playersBeingDestroyed() {
    std::lock_guard<std::mutex> g(g_destroyLock);
    return g_beingDestroyed;
}

void VoltaneAudioFilePlayer::awaitDestroyedPlayers(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> l(g_destroyLock);
    g_destroyed.wait_for(l, bound, [] { return g_beingDestroyed == 0; });
}

// Lives until the engine-side player is destroyed (on the player's queue),
// so the engine's context pointer stays valid for every callback; the
// player itself may be gone by then, which the weak link tells.
struct VoltaneAudioFilePlayer::Link {
    std::weak_ptr<VoltaneAudioFilePlayer> player;
};

void ZQAudioFilePlayerCallbackHandler(void* context, int32_t code, int32_t value) {
    if (!context) return;
    auto player = static_cast<VoltaneAudioFilePlayer::Link*>(context)->player.lock();
    if (!player) return;
    platform::DispatchQueue::main()->async([player, code, value] {
        auto d = player->playerDelegate();
        if (!d) return;
        switch (code) {
            case 2:
                if (!d->onAudioFilePlayEnd()) d->onAudioFilePlayEndOfPlayer(*player);
                break;
            case 3:
                d->onAudioFilePlayError(*player, value);
                break;
            case 4:
                d->onAudioFilePlaying(*player);
                break;
            case 5:
                d->onAudioFilePause(*player);
                break;
            case 6:
                d->onAudioFileResume(*player);
                break;
            case 7:
                d->onAudioFileStop(*player);
                break;
            case 8:
                d->onAudioFileSeekComplete(*player, value);
                break;
            default:
                break;
        }
    });
}

void ZQAudioFilePlayerVolumeCallbackHandler(void* context, uint32_t volume, uint32_t currentMs, uint32_t totalMs) {
    if (!context) return;
    auto player = static_cast<VoltaneAudioFilePlayer::Link*>(context)->player.lock();
    if (!player) return;
    platform::DispatchQueue::main()->async([player, volume, currentMs, totalMs] {
        if (auto d = player->playerDelegate()) d->onAudioFileVolume(*player, volume, currentMs, totalMs);
    });
}

std::shared_ptr<VoltaneAudioFilePlayer> VoltaneAudioFilePlayer::create() {
    auto p = std::shared_ptr<VoltaneAudioFilePlayer>(new VoltaneAudioFilePlayer);
    p->m_bridge = VoltaneAPI::sharedInstance();
    p->m_link = new Link{p};
    p->m_innerPlayer = ILiveEngine::instance()->createAudioFilePlayer(p->m_link, &ZQAudioFilePlayerCallbackHandler,
                                                                      &ZQAudioFilePlayerVolumeCallbackHandler);
    p->m_innerQueue = platform::DispatchQueue::createSerial("fileplayer-queue");
    return p;
}

VoltaneAudioFilePlayer::~VoltaneAudioFilePlayer() {
    ILiveEngineAudioFilePlayer* inner = m_innerPlayer;
    Link* link = m_link;
    // The bridge goes with the last task: the engine that made the player
    // is still there to destroy it, and none is made anew for that.
    {
        std::lock_guard<std::mutex> g(g_destroyLock);
        ++g_beingDestroyed;
    }
    m_innerQueue->async([inner, link, bridge = std::move(m_bridge)] {
        if (inner) ILiveEngine::instance()->destroyAudioFilePlayer(inner);
        delete link;
        {
            std::lock_guard<std::mutex> g(g_destroyLock);
            --g_beingDestroyed;
        }
        g_destroyed.notify_all();
    });
}

void VoltaneAudioFilePlayer::enqueue(std::function<void(ILiveEngineAudioFilePlayer*)> call) {
    ILiveEngineAudioFilePlayer* inner = m_innerPlayer;
    m_innerQueue->async([inner, call = std::move(call)] { call(inner); });
}

void VoltaneAudioFilePlayer::open(const std::optional<std::string>& path) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer open self = %p, path = %s", static_cast<void*>(this),
            path ? path->c_str() : "(null)");
    m_filePath = path;
    if (!path || !m_innerPlayer) return;
    enqueue([p = *path](ILiveEngineAudioFilePlayer* i) { i->open(p.c_str()); });
}

void VoltaneAudioFilePlayer::close() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer close self = %p ", static_cast<void*>(this));
    if (m_innerPlayer) enqueue([](ILiveEngineAudioFilePlayer* i) { i->close(); });
}

void VoltaneAudioFilePlayer::play() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer play self = %p ", static_cast<void*>(this));
    if (m_innerPlayer) enqueue([](ILiveEngineAudioFilePlayer* i) { i->play(); });
}

void VoltaneAudioFilePlayer::stop() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer stop self = %p ", static_cast<void*>(this));
    if (m_innerPlayer && m_filePath) enqueue([](ILiveEngineAudioFilePlayer* i) { i->stop(); });
}

void VoltaneAudioFilePlayer::pause() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer pause self = %p ", static_cast<void*>(this));
    if (m_innerPlayer) enqueue([](ILiveEngineAudioFilePlayer* i) { i->pause(); });
}

void VoltaneAudioFilePlayer::resume() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer resume self = %p ", static_cast<void*>(this));
    if (m_innerPlayer) enqueue([](ILiveEngineAudioFilePlayer* i) { i->resume(); });
}

void VoltaneAudioFilePlayer::seek(uint32_t ms) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer timeMS %u self = %p ", ms, static_cast<void*>(this));
    if (!m_innerPlayer || !m_filePath) return;
    if (m_filePath->rfind("https://", 0) == 0 || m_filePath->rfind("http://", 0) == 0) return;
    enqueue([ms](ILiveEngineAudioFilePlayer* i) { i->seek(ms); });
}

uint32_t VoltaneAudioFilePlayer::getTotalPlayTimeMS() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer getTotalPlayTimeMS self = %p ", static_cast<void*>(this));
    return m_innerPlayer ? m_innerPlayer->getTotalPlayTime() : 0;
}

uint32_t VoltaneAudioFilePlayer::getCurrentPlayTimeMS() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer getCurrentPlayTimeMS self = %p ",
            static_cast<void*>(this));
    return m_innerPlayer ? m_innerPlayer->getCurrentPlayTime() : 0;
}

void VoltaneAudioFilePlayer::setPlayVolume(uint32_t volume) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer setPlayVolume volume = %u self = %p ", volume,
            static_cast<void*>(this));
    if (m_innerPlayer) m_innerPlayer->setPlayVolume(volume > 100 ? 100 : volume);
}

int32_t VoltaneAudioFilePlayer::setPlayerLocalVolume(uint32_t volume) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer setPlayerLocalVolume volume = %u self = %p ", volume,
            static_cast<void*>(this));
    if (!m_innerPlayer || volume > 100) return -1;
    m_innerPlayer->setPlayerLocalVolume(volume);
    return 0;
}

int32_t VoltaneAudioFilePlayer::setPlayerPublishVolume(uint32_t volume) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer setPlayerPublishVolume volume = %u self = %p ", volume,
            static_cast<void*>(this));
    if (!m_innerPlayer || volume > 100) return -1;
    m_innerPlayer->setPlayerPublishVolume(volume);
    return 0;
}

int32_t VoltaneAudioFilePlayer::getPlayerLocalVolume() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer getPlayerLocalVolume self = %p ",
            static_cast<void*>(this));
    return m_innerPlayer ? static_cast<int32_t>(m_innerPlayer->getPlayerLocalVolume()) : -1;
}

int32_t VoltaneAudioFilePlayer::getPlayerPublishVolume() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer getPlayerPublishVolume self = %p ",
            static_cast<void*>(this));
    return m_innerPlayer ? static_cast<int32_t>(m_innerPlayer->getPlayerPublishVolume()) : -1;
}

int32_t VoltaneAudioFilePlayer::selectAudioTrack(int32_t trackIndex) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer selectAudioTrack trackIndex = %u self = %p ",
            static_cast<unsigned>(trackIndex), static_cast<void*>(this));
    if (!m_innerPlayer) return -1;
    return m_innerPlayer->selectAudioTrack(trackIndex) ? 0 : -1;
}

int32_t VoltaneAudioFilePlayer::getAudioTrackCount() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer getAudioTrackCount self = %p ", static_cast<void*>(this));
    return m_innerPlayer ? m_innerPlayer->getAudioTrackCount() : -1;
}

float VoltaneAudioFilePlayer::semitoneOf(int32_t value) {
    if (value < -5) return -2.5f;
    if (value > 5) return 2.5f;
    return static_cast<float>(value) / 2.0f;
}

void VoltaneAudioFilePlayer::setSemitone(int32_t value) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer setSemitone val = %d self = %p ", value,
            static_cast<void*>(this));
    if (m_innerPlayer) m_innerPlayer->setSemitone(semitoneOf(value));
}

int32_t VoltaneAudioFilePlayer::setLooping(int32_t count) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer setLooping val = %d self = %p ", count,
            static_cast<void*>(this));
    return m_innerPlayer ? m_innerPlayer->setLooping(count) : -1;
}

void VoltaneAudioFilePlayer::enablePublish(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer enablePublish enable = %u self = %p ", enable ? 1u : 0u,
            static_cast<void*>(this));
    if (m_innerPlayer) m_innerPlayer->enablePublish(enable);
}

void VoltaneAudioFilePlayer::enableSpectrum(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer enableSpectrum enable = %u self = %p ", enable ? 1u : 0u,
            static_cast<void*>(this));
    if (m_innerPlayer) m_innerPlayer->enableSpectrum(enable);
}

void VoltaneAudioFilePlayer::enableVolumeIndication(bool enable, int32_t intervalMs) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer enableVolumeIndication enable = %u interval = %d ",
            enable ? 1u : 0u, intervalMs);
    if (m_innerPlayer) m_innerPlayer->enableVolumeNotify(enable, intervalMs < 1 ? 200 : intervalMs);
}

int32_t VoltaneAudioFilePlayer::getCurrentSpectrum(float* buffer, int32_t length) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audiofileplayer getCurrentSpectrum len = %d self = %p ", length,
            static_cast<void*>(this));
    if (!m_innerPlayer || !buffer || length <= 0) return 0;
    // Only what the engine wrote: fewer values than asked for, or none
    // while the file is not playing.
    return m_innerPlayer->getCurrentSpectrum(buffer, length);
}
