#include "media/transport/videoplay/VideoPlayMsgs.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/type/StrStream.h"

namespace protocol::media {

void PLiveSubscribeNotifyStreamStatus::marshal(mediaSox::Pack& p) const { p << appId << uid << streamNames; }

void PLiveSubscribeNotifyStreamStatus::unmarshal(const mediaSox::Unpack& up) { up >> appId >> uid >> streamNames; }

namespace {

void subscribeNotifyToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveSubscribeNotifyStreamStatus&>(msg);
    ss << "PLiveSubscribeNotifyStreamStatus: appid " << m.appId << " uid " << m.uid << " streamKeys(";
    for (const auto& k : m.streamNames) ss << " " << k.c_str();
    ss << " )";
}

}  // namespace

void registerVideoPlayPrintForms() {
    ProtocolPrinter::registerForm(mediaUri::PLiveSubscribeNotifyStreamStatus, &subscribeNotifyToString);
}

}  // namespace protocol::media
