#include "media/transport/statistics/StatCallbackerImp.h"

#include <algorithm>
#include <utility>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/info/UserInfo.h"

namespace {

using Values = StatCallbackerImp::Values;
using Streams = StatCallbackerImp::Streams;

// First cycle: the pending set takes the cycle over. Later cycles add the
// streams not seen yet; a stream keeps the values of its first cycle.
bool takeFirstOrAddStreams(Values& pending, Streams& pendingStreams, Values& values, Streams& streams) {
    if (pending.empty()) {
        pending.swap(values);
        pendingStreams.swap(streams);
        return true;
    }
    for (const auto& [id, stat] : streams) pendingStreams.emplace(id, stat);
    return false;
}

void keepMax(Values& pending, Values& incoming, uint32_t key) {
    uint32_t& p = pending[key];
    p = std::max(p, incoming[key]);
}

void addUp(Values& pending, Values& incoming, uint32_t key) { pending[key] += incoming[key]; }

uint32_t localUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}

void printResolution(StrStream& s, uint32_t v) { s << (v >> 16) << "x" << (v & 0xFFFFu); }

void deliver(uint32_t kind, Values& values, Streams& streams) {
    BridgeModule* bridge = BridgeModule::instance();
    NotifyEvent* notify = bridge != nullptr ? bridge->notify() : nullptr;
    if (notify != nullptr) notify->notifyAppStatics(kind, localUid(), values, streams);
    values.clear();
    streams.clear();
}

}  // namespace

void StatCallbackerImp::updateViewerStat(Values& values, Streams& streams) {
    if (takeFirstOrAddStreams(m_viewerValues, m_viewerStreams, values, streams)) return;
    keepMax(m_viewerValues, values, 528);
    keepMax(m_viewerValues, values, 523);
    addUp(m_viewerValues, values, 311);
    addUp(m_viewerValues, values, 312);
}

void StatCallbackerImp::updatePublisherStat(Values& values, Streams& streams) {
    if (takeFirstOrAddStreams(m_publisherValues, m_publisherStreams, values, streams)) return;
    keepMax(m_publisherValues, values, 2);
    addUp(m_publisherValues, values, 1);
}

void StatCallbackerImp::notifyViewerStat() {
    if (m_viewerValues.empty()) return;
    printViewerStat();
    deliver(0, m_viewerValues, m_viewerStreams);
}

void StatCallbackerImp::notifyPublisherStat() {
    if (m_publisherValues.empty()) return;
    printPublisherStat();
    deliver(1, m_publisherValues, m_publisherStreams);
}

void StatCallbackerImp::stopStatCallbacker() {
    notifyViewerStat();
    notifyPublisherStat();
}

void StatCallbackerImp::onTimeOut(uint32_t tick, uint32_t) {
    if (tick % 20 != 0) return;
    notifyViewerStat();
    notifyPublisherStat();
}

void StatCallbackerImp::resetViewerStat() {
    m_viewerValues.clear();
    m_viewerStreams.clear();
}

void StatCallbackerImp::resetPulisherStat() {
    m_publisherValues.clear();
    m_publisherStreams.clear();
}

// The printed keys are read with insertion, so a delivered set always holds
// every key its line shows.
void StatCallbackerImp::printViewerStat() {
    PooledStrStream s;
    *s << "[callBack]"
       << " notifyViewerStat uid " << localUid() << " ";
    *s << "stayTime " << m_viewerValues[528] << " ";
    *s << "vpIp " << m_viewerValues[0] << " ";
    *s << "badQualityCnt " << m_viewerValues[523] << " ";
    *s << "allRevFlow(Byte) " << m_viewerValues[311] << " ";
    *s << "allServerFlow(Byte) " << m_viewerValues[312] << " ";
    *s << "streamStat ";
    for (auto& [id, stat] : m_viewerStreams) {
        auto& v = stat.stats;
        *s << "streamId " << static_cast<unsigned long long>(id) << ":(";
        *s << "recvBitRate " << v[0] << ", ";
        *s << "decodeResolotion ";
        printResolution(*s, v[564]);
        *s << ", decodeFps " << v[565] << ", ";
        *s << "decodeBitRate " << v[566] << ") ";
    }
    Logger::m_instance.logger(2, "%s", s->str());
}

void StatCallbackerImp::printPublisherStat() {
    PooledStrStream s;
    *s << "[callBack]"
       << " notifyPublisherStat uid " << localUid() << " ";
    *s << "vpIp " << m_publisherValues[3] << " ";
    *s << "uplinkFlow " << m_publisherValues[1] << " ";
    *s << "publishRate " << m_publisherValues[2] << " ";
    *s << "streamStat ";
    static const std::pair<uint32_t, const char*> keys[] = {
        {22, "sendBitRate "}, {101, "oriResolotion "}, {102, "oriFps "},     {103, "expResolotion "},
        {104, "expFps "},     {105, "expBitRate "},    {106, "dynBitRate "}, {107, "realResolotion "},
        {108, "realFps "},    {109, "realBitRate "},
    };
    for (auto& [id, stat] : m_publisherStreams) {
        auto& v = stat.stats;
        *s << "streamId " << static_cast<unsigned long long>(id) << ":(";
        bool first = true;
        for (const auto& [key, label] : keys) {
            if (!first) *s << ", ";
            first = false;
            *s << label;
            if (key == 101 || key == 103 || key == 107)
                printResolution(*s, v[key]);
            else
                *s << v[key];
        }
        *s << ") ";
    }
    Logger::m_instance.logger(2, "%s", s->str());
}
