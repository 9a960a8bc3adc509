#include "media/transport/common/protocol/ProtocolPrinter.h"

#include <arpa/inet.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/type/StrStream.h"

namespace {

using namespace mediaUri;

constexpr uint32_t kSuppressed[] = {
    PLiveAnchorStartLiveRes,
    PLiveRealRtt,
    PLiveVideoStreamDataDown,
    PLiveVideoStreamDataUp,
    PLivePullStreamData,
    PLiveVideoRSFECData,
    PLiveReSendStreamDataExtend,
    PLiveAudioStreamDataUp,
    PLiveAudioStreamDataDown,
    PLiveAudioFastAccess,
    PLiveAudioSAck,
    PLiveAudioNak,
    PLiveAudioPacketSet,
    PLiveAudioRSFecData,
    PLiveAudioRealRtt,
    PLiveAudioDownLinkInfoRequest,
    PLiveAudioDownLinkInfoRes,
    PLiveVideoStreamDataAck,
    PLiveVideoBroadcast2,
    PLiveAudioSimpNak,
    PLiveSdkAuthResNotify,
    PLiveVideoFastAccess,
    PLiveVideoFastAccessAck,
    PLiveDownLinkStatus,
    PLiveAudioSimpStreamDataUp,
    PLiveAudioSimpStreamDataDown,
    PLiveAudioSimpFastAccess,
    PLiveAudioSimpSAck,
    PLiveAudioSimpRSFecData,
    PLiveAudioSimpPacketSet,
    PLiveAudioSimpFastAccessSet,
    PLiveUserMsgData,
    PLiveVideoSimpStreamDataDown,
    PLiveVideoSimpStreamDataUp,
    PLiveVideoSimpRSFECData,
    PLiveVideoSimpFastAccess,
    PLiveVideoSimpFastAccessAck,
    PLiveSimpReSendStreamData,
    PLiveVideoSimpRSFECDataAck,
    PLiveVideoSimpStreamDataUpAck,
    PLiveVideoSimpStreamDataDownAck,
    PLiveSimpResendStreamDataFailAck,
    PLiveSmServerPing,
    PLiveSmServerPingRes,
};
static_assert(sizeof(kSuppressed) / sizeof(kSuppressed[0]) == 44);

struct Forms {
    std::shared_mutex mutex;
    std::unordered_map<uint32_t, ProtocolPrinter::PrintForm> byUri;
};

Forms& forms() {
    static Forms f;
    static std::once_flag installed;
    std::call_once(installed, [] { ProtocolPrinter::installMessageForms(f.byUri); });
    return f;
}

}  // namespace

bool ProtocolPrinter::isSuppressed(uint32_t uri) {
    for (uint32_t u : kSuppressed)
        if (u == uri) return true;
    return false;
}

void ProtocolPrinter::registerForm(uint32_t uri, PrintForm form) {
    std::unique_lock<std::shared_mutex> l(forms().mutex);
    if (form != nullptr)
        forms().byUri[uri] = form;
    else
        forms().byUri.erase(uri);
}

void ProtocolPrinter::unregisterForm(uint32_t uri) { registerForm(uri, nullptr); }

bool ProtocolPrinter::protocolToString(uint32_t uri, const mediaSox::Marshallable& msg, StrStream& ss) {
    ss << "[P] " << mediaUri::messageOf(uri) << "-" << mediaUri::serviceOf(uri) << " ";
    PrintForm form = nullptr;
    {
        std::shared_lock<std::shared_mutex> l(forms().mutex);
        auto it = forms().byUri.find(uri);
        if (it != forms().byUri.end()) form = it->second;
    }
    if (form == nullptr) return false;
    form(msg, ss);
    return true;
}

void ProtocolPrinter::printProtocol(const char* tag, uint32_t uri, const mediaSox::Marshallable& msg, bool tcp,
                                    bool request) {
    if (isSuppressed(uri)) return;
    MemPacketPool<StrStream>* pool = MemPacketPool<StrStream>::m_pInstance;
    StrStream local;
    StrStream* ss = pool != nullptr ? pool->getPacket() : &local;
    *ss << (tag != nullptr ? tag : "") << " [" << (tcp ? "TCP" : "UDP") << "-" << (request ? "REQ" : "RES") << "] ";
    if (protocolToString(uri, msg, *ss)) Logger::m_instance.logger(10, "%s", ss->str());
    if (pool != nullptr) pool->pushPacket(ss);
}

void ProtocolPrinter::stringKeyToConfigMap(const std::map<std::string, std::map<uint32_t, uint32_t>>& m,
                                           StrStream& ss) {
    for (const auto& [key, inner] : m) {
        ss << " {" << key.c_str() << " [";
        for (const auto& [k, v] : inner) ss << " " << k << ":" << v;
        ss << "]}";
    }
}

void ProtocolPrinter::appendStreamIdHL(uint64_t streamId, StrStream& ss) {
    ss << static_cast<unsigned int>(streamId >> 32) << "-" << static_cast<unsigned int>(streamId & 0xFFFFFFFFu);
}

void ProtocolPrinter::appendFrameType(uint32_t frameType, StrStream& ss) { ss << frameType << "-" << (frameType & 3); }

void ProtocolPrinter::appendIp(uint32_t ip, StrStream& ss) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = ip;
    ss << (::inet_ntop(AF_INET, &a, buf, sizeof(buf)) != nullptr ? buf : "");
}
