#pragma once

#include <cstdint>
#include <memory>

#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/statistics/VideoStaticsParts.h"

class VideoErrorCheckerImp;
class VideoLinkLossStaticsImp;
class VideoLinkQualityImp;

// The root of the video statistics, made by the statistics module for its
// whole life. It creates every video statistics object, ticks them once a
// second in a fixed order on the transport thread, counts the bytes of the
// server's messages and resets them all when the client leaves a media
// session. The process-wide objects (global counters, first-video timing,
// per-stream registry) are made here when nobody installed one before, and
// released here whoever made them: the root's end is the video statistics'
// end.
class VideoStaticsImp : public VideoStatics {
public:
    // Other makers of the objects without their own work yet (tests); null
    // fields keep the default.
    struct Makers {
        P2PStatics* (*p2p)() = nullptr;
        VideoAppStatics* (*app)() = nullptr;
        VideoQualityStatics* (*quality)() = nullptr;
        VideoGlobalStatics* (*global)() = nullptr;
        FirstVideoStatics* (*firstVideo)() = nullptr;
        VideoDLStaticsMgr* (*dlMgr)() = nullptr;
    };
    static void setMakers(const Makers& makers);
    static VideoStatics* make() { return new VideoStaticsImp(); }

    VideoStaticsImp();
    ~VideoStaticsImp() override;
    VideoStaticsImp(const VideoStaticsImp&) = delete;
    VideoStaticsImp& operator=(const VideoStaticsImp&) = delete;

    void onTimeout(uint32_t secs, uint32_t now) override;
    void onServerSignalMsg(uint32_t bytes, ILinkBase* link) override;
    void onServerP2pSignalMsg(uint32_t bytes, ILinkBase* link) override;
    void onServerStreamMsg(uint32_t bytes, ILinkBase* link) override;
    void resetVideoStatics() override;

    VideoLinkLossStatics* getLinkLossStatics() override;
    VideoLinkQuality* getVideoLinkQuality() override;
    P2PStatics* getP2PStatics() override { return m_p2p; }
    VideoErrorChecker* getVideoErrorChecker() override;
    VideoQualityStatics* getQualityStatics() override { return m_quality; }
    VideoAppStatics* getVideoAppStatics() { return m_app; }
    VideoLinkLossStaticsImp* linkLossStatics() { return m_linkLoss; }
    VideoLinkQualityImp* linkQuality() { return m_linkQuality; }
    VideoErrorCheckerImp* errorChecker() { return m_errorChecker; }

private:
    // Owned; raw so the destructor frees them in its own order and nulls
    // each.
    P2PStatics* m_p2p = nullptr;
    VideoAppStatics* m_app = nullptr;
    VideoErrorCheckerImp* m_errorChecker = nullptr;
    VideoLinkLossStaticsImp* m_linkLoss = nullptr;
    VideoLinkQualityImp* m_linkQuality = nullptr;
    VideoQualityStatics* m_quality = nullptr;
};
