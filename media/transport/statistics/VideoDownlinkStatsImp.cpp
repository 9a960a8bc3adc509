#include "media/transport/statistics/VideoDownlinkStatsImp.h"

#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/P2PStaticsImp.h"
#include "media/transport/statistics/VideoAppStaticsImp.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"

namespace {
VideoStaticsImp* root() {
    StatModule* m = StatModule::instance();
    return m != nullptr ? dynamic_cast<VideoStaticsImp*>(m->video()) : nullptr;
}
}  // namespace

VideoDownlinkStatsImp* VideoDownlinkStatsImp::shared() {
    static VideoDownlinkStatsImp s;
    return &s;
}

uint32_t VideoDownlinkStatsImp::getLatestDownlinkLossRate() {
    VideoStaticsImp* v = root();
    return v != nullptr ? v->linkLossStatics()->getLatestDownlinkLossRate() : 0;
}

void VideoDownlinkStatsImp::updateUplinkLossInfo(uint32_t sent, uint32_t lost, uint32_t now) {
    if (VideoStaticsImp* v = root()) v->linkQuality()->updateUplinkLossInfo(sent, lost, now);
}

void VideoDownlinkStatsImp::updateDownlinkLossInfo(uint32_t sent, uint32_t lost, uint32_t now) {
    if (VideoStaticsImp* v = root()) v->linkQuality()->updateDownlinkLossInfo(sent, lost, now);
}

bool VideoDownlinkStatsImp::isMyNetworkStatusOk(uint32_t now) {
    VideoStaticsImp* v = root();
    auto* app = v != nullptr ? dynamic_cast<VideoAppStaticsImp*>(v->getVideoAppStatics()) : nullptr;
    return app != nullptr ? app->isMyNetworkStatusOk(now) : true;
}

void VideoDownlinkStatsImp::getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                                              uint32_t& rtt) {
    ulSent = ulRecv = dlSent = dlRecv = rtt = 0;
    VideoStaticsImp* v = root();
    if (v == nullptr) return;
    VideoLinkLossStaticsImp* l = v->linkLossStatics();
    ulSent = l->getLatestUplinkSent();
    ulRecv = l->getLatestUplinkRecv();
    dlSent = l->getLatestDownlinkSent();
    dlRecv = l->getLatestDownlinkRecv();
    rtt = v->linkQuality()->getRtt();
}

void VideoDownlinkStatsImp::onRecvStreamIds(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onRecvStreamIds(now);
}

void VideoDownlinkStatsImp::onAppSubscribe(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->onAppSubscribe(now);
}

void VideoDownlinkStatsImp::setFastAccessMode(uint32_t mode) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->setFastAccessMode(mode);
}

void VideoDownlinkStatsImp::startFirstMediaStatics(uint32_t now, bool join, uint32_t reason) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) f->startFirstMediaStatics(now, join, reason);
}

void VideoDownlinkStatsImp::onLeaveMedia(uint32_t now) {
    if (FirstVideoStaticsImp* f = FirstVideoStaticsImp::get()) {
        f->setLeaveChannelStamp(now);
        f->onLeaveMedia();
    }
    VideoStaticsImp* v = root();
    if (v == nullptr) return;
    if (VideoQualityStatics* q = v->getQualityStatics()) q->onLeaveChannel(now);
    if (auto* p2p = dynamic_cast<P2PStaticsImp*>(v->getP2PStatics())) p2p->onLeaveChannel(now);
}

namespace {
// The receive path reaches a stream's record through a counted lookup.
comptr<IVideoDLStatics> record(uint64_t streamId) {
    VideoDLStaticsMgrImp* mgr = VideoDLStaticsMgrImp::get();
    return mgr != nullptr ? mgr->getDLStatics(streamId) : comptr<IVideoDLStatics>();
}
}  // namespace

bool VideoDownlinkStatsImp::hasDLStatics(uint64_t streamId) { return static_cast<bool>(record(streamId)); }

uint32_t VideoDownlinkStatsImp::getMultiVideoTransDelay(uint64_t streamId) {
    comptr<IVideoDLStatics> r = record(streamId);
    return r ? r->getMultiVideoTransDelay() : 0;
}

uint32_t VideoDownlinkStatsImp::getMultiVideoPlayDelay(uint64_t streamId) {
    comptr<IVideoDLStatics> r = record(streamId);
    return r ? r->getMultiVideoPlayDelay() : 0;
}

uint32_t VideoDownlinkStatsImp::getMultiVideoTotalDelay(uint64_t streamId) {
    comptr<IVideoDLStatics> r = record(streamId);
    return r ? r->getMultiVideoTotalDelay() : 0;
}

void VideoDownlinkStatsImp::addVideoJitterChangeTimes(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addVideoJitterChangeTimes();
}

void VideoDownlinkStatsImp::resetMultiSyncDelay(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->resetMultiSyncDelay();
}

void VideoDownlinkStatsImp::addStream(uint64_t streamId) {
    if (VideoDLStaticsMgrImp* mgr = VideoDLStaticsMgrImp::get()) mgr->addStream(streamId);
}

void VideoDownlinkStatsImp::removeStream(uint64_t streamId) {
    if (VideoDLStaticsMgrImp* mgr = VideoDLStaticsMgrImp::get()) mgr->removeStream(streamId);
}

