#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

namespace protocol::media {

// A fresh media token for the audio/video proxy (30111 << 8 | 8).
struct PLiveUpdateToken : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    std::string token;
    std::string bizAuthExtInfo;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The body of a string-uid translation request (never sent by itself).
struct StrUidTransReq : public mediaSox::Marshallable {
    std::string strUid;
    std::string appId;  // decimal text
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// A request routed through the access point to a named server function
// (5701 << 8 | 88).
struct PSCI_RouteRequest : public mediaSox::Marshallable {
    std::string context;
    uint64_t uid64 = 0;
    uint32_t appId = 0;
    uint32_t reserved = 0;
    std::string serverName;
    std::string funcName;
    std::string extra;
    std::string payload;  // u32 length
    std::map<std::string, std::string> args;
    std::map<std::string, std::string> headers;
    uint64_t reserved64 = 0;
    std::string tail;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
