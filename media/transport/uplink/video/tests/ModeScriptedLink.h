#pragma once

// A scripted link for the bandwidth manager's estimate modes: the encoder
// sends at the target it was last given, a frame every 70 ms with the
// frame's packets together; the link serves at its capacity behind a 300-ms
// queue (what does not fit is lost); every packet that gets through is
// acknowledged 40 ms after it left the queue, with the capacity as the
// proxy's bandwidth figure; a one-second tick runs the estimators. Virtual
// time, so a run of a minute takes milliseconds.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/FECStatistics.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"

namespace mode_test {

struct LinkHost : public VideoSendHost {
    PublishStreamInfo info;
    uint32_t bitRate = 1000000;
    VideoSender sender{this};
    FECStatistics fec{this};
    BandWidthManager bwm{this};
    PublishStreamInfo* getPublishStreamInfo() override { return &info; }
    IPublishModuleParent* parent() override { return nullptr; }
    uint32_t getBitRate() override { return bitRate; }
    uint32_t getFrameRate() override { return 15; }
    FECStatistics* getFecStatistics() override { return &fec; }
    BandWidthManager* getBandWidthManager() override { return &bwm; }
    VideoSender* getVideoSender() override { return &sender; }
    void switchCodeRate(uint32_t b) override { bitRate = b; }
};

struct ScriptedModeLink {
    explicit ScriptedModeLink(LinkHost& h) : host(h) {}
    LinkHost& host;
    uint32_t capacity = 2000000;  // bits per second
    uint32_t now = 100000;        // ms
    uint32_t seq = 0;
    uint32_t ticks = 0;
    uint64_t linkFreeUs = 0;
    uint64_t creditBytes = 0;
    struct Pending {
        uint32_t seq, stamp, ackAt;
    };
    std::deque<Pending> pending;
    uint64_t deliveredBytes = 0;
    uint64_t capacityBytes = 0;
    bool reportBandWidth = true;    // false: the acknowledgements carry no bandwidth figure
    bool measureLoss = false;       // true: the sender's uplink loss rate sees what the link drops
    std::vector<uint32_t> figures;  // the manager's bandwidth at the end of every second

    // Runs for ms and returns the target at the end of every second.
    std::vector<uint32_t> run(uint32_t ms) {
        std::vector<uint32_t> targets;
        for (uint32_t t = 0; t < ms; t += 10) {
            now += 10;
            capacityBytes += capacity / 8 / 100;
            // A frame every 70 ms, its packets sent together as the
            // upload path hands them over.
            if (now % 70 == 0) creditBytes += uint64_t{host.bitRate} * 70 / 1000 / 8;
            for (; creditBytes >= 1000; creditBytes -= 1000, seq += 2) {
                host.bwm.onSendVideoPacket(now, seq, 1000, false);
                if (measureLoss) host.sender.getVideoUpLossRateCalctor()->onSendPacket(seq, now);
                uint64_t nowUs = uint64_t{now} * 1000;
                uint64_t start = std::max(nowUs, linkFreeUs);
                if (start - nowUs > 300000) continue;
                linkFreeUs = start + uint64_t{1000} * 8 * 1000000 / capacity;
                pending.push_back({seq, now, static_cast<uint32_t>((linkFreeUs + 40000) / 1000)});
            }
            while (!pending.empty() && pending.front().ackAt <= now) {
                Pending p = pending.front();
                pending.pop_front();
                deliveredBytes += 1000;
                if (measureLoss) host.sender.getVideoUpLossRateCalctor()->onRecvAck(p.seq, now);
                host.bwm.onRecvStreamDataAck(reportBandWidth ? capacity / 1000 : 0, 0, now - p.stamp, now, p.seq,
                                             p.stamp, 0, 0, 1);
            }
            if (measureLoss && now % 100 == 0) host.sender.getVideoUpLossRateCalctor()->calcUpLossRateWithRto(150, now);
            if (now % 1000 == 0) {
                host.fec.calcFlows();
                host.bwm.onTimeout(++ticks, now);
                host.sender.onTimeout(ticks, now);
                host.bwm.checkCurrentCodeRate(now);
                targets.push_back(host.bitRate);
                figures.push_back(host.bwm.getBandWidthEstimator()->getBandWidth());
            }
        }
        return targets;
    }
};

}  // namespace mode_test