// Every packet the receive module accepts counts as valid stream flow from
// the server, whether or not the stream has a record.
void VideoDownlinkStatsImp::onRecvVideoPacket(uint64_t streamId, uint32_t, uint32_t bytes) {
    if (VideoStaticsImp* v = root())
        if (auto* p2p = dynamic_cast<P2PStaticsImp*>(v->getP2PStatics())) p2p->addServerValidStreamFlow(bytes);
    // The sequence counts as received only for packets in the stream's own
    // order (recordRecvVideoPacket): a resend answer or fast-access data
    // would hide the losses the stream had.
    if (comptr<IVideoDLStatics> r = record(streamId)) {
        r->setRecvPacketStatus(true);
        r->addStreamFlow(bytes);
    }
}

uint32_t VideoDownlinkStatsImp::getLossReason(uint64_t streamId) {
    comptr<IVideoDLStatics> r = record(streamId);
    return r ? r->getLossReason() : 0;
}

void VideoDownlinkStatsImp::setLossReason(uint64_t streamId, uint32_t reason) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setLossReason(reason);
}

void VideoDownlinkStatsImp::setLossReasonForServer(uint64_t streamId, uint32_t reason) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setLossReasonForServer(reason);
}

// The viewer's own round trip is the video link quality's sample; the
// path's summed round trip is what the stream keeps per ping.
void VideoDownlinkStatsImp::onP2pRtt(uint64_t streamId, uint64_t key, uint32_t rtt, uint32_t rttSum) {
    if (VideoStaticsImp* v = root()) v->linkQuality()->updateRtt(rtt);
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addP2pRtt(key, rttSum);
}

void VideoDownlinkStatsImp::onRecvPacketDelay(uint64_t streamId, uint32_t seq, uint32_t delay) {
    if (VideoStaticsImp* v = root()) {
        if (auto* p2p = dynamic_cast<P2PStaticsImp*>(v->getP2PStatics())) {
            UserInfo* user = UserInfo::instance();
            uint32_t sub = user != nullptr ? user->getP2PSubstreamId(seq) : 0;
            p2p->updateSpeakerToProxyDelay(streamId, sub, delay);
            p2p->updateStreamDelay(sub, delay);
        }
    }
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addTransportDelay(delay);
}

void VideoDownlinkStatsImp::addRecvJitter(uint64_t streamId, uint32_t ms) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addRecvJitter(ms);
}

void VideoDownlinkStatsImp::addVideoDownResent(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addVideoDownResent();
}

void VideoDownlinkStatsImp::addMergeResent(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addMergeResent();
}

void VideoDownlinkStatsImp::addFastAccessMergeResend(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addFastAccessMergeResend();
}

void VideoDownlinkStatsImp::addDecodeRequireResend(uint64_t streamId, uint32_t count) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->addDecodeRequireResend(count);
}

void VideoDownlinkStatsImp::setResendFailReason(uint64_t streamId, uint32_t reason) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setResendFailReason(reason);
}

void VideoDownlinkStatsImp::onSubscribeStreamRes(uint64_t streamId, uint32_t now, uint32_t beginSeq, uint32_t endSeq) {
    if (comptr<IVideoDLStatics> r = record(streamId)) {
        r->setSubscribeRes(now, beginSeq, endSeq);
        r->setLastStaticStamp(now);
    }
}

void VideoDownlinkStatsImp::resetStreamStatics(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->reset();
}

void VideoDownlinkStatsImp::setFrameRate(uint64_t streamId, uint32_t rate) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setFrameRate(rate);
}

void VideoDownlinkStatsImp::setSubscribeStamp(uint64_t streamId, uint32_t now) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setSubscribeStamp(now);
}

void VideoDownlinkStatsImp::setWatchStamp(uint64_t streamId, uint32_t now) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setWatchStamp(now);
}

void VideoDownlinkStatsImp::setRecvStreamIdTime(uint64_t streamId, uint32_t now) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setRecvStreamIdTime(now);
}

void VideoDownlinkStatsImp::setRecvPacketStatus(uint64_t streamId, bool received) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->setRecvPacketStatus(received);
}

void VideoDownlinkStatsImp::recordRecvVideoPacket(uint64_t streamId, uint32_t seq) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->onRecvVideoPacket(seq);
}

void VideoDownlinkStatsImp::onNotifyAutoLowlateChanged(uint64_t streamId) {
    if (comptr<IVideoDLStatics> r = record(streamId)) r->onNotifyAutoLowlateChanged();
}

uint32_t VideoDownlinkStatsImp::getLossCount(uint64_t streamId) {
    comptr<IVideoDLStatics> r = record(streamId);
    return r ? r->getLossCount() : 0;
}

uint32_t VideoDownlinkStatsImp::getTotalLossCount() {
    auto* g = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    return g != nullptr ? g->getTotalLossCount() : 0;
}

uint32_t VideoDownlinkStatsImp::getSenceQuality() {
    auto* g = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    return g != nullptr ? g->getSenceQuality() : 0;
}

void VideoDownlinkStatsImp::addDownlinkRTO(uint32_t rto, bool first) {
    if (auto* g = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance())) g->addDownlinkRTO(rto, first);
}

void VideoDownlinkStatsImp::recvVideo(uint32_t interval, bool resent) {
    if (auto* g = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance())) g->recvVideo(interval, resent);
}
