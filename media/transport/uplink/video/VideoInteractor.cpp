#include "media/transport/uplink/video/VideoInteractor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/UplinkSupport.h"

using namespace protocol::media;

namespace {
const char* const kTag = "[videoUpload]";

uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
uint32_t myAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
std::string myChannel() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getChannelName() : std::string();
}
std::string num(uint64_t v) { return std::to_string(v); }
std::string flag(bool v) { return v ? "1" : "0"; }

// The attribute, created with 0 when missing.
uint32_t attr(StreamAttrMap& m, uint32_t key) { return m[key]; }

void sendToGateway(uint32_t uri, const mediaSox::Marshallable& msg, bool queueIfNotReady) {
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2LiveVg(uri, msg, queueIfNotReady);
}
NotifyEvent* notifier() { return handle_support::notifier(); }
}  // namespace

// The fields every request of this user starts with.
template <class Request>
void VideoInteractor::fillRequestHead(Request& req, const std::string& channelId) {
    req.uid = myUid();
    req.appid = myAppId();
    req.version = makePublishVersion();
    req.ctxId = 0;
    req.channelId = channelId;
}

VideoInteractor::VideoInteractor(IPublishModuleParent* p) : parent(p) { registerInteractPrintForms(); }

VideoInteractor::~VideoInteractor() {
    tryStopPublishInLive();
    if (heartBeatTimer.isActive()) heartBeatTimer.stop();
}

uint64_t VideoInteractor::makePublishVersion() {
    TimeUtils* t = TimeUtils::instance();
    uint64_t v = uint64_t{t != nullptr ? t->getUnixTime() : 0} * 1000000 + versionSeq;
    ++versionSeq;
    Logger::m_instance.logger(1, "%s makePublishVersion %llu", kTag, static_cast<unsigned long long>(v));
    return v;
}

void VideoInteractor::restartHeartBeat(uint32_t interval) {
    heartBeatInterval = interval;
    heartBeatTimer.start(interval);
}

void VideoInteractor::stopHeartBeat() { heartBeatTimer.stop(); }

// ---- Requests ----

void VideoInteractor::startPublishInLive(const std::string& channelId, const ChannelUserInfos& seat,
                                         const std::map<std::string, StreamAttrMap>& streams,
                                         const std::set<uint32_t>& speakers) {
    PLiveAnchorStartLive req;
    fillRequestHead(req, channelId);
    for (uint32_t s : speakers) req.speakers.insert(s);
    makePLiveAnchorStartLiveExtend(req.extend);
    assembleUserInfo(seat, req.userInfo.props);
    assembleChannelTranscoding(req.transcodings);
    assembleOtherStreamAttr(req.otherUserStreams);
    for (const auto& [name, attrs] : streams) {
        StreamAttrMap copy = attrs;
        assembleStreamDescript(name, copy, req.streams[name].props);
    }
    if (seat.owner != 0 || ownerChannelId.empty()) ownerChannelId = channelId;
    if (isInteracting) {
        stopHeartBeat();
    } else {
        interactMap.clear();
        heartBeatTimer.stop();
        heartBeatTimer.init(this, &VideoInteractor::onInteractHeartBeat);
    }
    req.extend[1] = "1";
    UserInfo* u = UserInfo::instance();
    req.extend[3] = u != nullptr ? u->getStringUid() : std::string();
    sendToGateway(mediaUri::PLiveAnchorStartLive, req, true);
    ProtocolPrinter::printProtocol("chorus: ", mediaUri::PLiveAnchorStartLive, req, false, true);
    isInteracting = true;

    if (!interactMap.empty() && interactMap.begin()->second.speakers.size() != speakers.size()) {
        if (speakers.size() < interactMap.begin()->second.speakers.size()) {
            std::set<std::string> names;
            for (const auto& [name, attrs] : streams) names.insert(name);
            for (const auto& [channel, stored] : interactMap)
                if (channel != seat.channelId) stopPublishInLive(channel, names, false);
        }
        interactMap.clear();
    }
    interactMap[channelId] = req;
    restartHeartBeat(kProbeHeartBeat);

    LogText text;
    *text << "[";
    for (uint32_t s : speakers) *text << s << " ";
    *text << "]";
    Logger::m_instance.logger(2, "%s send PLiveAnchorStartLive speakers:%s stream size:%u interactMap size:%u", kTag,
                              text->str(), static_cast<uint32_t>(streams.size()),
                              static_cast<uint32_t>(interactMap.size()));
}

