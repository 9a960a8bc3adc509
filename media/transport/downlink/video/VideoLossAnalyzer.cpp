#include "media/transport/downlink/video/VideoLossAnalyzer.h"

#include <algorithm>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/downlink/SeqStatus.h"
#include "media/transport/downlink/video/SerialSeq.h"
#include "media/transport/downlink/video/VideoResendTrace.h"

namespace {
constexpr const char* kTag = "[videoLoss]";
constexpr uint32_t kHugeRtt = 600;

uint32_t perMille(uint32_t sent, uint32_t recv) {
    if (sent == 0 || recv >= sent) return 0;
    return static_cast<uint32_t>(uint64_t{sent - recv} * 1000 / sent);
}
}  // namespace

void VideoLossAnalyzer::onPlayFrame(uint32_t seq, uint32_t now) {
    if (seq == 0 || seq == m_lastPlayedKey) return;
    m_lastPlayedKey = seq;
    m_playedStash.set(m_played, seq, now);
    if (m_played.size() > kMaxPlayed) m_playedStash.erase(m_played, m_played.begin());
}

void VideoLossAnalyzer::onPacketLoss(PlayLossContext& c) {
    if (m_queue.size() >= kMaxQueued) return;
    c.speakerSent = m_speakerSent;
    c.speakerRecv = m_speakerRecv;
    c.speakerRtt = m_speakerRtt;
    m_owner->getViewerLinkInfo(c.viewerUlSent, c.viewerUlRecv, c.viewerDlSent, c.viewerDlRecv, c.viewerRtt);
    m_queue.push_back(c);
}

void VideoLossAnalyzer::mergeLoss(Kind kind, uint32_t sent, uint32_t recv) {
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
        bool& updated = kind == kSpeaker        ? it->speakerUpdated
                        : kind == kViewerUplink ? it->viewerUlUpdated
                                                : it->viewerDlUpdated;
        if (updated) break;
        uint32_t& cs = kind == kSpeaker ? it->speakerSent : kind == kViewerUplink ? it->viewerUlSent : it->viewerDlSent;
        uint32_t& cr = kind == kSpeaker ? it->speakerRecv : kind == kViewerUplink ? it->viewerUlRecv : it->viewerDlRecv;
        // The report replaces the context's pair when it shows the larger loss share.
        if ((sent >= 80 || sent >= cs) && uint64_t{recv} * cs < uint64_t{sent} * cr) {
            cs = sent;
            cr = recv;
        }
        updated = true;
    }
}

void VideoLossAnalyzer::updateSpeakerLossInfo(uint32_t sent, uint32_t recv) {
    m_speakerSent = sent;
    m_speakerRecv = recv;
    mergeLoss(kSpeaker, sent, recv);
}

void VideoLossAnalyzer::updateViewerUplinkLossInfo(uint32_t sent, uint32_t recv) {
    mergeLoss(kViewerUplink, std::max(sent, recv), recv);
}

void VideoLossAnalyzer::updateViewerDownlinkLossInfo(uint32_t sent, uint32_t recv) {
    mergeLoss(kViewerDownlink, sent, recv);
}

void VideoLossAnalyzer::updateRttInfo(uint32_t speakerRtt, uint32_t viewerRtt) {
    m_speakerRtt = speakerRtt;
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
        if (it->rttUpdated) break;
        it->speakerRtt = std::max(it->speakerRtt, speakerRtt);
        it->viewerRtt = std::max(it->viewerRtt, viewerRtt);
        it->rttUpdated = true;
    }
}

uint32_t VideoLossAnalyzer::getUplinkTransportJitter(uint32_t n) const {
    if (m_speakerSent < 80) return 0;
    uint32_t lost = m_speakerRecv < m_speakerSent ? m_speakerSent - m_speakerRecv : 0;
    uint32_t total = 0;
    uint64_t j = uint64_t{VideoCalculate::calculateResendTimes(n, m_speakerSent, lost, total)} * m_speakerRtt;
    return static_cast<uint32_t>(std::min<uint64_t>(j, 0xFFFFFFFFu));
}

