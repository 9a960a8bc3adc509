#include "media/engine/records/YStreamInfo.h"

#include <cstdio>

#include "media/engine/records/YPublishConfig.h"

std::string YStreamInfo::packStreamKey(const std::string& name, uint32_t number, uint32_t) {
    return std::to_string(number) + "_" + name;
}

std::string YStreamInfo::toString() const {
    char buffer[100];
    snprintf(buffer, sizeof(buffer), ", appid=%u, uid=%u, bVideo=%d, toView=%p, scaleMode=%u, lineSeq=%u", appId, uid,
             bVideo ? 1 : 0, toView, scaleMode, lineSeq);
    return "{YStreamInfo: name=" + streamName + buffer + "}";
}

std::string YGroupInfo::toString() const {
    char buffer[100];
    snprintf(buffer, sizeof(buffer), ", appid=%u", appId);
    return "{YGroupInfo:" + groupName + buffer + "}";
}

std::string YTranscodingParams::toString() const {
    char piece[150];
    std::string out = "{YTranscodingUser:";
    snprintf(piece, sizeof(piece), "cfg= %s", cfg.c_str());
    out += piece;
    for (const std::string& url : urls) {
        snprintf(piece, sizeof(piece), "url = %s", url.c_str());
        out += piece;
    }
    for (const YTranscodingUser& u : users) {
        snprintf(piece, sizeof(piece),
                 "roomId=%s, uid=%s, layoutx=%u, layouty=%u, layoutw=%u, layouth=%u bstandard=%u alpha=%f bCrop=%u "
                 "cropX=%u cropY=%u cropW=%u cropH=%u",
                 u.roomId.c_str(), u.uid.c_str(), static_cast<unsigned>(u.layoutX), static_cast<unsigned>(u.layoutY),
                 static_cast<unsigned>(u.layoutW), static_cast<unsigned>(u.layoutH), u.bStandard ? 1u : 0u,
                 static_cast<double>(u.alpha), u.bCrop ? 1u : 0u, static_cast<unsigned>(u.cropX),
                 static_cast<unsigned>(u.cropY), static_cast<unsigned>(u.cropW), static_cast<unsigned>(u.cropH));
        out += piece;
    }
    out += ", chorus: extendinfo[";
    for (const auto& [key, value] : extendInfo) out += key + "-> " + value;
    return out + "].}";
}

std::string YPublishLayoutConfig::toString() const {
    char buffer[150];
    snprintf(buffer, sizeof(buffer),
             "channelId=%s, onwer=%hhu, uniq=%hhu, micNo=%u, layoutx=%u, layouty=%u, layoutw=%u, layouth=%u, "
             "globalw=%u, globalh=%u, quality=%u, version=%llu, speaker=%u",
             channelId.c_str(), static_cast<unsigned char>(owner), static_cast<unsigned char>(uniq), micNo, layoutx,
             layouty, layoutw, layouth, globalw, globalh, quality, static_cast<unsigned long long>(version),
             static_cast<uint32_t>(speakers.size()));
    return std::string("{YPublishLayoutConfig:") + buffer + "}";
}
