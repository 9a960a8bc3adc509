#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/statistics/FirstPlayMsgs.h"

class StrStream;

// The published audio stream as the upload report names it.
struct LiveAudioUpPubInfo {
    uint32_t proxyIp = 0;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    uint64_t streamId = 0;
    std::string streamName;
    std::string groupName;
};

// The published video stream as the video upload report names it: the
// audio record's fields and the publisher's own leading value, which the
// report does not read.
struct LiveVideoUpPubInfo : LiveAudioUpPubInfo {
    uint64_t reserved = 0;
};

// The five minutes of audio the loss report describes.
struct UpPkgInfo {
    uint32_t upLinkSent = 0;
    uint32_t upLinkRecv = 0;
    uint32_t upVoiceSent = 0;
    uint32_t upVoiceRecv = 0;
};
struct RttPerMin {
    uint32_t maxRtt = 0;
    uint32_t avgRtt = 0;
};
struct Audio5MinBigDataInfo {
    uint32_t isp = 0;
    uint32_t areaType = 0;
    uint32_t userIp = 0;
    uint32_t voiceType = 0;
    uint32_t appType = 0;
    uint64_t mpId = 0;
    bool isVideo = false;
    std::vector<protocol::media::ContLossStatics> contLoss;
    std::vector<protocol::media::FramePlayStatics> framePlay;
    std::vector<RttPerMin> rtt;
    std::vector<UpPkgInfo> upPkg;
};

// Builds the analytics reports: GET paths "/c.gif?act=<name>&time=<t>&key=
// <MD5 of digest name, t and the signing text>" followed by parameters, and
// hands each to the link module, which sends it to the analytics service.
// The key-to-name tables are filled once by the constructor and only read
// afterwards, so reports may be built on any thread without a lock.
class StatvoHttpStat {
public:
    using NameMap = std::map<uint32_t, std::string>;
    using Values = std::map<uint32_t, uint32_t>;
    using TextValues = std::map<uint32_t, std::string>;
    using Clock = uint32_t (*)();

    StatvoHttpStat();
    virtual ~StatvoHttpStat() = default;
    StatvoHttpStat(const StatvoHttpStat&) = delete;
    StatvoHttpStat& operator=(const StatvoHttpStat&) = delete;

    static void fillUrl(StrStream& out, const NameMap& names, const Values& values);
    static void fillUrl(StrStream& out, const NameMap& names, const TextValues& values);
    static std::string urlEncode(const std::string& in);
    static char toHex(uint8_t v);
    // Hands a finished path to the link module; dropped without one.
    static void addRequest(std::string& path);

    // The calendar clock the reports stamp with (seconds since 1970); tests
    // may fix it. Null restores the real clock.
    static void setClock(Clock clock);

    void notifyLiveAudioDownload20sStatic(const Values& common, const std::map<uint32_t, std::vector<Values>>& speakers,
                                          std::string& commonText, std::map<uint32_t, std::string>& speakerTexts,
                                          std::map<uint32_t, std::vector<TextValues>>& speakerTextValues,
                                          uint32_t proxyIp, uint16_t tcpPort, uint16_t udpPort);
    void notifyLiveAudioUploadStatics(const protocol::media::PAudioUploadStatics& stat, LiveAudioUpPubInfo& pub,
                                      std::string& text, TextValues& textValues);
    void notifyAudioLossStatToBDS(uint64_t groupId, const Audio5MinBigDataInfo& info);
    void notify5minKpiStatic(const Values& kpi);
    void notifyApLinkQualityStatic(const Values& stats);
    void notifyLiveVideoDownload20sStatic(const Values& common,
                                          const std::map<uint64_t, protocol::media::PLiveQualityStatistics>& streams,
                                          std::map<uint64_t, std::string>& streamTexts,
                                          const std::map<uint64_t, std::string>& streamTexts2,
                                          const std::map<uint64_t, TextValues>& streamTextValues, uint32_t proxyIp,
                                          uint16_t tcpPort, uint16_t udpPort);
    void notifyLiveVideoUpLoadQualityStatic(const Values& common, const protocol::media::PLiveQualityStatistics& stats,
                                            const LiveVideoUpPubInfo& pub, const TextValues& textValues,
                                            const std::string& text);
    void notifyLiveMediaAccesStat(const protocol::media::PAppFirstVideoPlayStatics& rec);
    // The RTMP re-publishing report "prtmpuploadstatic": the first map's
    // values named as the video-quality report names them, the second's
    // through the RTMP upload names.
    void notifyRtmpUploadStatic(const Values& video, const Values& rtmp);
    // The P2P report is not sent: nothing reads the P2P names.
    void notifyLiveVideoP2pMobStat() {}

    static void setContLossDistr(StrStream& out, const std::vector<protocol::media::ContLossStatics>& v);
    static void setVoiceFrameDistr(StrStream& out, const std::vector<protocol::media::FramePlayStatics>& v);
    static void setUpPkgDistr(StrStream& out, const std::vector<UpPkgInfo>& v);
    static void setRttDistr(StrStream& out, const std::vector<RttPerMin>& v);

    const NameMap& liveFirstMediaStatMap() const { return m_liveFirstMediaStatMap; }
    const NameMap& videoQualityMap() const { return m_videoQualityMap; }
    const NameMap& liveVideo20sQualityMap() const { return m_liveVideo20sQualityMap; }
    const NameMap& liveAudio20sQualityMap() const { return m_liveAudio20sQualityMap; }
    const NameMap& audio5MinKpiMap() const { return m_audio5MinKpiMap; }
    const NameMap& liveP2pStatMap() const { return m_liveP2pStatMap; }
    const NameMap& rtmpUploadStatMap() const { return m_rtmpUploadStatMap; }
    const NameMap& apLinkStatMap() const { return m_apLinkStatMap; }

private:
    void initLiveFirstMediaStatMap();
    void initVideoQualityMap();
    void initLiveVideo20sQualityMap();
    void initLiveAudio20sQualityMap();
    void initAudio5MinKpiMap();
    void initLiveP2pStatMap();
    void initRtmpUploadStatMap();
    void initApLinkStatMap();
    template <size_t N>
    static void fill(NameMap& map, const std::pair<uint32_t, const char*> (&names)[N]) {
        for (const auto& [key, name] : names) map[key] = name;
    }

    NameMap m_liveFirstMediaStatMap;
    NameMap m_videoQualityMap;
    NameMap m_liveVideo20sQualityMap;
    NameMap m_liveAudio20sQualityMap;
    NameMap m_audio5MinKpiMap;
    NameMap m_liveP2pStatMap;
    NameMap m_rtmpUploadStatMap;
    NameMap m_apLinkStatMap;
};
