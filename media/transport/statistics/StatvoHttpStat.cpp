#include "media/transport/statistics/StatvoHttpStat.h"

#include <atomic>
#include <ctime>
#include <initializer_list>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/StatPlaySide.h"

#ifndef ORVANE_STATVO_SIGNING_TEXT
#error "the analytics signing text is a build setting (ORVANE_STATVO_SIGNING_TEXT)"
#endif

namespace {

std::atomic<StatvoHttpStat::Clock> g_clock{nullptr};

constexpr uint32_t kReportSize = 8192;
constexpr uint32_t kAudioEntrySize = 4096;

uint32_t nowSeconds() {
    StatvoHttpStat::Clock c = g_clock.load();
    return c != nullptr ? c() : static_cast<uint32_t>(::time(nullptr));
}

StrStream& operator<<(StrStream& s, uint64_t v) { return s << static_cast<unsigned long long>(v); }
StrStream& operator<<(StrStream& s, const std::string& v) { return s << v.c_str(); }

// "/c.gif?act=<act>&time=<t>&key=<digest>": the digest signs the digest name
// and the time with the text shared with the analytics service.
void beginReport(StrStream& s, const char* act, const char* digestName) {
    const std::string t = std::to_string(nowSeconds());
    std::string digest;
    MediaUtils::Proto_MD5(std::string(digestName) + t + ORVANE_STATVO_SIGNING_TEXT, digest);
    s << "/c.gif?act=" << act << "&time=" << t << "&key=" << StatvoHttpStat::urlEncode(digest);
}

// The part after the first "_" of a stream or group key, split as every
// stream key is; empty without one.
std::string afterSplit(const std::string& key) {
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(key, appId, name);
    return name;
}

// The parameters many reports share, each from its usual source.
void identity(StrStream& s, std::initializer_list<const char*> names) {
    UserInfo* user = UserInfo::instance();
    AppIdInfo* app = AppIdInfo::instance();
    for (const std::string name : names) {
        if (name == "appid") {
            s << "&appid=" << (app != nullptr ? app->getAppId() : 0u);
        } else if (name == "scene") {
            s << "&scene=" << (user != nullptr ? user->getSceneId() : 0u);
        } else if (name == "uid") {
            s << "&uid=" << (user != nullptr ? user->getUid() : 0u);
        } else if (name == "sid") {
            s << "&sid=" << (user != nullptr ? user->getSid() : 0u);
        } else if (name == "subsid") {
            s << "&subsid=" << (user != nullptr ? user->getSubSid() : 0u);
        } else if (name == "ctype") {
            s << "&ctype=" << MediaUtils::GetClientType();
        } else if (name == "ver") {
            s << "&ver=" << (user != nullptr ? user->getSdkVersion() : 0u);
        } else if (name == "tver") {
            s << "&tver=" << (user != nullptr ? user->getTransVersion() : 0u);
        } else if (name == "info") {
            s << "&info=" << StatvoHttpStat::urlEncode(user != nullptr ? user->getPhoneInfo() : "");
        } else if (name == "os") {
            s << "&os=" << StatvoHttpStat::urlEncode(user != nullptr ? user->getSystemVersion() : "");
        } else if (name == "appInfo") {
            s << "&appInfo=" << StatvoHttpStat::urlEncode(user != nullptr ? user->getAppInfo() : "");
        } else if (name == "channelname") {
            s << "&channelname=" << StatvoHttpStat::urlEncode(user != nullptr ? user->getChannelName() : "");
        } else if (name == "euid") {
            s << "&euid=" << StatvoHttpStat::urlEncode(user != nullptr ? user->getNonEmptyStringUid() : "");
        } else if (name == "smid") {
            LinkModule* link = LinkModule::instance();
            s << "&smid=" << (link != nullptr ? link->getSmServerId() : uint64_t{0});
        } else if (name == "chlPfl") {
            RuntimeStatus* rs = RuntimeStatus::instance();
            s << "&chlPfl=" << (rs != nullptr ? rs->getChannelProfile() : 0u);
        } else if (name == "abtest") {
            ConfigModule* config = ConfigModule::instance();
            ABTestConfig* ab = config != nullptr ? config->abTest() : nullptr;
            if (ab == nullptr) continue;
            s << "&hdid=" << StatvoHttpStat::urlEncode(ab->getStringConfig(1));
            s << "&temid=" << StatvoHttpStat::urlEncode(ab->getStringConfig(2));
            s << "&token=" << StatvoHttpStat::urlEncode(ab->getStringConfig(3));
        }
    }
}

// The text up to its end; a filled buffer reports its capacity as its size
// but holds one character less.
std::string textOf(const StrStream& s) { return std::string(s.str()); }

void handOver(StrStream& s) {
    std::string path = textOf(s);
    StatvoHttpStat::addRequest(path);
}

template <class Element, class Writer>
void perMinute(const std::vector<Element>& v, Writer write) {
    uint32_t m = 1;
    for (const Element& e : v) {
        if (m > 5) break;
        write(e, m++);
    }
}

}  // namespace

