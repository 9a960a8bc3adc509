#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/Unpack.h"

class ILinkBase;
class ITransEngineExtend;

// Routes every packet of an audio/video proxy link by URI to its handler,
// which counts it, checks it, reads it and hands it to the module that owns
// it. Runs on the transport thread only, one packet at a time.
class AvpProtocolHandler {
public:
    using Handler = void (AvpProtocolHandler::*)(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);

    explicit AvpProtocolHandler(ITransEngineExtend* engine);
    virtual ~AvpProtocolHandler();
    AvpProtocolHandler(const AvpProtocolHandler&) = delete;
    AvpProtocolHandler& operator=(const AvpProtocolHandler&) = delete;

    void init();
    // Keeps the first registration of a URI.
    void addHandler(unsigned int uri, Handler handler);
    void handleAvpProtocol(unsigned int uri, mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);

    // The text that names a user in notifications: the string uid, else the
    // 64-bit uid, else the 32-bit uid, in decimal.
    static std::string getStringUid(unsigned int uid, unsigned long long uid64, std::string& strUid);
    static void statAllRecvFlow(unsigned int flowType, unsigned int bytes);
    static void addRecvNum(ILinkBase* link);
    static void statServerSignalMsg(unsigned int bytes, ILinkBase* link);

    // How a signalling message is counted: audio signals mark the link,
    // video signals go to the video statistics (which mark it).
    enum SignalKind { kAudioSignal, kVideoSignal };
    // Where the printed line of a message falls around the link mark: most
    // answers mark the link first, the session and publishing answers of the
    // proxy are printed before it.
    enum PrintAt { kPrintAfterMark, kPrintBeforeMark };
    // The shape most messages share: count the packet, read the message
    // (refused on a short read or a failed result), mark the link, print it
    // under the tag (null: no line) and hand it to forward.
    template <class Msg, class Forward>
    void relay(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link, const char* func, uint32_t uri,
               SignalKind kind, const char* tag, Forward forward, PrintAt at = kPrintAfterMark);

    size_t handlerCount() const { return m_handlers.size(); }

    // Session, subscription, publishing, authentication and user data.
    void onCanForwdSpeak(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onSpeakerStreamConfigRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveLoginAVPProxyRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoProxyTestRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAvpPingRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveSubscribeRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveNotifyStreamStatus(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoSyncSpeakerTime(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveNotifyFullPathBandWidth(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveCanSpeak(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveServerStaticInfo(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveServerPkgStatRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveStartPublishRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveNotifyPublishStatusRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveRecvUplinkStatics(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveRecvDownlinkSent(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveResponceUplinkRecvCount4(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioP2pPing(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoForceReconnect(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioFecDownLinkInfoRequest(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveSetMediaConfig(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveStopStream(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveStopVoice(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveStreamLineNotify(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveLoginAndSubscribeTogetherRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveSdkAuthResNotify(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveSdkAuthResNew(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveBizAuthResNotify(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveUserMsgData(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveUserAppMsgData(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveP2pVideoPing(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveRecvUplinkLossStatics3(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveRecvDownlinkSent3(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveUserOnlineNotify(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveNotifyAVPDlBweStatusRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);

    // Audio and video data, acknowledgements, FEC and broadcasts.
    void onLiveAudioStreamDataDown(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioSimpStreamDataDown(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioFastAccess(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioSimpFastAccess(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioPacketSet(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioSimpPacketSet(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioFastAccessSet(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioSimpFastAccessSet(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioRSFecData(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioSimpRSFecData(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveBroadcastVoice(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVoiceAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAudioSimpAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoStreamDataDown(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoSimpStreamDataDown(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoFastAccess(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoSimpFastAccess(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveStreamDataAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoSimpStreamDataUpAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoSimpRSFECDataAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveResendStreamDataFailAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveSimpResendStreamDataFailAck(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoBroadcast(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoBroadcast2(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveUserBroadCastData(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveUserBroadCastDataUdp(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);

private:
    ITransEngineExtend* m_engine;
    std::map<uint32_t, Handler> m_handlers;
    uint32_t m_lastBroadcastDataVersion = 0;
    uint32_t m_lastAppMsgVersion = 0;
};
