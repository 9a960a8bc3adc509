#include "media/transport/statistics/StatModuleImp.h"

#include <atomic>

#include "media/transport/statistics/AudioStaticsImp.h"
#include "media/transport/extend/handle/RunningData.h"
#include "media/transport/statistics/StatCallbackerImp.h"
#include "media/transport/statistics/StatvoHttpStat.h"
#include "media/transport/statistics/SystemStateMonitor.h"
#include "media/transport/statistics/VideoStaticsImp.h"

namespace {
std::atomic<StatModuleImp::AudioFactory> g_audioFactory{nullptr};
std::atomic<StatModuleImp::VideoFactory> g_videoFactory{nullptr};

StatModule* make() { return new StatModuleImp(); }
}  // namespace

void StatModuleImp::install() { StatModule::setFactory(&make); }

StatModuleImp* StatModuleImp::get() { return dynamic_cast<StatModuleImp*>(StatModule::instance()); }

void StatModuleImp::setAudioFactory(AudioFactory f) { g_audioFactory.store(f); }

void StatModuleImp::setVideoFactory(VideoFactory f) { g_videoFactory.store(f); }

StatModuleImp::StatModuleImp() {
    m_statvo = std::make_unique<StatvoHttpStat>();
    AudioFactory af = g_audioFactory.load();
    m_audio.reset(af != nullptr ? af() : AudioStaticsImp::make());
    VideoFactory vf = g_videoFactory.load();
    m_video.reset(vf != nullptr ? vf() : VideoStaticsImp::make());
    m_callbacker = std::make_unique<StatCallbackerImp>();
    m_running = std::make_unique<RunningData>();
    SystemStateMonitor::create();
}

// The reverse of construction: the host monitor first, the report builder
// last.
StatModuleImp::~StatModuleImp() {
    SystemStateMonitor::release();
    m_running.reset();
    m_callbacker.reset();
    m_video.reset();
    m_audio.reset();
    m_statvo.reset();
}

StatCallbacker* StatModuleImp::callbacker() { return m_callbacker.get(); }

void StatModuleImp::notifyApLinkQualityStatic(const std::map<uint32_t, uint32_t>& stats) {
    if (m_statvo) m_statvo->notifyApLinkQualityStatic(stats);
}

void StatModuleImp::onTimeout(uint32_t tick, uint32_t now) {
    if (SystemStateMonitor* monitor = SystemStateMonitor::instance()) monitor->onTimeout(tick);
    m_video->onTimeout(tick, now);
}