void VideoInteractor::onInteractHeartBeat() {
    // Not queued: a heart-beat the link cannot take now simply comes again.
    for (const auto& [channel, req] : interactMap) sendToGateway(mediaUri::PLiveAnchorStartLive, req, false);
}

void VideoInteractor::stopPublishInLive(const std::string& channelId, const std::set<std::string>& streamNames,
                                        bool needReset) {
    if (!isInteracting && needReset) return;
    auto it = interactMap.find(channelId);
    if (it == interactMap.end()) return;
    auto ownerProp = it->second.userInfo.props.find(2);
    std::string ownerText = ownerProp != it->second.userInfo.props.end() ? ownerProp->second : std::string();
    PLiveAnchorStopLive req;
    fillRequestHead(req, channelId);
    req.streamNames = streamNames;
    makePLiveAnchorStopLiveExtend(req.extend);
    if (!ownerText.empty()) req.extend[1] = ownerText;
    if (needReset) {
        stopHeartBeat();
        heartBeatInterval = 0;
        ownerChannelId.clear();
        isInteracting = false;
        resetStatus();
        startLiveResMap.clear();
    } else {
        startLiveResMap.erase(channelId);
    }
    sendToGateway(mediaUri::PLiveAnchorStopLive, req, true);
    Logger::m_instance.logger(2, "%s send PLiveAnchorStopLive channelId %s, bNeedRest %u owner %s.", kTag,
                              channelId.c_str(), needReset ? 1u : 0u, ownerText.c_str());
}

void VideoInteractor::resetStatus() {
    needCheckVideo = needCheckAudio = false;
    videoStreamStatus = audioStreamStatus = interactResult = kNoValue;
    baseLineUid = 0;
    otherStreams.clear();
    transcodingParams.clear();
    publishStreamUrls.clear();
    otherStreamChannels.clear();
}

void VideoInteractor::tryStopPublishInLive() {
    if (ownerChannelId.empty()) return;
    std::set<std::string> names;
    // stopPublishInLive leaves interactMap alone, so iterating it is safe.
    for (const auto& [channel, req] : interactMap) {
        if (names.empty())
            for (const auto& [name, d] : req.streams) names.insert(name);
        stopPublishInLive(channel, names, channel == ownerChannelId);
    }
    interactMap.clear();
}

void VideoInteractor::stopPublishSaveInteractInfo() {
    auto res = startLiveResMap.find(myChannel());
    if (res == startLiveResMap.end() || ownerChannelId.empty() || res->second.result != 0) return;
    std::set<std::string> names;
    for (auto& [channel, req] : interactMap) {
        if (names.empty())
            for (const auto& [name, d] : req.streams) names.insert(name);
        req.speakers.erase(myUid());
        stopPublishInLive(channel, names, false);
    }
    if (!interactMap.empty()) stopHeartBeat();
}

void VideoInteractor::startPublishByInteractInfo() {
    for (auto& [channel, req] : interactMap) {
        req.uid = myUid();
        req.version = makePublishVersion();
        req.speakers.insert(myUid());
        sendToGateway(mediaUri::PLiveAnchorStartLive, req, true);
    }
    heartBeatInterval = kConfirmedHeartBeat;
    if (!interactMap.empty()) restartHeartBeat(kConfirmedHeartBeat);
    Logger::m_instance.logger(2, "%s startPublishByInteractInfo interactMap size:%u", kTag,
                              static_cast<uint32_t>(interactMap.size()));
}

void VideoInteractor::updatePublishToStreamMgr(bool refreshOthers) {
    if (!isInteracting) return;
    auto it = interactMap.find(ownerChannelId);
    if (it == interactMap.end()) return;
    PLiveAnchorStartLive& req = it->second;
    stopHeartBeat();
    req.version = makePublishVersion();
    if (refreshOthers) {
        assembleChannelTranscoding(req.transcodings);
        // Added to the stored request: a stream already described keeps the
        // descriptor it first went out with.
        assembleOtherStreamAttr(req.otherUserStreams);
    } else {
        for (auto& [name, d] : req.streams) {
            std::string& type = d.props[2];
            if (std::strtoul(type.c_str(), nullptr, 10) == 1) d.props[13] = makePublishUrlStr(publishStreamUrls);
        }
    }
    sendToGateway(mediaUri::PLiveAnchorStartLive, req, true);
    ProtocolPrinter::printProtocol(kTag, mediaUri::PLiveAnchorStartLive, req, false, true);
    restartHeartBeat(kProbeHeartBeat);
}