void VideoLossAnalyzer::onTimeout(uint32_t now) {
    if (!m_queue.empty()) {
        if (!m_owner->hasDownlinkStatics() || m_owner->getLossReason() != 0) {
            m_queue.clear();
        } else {
            const PlayLossContext& oldest = m_queue.front();
            bool due = !serialAfter(oldest.detectTime, now) && now - oldest.detectTime >= 1000;
            if (due) {
                m_owner->setLossReason(getLossReason(oldest, now));
                uint32_t m =
                    m_queue.back().lastSeq != PlayLossContext::kNoSeq ? m_queue.back().lastSeq : oldest.lastSeq;
                if (m != PlayLossContext::kNoSeq) {
                    m_playedStash.erase(m_played, m_played.begin(), m_played.upper_bound(m));
                    m_owner->lossResendTrace().deleteResendTrace(m);
                }
                m_queue.clear();
            }
        }
    }
    // Frames played 3 s ago or more: their packets' records may go.
    while (!m_played.empty()) {
        auto it = m_played.begin();
        if (serialAfter(it->second, now) || now - it->second < 3000) break;
        m_lastCheckSeq = std::max(m_lastCheckSeq, it->first);
        m_playedStash.erase(m_played, it);
    }
}

void VideoLossAnalyzer::setServerLossReason(uint32_t packet, uint16_t status) {
    uint32_t app = m_owner->lossAppId(), uid = m_owner->lossSpeakerUid();
    uint32_t lo = m_owner->lossStatusMinSeq(), hi = m_owner->lossStatusMaxSeq();
    if (serialAfter(lo, packet) || serialAfter(packet, hi)) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss for server, not in recv range %u %u", kTag, app, uid,
                                  packet, lo, hi);
        return;
    }
    uint32_t reason = 0;
    if ((status & SeqStatus::kSeen40) == 0) {
        reason = 1;
        Logger::m_instance.logger(2, "%s %u %u packet %u loss for server, recv status not cover this packet", kTag, app,
                                  uid, packet);
    } else if ((status & SeqStatus::kSeen20) == 0) {
        reason = 2;
        Logger::m_instance.logger(2, "%s %u %u packet %u loss for server, server not recv this packet", kTag, app, uid,
                                  packet);
    } else if ((status & SeqStatus::kResendFailed) != 0) {
        reason = 3;
        Logger::m_instance.logger(2, "%s %u %u packet %u loss for server, server reject client resend request", kTag,
                                  app, uid, packet);
    }
    if (reason != 0) m_owner->setLossReasonForServer(reason);
}

