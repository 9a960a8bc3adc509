#include "media/transport/uplink/video/VideoInteractMsgs.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"

namespace protocol::media {

void PropertyRecord::marshal(mediaSox::Pack& p) const { p << props; }
void PropertyRecord::unmarshal(const mediaSox::Unpack& up) { up >> props; }
void ChannelTranscoding::marshal(mediaSox::Pack& p) const { p << props << layouts; }
void ChannelTranscoding::unmarshal(const mediaSox::Unpack& up) { up >> props >> layouts; }

void PLiveAnchorStartLive::marshal(mediaSox::Pack& p) const {
    p << uid << appid << version << ctxId << channelId << userInfo << streams << speakers << extend << transcodings
      << otherUserStreams;
}

void PLiveAnchorStartLive::unmarshal(const mediaSox::Unpack& up) {
    up >> uid >> appid >> version >> ctxId >> channelId >> userInfo >> streams >> speakers >> extend;
    if (up.hasError() || up.empty()) return;
    up >> transcodings >> otherUserStreams;
}

void PLiveAnchorStopLive::marshal(mediaSox::Pack& p) const {
    p << uid << appid << version << ctxId << channelId << streamNames << extend;
}

void PLiveAnchorStopLive::unmarshal(const mediaSox::Unpack& up) {
    up >> uid >> appid >> version >> ctxId >> channelId >> streamNames >> extend;
}

namespace {
void writeProps(StrStream& ss, const PropertyMap& props) {
    for (const auto& [k, v] : props) ss << k << ":" << v.c_str() << " ";
}

void startLiveToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveAnchorStartLive&>(msg);
    ss << "PLiveAnchorStartLive: uid:" << static_cast<unsigned long long>(m.uid)
       << " appid:" << static_cast<unsigned long long>(m.appid)
       << " version:" << static_cast<unsigned long long>(m.version)
       << " ctxId:" << static_cast<unsigned long long>(m.ctxId) << " channelId:" << m.channelId.c_str();
    ss << " chorus: transcodings:[";
    for (const auto& [id, t] : m.transcodings) {
        ss << id.c_str() << "{";
        writeProps(ss, t.props);
        for (const auto& [user, layout] : t.layouts) {
            ss << static_cast<unsigned long long>(user) << "(";
            writeProps(ss, layout.props);
            ss << ")";
        }
        ss << "} ";
    }
    ss << "] chorus: otherUserStreams:[";
    for (const auto& [user, streams] : m.otherUserStreams) {
        ss << static_cast<unsigned long long>(user) << "{";
        for (const auto& [name, d] : streams) {
            ss << name.c_str() << "(";
            writeProps(ss, d.props);
            ss << ")";
        }
        ss << "} ";
    }
    ss << "] chorus: streams:[";
    for (const auto& [name, d] : m.streams) {
        ss << name.c_str() << "->[";
        writeProps(ss, d.props);
        ss << "] ";
    }
    ss << "] chorus: PLiveAnchorStartLive end.";
}
}  // namespace

void registerInteractPrintForms() { ProtocolPrinter::registerForm(mediaUri::PLiveAnchorStartLive, &startLiveToString); }

}  // namespace protocol::media
