#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/statistics/VideoStaticsParts.h"

class StatCallbackerImp;
class VideoLinkQualityImp;

// What the application is told of the video: the viewer and publisher sets
// of each 20-second quality cycle (handed to the statistics callbacks), the
// viewer-loss notification (event 1028 of type 2, at once for a new loss
// and then every 5 s while the application subscribes a stream), and
// whether this client's own network looks healthy.
class VideoAppStaticsImp : public VideoAppStatics {
public:
    using Map = std::map<uint32_t, uint32_t>;
    using Records = std::map<uint64_t, protocol::media::PLiveQualityStatistics>;
    using StreamValues = std::map<uint64_t, Map>;
    static constexpr uint32_t kNotifyWindowMs = 5000;
    static constexpr uint32_t kMaxOkRtt = 600;

    // The link quality read for the loss figures and the RTT, and the
    // callbacks the cycles go to (null: the statistics module's, found when
    // a cycle comes, as the module makes them after this object).
    void attach(VideoLinkQualityImp* quality, StatCallbackerImp* callbacker) {
        m_quality = quality;
        m_callbacker = callbacker;
    }

    void onTimeout(uint32_t now) override { checkViewerLossNotify(now); }
    void resetVideoAppStatics() override;
    void checkViewerLossNotify(uint32_t now);
    bool isMyNetworkStatusOk(uint32_t now);
    // Reading an absent key of the maps or records adds it with 0, so
    // they are taken by reference.
    void updateVideoViewerStat(Map& viewerExt, Records& streams, const StreamValues& decodedAndRender);
    void updateVideoPublisherStat(Map& speakerExt, protocol::media::PLiveQualityStatistics& publisher,
                                  const Map& publishParams);
    static void assemableDecodedAndRenderData(Map& values, uint64_t streamId, const StreamValues& decodedAndRender);

private:
    void notify(uint32_t result);
    StatCallbackerImp* callbacker();

    VideoLinkQualityImp* m_quality = nullptr;
    StatCallbackerImp* m_callbacker = nullptr;
    // The tick runs on the transport thread; the reset comes at leave.
    std::atomic<uint32_t> m_lastNotifyStamp{0};
    std::atomic<uint32_t> m_notifyActive{0};
};