uint32_t VideoLossAnalyzer::getLossReason(const PlayLossContext& c, uint32_t now) {
    uint32_t app = m_owner->lossAppId(), uid = m_owner->lossSpeakerUid();
    Logger::m_instance.logger(
        2,
        "%s %u %u get loss reason, packet %d %d, speaker ulSent %u ulRecv %u rtt %u, viewer dlSent %u dlRecv %u ulSent %u ulRecv %u rtt %u, now %u",
        kTag, app, uid, static_cast<int32_t>(c.firstSeq), static_cast<int32_t>(c.lastSeq), c.speakerSent, c.speakerRecv,
        c.speakerRtt, c.viewerDlSent, c.viewerDlRecv, c.viewerUlSent, c.viewerUlRecv, c.viewerRtt, now);
    if (c.firstSeq == PlayLossContext::kNoSeq || c.lastSeq == PlayLossContext::kNoSeq) {
        if (c.seqInvalidRecently) {
            Logger::m_instance.logger(2, "%s %u %u unknown packet loss, seq not valid recently", kTag, app, uid);
            return 15;
        }
        if (c.udpClosedRecently) {
            Logger::m_instance.logger(2, "%s %u %u unknown packet loss, udp connection has been closed recently", kTag,
                                      app, uid);
            return 14;
        }
        Logger::m_instance.logger(2, "%s %u %u unknown packet loss, invalid packet id", kTag, app, uid);
        return 24;
    }
    std::vector<uint32_t> missing;
    missing.reserve(kMaxMissing);
    for (uint32_t s = c.firstSeq; s <= c.lastSeq && missing.size() < kMaxMissing; s += 2) {
        uint16_t st = m_owner->lossSeqStatus(s);
        bool inTime = (st & SeqStatus::kReceived) != 0 && (st & SeqStatus::kLate) == 0;
        if (!inTime) missing.push_back(s);
        if (s > 0xFFFFFFFDu) break;  // the plain loop ends at the top of the range
    }
    if (missing.empty()) {
        if (c.assembled) {
            Logger::m_instance.logger(2, "%s %u %u assemble all packets from %u to %u, some bug?", kTag, app, uid,
                                      c.firstSeq, c.lastSeq);
            return 7;
        }
        Logger::m_instance.logger(2, "%s %u %u recv all packets from %u to %u frameNum %u, some bug?", kTag, app, uid,
                                  c.firstSeq, c.lastSeq, c.packetNum);
        return 1;
    }
    bool allLate = std::all_of(missing.begin(), missing.end(),
                               [&](uint32_t s) { return (m_owner->lossSeqStatus(s) & SeqStatus::kLate) != 0; });
    uint32_t packet = missing.front();
    uint16_t status = m_owner->lossSeqStatus(packet);
    VideoResendTrace& trace = m_owner->lossResendTrace();
    trace.printResendTrace(app, uid, packet, c.detectTime);

    bool speakerHuge = isHugeLoss(c.speakerSent, c.speakerRecv);
    bool viewerDlHuge = isHugeLoss(c.viewerDlSent, c.viewerDlRecv);
    bool viewerUlHuge = isHugeLoss(c.viewerUlSent, c.viewerUlRecv);
    if (allLate) {
        if ((c.speakerRtt > kHugeRtt || speakerHuge) && (status & SeqStatus::kUplinkResend) != 0) {
            Logger::m_instance.logger(2, "%s %u %u packet %u uplink resend too late", kTag, app, uid, packet);
            return 17;
        }
        if ((viewerUlHuge || viewerDlHuge || c.viewerRtt > kHugeRtt) && (status & SeqStatus::kResendAnswer) != 0) {
            Logger::m_instance.logger(2, "%s %u %u packet %u downlink resend too late", kTag, app, uid, packet);
            return 19;
        }
        if ((status & SeqStatus::kServerResend) != 0) {
            Logger::m_instance.logger(2, "%s %u %u packet %u server resend too late", kTag, app, uid, packet);
            return 18;
        }
    }
    setServerLossReason(packet, status);
    if ((status & SeqStatus::kResendFailed) != 0) {
        Logger::m_instance.logger(2, "%s %u %u packet %u server reject resend", kTag, app, uid, packet);
        return 23;
    }
    if (c.seqInvalidRecently) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, seq not valid recently", kTag, app, uid, packet);
        return 15;
    }
    if (c.udpClosedRecently) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, udp connection has been closed recently", kTag, app, uid,
                                  packet);
        return 14;
    }
    if (speakerHuge) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, speaker huge loss rate, sent %u recv %u rate %u", kTag,
                                  app, uid, packet, c.speakerSent, c.speakerRecv,
                                  perMille(c.speakerSent, c.speakerRecv));
        return 8;
    }
    if (c.speakerRtt > kHugeRtt) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, speaker huge rtt %u", kTag, app, uid, packet,
                                  c.speakerRtt);
        return 9;
    }
    if (viewerDlHuge) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, viewer huge downlink loss rate, sent %u recv %u rate %u",
                                  kTag, app, uid, packet, c.viewerDlSent, c.viewerDlRecv,
                                  perMille(c.viewerDlSent, c.viewerDlRecv));
        return 10;
    }
    if (c.viewerRtt > kHugeRtt) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, viewer huge rtt %u", kTag, app, uid, packet,
                                  c.viewerRtt);
        return 11;
    }
    if (viewerUlHuge) {
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, viewer huge uplink loss rate, sent %u recv %u rate %u",
                                  kTag, app, uid, packet, c.viewerUlSent, c.viewerUlRecv,
                                  perMille(c.viewerUlSent, c.viewerUlRecv));
        return 12;
    }
    if (allLate) {
        Logger::m_instance.logger(2, "%s %u %u recv packet %u too late", kTag, app, uid, packet);
        return 2;
    }
    if ((status & SeqStatus::kSeen40) == 0) {
        Logger::m_instance.logger(2, "%s %u %u packet %u unknown recv status", kTag, app, uid, packet);
        return 13;
    }
    if ((status & SeqStatus::kSeen20) != 0) {
        uint32_t times = trace.getResendTimes(packet);
        if (times == 0) {
            Logger::m_instance.logger(2, "%s %u %u packet %u loss, no downlink resend", kTag, app, uid, packet);
            return 4;
        }
        if (times <= 3) {
            Logger::m_instance.logger(2, "%s %u %u packet %u loss, unknown reason, resend times %u", kTag, app, uid,
                                      packet, times);
            return 6;
        }
        Logger::m_instance.logger(2, "%s %u %u packet %u loss, full downlink resend", kTag, app, uid, packet);
        return 5;
    }
    Logger::m_instance.logger(2, "%s %u %u packet %u not in server", kTag, app, uid, packet);
    return 3;
}

void VideoLossAnalyzer::reset() {
    m_playedStash.clear(m_played);
    m_queue.clear();
    m_speakerSent = m_speakerRecv = 80;
    m_speakerRtt = 0;
    m_lastPlayedKey = 0;
    m_lastCheckSeq = 0;
}

void VideoLossAnalyzer::fillSpares() { m_playedStash.fill(); }