StatvoHttpStat::StatvoHttpStat() {
    initLiveFirstMediaStatMap();
    initVideoQualityMap();
    initLiveVideo20sQualityMap();
    initLiveAudio20sQualityMap();
    initAudio5MinKpiMap();
    initLiveP2pStatMap();
    initRtmpUploadStatMap();
    initApLinkStatMap();
}

void StatvoHttpStat::setClock(Clock clock) { g_clock.store(clock); }

char StatvoHttpStat::toHex(uint8_t v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

std::string StatvoHttpStat::urlEncode(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '#') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += toHex(c >> 4);
            out += toHex(c & 0x0F);
        }
    }
    return out;
}

void StatvoHttpStat::fillUrl(StrStream& out, const NameMap& names, const Values& values) {
    for (const auto& [key, value] : values) {
        auto it = names.find(key);
        if (it == names.end()) continue;
        out << "&" << urlEncode(it->second) << "=" << value;
    }
}

void StatvoHttpStat::fillUrl(StrStream& out, const NameMap& names, const TextValues& values) {
    for (const auto& [key, value] : values) {
        auto it = names.find(key);
        if (it == names.end()) continue;
        out << "&" << urlEncode(it->second) << "=" << urlEncode(value);
    }
}

void StatvoHttpStat::addRequest(std::string& path) {
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Statvo(path);
}

void StatvoHttpStat::notifyLiveAudioDownload20sStatic(const Values& common,
                                                      const std::map<uint32_t, std::vector<Values>>& speakers,
                                                      std::string& commonText,
                                                      std::map<uint32_t, std::string>& speakerTexts,
                                                      std::map<uint32_t, std::vector<TextValues>>& speakerTextValues,
                                                      uint32_t proxyIp, uint16_t tcpPort, uint16_t udpPort) {
    StrStream head(kReportSize);
    beginReport(head, "mobileaudiodownload", "mobileaudiodownload");
    identity(head, {"appid", "scene", "uid", "sid", "subsid"});
    head << "&avpip=" << proxyIp << "&tp=" << tcpPort << "&up=" << udpPort;
    identity(head,
             {"ctype", "ver", "tver", "info", "os", "abtest", "appInfo", "channelname", "euid", "smid", "chlPfl"});
    head << commonText;
    fillUrl(head, m_liveAudio20sQualityMap, common);
    const std::string commonPart = textOf(head);

    PlayModule* streams = stat_play::playModule();
    for (const auto& [uid, entries] : speakers) {
        uint64_t id = 0;
        std::string name, group;
        if (streams != nullptr) {
            id = streams->getAudioStreamId(uid);
            name = afterSplit(stat_play::audioStreamKey(*streams, id));
            group = afterSplit(stat_play::audioGroupKey(*streams, id));
        }
        const std::string ident =
            "&id=" + std::to_string(id) + "&group=" + urlEncode(group) + "&name=" + urlEncode(name);
        auto textValues = speakerTextValues.find(uid);
        auto text = speakerTexts.find(uid);
        for (size_t i = 0; i < entries.size(); ++i) {
            StrStream entry(kAudioEntrySize);
            fillUrl(entry, m_liveAudio20sQualityMap, entries[i]);
            if (textValues != speakerTextValues.end() && i < textValues->second.size())
                fillUrl(entry, m_liveAudio20sQualityMap, textValues->second[i]);
            std::string path = commonPart + ident + textOf(entry);
            if (text != speakerTexts.end()) path += text->second;
            addRequest(path);
        }
    }
}

void StatvoHttpStat::notifyLiveAudioUploadStatics(const protocol::media::PAudioUploadStatics& stat,
                                                  LiveAudioUpPubInfo& pub, std::string& text, TextValues& textValues) {
    StrStream s(kReportSize);
    beginReport(s, "mobileaudioupload", "mobileaudioupload");
    identity(s, {"appid", "scene"});
    s << "&uid=" << stat.uid << "&sid=" << stat.sid << "&subsid=" << stat.subsid;
    s << "&avpip=" << pub.proxyIp << "&tp=" << pub.tcpPort << "&up=" << pub.udpPort << "&id=" << pub.streamId;
    s << "&name=" << urlEncode(pub.streamName) << "&group=" << urlEncode(pub.groupName);
    identity(s, {"ctype", "ver", "tver", "info", "appInfo", "channelname", "euid", "smid", "chlPfl"});
    fillUrl(s, m_liveAudio20sQualityMap, stat.statics);
    fillUrl(s, m_liveAudio20sQualityMap, textValues);
    std::string path = textOf(s) + text;
    addRequest(path);
}