// ---- Answers and status ----

void VideoInteractor::onLiveStartPublishRes(PLiveAnchorStartLiveRes& res) {
    if (res.result != 0) {
        interactResult = res.result;
        syncPublishStatus();
        if (res.result == 4) {
            if (parent != nullptr) parent->onDuplicatedUid(2);
            Logger::m_instance.logger(3, "%s %s(stream size:%u) recv duplicated uid, result %u", kTag,
                                      res.channelId.c_str(), static_cast<uint32_t>(res.streams.size()), res.result);
        } else {
            Logger::m_instance.logger(3, "%s %s(stream size:%u) fail to interact result %u", kTag,
                                      res.channelId.c_str(), static_cast<uint32_t>(res.streams.size()), res.result);
        }
        return;
    }
    if (checkStreamInfoChange(res)) {
        std::map<std::string, StreamAttrMap> info;
        uint32_t me = myUid();
        for (const auto& [name, s] : res.streams) {
            if (s.uid == me) continue;
            StreamAttrMap& a = info[name];
            a[2] = static_cast<uint32_t>(s.uid);
            a[4] = s.codeRate;
            a[3] = s.streamType;
            auto codec = s.extend.find(1);
            if (s.streamType == 1 && codec != s.extend.end())
                a[5] = static_cast<uint32_t>(std::strtoul(codec->second.c_str(), nullptr, 10));
        }
        if (NotifyEvent* n = notifier()) n->notifyPublishChannelStreamInfo(myAppId(), res.channelId, info);
        interactResult = res.result;
        syncPublishStatus();
        startLiveResMap[res.channelId] = res;
        Logger::m_instance.logger(2, "%s onLiveAnchorStartLiveRes %s %u", kTag, res.channelId.c_str(),
                                  static_cast<uint32_t>(info.size()));
    }
    if (isInteracting && heartBeatInterval != kConfirmedHeartBeat) restartHeartBeat(kConfirmedHeartBeat);
}

bool VideoInteractor::checkStreamInfoChange(const PLiveAnchorStartLiveRes& res) {
    if (!isInteracting || res.channelId != ownerChannelId) return false;
    auto it = startLiveResMap.find(res.channelId);
    if (it == startLiveResMap.end()) return true;
    if (it->second.streams.size() != res.streams.size()) return true;
    for (const auto& [name, s] : res.streams)
        if (it->second.streams.count(name) == 0) return true;
    return false;
}

void VideoInteractor::syncPublishStatus() {
    std::vector<uint32_t> needed{interactResult};
    if (needCheckVideo) needed.push_back(videoStreamStatus);
    if (needCheckAudio) needed.push_back(audioStreamStatus);
    uint32_t status = 0;
    for (uint32_t v : needed) {
        if (v == kNoValue) {
            status = kNoValue;
            break;
        }
        status = std::max(status, v);
    }
    Logger::m_instance.logger(2, "%s syncAnchorLiveStatus %u", kTag, status);
    if (status == kNoValue) return;
    needCheckVideo = needCheckAudio = false;
    if (NotifyEvent* n = notifier()) n->notifyPublishChannelStatus(myAppId(), ownerChannelId, status);
}

void VideoInteractor::setNeedCheckStream(uint32_t kind) {
    if (!isInteracting) return;
    if (kind == 1) needCheckVideo = true;
    if (kind == 2) needCheckAudio = true;
    Logger::m_instance.logger(2, "%s setNeedCheckStream %u", kTag, kind);
}

void VideoInteractor::updateCheckStreamStatus(uint32_t kind, uint32_t status) {
    if (!isInteracting) return;
    if (kind == 1) {
        needCheckVideo = true;
        videoStreamStatus = status;
    } else if (kind == 2) {
        needCheckAudio = true;
        audioStreamStatus = status;
    }
    Logger::m_instance.logger(2, "%s updateCheckStreamStatus %u %u", kTag, kind, status);
    syncPublishStatus();
}

