#include "media/transport/statistics/AudioStaticsImp.h"

#include <atomic>

#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioDLLossAnalyzerImp.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/AudioP2pPingImp.h"
#include "media/transport/statistics/FirstAudioStaticsImp.h"
#include "media/transport/statistics/StatPublishSource.h"

namespace {
std::atomic<AudioStaticsImp::RegistryFactory> g_registry{nullptr};
std::atomic<AudioStaticsImp::GlobalFactory> g_global{nullptr};
std::atomic<AudioStaticsImp::FirstAudioFactory> g_firstAudio{nullptr};

template <class T, class F>
void createSingleton(F factory) {
    if (T::instance() == nullptr) T::setInstance(factory != nullptr ? factory() : new T());
}

template <class T>
void releaseSingleton() {
    T* s = T::instance();
    T::setInstance(nullptr);
    delete s;
}
}  // namespace

void AudioStaticsImp::setFactories(RegistryFactory registry, GlobalFactory global, FirstAudioFactory firstAudio) {
    g_registry.store(registry);
    g_global.store(global);
    g_firstAudio.store(firstAudio);
}

AudioStaticsImp::AudioStaticsImp() {
    RegistryFactory registry = g_registry.load();
    createSingleton<AudioDLStaticsMgr>(registry != nullptr ? registry : &AudioDLStaticsMgrImp::make);
    GlobalFactory global = g_global.load();
    createSingleton<AudioGlobalStatics>(global != nullptr ? global : &AudioGlobalStaticsImp::make);
    FirstAudioFactory first = g_firstAudio.load();
    FirstAudioStaticsImp::create(first);
    m_p2pPing = std::make_unique<AudioP2pPingImp>();
    m_ulLossAnalyzer = std::make_unique<AudioULLossAnalyzerImp>();
    m_dlLossAnalyzer = std::make_unique<AudioDLLossAnalyzerImp>();
    m_p2pPing->setSink(&m_pingSink);
}

AudioStaticsImp::~AudioStaticsImp() {
    m_dlLossAnalyzer.reset();
    m_ulLossAnalyzer.reset();
    m_p2pPing.reset();
    releaseSingleton<FirstAudioStatics>();
    releaseSingleton<AudioGlobalStatics>();
    releaseSingleton<AudioDLStaticsMgr>();
}

void AudioStaticsImp::onTimeout(uint32_t tick, uint32_t now) {
    if (AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get()) registry->onTimeout(tick, now);
    if (AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get()) {
        global->checkTimeout(tick, now);
        global->onTimeOut(tick, now);
    }
    if (FirstAudioStaticsImp* first = FirstAudioStaticsImp::get()) first->onTimeout(now);
    m_ulLossAnalyzer->onTimeOut(tick);
    m_dlLossAnalyzer->onTimeout(tick, now);
}

void AudioStaticsImp::resetAudioStatics() {
    if (AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get()) global->resetAudioStatics();
    m_p2pPing->resetAudioP2pPing();
    m_dlLossAnalyzer->resetAudioDLLossAnalyzer();
    if (FirstAudioStaticsImp* first = FirstAudioStaticsImp::get()) {
        // On leave, audio play stops before the leave check of the first
        // audio: a report still due goes out now, before its stamps are
        // cleared, or that check would find nothing left to report. It is
        // the leave report, so it carries the time in the channel up to now.
        // A stop while still joined (anchor switch, transport mode) only
        // ends the measurement.
        UserInfo* user = UserInfo::instance();
        if (user == nullptr || !user->isMediaJoined()) {
            TimeUtils* t = TimeUtils::instance();
            const uint32_t now = t != nullptr ? t->getTickCount() : TimeUtils::readTick();
            first->setLeaveChannelStamp(now);
            first->checkMediaAccessStat(now, true);
        }
        first->resetFirstMediaStatics();
    }
    if (AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get()) registry->resetAudioDLStaticsMgr();
}

uint64_t AudioStaticsImp::PingSink::getAudioStreamId() {
    IStatPublishSource* publish = IStatPublishSource::get();
    return publish != nullptr ? publish->getAudioStreamId() : 0;
}

void AudioStaticsImp::PingSink::setSpeakerRtt(uint32_t uid, uint32_t rtt) {
    ITransEngineExtend* engine = ITransEngineExtend::instance();
    if (PlayModule* play = engine != nullptr ? engine->playDelegate() : nullptr) play->setSpeakerRtt(uid, rtt);
}

void AudioStaticsImp::PingSink::addTotalAudioRttValue(uint32_t uid, uint32_t total) {
    AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get();
    if (registry == nullptr) return;
    if (comptr<AudioDLStaticsImp> s = registry->getDLStaticsRef(uid)) s->addTotalAudioRttValue(total);
}

AudioP2pPing* AudioStaticsImp::getAudioP2pPing() { return m_p2pPing.get(); }
AudioULLossAnalyzer* AudioStaticsImp::getAudioULLossAnalyzer() { return m_ulLossAnalyzer.get(); }
AudioDLLossAnalyzer* AudioStaticsImp::getAudioDLLossAnalyzer() { return m_dlLossAnalyzer.get(); }
