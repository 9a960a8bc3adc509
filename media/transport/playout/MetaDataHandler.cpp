#include "media/transport/playout/MetaDataHandler.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/jitter/JitterEnv.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
uint32_t uidOf(uint64_t streamId) { return static_cast<uint32_t>(streamId >> 32); }
uint32_t lowOf(uint64_t streamId) { return static_cast<uint32_t>(streamId); }
uint32_t get(const MetaDataHandler::LiveMeta& m, uint16_t key, uint32_t dflt) {
    auto it = m.find(key);
    return it == m.end() ? dflt : it->second;
}
}  // namespace

uint32_t MetaDataHandler::appId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}

void MetaDataHandler::setDefaultMetaDatasInLive(LiveMeta& out) {
    out = {{2004, 0xFFFFFFFFu}, {4, 100000}, {12, 320}, {13, 240}, {2015, 0xFFFFFFFFu}};
}

void MetaDataHandler::setDefaultMetaDatas(std::map<uint8_t, uint32_t>& out) {
    out = {{16, 0xFFFFFFFFu}, {17, 0xFFFFFFFFu}, {7, 100000}, {11, 0x014000F0u}, {12, 10}, {255, 0xFFFFFFFFu}};
}

void MetaDataHandler::checkUpdateMetaDatasInLive(const std::set<uint64_t>& removed, const std::set<uint64_t>& added) {
    if (removed.empty() && added.empty()) return;
    PooledStrStream text;
    {
        Lock lock(m_mutex);
        *text << "delete uid: ";
        for (uint64_t id : removed) {
            *text << uidOf(id) << " ";
            m_liveMetaData.erase(uidOf(id));
        }
        *text << "add uid: ";
        for (uint64_t id : added) {
            *text << uidOf(id) << " ";
            auto [it, inserted] = m_liveMetaData.try_emplace(uidOf(id));
            if (inserted) setDefaultMetaDatasInLive(it->second);
        }
    }
    Logger::m_instance.logger(2, "%u update publisher live meta data %s", appId(), text->str());
}

void MetaDataHandler::handlePublisherMetaDataInLive(uint64_t streamId, uint32_t sourceType, const LiveMeta& meta) {
    uint32_t uid = uidOf(streamId);
    Lock lock(m_mutex);
    auto found = m_liveMetaData.find(uid);
    if (found == m_liveMetaData.end()) return;
    LiveMeta& e = found->second;
    UserInfo* user = UserInfo::instance();
    bool anchor = user != nullptr && user->isInAnchorSys();
    for (const auto& [key, v] : meta) {
        switch (key) {
            case 4:
                e[4] = static_cast<uint32_t>(static_cast<uint64_t>(v) * 1000);
                break;
            case 2015:
                e[2015] = v != 0 ? jitterenv::now() : 0;
                break;
            case 2005:
                // The same key carries kbit/s in channel lists and bit/s in a
                // publisher's own message; both are stored as bit/s.
                if (canUpdateBitRate(sourceType))
                    e[2005] = (sourceType == 2 || anchor) ? v : static_cast<uint32_t>(static_cast<uint64_t>(v) * 1000);
                break;
            default:
                e[key] = v;
                break;
        }
    }
    if (e.count(4) != 0) {
        if (meta.count(2007) == 0) e[2007] = e[4];
        if (meta.count(2011) == 0) e[2011] = e[4];
    }
    Logger::m_instance.logger(
        2,
        "%u %u recv publisher live meta data, streamid %u-%u bitRate %u maxBitRate %u totalBitRate "
        "%u resolution %u-%u frameRate %u startTime %u aliveTime %u resendLimit %d resendJitter "
        "%d pulisherClientType %u micPos %u encodeType %u sourceType %u",
        appId(), uid, uid, lowOf(streamId), get(e, 2005, 100000), get(e, 2007, 150000), get(e, 2011, 150000),
        get(e, 12, 320), get(e, 13, 240), get(e, 2002, 0), get(e, 2004, 0xFFFFFFFFu), get(e, 2015, 0xFFFFFFFFu),
        static_cast<int32_t>(get(e, 1011, 0xFFFFFFFFu)), static_cast<int32_t>(get(e, 2021, 0)), get(e, 2008, 999),
        get(e, 10, 0), get(e, 5, 0), sourceType);
}

void MetaDataHandler::resetMetaDataHandler() {
    Lock lock(m_mutex);
    m_liveMetaData.clear();
}

uint32_t MetaDataHandler::value(uint32_t uid, uint16_t key, uint32_t dflt) {
    Lock lock(m_mutex);
    auto it = m_liveMetaData.find(uid);
    return it == m_liveMetaData.end() ? dflt : get(it->second, key, dflt);
}

bool MetaDataHandler::hasPublisher(uint32_t uid) {
    Lock lock(m_mutex);
    return m_liveMetaData.count(uid) != 0;
}

