#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

namespace protocol::media {

// The configuration of one stream or group in a proxy-list request: a
// string (the first referenced stream key of a subscribed stream, empty
// otherwise) and a map of configuration values, in this order on the wire.
struct PLiveStreamConfig : public mediaSox::Marshallable {
    std::string refStreamKey;
    std::map<uint32_t, uint32_t> properties;
    void marshal(mediaSox::Pack& p) const override { p << refStreamKey << properties; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> refStreamKey >> properties; }
    bool operator==(const PLiveStreamConfig& o) const {
        return refStreamKey == o.refStreamKey && properties == o.properties;
    }
};

}  // namespace protocol::media
