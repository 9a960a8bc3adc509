// The remote streams of the joined room: the announced lists per room, what
// appeared and what went, the subscriptions and the uid mapping.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/facade/VoltaneEngine.h"
#include "media/sdk/facade/FacadeText.h"

using facade_text::format;
using facade_text::yesNo;

namespace {

bool containsStream(const VoltaneEngine::Streams& list, const VoltaneStream& s) {
    return std::any_of(list.begin(), list.end(), [&](const auto& x) { return x && isEqualToStream(*x, s); });
}

}  // namespace

VoltaneEngine::Streams VoltaneEngine::anchorStreams() const {
    std::lock_guard<std::recursive_mutex> g(m_streamsLock);
    return m_anchorStreams;
}

VoltaneEngine::Streams VoltaneEngine::subscribeStreams() const {
    std::lock_guard<std::recursive_mutex> g(m_streamsLock);
    return m_subscribeStreams;
}

uint32_t VoltaneEngine::convertTo32Uid(const std::string& uid) {
    return static_cast<uint32_t>(std::strtoull(uid.c_str(), nullptr, 10));
}

bool VoltaneEngine::isMuteAidioStreamWithUid(const std::string& uid) {
    if (!isEnableAudio) return true;
    std::lock_guard<std::recursive_mutex> g(m_muteLock);
    auto it = UidMuteAudioList.find(uid);
    return it != UidMuteAudioList.end() ? it->second : muteAllAudio;
}

bool VoltaneEngine::isMuteVideoStreamWithUid(const std::string& uid) {
    if (!isEnableVideo) return true;
    std::lock_guard<std::recursive_mutex> g(m_muteLock);
    auto it = UidMuteVideoList.find(uid);
    return it != UidMuteVideoList.end() ? it->second : muteAllVideo;
}

VoltaneEngine::Streams VoltaneEngine::selectStreams(bool video) {
    Streams out;
    for (const auto& s : m_anchorStreams) {
        if (!s || s->bVideo != video) continue;
        const std::string uid = UidMap::getStringUid(s->speakerUid);
        if (video ? !isMuteVideoStreamWithUid(uid) : !isMuteAidioStreamWithUid(uid)) out.push_back(s);
    }
    return out;
}

void VoltaneEngine::rebuildAnchorStreams() {
    std::lock_guard<std::recursive_mutex> g(m_streamsLock);
    m_anchorStreams.clear();
    for (const auto& [room, list] : mChannelStreamsList)
        m_anchorStreams.insert(m_anchorStreams.end(), list.begin(), list.end());
}

void VoltaneEngine::onNotifyAnchorStreamsInfo(const VoltaneNotificationStreamNotify& payload) {
    if (hasLeaveRoomBeCalledByUser) return;
    if (!m_isBriscaJoin) {
        m_isBriscaJoin = true;
        m_briscaJoinPending = false;
        rtcEngineLog("rtcEngine, isBriscaJoin true.");
    }
    const std::string& room = payload.channelId;
    const auto crossIt = mChannelUidsListCross.find(room);
    Streams list = payload.streams;
    for (size_t i = list.size(); i-- > 0;) {
        const auto s = list[i];
        if (!s) {
            list.erase(list.begin() + static_cast<long>(i));
            continue;
        }
        if (s->strUid != m_myStrUid && s->speakerUid == m_myUid) {
            rtcEngineLog(format("onNotifyAnchorStreamsInfo, duplicated uid = %d, myStrUid=%s, speakerStrUid=%s",
                                static_cast<int>(s->speakerUid), m_myStrUid.c_str(), s->strUid.c_str()));
            ILiveEngine::instance()->onDuplicatedUid(s->speakerUid, s->strUid);
            return;
        }
        if (!s->strUid.empty()) addUid2String(s->speakerUid, s->strUid);
        if (s->speakerUid == UidMap::getIntUid(m_myStrUid)) {
            list.erase(list.begin() + static_cast<long>(i));
            continue;
        }
        const std::string uid = UidMap::getStringUid(s->speakerUid);
        const bool cross = crossIt != mChannelUidsListCross.end() &&
                           std::find(crossIt->second.begin(), crossIt->second.end(), uid) != crossIt->second.end();
        if (room == m_channelName || cross) {
            rtcEngineLog(format("rtcEngine, notify size:%lu appid:%u streams: %s",
                                static_cast<unsigned long>(list.size()), s->appId, s->streamName.c_str()));
        } else {
            list.erase(list.begin() + static_cast<long>(i));
        }
    }
    Streams old;
    if (auto it = mChannelStreamsList.find(room); it != mChannelStreamsList.end()) old = it->second;
    Streams removed, added;
    for (const auto& s : old)
        if (!containsStream(list, *s)) removed.push_back(s);
    for (const auto& s : list)
        if (!containsStream(old, *s)) added.push_back(s);
    mChannelStreamsList[room] = list;
    notifyJoinSuccess();
    tryStopSubscribe(removed);
    callbackOfflineUids(removed);
    callbackJoinedUids(added);
    if (!removed.empty() || !added.empty()) rebuildAnchorStreams();
    for (size_t i = added.size(); i-- > 0;) {
        const auto& s = added[i];
        const std::string uid = UidMap::getStringUid(s->speakerUid);
        if (s->bVideo ? isMuteVideoStreamWithUid(uid) : isMuteAidioStreamWithUid(uid))
            added.erase(added.begin() + static_cast<long>(i));
    }
    tryStartSubsribe(added);
    // The whole list as announced, own and other rooms' streams included:
    // a mixed user's streams feed the mix whether or not this member plays
    // them.
    if (auto api = VoltaneAPI::sharedInstance()) api->handleTrancodingQuerySubscribeStream(payload);
}

