#include "media/transport/bridge/TransRequestEvents.h"

std::string ChannelUserInfos::ToString() const {
    std::string s;
    s += "channelId:" + channelId;
    s += ", owner:" + std::string(owner != 0 ? "1" : "0");
    s += ", uniq:" + std::string(uniq != 0 ? "1" : "0");
    s += ", micNo:" + std::to_string(micNo);
    s += ", layoutx/y/w/h:[" + std::to_string(layoutX) + ", " + std::to_string(layoutY) + ", " +
         std::to_string(layoutW) + ", " + std::to_string(layoutH);
    s += "], globalw/h:[" + std::to_string(globalW) + ", " + std::to_string(globalH);
    s += "], quality:" + std::to_string(quality);
    return s;
}
