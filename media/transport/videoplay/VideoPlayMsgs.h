#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

// What a play handler tells the audio/video proxy when its stream moves to a
// peer-to-peer source: the streams it keeps watching, so the proxy keeps
// their status. The peer side reads it with the same class.
namespace protocol::media {

struct PLiveSubscribeNotifyStreamStatus : public mediaSox::Marshallable {
    uint32_t appId = 0;
    uint32_t uid = 0;
    std::vector<std::string> streamNames;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Installs the printed form of the message above (the protocol printer
// cannot know it).
void registerVideoPlayPrintForms();

}  // namespace protocol::media
