#include "media/transport/videoplay/VideoPlayMsgs.h"

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"

namespace protocol::media {

void PLiveSubscribeNotifyStreamStatus::marshal(mediaSox::Pack& p) const { p << appId << uid << streamNames; }

void PLiveSubscribeNotifyStreamStatus::unmarshal(const mediaSox::Unpack& up) { up >> appId >> uid >> streamNames; }

}  // namespace protocol::media