void VoltaneEngine::tryStartSubsribe(Streams streams) {
    if (streams.empty()) {
        rtcEngineLog("rtcEngine, warning!!! subscribe null.");
        return;
    }
    for (const auto& s : streams) {
        if (!s->bVideo) continue;
        const std::string uid = UidMap::getStringUid(s->speakerUid);
        auto it = remoteVideoCanvasDic.find(uid);
        if (it != remoteVideoCanvasDic.end() && it->second) {
            s->toView = it->second->view;
            s->scaleMode = static_cast<uint32_t>(it->second->renderMode);
        } else {
            s->toView.reset();
            s->scaleMode = 0;
        }
        videoStreamFirstRenderTimeSet[uid] = tick();
    }
    rtcEngineLog(format("rtcEngine, try subscribe stream count: %lu", static_cast<unsigned long>(streams.size())));
    if (auto player = getPlayer()) player->startPlayStreams(streams, {});
    bStartStreamSubscribe = true;
    std::lock_guard<std::recursive_mutex> g(m_streamsLock);
    for (const auto& s : streams) {
        auto held = std::find_if(m_subscribeStreams.begin(), m_subscribeStreams.end(),
                                 [&](const auto& x) { return isEqualToStream(*x, *s); });
        if (held != m_subscribeStreams.end()) {
            rtcEngineLog("rtcEngine, update subscribe stream " + (*held)->streamName +
                         " from stream : " + s->streamName);
        } else {
            rtcEngineLog("rtcEngine, add subscribe stream list : " + s->streamName);
            m_subscribeStreams.push_back(s);
        }
    }
}

void VoltaneEngine::tryStopSubscribe(const Streams& streams) {
    if (streams.empty()) {
        rtcEngineLog("rtcEngine, warning!!! stop subscribe null.");
        return;
    }
    rtcEngineLog(format("rtcEngine, stop subscribe stream count: %lu", static_cast<unsigned long>(streams.size())));
    if (auto player = getPlayer()) player->stopPlayStreams(streams, {});
    std::lock_guard<std::recursive_mutex> g(m_streamsLock);
    for (const auto& s : streams) {
        for (size_t i = m_subscribeStreams.size(); i-- > 0;) {
            if (isEqualToStream(*m_subscribeStreams[i], *s)) {
                rtcEngineLog("rtcEngine, remove subscribe stream list : " + m_subscribeStreams[i]->streamName);
                m_subscribeStreams.erase(m_subscribeStreams.begin() + static_cast<long>(i));
            }
        }
    }
}