void VideoInteractor::onLiveStopPublishRes(PLiveAnchorStopLiveRes& res) {
    if (res.result != 0)
        Logger::m_instance.logger(3, "%s %s fail to interact result %u", kTag, res.channelId.c_str(), res.result);
}

// ---- Inputs ----

void VideoInteractor::updatePublishStreamUrl(const std::set<std::string>& urls) {
    publishStreamUrls = urls;
    std::string text;
    for (const auto& u : urls) text += u + ", ";
    Logger::m_instance.logger(2, "updatePublishStreamUrl %s", text.c_str());
    updatePublishToStreamMgr(false);
}

void VideoInteractor::updateTranscodingParams(const std::map<std::string, TranscodingParams>& tasks) {
    transcodingParams = tasks;
    std::ostringstream text;
    char alpha[32];
    for (const auto& [id, task] : tasks) {
        text << "taskId: " << id << ", "
             << "avCofig: " << task.avConfig << " TransUser: [";
        for (const auto& u : task.users) {
            std::snprintf(alpha, sizeof(alpha), "%.2f", u.alpha);
            text << "{uid " << u.uid << ", channelId " << u.channelId << ", bStandard " << (u.bStandard ? 1 : 0)
                 << ", alpha " << alpha << ", bCrop " << (u.bCrop ? 1 : 0) << ", cropX " << u.cropX << ", cropY "
                 << u.cropY << ", cropW " << u.cropW << ", cropH " << u.cropH << "}, ";
        }
        text << "], chorus: extendInfo:[";
        for (const auto& [k, v] : task.extendInfo) text << k << "->" << v << ", ";
        text << "].";
    }
    Logger::m_instance.logger(2, "chorus: updateTranscodingParams params %s", text.str().c_str());
    updatePublishToStreamMgr(true);
}

void VideoInteractor::updateOtherStreams(const QLiveStreamMap& streams) {
    auto own = streams.find(myAppId());
    if (own != streams.end()) {
        // Streams named by earlier calls stay.
        for (const QLiveStreamInfo& s : own->second) {
            otherStreams[s.streamName] = s.config;
            otherStreamChannels[s.streamName] = s.channelId;
        }
    }
    std::ostringstream text;
    for (const auto& [name, attrs] : otherStreams) {
        text << "streamName: " << name << "[";
        for (const auto& [k, v] : attrs) text << k << ":" << v << ", ";
        text << "], ";
    }
    Logger::m_instance.logger(2, "updateOtherStreams %s", text.str().c_str());
    updatePublishToStreamMgr(true);
}

// ---- Assembly ----

uint64_t VideoInteractor::userKey(uint64_t uid, const std::string& channel, uint32_t* hashOut) {
    uint32_t hash = channel.empty() ? 0 : UserInfo::getHashValue(channel.c_str());
    if (hashOut != nullptr) *hashOut = hash;
    return channel != myChannel() ? uid + (uint64_t{hash} << 32) : uid;
}

void VideoInteractor::assembleUserInfo(const ChannelUserInfos& seat, PropertyMap& out) {
    out[1] = seat.channelId;
    out[2] = flag(seat.owner != 0);
    out[3] = flag(seat.uniq != 0);
    out[4] = num(seat.micNo);
    out[5] = num(seat.layoutH);
    out[6] = num(seat.layoutW);
    out[7] = num(seat.layoutX);
    out[8] = num(seat.layoutY);
    if (seat.quality != 0) out[16] = num(seat.quality);
    if (seat.owner != 0) {
        out[9] = num(seat.globalH);
        out[10] = num(seat.globalW);
    }
}

void VideoInteractor::assembleStreamDescript(const std::string& name, StreamAttrMap& attrs, PropertyMap& out) {
    uint32_t type = attr(attrs, 3);
    out[1] = name;
    out[2] = num(type);
    out[3] = num(myAppId());
    out[5] = num(attr(attrs, 4));
    out[8] = num(attr(attrs, 5));
    if (type == 2) {
        if (attrs.count(7) != 0) out[9] = num(attrs[7]);
        if (attrs.count(6) != 0) out[10] = num(attrs[6]);
    } else if (type == 1) {
        out[4] = num(attr(attrs, 11));
        out[6] = num(attr(attrs, 13));
        out[7] = num(attr(attrs, 12));
        if (attrs.count(18) != 0) out[12] = num(attrs[18]);
        if (!publishStreamUrls.empty()) out[13] = makePublishUrlStr(publishStreamUrls);
    }
}