void StatvoHttpStat::notifyLiveVideoDownload20sStatic(
    const Values& common, const std::map<uint64_t, protocol::media::PLiveQualityStatistics>& streams,
    std::map<uint64_t, std::string>& streamTexts, const std::map<uint64_t, std::string>& streamTexts2,
    const std::map<uint64_t, TextValues>& streamTextValues, uint32_t proxyIp, uint16_t tcpPort, uint16_t udpPort) {
    if (streams.empty()) return;
    StrStream head(kReportSize);
    beginReport(head, "mobilevideodownload", "mobilevideodownload");
    identity(head, {"appid", "scene", "uid", "sid", "subsid"});
    head << "&avpip=" << proxyIp << "&tp=" << tcpPort << "&up=" << udpPort;
    identity(head, {"ctype", "ver", "tver", "info", "os"});
    head << "&devid=" << 0;
    identity(head, {"abtest", "appInfo", "channelname", "euid", "smid"});
    fillUrl(head, m_liveVideo20sQualityMap, common);
    const std::string commonPart = textOf(head);

    PlayModule* play = stat_play::playModule();
    for (const auto& [id, maps] : streams) {
        VideoStreamStatInfo handler;
        // Without a handler the stream has nobody to name it: not reported.
        if (play == nullptr || !play->getVideoStream(id, handler)) continue;
        const std::string ident = "&name=" + urlEncode(afterSplit(handler.streamKey)) +
                                  "&group=" + urlEncode(afterSplit(handler.groupKey)) +
                                  "&ss=" + std::to_string(handler.fromWhere);
        StrStream part(kReportSize);
        part << "&id=" << id;
        fillUrl(part, m_liveVideo20sQualityMap, maps.first);
        fillUrl(part, m_liveVideo20sQualityMap, maps.second);
        auto tv = streamTextValues.find(id);
        if (tv != streamTextValues.end()) fillUrl(part, m_liveVideo20sQualityMap, tv->second);
        std::string path = commonPart + ident + textOf(part);
        auto t2 = streamTexts2.find(id);
        if (t2 != streamTexts2.end()) path += t2->second;
        auto t1 = streamTexts.find(id);
        if (t1 != streamTexts.end()) path += t1->second;
        addRequest(path);
    }
}

void StatvoHttpStat::notifyLiveVideoUpLoadQualityStatic(const Values& common,
                                                        const protocol::media::PLiveQualityStatistics& stats,
                                                        const LiveVideoUpPubInfo& pub, const TextValues& textValues,
                                                        const std::string& text) {
    StrStream s(kReportSize);
    beginReport(s, "mobilevideoupload", "mobilevideoupload");
    identity(s, {"appid", "scene", "uid", "sid", "subsid"});
    s << "&avpip=" << pub.proxyIp << "&tp=" << pub.tcpPort << "&up=" << pub.udpPort << "&id=" << pub.streamId;
    s << "&name=" << urlEncode(pub.streamName) << "&group=" << urlEncode(pub.groupName);
    identity(s, {"ctype", "ver", "tver", "info", "os", "channelname", "euid", "smid"});
    fillUrl(s, m_liveVideo20sQualityMap, common);
    fillUrl(s, m_liveVideo20sQualityMap, stats.first);
    fillUrl(s, m_liveVideo20sQualityMap, stats.second);
    fillUrl(s, m_liveVideo20sQualityMap, textValues);
    std::string path = textOf(s) + text;
    addRequest(path);
}

void StatvoHttpStat::notifyAudioLossStatToBDS(uint64_t groupId, const Audio5MinBigDataInfo& info) {
    StrStream s(kReportSize);
    beginReport(s, "pmoblossstatics", "pmoblossstatics");
    identity(s, {"appid", "uid", "sid", "subsid"});
    UserInfo* user = UserInfo::instance();
    s << "&sdkVer=" << (user != nullptr ? user->getSdkVersion() : 0u);
    s << "&transVer=" << (user != nullptr ? user->getTransVersion() : 0u);
    s << "&groupId=" << groupId;
    s << "&isp=" << info.isp << "&areaType=" << info.areaType << "&userIp=" << info.userIp << "&mpId=" << info.mpId
      << "&voiceType=" << info.voiceType << "&isVideo=" << (info.isVideo ? 1u : 0u) << "&appType=" << info.appType;
    identity(s, {"channelname", "euid"});
    setContLossDistr(s, info.contLoss);
    setVoiceFrameDistr(s, info.framePlay);
    setUpPkgDistr(s, info.upPkg);
    setRttDistr(s, info.rtt);
    handOver(s);
}

