#include "media/transport/statistics/VideoStaticsImp.h"

#include <mutex>

#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/P2PStaticsImp.h"
#include "media/transport/statistics/VideoAppStaticsImp.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoDownlinkStatsImp.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoStreamHolderStaticsImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/VideoQualityStaticsImp.h"

namespace {
std::mutex g_makersMutex;
VideoStaticsImp::Makers g_makers;

template <class T, class Imp = T>
T* makeWith(T* (*maker)()) {
    return maker != nullptr ? maker() : new Imp();
}

// Installs a process-wide object through its class's create() (or a test's
// maker); one already there is kept and used.
template <class T, class Imp>
void createSingleton(T* (*maker)()) {
    if (maker == nullptr) {
        Imp::create();
    } else if (T::instance() == nullptr) {
        T::setInstance(maker());
    }
}

template <class T>
void destroy(T*& p) {
    delete p;
    p = nullptr;
}
}  // namespace

void VideoStaticsImp::setMakers(const Makers& makers) {
    std::lock_guard<std::mutex> g(g_makersMutex);
    g_makers = makers;
}

VideoStaticsImp::VideoStaticsImp() {
    Makers m;
    {
        std::lock_guard<std::mutex> g(g_makersMutex);
        m = g_makers;
    }
    createSingleton<VideoGlobalStatics, VideoGlobalStaticsImp>(m.global);
    m_linkLoss = new VideoLinkLossStaticsImp();
    m_quality = makeWith<VideoQualityStatics, VideoQualityStaticsImp>(m.quality);
    m_linkQuality = new VideoLinkQualityImp();
    m_errorChecker = new VideoErrorCheckerImp();
    m_linkLoss->attach(m_linkQuality, m_errorChecker);
    // Every request for the first video statistics is logged, also one that
    // finds the instance there already and makes none (create() logs its own).
    if (m.firstVideo != nullptr) Logger::m_instance.logger(2, "%s", "create First Video Statics");
    createSingleton<FirstVideoStatics, FirstVideoStaticsImp>(m.firstVideo);
    m_p2p = makeWith<P2PStatics, P2PStaticsImp>(m.p2p);
    m_app = makeWith<VideoAppStatics, VideoAppStaticsImp>(m.app);
    createSingleton<VideoDLStaticsMgr, VideoDLStaticsMgrImp>(m.dlMgr);
    if (auto* app = dynamic_cast<VideoAppStaticsImp*>(m_app)) app->attach(m_linkQuality, nullptr);
    IVideoDownlinkStats::setProcessStats(VideoDownlinkStatsImp::shared());
    IVideoStreamHolderStaticsSource::setProcessSource(VideoStreamHolderStaticsImp::source());
}

// The registry first, the global counters last. The link loss statistics
// only point at the link quality and the error checker; nothing runs
// between these deletions.
VideoStaticsImp::~VideoStaticsImp() {
    VideoDLStaticsMgrImp::release();
    destroy(m_app);
    destroy(m_p2p);
    FirstVideoStaticsImp::release();
    destroy(m_errorChecker);
    destroy(m_linkQuality);
    destroy(m_quality);
    destroy(m_linkLoss);
    VideoGlobalStaticsImp::release();
}

void VideoStaticsImp::onTimeout(uint32_t secs, uint32_t now) {
    m_linkLoss->sendNotifyStreamPkg(secs);
    m_linkLoss->checkCyclePacketLoss(now);
    if (VideoDLStaticsMgr* mgr = VideoDLStaticsMgr::instance()) mgr->onTimeout(secs, now);
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->onTimeout(secs, now);
    m_quality->onTimeout(secs, now);
    m_p2p->onTimeout(secs, now);
    m_errorChecker->onTimeout(secs, now);
    if (FirstVideoStatics* f = FirstVideoStatics::instance()) f->onTimeout(now);
    m_app->onTimeout(now);
}

void VideoStaticsImp::onServerSignalMsg(uint32_t bytes, ILinkBase* link) {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->addServerSignalFlow(bytes);
    if (link != nullptr) link->addRecvNum();
}

void VideoStaticsImp::onServerP2pSignalMsg(uint32_t bytes, ILinkBase* link) {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) {
        g->addServerSignalFlow(bytes);
        g->addP2pSignalFlowFromServer(bytes);
    }
    if (link != nullptr) link->addRecvNum();
}

void VideoStaticsImp::onServerStreamMsg(uint32_t bytes, ILinkBase* link) {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->addServerVideoFlow(bytes);
    if (link != nullptr) link->addRecvNum();
}

void VideoStaticsImp::resetVideoStatics() {
    if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->reset();
    m_linkLoss->reset();
    m_quality->reset();
    m_linkQuality->reset();
    m_errorChecker->reset();
    m_p2p->resetP2pStatics();
    m_app->resetVideoAppStatics();
    if (VideoDLStaticsMgr* mgr = VideoDLStaticsMgr::instance()) mgr->resetVideoDLStaticsMgr();
}

VideoLinkLossStatics* VideoStaticsImp::getLinkLossStatics() { return m_linkLoss; }

VideoLinkQuality* VideoStaticsImp::getVideoLinkQuality() { return m_linkQuality; }

VideoErrorChecker* VideoStaticsImp::getVideoErrorChecker() { return m_errorChecker; }