void VoltaneEngine::callbackJoinedUids(const Streams& streams) {
    auto d = delegate();
    for (const auto& s : streams) {
        const std::string uid = UidMap::getStringUid(s->speakerUid);
        if (s->bVideo) {
            rtcEngineLog("rtcEngine, video joined uid : " + uid);
            if (d) d->voltaneEngineOnRemoteVideoStopped(*this, false, uid);
        } else {
            rtcEngineLog("rtcEngine, audio joined uid : " + uid);
            if (d) d->voltaneEngineOnRemoteAudioStopped(*this, false, uid);
        }
    }
}

void VoltaneEngine::callbackOfflineUids(const Streams& streams) {
    auto d = delegate();
    for (const auto& s : streams) {
        const std::string uid = UidMap::getStringUid(s->speakerUid);
        if (s->bVideo) {
            rtcEngineLog("rtcEngine, video offline uid : " + uid);
            if (d) d->voltaneEngineOnRemoteVideoStopped(*this, true, uid);
        } else {
            rtcEngineLog("rtcEngine, audio offline uid : " + uid);
            if (d) d->voltaneEngineOnRemoteAudioStopped(*this, true, uid);
        }
    }
}

void VoltaneEngine::addUid2String(uint64_t uid, const std::string& strUid) {
    UidMap::addUid2String(uid, strUid);
    if (strUid != m_myStrUid) return;
    bRecv64UidMap = true;
    m_myUid = static_cast<uint32_t>(uid);
    if (auto channel = getPublishChannel()) channel->asyncUserInfo(m_myUid, 1);
    notifyJoinSuccess();
}

void VoltaneEngine::brGroupSubscribe() {
    if (!bBrSubscribeGroup || bGroupSubscribe) return;
    rtcEngineLog("[brg] brGroupSubscribe");
    if (auto player = getPlayer()) player->startPlayStreams({}, {roomGroup()});
    bGroupSubscribe = true;
}

void VoltaneEngine::brStopGroupSubscribe() {
    if (!bBrSubscribeGroup || !bGroupSubscribe) return;
    rtcEngineLog("[brg] brStopGroupSubscribe");
    if (auto player = getPlayer()) player->stopPlayStreams({}, {roomGroup()});
    bGroupSubscribe = false;
}

int32_t VoltaneEngine::addSubscribe(const std::string& roomName, const std::string& uid) {
    rtcEngineLog("addSubscribe:" + roomName + " , " + uid + ".");
    if (roomName.empty() || uid.empty()) return -1;
    // The user's streams in that room are kept by the room's next streams
    // notification, which the bridge's subscription brings.
    mChannelUidsListCross[roomName].push_back(uid);
    // A bridge that is not usable does nothing and answers nothing.
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->addSubscribeByChannelId(roomName, uid) : 0;
}

int32_t VoltaneEngine::removeSubscribe(const std::string& roomName, const std::string& uid) {
    rtcEngineLog("removeSubscribe:" + roomName + " , " + uid + ".");
    if (roomName.empty() || uid.empty()) return -1;
    auto listIt = mChannelStreamsList.find(roomName);
    if (listIt != mChannelStreamsList.end() && !listIt->second.empty()) {
        Streams stop;
        {
            std::lock_guard<std::recursive_mutex> g(m_streamsLock);
            auto& list = listIt->second;
            for (size_t i = list.size(); i-- > 0;) {
                if (UidMap::getStringUid(list[i]->speakerUid) != uid) continue;
                // Only the removed user's streams leave the union list.
                auto a = std::find(m_anchorStreams.begin(), m_anchorStreams.end(), list[i]);
                if (a != m_anchorStreams.end()) m_anchorStreams.erase(a);
                stop.push_back(list[i]);
                list.erase(list.begin() + static_cast<long>(i));
            }
        }
        tryStopSubscribe(stop);
    }
    auto cross = mChannelUidsListCross.find(roomName);
    if (cross != mChannelUidsListCross.end()) {
        auto it = std::find(cross->second.begin(), cross->second.end(), uid);
        if (it != cross->second.end()) cross->second.erase(it);
    }
    if (cross == mChannelUidsListCross.end() || cross->second.empty()) {
        if (cross != mChannelUidsListCross.end()) mChannelUidsListCross.erase(cross);
        // The room's last cross-room user: its subscription ends.
        if (auto api = VoltaneAPI::sharedInstance()) api->removeSubscribeByChannelId(roomName, uid);
    }
    return 0;
}
