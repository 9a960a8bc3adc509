#include "media/transport/uplink/video/ULStreamConfiger.h"

#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/uplink/common/UplinkSupport.h"

using protocol::media::ChannelMetaData;
using protocol::media::PChannelConfig;

namespace protocol::media {
void ChannelMetaData::marshal(mediaSox::Pack& p) const { p << version << metaData; }
void ChannelMetaData::unmarshal(const mediaSox::Unpack& up) { up >> version >> metaData; }
void CDNConfig::marshal(mediaSox::Pack& p) const { p << version << config; }
void CDNConfig::unmarshal(const mediaSox::Unpack& up) { up >> version >> config; }
}  // namespace protocol::media

namespace {
const uint8_t kChannelKind = 47, kCopySource = 50;
const uint32_t kOriginal = 0, kTranscoded = 1, kCopy = 2;

void writeMeta(StrStream& text, const ChannelMetaMap& meta) {
    for (const auto& [k, v] : meta) text << static_cast<uint32_t>(k) << "-" << v << " ";
}

void storeMeta(PChannelConfig& cfg, const ChannelMetaMap& meta) {
    ChannelMetaData data;
    data.version = 0;
    for (const auto& [k, v] : meta) data.metaData[k] = v;
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    data.marshal(p);
    cfg.configs[ULStreamConfiger::kChannelMetaData] =
        buf.data() == nullptr ? std::string() : std::string(buf.data(), buf.size());
}

// "<label>:[k-v ...]" into the text and the metadata into the channel's configuration.
void announce(StrStream& text, const char* label, PChannelConfig& cfg, const ChannelMetaMap& meta) {
    text << label << ":[";
    writeMeta(text, meta);
    text << "]";
    storeMeta(cfg, meta);
}

uint32_t valueOr(const ChannelMetaMap& m, uint8_t key) {
    auto it = m.find(key);
    return it != m.end() ? it->second : 0;
}
}  // namespace

void ULStreamConfiger::assembleChannelCfgs(std::map<uint32_t, PChannelConfig>& cfgs, ChannelMetaMap& streamMeta,
                                           ChannelMetaDataManager& manager, StrStream& text) {
    AppIdInfo* ids = AppIdInfo::instance();
    uint32_t appId = ids != nullptr ? ids->getOldAppId() : 0;
    if (manager.isAppConfigChannelMetaData(appId)) {
        assembleAppChannels(appId, cfgs, streamMeta, text, manager);
        text << "] app config";
    } else {
        assembleServerChannels(appId, cfgs, streamMeta, text, manager);
        text << "] server config";
    }
}

void ULStreamConfiger::assembleChannelCfgs(uint32_t appId, std::map<uint32_t, PChannelConfig>& cfgs,
                                           ChannelMetaMap& streamMeta, StrStream& text,
                                           ChannelMetaDataManager& manager) {
    assembleAppChannels(appId, cfgs, streamMeta, text, manager);
    text << "] app config";
}

void ULStreamConfiger::assembleAppChannels(uint32_t appId, std::map<uint32_t, PChannelConfig>& cfgs,
                                           const ChannelMetaMap& streamMeta, StrStream& text,
                                           ChannelMetaDataManager& manager) {
    uint32_t orig = manager.getOriginalChannelId(appId);
    ChannelMetaMap origStored;
    if (orig != ChannelMetaDataManager::kNoChannel) manager.getOriginalChannelConfig(appId, orig, origStored);
    // The original channel: the application's values first, the stream's for the rest.
    ChannelMetaMap origWithStream = origStored;
    for (const auto& [k, v] : streamMeta) origWithStream.emplace(k, v);
    if (orig != ChannelMetaDataManager::kNoChannel) {
        ChannelMetaMap meta = origWithStream;
        meta[kChannelKind] = kOriginal;
        announce(text, "originMeData", cfgs[orig], meta);
        text << "orig: " << orig << " meta size: " << static_cast<uint32_t>(meta.size()) << " ";
    }

    ChannelMetaTable trans;
    manager.getTransChannelIds(appId, trans);
    text << "trans: ";
    for (const auto& [id, stored] : trans) {
        text << id << " ";
        ChannelMetaMap meta = stored;
        meta[kChannelKind] = kTranscoded;
        announce(text, "transMeData", cfgs[id], meta);
        text << " meta size:" << static_cast<uint32_t>(meta.size()) << " ";
    }

    ChannelMetaTable copies;
    manager.getCopyChannelIds(appId, copies);
    text << "copy: ";
    for (const auto& [id, own] : copies) {
        text << id << " ";
        uint32_t src = valueOr(own, kCopySource);
        const ChannelMetaMap* base = nullptr;
        auto t = trans.find(src);
        if (t != trans.end())
            base = &t->second;
        else if (src == orig && orig != ChannelMetaDataManager::kNoChannel)
            base = &origWithStream;
        if (base == nullptr) continue;
        ChannelMetaMap meta;
        for (auto it = base->lower_bound(7); it != base->end() && it->first <= 49; ++it) meta[it->first] = it->second;
        for (auto it = own.lower_bound(80); it != own.end() && it->first <= 111; ++it) meta[it->first] = it->second;
        meta[kChannelKind] = kCopy;
        meta[kCopySource] = src;
        announce(text, "copyMeData", cfgs[id], meta);
        text << " meta size:" << static_cast<uint32_t>(meta.size()) << " ";
    }
}

void ULStreamConfiger::assembleServerChannels(uint32_t appId, std::map<uint32_t, PChannelConfig>& cfgs,
                                              ChannelMetaMap& streamMeta, StrStream& text,
                                              ChannelMetaDataManager& manager) {
    uint32_t enable = valueOr(streamMeta, 105);
    uint32_t mask = valueOr(streamMeta, 111);
    std::map<uint32_t, TransCodeConfig> levels;
    manager.getTranscodeLevelIdToConfig(appId, levels);
    VideoProxyConfig* proxy = uplink::videoProxyConfig();
    for (const auto& [level, config] : levels) {
        bool chosen = mask != 0 ? ((mask >> ((level - 1) % 32)) & 1u) != 0
                                : proxy != nullptr && proxy->isNeedTransCode(config.transcodeId);
        if (config.bitRate != 0 && (enable == 0 || !chosen)) continue;
        PChannelConfig cfg;
        setChannelMetaData(cfg, streamMeta, config);
        cfgs[config.channelId] = cfg;
        text << config.channelId << " ";
    }
}

void ULStreamConfiger::setChannelMetaData(PChannelConfig& cfg, ChannelMetaMap& meta, const TransCodeConfig& level) {
    if (level.bitRate != 0) {
        uint32_t rate = level.bitRate * 1000;
        for (uint8_t key : {7, 8, 9, 10, 38}) meta[key] = rate;
        meta[12] = VideoCalculate::calcTransCodeFrameRate(valueOr(meta, 12), level.frameRate);
        meta[46] = 1;
        meta[kChannelKind] = kTranscoded;
        if (level.fixedResolution == 0) {
            uint32_t cur = valueOr(meta, 11);
            meta[49] = 0;
            meta[11] = VideoCalculate::calculateTransVideoResolution(cur >> 16, cur & 0xFFFF, level.resolution >> 16,
                                                                     level.resolution & 0xFFFF, false, meta[7],
                                                                     level.keepSmaller);
        } else {
            meta[49] = 1;
            meta[11] = level.resolution;
        }
    }
    storeMeta(cfg, meta);
}
