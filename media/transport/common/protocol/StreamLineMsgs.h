#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"

// Records that describe streams and lines, and the stream-line, subscribe
// and stop messages built beside them.

// One stream offered on a line. Ordered by name (bytes unsigned, shorter
// first on a common prefix), then by speaker; nothing else takes part.
struct PStreamInfo : public mediaSox::Marshallable {
    std::string streamName;
    uint32_t spkUid = 0;
    std::string url;
    std::map<uint32_t, uint32_t> streamConfig;
    std::string extendInfo;
    void marshal(mediaSox::Pack& p) const override;  // name, url, spkUid, config, extend
    void unmarshal(const mediaSox::Unpack& up) override;
    bool operator<(const PStreamInfo& o) const {
        if (streamName != o.streamName) return streamName < o.streamName;
        return spkUid < o.spkUid;
    }
};

struct StreamLineInfo : public mediaSox::Marshallable {
    std::set<PStreamInfo> streamInfos;
    std::string extendInfo;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct StreamLevelInfo : public mediaSox::Marshallable {
    std::map<uint32_t, StreamLineInfo> lines;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct StreamLineBasicInfo : public mediaSox::Marshallable {
    uint32_t lineSeq = 0;
    uint32_t providerId = 0;
    uint32_t urlId = 0;
    uint8_t isCdn = 0;  // the raw byte
    uint8_t cdnType = 0;
    std::string extendInfo;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

namespace protocol::media {

struct PLiveGetStreamLineInfoRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    std::map<std::string, StreamLineInfos> lineInfos;  // filled in place
    std::map<std::string, uint16_t> streamKeyValues;   // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveStreamLineInfoNotify : public mediaSox::Marshallable {
    std::map<std::string, StreamLineInfos> lineInfos;
    std::map<std::string, uint16_t> streamKeyValues;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveStreamResInfo : public mediaSox::Marshallable {
    uint16_t result = 0;  // 0 subscribed
    void marshal(mediaSox::Pack& p) const override { p << result; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> result; }
};

// The common body of the two subscribe answers.
struct PLiveSubscribeResBody : public mediaSox::Marshallable {
    uint32_t uid = 0;
    bool subscribe = false;
    std::map<std::string, PLiveStreamResInfo> streamResInfos;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// From the audio/video proxy.
struct PLiveSubscribeRes : public PLiveSubscribeResBody {};
// From the stream manager behind the access point.
struct PLiveSmSubscribeRes : public PLiveSubscribeResBody {};

struct PLiveStopStream : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    std::string streamKey;
    uint64_t streamId = 0;
    std::map<uint16_t, uint32_t> config;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