void VideoInteractor::assembleOtherStreamAttr(OtherUserStreams& out) {
    for (auto& [name, attrs] : otherStreams) {
        uint32_t uid = attr(attrs, 2);
        auto ch = otherStreamChannels.find(name);
        std::string channel = ch != otherStreamChannels.end() ? ch->second : std::string();
        uint32_t hash = 0;
        uint64_t key = userKey(uid, channel, &hash);
        Logger::m_instance.logger(
            2, "%s assembleOtherStreamAttr streamName %s, channelName %s, channelHash %llu, uid %llu", kTag,
            name.c_str(), channel.c_str(), static_cast<unsigned long long>(hash), static_cast<unsigned long long>(key));
        PLiveStreamAttrDescript d;
        uint32_t type = attr(attrs, 3);
        d.props[1] = name;
        d.props[2] = num(type);
        d.props[3] = num(myAppId());
        d.props[5] = num(attr(attrs, 4));
        d.props[8] = num(attr(attrs, 5));
        if (type == 2) {
            d.props[9] = num(attr(attrs, 7));
            d.props[10] = num(attr(attrs, 6));
        } else if (type == 1) {
            d.props[4] = num(attr(attrs, 11));
            d.props[6] = num(attr(attrs, 13));
            d.props[7] = num(attr(attrs, 12));
            d.props[12] = num(attr(attrs, 18));
        }
        out[key].emplace(name, d);
    }
}

void VideoInteractor::assembleChannelTranscoding(std::map<std::string, ChannelTranscoding>& out) {
    out.clear();
    for (const auto& [id, task] : transcodingParams) {
        ChannelTranscoding& t = out[id];
        t.props[1] = task.avConfig;
        t.props[20] = makePublishUrlStr(task.streamUrls);
        unfoldExtendInfo(t.props, task.extendInfo);
        UserInfo* u = UserInfo::instance();
        for (const TranscodingUser& user : task.users) {
            uint64_t uid = u != nullptr ? u->getUidByStrUid(user.uid) : 0;
            if (uid == 0) {
                uid = std::strtoull(user.uid.c_str(), nullptr, 10);
                Logger::m_instance.logger(2, "%s assembleChannelTranscoding, getUidByStrUid return 0, strUid=%s", kTag,
                                          user.uid.c_str());
            }
            uint64_t key = userKey(uid, user.channelId);
            PropertyMap& l = t.layouts[key].props;
            l[1] = num(user.layoutX);
            l[2] = num(user.layoutY);
            l[3] = num(user.layoutW);
            l[4] = num(user.layoutH);
            l[5] = num(user.zOrder);
            l[6] = flag(user.bCrop);
            l[7] = num(user.cropX);
            l[8] = num(user.cropY);
            l[9] = num(user.cropW);
            l[10] = num(user.cropH);
            std::ostringstream alpha;
            alpha << user.alpha;
            l[11] = alpha.str();
            l[12] = flag(user.bStandard);
            if (user.bStandard) baseLineUid = static_cast<uint32_t>(key);
        }
    }
}

void VideoInteractor::unfoldExtendInfo(PropertyMap& out, const std::map<std::string, std::string>& extendInfo) {
    for (const auto& [k, v] : extendInfo) {
        if (k == ExtendInfoTypeExtInputLIst)
            out[23] = v;
        else
            Logger::m_instance.logger(2, "chorus: no such extendinfo:[%s->%s]", k.c_str(), v.c_str());
    }
}

std::string VideoInteractor::makePublishUrlStr(const std::set<std::string>& urls) {
    std::string out;
    bool first = true;
    for (const auto& u : urls) {
        if (!first) out += ",";
        out += u;
        first = false;
    }
    return out;
}

void VideoInteractor::makePLiveAnchorStartLiveExtend(PropertyMap& out) {
    UserInfo* u = UserInfo::instance();
    out[4] = num(u != nullptr ? u->getSdkVersion() : 0);
}

void VideoInteractor::makePLiveAnchorStopLiveExtend(PropertyMap& out) { makePLiveAnchorStartLiveExtend(out); }
