// The per-packet statistics feeders and the report builder: the downlink
// loss analysis per received audio packet (steady stream, and one packet in
// ten lost), the smoothed maximum of a full one-minute window, the received
// audio flow per message, and one KPI analytics path built and handed over;
// the video side: the uplink's per-packet send feeders, one frame's
// acknowledgement tracking, the link quality's receive counts with the link
// score, the send path's readings of it, and the global statistics' closing
// of one second; the audio uplink's feeders of one frame and its packet;
// the per-stream downlink registry's one-second tick of 16 streams, the
// time the registry's write lock is held once a second.
#include <benchmark/benchmark.h>

#include <string>

#include "media/transport/statistics/AudioDLLossAnalyzerImp.h"
#include "media/transport/statistics/AudioFlowStatics.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/SlideValueCalculator.h"
#include "media/transport/statistics/StatvoHttpStat.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"

namespace {

void BM_DownlinkPacketSteady(benchmark::State& state) {
    AudioDLLossAnalyzerImp a;
    uint32_t seq = 2, now = 1000;
    for (auto _ : state) {
        a.onRecvNormalPacket(7ull << 32, seq, seq, now, false);
        seq += 2;
        now += 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownlinkPacketSteady);

void BM_DownlinkPacketTenthLost(benchmark::State& state) {
    AudioDLLossAnalyzerImp a;
    uint32_t seq = 2, now = 1000, n = 0;
    for (auto _ : state) {
        a.onRecvNormalPacket(7ull << 32, seq, seq, now, false);
        seq += (++n % 10 == 0) ? 4 : 2;
        now += 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownlinkPacketTenthLost);

void BM_SmoothMaxOfAFullWindow(benchmark::State& state) {
    SlideTimeValueCalculator<uint32_t> w(1000, 60000);
    for (uint32_t i = 0; i < 1000; ++i) w.addSample(100 + (i * 37) % 400, i * 50);
    for (auto _ : state) benchmark::DoNotOptimize(w.getSmoothMax(49950, 10));
}
BENCHMARK(BM_SmoothMaxOfAFullWindow);

void BM_ReceivedFlowPerMessage(benchmark::State& state) {
    AudioFlowStaticsImp f;
    uint32_t now = 1000, uid = 0;
    for (auto _ : state) {
        f.onRecv(100 + (uid++ % 3), 120, now);
        now += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceivedFlowPerMessage);

void BM_KpiReportPath(benchmark::State& state) {
    StatvoHttpStat stat;
    StatvoHttpStat::Values kpi;
    for (uint32_t k = 0; k <= 38; ++k) kpi[k] = k * 1000;
    for (auto _ : state) stat.notify5minKpiStatic(kpi);  // no link module: built, then dropped
}
BENCHMARK(BM_KpiReportPath);

void BM_VideoSendFeedersPerPacket(benchmark::State& state) {
    VideoGlobalStaticsImp g;
    uint32_t n = 0;
    for (auto _ : state) {
        g.addResendAndNormalFlow(1200, (++n & 15) == 0);
        g.addSent();
        g.addPushToSendDelay(n & 31);
        g.addVideoSendFlow(1200);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoSendFeedersPerPacket);

// Eight packets of a frame enter the send list and are acknowledged.
void BM_VideoFrameAckTracking(benchmark::State& state) {
    VideoGlobalStaticsImp g;
    uint32_t frame = 0, seq = 0;
    for (auto _ : state) {
        ++frame;
        for (uint32_t i = 0; i < 8; ++i) g.addVideoFrameSeqnum(seq + 2 * i, frame);
        for (uint32_t i = 0; i < 8; ++i) g.rmVideoFrameSeqnum(seq + 2 * i, frame, 1000, 1040);
        seq += 16;
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_VideoFrameAckTracking);

void BM_LinkQualityReceiveCountWithScore(benchmark::State& state) {
    VideoLinkQualityImp q;
    for (auto _ : state) q.addUplinkLossInfo(40, 38, 60);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkQualityReceiveCountWithScore);

void BM_LinkQualitySendPathReadings(benchmark::State& state) {
    VideoLinkQualityImp q;
    for (uint32_t i = 0; i < 200; ++i) q.addUplinkLossInfo(40, 38, 60);
    for (uint32_t i = 0; i < 10; ++i) q.updateUplinkLossInfo(100, 3, i * 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(q.getUplinkLossRate(200));
        benchmark::DoNotOptimize(q.isLinkScoreTooBad(6, 1000));
        benchmark::DoNotOptimize(q.getResendTimes(500));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkQualitySendPathReadings);

void BM_VideoGlobalSecondClose(benchmark::State& state) {
    VideoGlobalStaticsImp g;
    uint32_t now = 0;
    for (auto _ : state) {
        g.addResendAndNormalFlow(120000, false);
        g.addBBRAckedAndLossedCnt(90, 3);
        g.calcVideoUploadFlowInfo(now += 1000);
        g.calcVideoEncodeStampInfo();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoGlobalSecondClose);

// One audio frame handed to the uplink and sent in its own packet, with the
// delays of its path, as the media task feeds them.
void BM_AudioUploadFeedersPerFrame(benchmark::State& state) {
    AudioGlobalStaticsImp g;
    uint32_t now = 1000;
    for (auto _ : state) {
        g.onRequePublishAudio(now += 20, true);
        g.addUploadEncodeDelay(3);
        g.onSendAudioPacket(true, 1);
        g.addAudioNormalSentCount(1);
        g.addUploadSendDelay(2);
        g.addTotalPublishDelay(40);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioUploadFeedersPerFrame);

// Sixteen received streams with a second's worth of delay samples each.
void BM_DownlinkRegistryTickOfSixteenStreams(benchmark::State& state) {
    VideoDLStaticsMgrImp mgr;
    for (uint64_t id = 1; id <= 16; ++id) mgr.addStream(id << 32 | 1);
    uint32_t secs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint64_t id = 1; id <= 16; ++id) {
            comptr<IVideoDLStatics> r = mgr.getDLStatics(id << 32 | 1);
            for (int i = 0; i < 30; ++i) {
                r->addTransportDelay(40);
                r->addPlayDelay(80);
                r->addTotalDelay(120);
                r->addRecvFrameCount(false);
                r->addRenderFrameCount();
            }
        }
        state.ResumeTiming();
        ++secs;
        mgr.onTimeout(secs, secs * 1000);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownlinkRegistryTickOfSixteenStreams);

}  // namespace
