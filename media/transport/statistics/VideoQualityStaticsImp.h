#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/StatModule.h"

// The video quality reports to the media servers. Every 20 s of the engine
// tick, when publishing stops and when the channel is left it sends the
// upload report of the published stream (not in RTMP publish mode, and only
// while video is published) as message 30032 to the proxy, hands the same
// values to the analytics report "mobilevideoupload" and to the application
// statistics, and rebuilds the per-user proxy quality values the proxy
// detection reads. The receiver report of the same moments comes with the
// per-stream downlink statistics.
class AudioDLStaticsImp;
class StrStream;
class IVideoDLStatics;

class VideoQualityStaticsImp : public VideoQualityStatics {
public:
    using Map = std::map<uint32_t, uint32_t>;
    static constexpr uint32_t kReportUri = (30032u << 8) | 8u;
    static constexpr uint32_t kFinalSecs = 300;

    void onTimeout(uint32_t secs, uint32_t now) override;
    void sendQualityStatistics(uint32_t secs, uint32_t now) { onTimeout(secs, now); }
    void sendSenderQualityStatistics(bool final, uint32_t now);
    void onStopPublishInLive(uint32_t now) override;
    void onLeaveChannel(uint32_t now) override;
    void sendZQUploadStatistics(bool final, uint32_t now);
    // In RTMP publish mode no upload report goes out.
    void sendRtmpUploadStatistics(bool, uint32_t) {}
    // The RTMP push's upload values: the client's keys, the span since the
    // previous RTMP cycle (from the publish start for the first), the push's
    // send rate and flow from its counters (a missing counter is entered as
    // 0); the log text goes to the stream.
    void assembleRtmpUploadStat(Map& map, Map& rtmpCounters, StrStream& text, bool final, uint32_t now);
    void sendReceiverQualityStatistics(uint32_t secs, bool final, uint32_t now);
    void getUserAvpVideoQos(Map& qos) override;
    void reset() override;

    // The receiver report's parts.
    void prepareViewerQualityData(Map& common, std::map<uint64_t, protocol::media::PLiveQualityStatistics>& streams,
                                  std::map<uint64_t, std::map<uint32_t, std::string>>& streamTexts, uint32_t secs,
                                  bool final, uint32_t now);
    void assembleViewerExtMap(Map& common, uint32_t secs, bool final, uint32_t now);
    uint32_t getNoVideoReason(const VideoStreamStatInfo& stream, uint32_t now);
    uint32_t getVideoErrorType(Map& common);
    // The played stream's error type from the record's values; the stream
    // checker's items are entered into the record.
    static uint32_t getStreamErrorType(const VideoStreamStatInfo& stream, Map& first, Map& second);

    // The last stream of the latest receiver report (keys 92 to 95).
    void setLastStreamValues(uint32_t totalDelay, uint32_t playDelay, uint32_t lossCount, uint32_t audioJitter);
    void assembleSpeakerExtMap(Map& common, uint32_t now);
    static uint32_t getProxyAreaTypeStatus(Map& common);
    static void assembleForceConnectInfo(Map& common);
    static void assembleLinkLossStat(Map& common);
    static void assembleCpuAndMemStat(Map& common);
    // The publisher's part, the speaker keys and their log text, as the
    // upload report takes them.
    void prepareSpeakerQualityData(Map& common, protocol::media::PLiveQualityStatistics& record, StrStream& text,
                                   bool final, uint32_t now);
    static void preparePublisherEncodeStatvoData(std::string& text, uint64_t streamId);
    // The published stream's encoder values and a played FLV stream's own
    // values add nothing to the reports.
    static void preparePublisherEncodeData(Map&, std::string&) {}
    static void assembleFlvStatics(const VideoStreamStatInfo&, Map&, Map&, std::string&, uint32_t) {}
    // The media engine's decode text of a stream; false when it does not fit.
    static bool prepareViewerDecodeStatvoData(std::string& text, uint64_t streamId);
    // An empty decode-and-render text for every played video stream: the
    // analytics copy keeps a field for each one.
    static void prepareViewerDecodeAndRenderData(const std::vector<VideoStreamStatInfo>& streams,
                                                 std::map<uint64_t, std::string>& texts);

private:
    void prepareUserAvpVideoQos(Map& common, Map& first, Map& second);
    // The audio/video sync key of one stream from its speaker's audio.
    static void assembleViewerAudioStatics(AudioDLStaticsImp& audio, IVideoDLStatics& dl, Map& first);

    std::atomic<uint32_t> m_lastRtmpStamp{0};
    std::atomic<uint32_t> m_lastTotalDelay{0};
    std::atomic<uint32_t> m_lastPlayDelay{0};
    std::atomic<uint32_t> m_lastLossCount{0};
    std::atomic<uint32_t> m_lastAudioJitter{0};
    // Rebuilt by the report and read by the proxy detection, both on the
    // transport thread (its timers, requests and links), so it takes no lock.
    Map m_userAvpVideoQos;
};