void StatvoHttpStat::notify5minKpiStatic(const Values& kpi) {
    StrStream s(kReportSize);
    beginReport(s, "p5minkpistatic", "p5minkpistatic");
    identity(s, {"uid", "appid", "channelname", "euid"});
    fillUrl(s, m_audio5MinKpiMap, kpi);
    handOver(s);
}

void StatvoHttpStat::notifyApLinkQualityStatic(const Values& stats) {
    StrStream s(kReportSize);
    beginReport(s, "paplinkstatic", "mobileapaccess");
    identity(s, {"appid", "scene", "uid", "sid", "subsid", "ctype", "ver", "tver", "info", "appInfo", "channelname",
                 "euid"});
    fillUrl(s, m_apLinkStatMap, stats);
    handOver(s);
}

void StatvoHttpStat::notifyRtmpUploadStatic(const Values& video, const Values& rtmp) {
    StrStream s(kReportSize);
    beginReport(s, "prtmpuploadstatic", "prtmpuploadstatic");
    fillUrl(s, m_videoQualityMap, video);
    fillUrl(s, m_rtmpUploadStatMap, rtmp);
    handOver(s);
}

void StatvoHttpStat::notifyLiveMediaAccesStat(const protocol::media::PAppFirstVideoPlayStatics& rec) {
    PlayModule* streams = stat_play::playModule();
    VideoStreamStatInfo video;
    if (streams == nullptr || !streams->getOneVideoStream(video)) video = VideoStreamStatInfo();
    uint64_t audioId = 0;
    std::string audioName, audioGroup;
    // The speaker's stream id names his audio: the handler itself carries
    // none.
    if (stat_play::OneAudioStream audio(streams); audio) {
        audioId = streams->getAudioStreamId(audio->getSpeakerUid());
        audioName = afterSplit(stat_play::audioStreamKey(*streams, audioId));
        audioGroup = afterSplit(stat_play::audioGroupKey(*streams, audioId));
    }
    UserInfo* user = UserInfo::instance();
    StrStream s(kReportSize);
    beginReport(s, "mobilefirstaccess", "mobilefirstaccess");
    s << "&appid=" << rec.appId;
    identity(s, {"scene"});
    s << "&uid=" << rec.uid << "&ss=" << video.fromWhere << "&sid=" << rec.sid;
    s << "&subsid=" << (user != nullptr ? user->getSubSid() : 0u);
    s << "&id=" << video.streamId << "&name=" << urlEncode(afterSplit(video.streamKey))
      << "&group=" << urlEncode(afterSplit(video.groupKey));
    s << "&aid=" << audioId << "&aname=" << urlEncode(audioName) << "&agroup=" << urlEncode(audioGroup);
    identity(s, {"ver", "tver", "info", "appInfo", "channelname", "euid"});
    s << "&rsn=" << rec.rsn;
    identity(s, {"abtest"});
    fillUrl(s, m_liveFirstMediaStatMap, rec.comStatics);
    fillUrl(s, m_liveFirstMediaStatMap, rec.linkStatics);
    fillUrl(s, m_liveFirstMediaStatMap, rec.videoStatics);
    std::string path = textOf(s);
    addRequest(path);
    Logger::m_instance.logger(2, "mob access stat: %s", path.c_str());
}

void StatvoHttpStat::setContLossDistr(StrStream& out, const std::vector<protocol::media::ContLossStatics>& v) {
    perMinute(v, [&](const protocol::media::ContLossStatics& e, uint32_t m) {
        uint32_t runs = 0, frames = 0;
        for (const auto& [k, n] : e.contLoss) {
            const uint32_t len = k + 1;
            if (len <= 6) {
                out << "&contLoss" << m << "Min" << len << "=" << n;
                out << "&contLossFrm" << m << "Min" << len << "=" << len * n;
            } else {
                runs += n;
                frames += len * n;
            }
        }
        if (runs != 0) {
            out << "&contLoss" << m << "Min"
                << "Greater6"
                << "=" << runs;
            out << "&contlossFrm" << m << "Min"
                << "Greater6"
                << "=" << frames;
        }
    });
}