uint32_t MetaDataHandler::getPublisherCurBitRate(uint32_t uid) { return value(uid, 2005, 100000); }
uint32_t MetaDataHandler::getPublisherClientType(uint32_t uid) { return value(uid, 2008, 999); }
uint32_t MetaDataHandler::getPublisherResendJitter(uint32_t uid) { return value(uid, 2021, 0); }
uint32_t MetaDataHandler::getPublisherMicPos(uint32_t uid) { return value(uid, 10, 0xFFFFFFFFu); }
uint32_t MetaDataHandler::getPublisherEncodeType(uint32_t uid) { return value(uid, 5, 0); }
uint32_t MetaDataHandler::getStartPublishTime(uint32_t uid) { return value(uid, 2004, 0xFFFFFFFFu); }
uint32_t MetaDataHandler::getCurPublishTime(uint32_t uid) { return value(uid, 2004, 0xFFFFFFFFu); }
uint32_t MetaDataHandler::getStreamAliveStamp(uint32_t uid) { return value(uid, 2015, 0xFFFFFFFFu); }

uint32_t MetaDataHandler::getPublisherResolution(uint32_t uid) {
    Lock lock(m_mutex);
    auto it = m_liveMetaData.find(uid);
    if (it == m_liveMetaData.end()) return 0x014000F0u;
    return ((get(it->second, 12, 320) & 0xFFFF) << 16) | (get(it->second, 13, 240) & 0xFFFF);
}

uint32_t MetaDataHandler::getPublisherFrameRate(uint32_t uid, uint64_t streamId) {
    Lock lock(m_mutex);
    uint32_t rate = value(uid, 2002, 0);
    if (rate == 0) {
        uint32_t asked = 0;
        rate = (m_parent != nullptr && m_parent->getFrameRateByStreamId(streamId, asked)) ? asked : 23;
    }
    Logger::m_instance.logger(2, "getPublisherFrameRate uid:%u streamid:%u-%u frameRate:%u", uid, uidOf(streamId),
                              lowOf(streamId), rate);
    return rate;
}

uint32_t MetaDataHandler::getPublisherMaxFrameRate() {
    Lock lock(m_mutex);
    uint32_t best = 0;
    for (const auto& [uid, m] : m_liveMetaData) best = std::max(best, get(m, 2002, 23));
    return best;
}

uint32_t MetaDataHandler::getPublisherTotalBitRate() {
    Lock lock(m_mutex);
    uint32_t best = 0;
    for (const auto& [uid, m] : m_liveMetaData) best = std::max(best, get(m, 2011, 150000));
    return best;
}

uint32_t MetaDataHandler::getVpResendLimit() {
    Lock lock(m_mutex);
    uint32_t best = 0;
    for (const auto& [uid, m] : m_liveMetaData) best = std::max(best, get(m, 1011, 0xFFFFFFFFu));
    return best;
}

void MetaDataHandler::setMyMetaData(const std::map<uint8_t, uint32_t>& meta) {
    PooledStrStream text;
    {
        Lock lock(m_mutex);
        m_myMetaData.clear();
        VideoCalculate::assembleMetaData(meta, m_myMetaData, 80, 111, &*text);
    }
    Logger::m_instance.logger(2, "%u set my extra meta data %s", appId(), text->str());
}

void MetaDataHandler::getMyMetaData(std::map<uint8_t, uint32_t>& out) {
    Lock lock(m_mutex);
    for (const auto& kv : m_myMetaData) out.insert(kv);
}

void MetaDataHandler::setMyExtraBrocadcastData(const std::map<uint32_t, uint32_t>& ints,
                                               const std::map<uint32_t, std::string>& strs) {
    PooledStrStream text;
    {
        Lock lock(m_mutex);
        m_myExtraInts.clear();
        m_myExtraStrs.clear();
        for (const auto& [k, v] : ints) {
            if (k > 126) continue;
            m_myExtraInts[k] = v;
            *text << k << ":" << v << ",";
        }
        for (const auto& [k, v] : strs) {
            if (k > 126) continue;
            m_myExtraStrs[k] = v;
            *text << k << ":\"" << v.c_str() << "\",";
        }
    }
    Logger::m_instance.logger(2, "%u setMyExtraBrocadcastData %s", appId(), text->str());
}

void MetaDataHandler::getMyExtraBrocadcastData(std::map<uint32_t, uint32_t>& ints,
                                               std::map<uint32_t, std::string>& strs) {
    Lock lock(m_mutex);
    for (const auto& kv : m_myExtraInts) ints.insert(kv);
    for (const auto& kv : m_myExtraStrs) strs.insert(kv);
}

void DLStreamConfiger::assembleMetaDataInLive(StreamMeta& in, StreamMeta& out) {
    for (auto& [streamId, meta] : in) {
        auto [it, inserted] = meta.try_emplace(3, 0);
        if (it->second != 1) continue;
        for (const auto& kv : meta) out[streamId][kv.first] = kv.second;
    }
}