void StatvoHttpStat::setVoiceFrameDistr(StrStream& out, const std::vector<protocol::media::FramePlayStatics>& v) {
    uint32_t m = 1;
    for (const auto& e : v) {
        if (m > 5) break;
        if (e.framePlay == 0 && e.frameLoss == 0 && e.frameDiscard == 0 && e.dnlinkSnd < 100) continue;
        out << "&voiceFrmPlay" << m << "Min"
            << "=" << e.framePlay;
        out << "&voiceFrmLoss" << m << "Min"
            << "=" << e.frameLoss;
        out << "&voiceFrmDisc" << m << "Min"
            << "=" << e.frameDiscard;
        out << "&dnlinkSnd" << m << "Min"
            << "=" << e.dnlinkSnd;
        out << "&dnlinkRcv" << m << "Min"
            << "=" << e.dnlinkRcv;
        ++m;
    }
}

void StatvoHttpStat::setUpPkgDistr(StrStream& out, const std::vector<UpPkgInfo>& v) {
    perMinute(v, [&](const UpPkgInfo& e, uint32_t m) {
        out << "&upLnSnd" << m << "Min"
            << "=" << e.upLinkSent;
        out << "&upLnRcv" << m << "Min"
            << "=" << e.upLinkRecv;
        out << "&upVoSnd" << m << "Min"
            << "=" << e.upVoiceSent;
        out << "&upVoRcv" << m << "Min"
            << "=" << e.upVoiceRecv;
    });
}

void StatvoHttpStat::setRttDistr(StrStream& out, const std::vector<RttPerMin>& v) {
    perMinute(v, [&](const RttPerMin& e, uint32_t m) {
        out << "&maxRtt" << m << "Min"
            << "=" << e.maxRtt;
        out << "&avgRtt" << m << "Min"
            << "=" << e.avgRtt;
    });
}

void StatvoHttpStat::initAudio5MinKpiMap() {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {0, "akpiMyUid"},
        {1, "akpiAppType"},
        {2, "akpiSid"},
        {3, "akpiSubSid"},
        {4, "akpiSdkVersion"},
        {5, "akpiTerminalType"},
        {6, "akpiNetworkType"},
        {7, "akpiCodeType"},
        {8, "akpiSpeakerUid"},
        {9, "akpiIsVideoUser"},
        {10, "akpiKpiResult"},
        {11, "akpiMpIp"},
        {12, "akpiMpTcpPort"},
        {13, "akpiMpUdpPort"},
        {14, "akpiLinkState"},
        {15, "akpiLinkTcpRtt"},
        {16, "akpiLinkUdpRtt"},
        {17, "akpiDnlLossRate"},
        {18, "akpiUplLossRate"},
        {19, "akpiIsAudioMute"},
        {20, "akpiIsSpeaking"},
        {21, "akpiPacketRecvCnt"},
        {22, "akpiFecRecvCnt"},
        {23, "akpiRecvRawCnt"},
        {24, "akpiFrameDecodedCnt"},
        {25, "akpiFramePlayCnt"},
        {26, "akpiFrameLossCnt"},
        {28, "akpiTotalRtt"},
        {29, "akpiPlayDelay"},
        {30, "akpiTotalAudioDelay"},
        {31, "akpiAudioErrors"},
        {32, "akpiStatcisDuration"},
        {33, "akpiRsfecRecCnt"},
        {34, "akpiFrameDiscardInActiveCnt"},
        {35, "akpiSpeakerClientType"},
        {36, "akpiTransVer"},
        {37, "apiAppId"},
        {38, "akpiLowLate"},
    };
    fill(m_audio5MinKpiMap, kNames);
}

// The names of the P2P and the RTMP upload statistics are not known to this
// client: both maps stay empty, so a report names none of their values
// rather than sending them under guessed names.
void StatvoHttpStat::initLiveP2pStatMap() {}

void StatvoHttpStat::initRtmpUploadStatMap() {}

void StatvoHttpStat::initApLinkStatMap() {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {0, "ls"},   {1, "ip1"}, {2, "lp"},   {3, "ip2"},  {4, "rttc"}, {5, "rtt1"}, {6, "rtt2"},
        {7, "rtt3"}, {8, "dct"}, {9, "rcc"},  {10, "lm"},  {11, "lr"},  {12, "lcs"}, {13, "dmc"},
        {14, "dlt"}, {15, "sd"}, {16, "csf"}, {17, "crf"}, {18, "clt"}, {19, "lt"},  {20, "usable"},
    };
    fill(m_apLinkStatMap, kNames);
}
