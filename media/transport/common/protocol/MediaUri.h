#pragma once

#include <cstdint>

// Every URI of the media transport: message number x 256 + service number.
// Services: 77 access-point link, 80 anchor and channel streams (by route),
// 88 uid translation (by route), 10 access proxy and stream manager (by
// route), 2 speaking, proxy lists and stream configuration, 8 the
// audio/video proxy protocol. Values below 16 are compact-form types.
namespace mediaUri {

constexpr uint32_t makeUri(uint32_t message, uint32_t service) { return message * 256 + service; }
constexpr uint32_t messageOf(uint32_t uri) { return uri >> 8; }
constexpr uint32_t serviceOf(uint32_t uri) { return uri & 255; }

constexpr uint32_t PApRouteData = 333;
constexpr uint32_t PApRouteDataRes = 589;
constexpr uint32_t PApLogin = 845;
constexpr uint32_t PApLoginRes = 1101;
constexpr uint32_t PApPing = 1357;
constexpr uint32_t PApPingRes = 1613;
constexpr uint32_t PApBatchJoinGroupRes = 2125;
constexpr uint32_t PApBatchLeaveGroup = 2381;
constexpr uint32_t PApBatchLeaveGroupRes = 2637;
constexpr uint32_t PApBroadcastData = 2893;
constexpr uint32_t PApServiceStatus = 3149;
constexpr uint32_t PLiveAnchorStartLive = 256080;
constexpr uint32_t PLiveAnchorStartLiveRes = 256336;
constexpr uint32_t PLiveAnchorStopLive = 256592;
constexpr uint32_t PLiveAnchorStopLiveRes = 256848;
constexpr uint32_t PLiveQueryChannelStreams = 260944;
constexpr uint32_t PLiveQueryChannelStreamsRes = 261200;
constexpr uint32_t PSCI_RouteRequest = 1459544;
constexpr uint32_t PSCI_RouteResponse = 1459800;
constexpr uint32_t PLiveGetAccessProxyReq = 20750858;
constexpr uint32_t PLiveGetAccessProxyRes = 20751114;
constexpr uint32_t PLiveSmSubscribeReq = 20751370;
constexpr uint32_t PLiveSmSubscribeRes = 20751626;
constexpr uint32_t PLiveSmServerPing = 20753418;
constexpr uint32_t PLiveSmServerPingRes = 20753674;
constexpr uint32_t PLiveFetchAllStreamRes = 20754186;
constexpr uint32_t PLiveNotifyAllStream = 20754954;
constexpr uint32_t PLiveGetAccessUrlRes = 20755722;
constexpr uint32_t PIAmSpeaking = 3481602;
constexpr uint32_t PIAmSpeaking2 = 3481858;
constexpr uint32_t PIAmSpeaking3 = 3482114;
constexpr uint32_t PIAmSpeaking4 = 3482370;
constexpr uint32_t PCanForwdSpeak = 3484418;
constexpr uint32_t PSpeakerStreamConfig = 5648642;
constexpr uint32_t PSpeakerStreamConfigRes = 5649410;
constexpr uint32_t PRTMPNotifyStream = 20738562;
constexpr uint32_t PLiveGetAvpProxyList = 20992002;
constexpr uint32_t PLiveGetAvpProxyListRes = 20992258;
constexpr uint32_t PLiveGetStreamLineInfoRes = 21018114;
constexpr uint32_t PSidForwardConfig = 23040258;
constexpr uint32_t PCdnSubscribeStreamRes = 4;
constexpr uint32_t PCdnSubscribeSubStreamRes = 6;
constexpr uint32_t PLiveLoginAvpProxy = 7680264;
constexpr uint32_t PLiveLoginAvpProxyRes = 7680520;
constexpr uint32_t PLiveLeaveAvpProxyTcp = 7680776;
constexpr uint32_t PLiveLeaveAvpProxyUdp = 7681032;
constexpr uint32_t PLiveSubscribe = 7681288;
constexpr uint32_t PLiveSubscribeRes = 7681544;
constexpr uint32_t PLiveNotifyStreamStatus = 7681800;
constexpr uint32_t PLiveRealRtt = 7682056;
constexpr uint32_t PLiveStartPublish = 7682312;
constexpr uint32_t PLiveStartPublishRes = 7682568;
constexpr uint32_t PLiveStopPublishStream = 7682824;
constexpr uint32_t PLiveAvpPing = 7683080;
constexpr uint32_t PLiveAvpPingRes = 7683336;
constexpr uint32_t PLiveLinkStatULSendCnt = 7683592;
constexpr uint32_t PLiveLinkStatULRecvCnt = 7683848;
constexpr uint32_t PLiveLinkStatDLAvpSendCntReq = 7684104;
constexpr uint32_t PLiveLinkStatDLAvpSendCntRes = 7684360;
constexpr uint32_t PLiveLinkStatULSpeakerSendCnt = 7684616;
constexpr uint32_t PLiveLinkStatULSpeakerSendCntRes = 7684872;
constexpr uint32_t PLiveLinkStatLinkDLInfoRes = 7685128;
constexpr uint32_t PLiveLinkStatLinkReq = 7685384;
constexpr uint32_t PLiveLinkStatLinkULInfoRes = 7685640;
constexpr uint32_t PLiveVideoStreamDataDown = 7686152;
constexpr uint32_t PLiveVideoStreamDataUp = 7686408;
constexpr uint32_t PLivePullStreamData = 7686664;
constexpr uint32_t PLiveVideoBroadcast = 7686920;
constexpr uint32_t PLiveVideoRSFECData = 7687176;
constexpr uint32_t PLiveReSendStreamDataExtend = 7687432;
constexpr uint32_t PLiveVideoQualityStatistics = 7688200;
constexpr uint32_t PLiveForceConnectAvpProxy = 7688456;
constexpr uint32_t PLiveResendStreamDataFailAck = 7689224;
constexpr uint32_t PLiveMergeReSendStreamData = 7689480;
constexpr uint32_t PLiveP2PVideoPing = 7693320;
constexpr uint32_t PLiveVideoSyncSpeakerTime = 7693576;
constexpr uint32_t PLiveVideoProxyTest = 7693832;
constexpr uint32_t PLiveAudioStreamDataUp = 7694856;
constexpr uint32_t PLiveAudioStreamDataDown = 7695112;
constexpr uint32_t PLiveAudioFastAccess = 7695368;
constexpr uint32_t PLiveAudioSAck = 7695624;
constexpr uint32_t PLiveAudioNak = 7696136;
constexpr uint32_t PLiveAudioNakFastAccess = 7696392;
constexpr uint32_t PLiveAudioPacketSet = 7696648;
constexpr uint32_t PLiveAudioFastAccessSet = 7696904;
constexpr uint32_t PLiveAudioRSFecData = 7697160;
constexpr uint32_t PLiveAudioStop = 7697416;
constexpr uint32_t PLiveAudioRealRtt = 7697672;
constexpr uint32_t PLiveAudioP2PPing = 7697928;
constexpr uint32_t PLiveAudioP2PRtt = 7698184;
constexpr uint32_t PLiveAudioUserStaticInfo = 7698440;
constexpr uint32_t PLiveAudioServerStaticInfo = 7698696;
constexpr uint32_t PLiveAudioUserDownLinkStaticInfo = 7698952;
constexpr uint32_t PLiveAudioDownLinkInfoRequest = 7699208;
constexpr uint32_t PLiveAudioDownLinkInfoRes = 7699464;
constexpr uint32_t PLiveMediaConfig = 7699720;
constexpr uint32_t PLiveCanSpeak = 7699976;
constexpr uint32_t PLiveAudioPkgStatReq = 7700232;
constexpr uint32_t PLiveAudioServerPkgStatRes = 7700488;
constexpr uint32_t PLiveBroadcastAudio = 7700744;
constexpr uint32_t PLiveNotifyPublishStatus = 7701000;
constexpr uint32_t PLiveNotifyPublishStatusRes = 7701256;
constexpr uint32_t PLiveVideoStreamDataAck = 7701512;
constexpr uint32_t PLiveVideoProxyTestRes = 7701768;
constexpr uint32_t PLiveVideoBroadcast2 = 7702280;
constexpr uint32_t PLiveStopStream = 7703048;
constexpr uint32_t PLiveAudioSimpNak = 7703560;
constexpr uint32_t PLiveNotifyStreamCdnUrl = 7705864;
constexpr uint32_t PLiveSubscribeNotifyStreamStatus = 7706888;
constexpr uint32_t PLiveStreamLineInfoNotify = 7708168;
constexpr uint32_t PLiveUpdateToken = 7708424;
constexpr uint32_t PLiveSdkAuthResNotify = 7708680;
constexpr uint32_t PLiveBizAuthResNotify = 7708936;
constexpr uint32_t PLiveNotifyFullPathBandWidth = 7709448;
constexpr uint32_t PLiveLoginAndSubscribeTogether = 7709704;
constexpr uint32_t PLiveLoginAndSubscribeTogetherRes = 7709960;
constexpr uint32_t PLiveVideoFastAccess = 7710216;
constexpr uint32_t PLiveVideoFastAccessAck = 7710472;
constexpr uint32_t PLiveDownLinkStatus = 7710728;
constexpr uint32_t PLiveAvpDetectPing = 7731208;
constexpr uint32_t PLiveAvpDetectPingRes = 7731464;
constexpr uint32_t PLiveAudioSimpStreamDataUp = 7731720;
constexpr uint32_t PLiveAudioSimpStreamDataDown = 7731976;
constexpr uint32_t PLiveAudioSimpFastAccess = 7732232;
constexpr uint32_t PLiveNotifyRecvStreamIndex = 7732488;
constexpr uint32_t PLiveAudioSimpSAck = 7732744;
constexpr uint32_t PLiveAudioSimpRSFecData = 7733000;
constexpr uint32_t PLiveAudioSimpPacketSet = 7733256;
constexpr uint32_t PLiveAudioSimpFastAccessSet = 7733512;
constexpr uint32_t PLiveUserMsgData = 7733768;
constexpr uint32_t PLiveUserAppMsgData = 7734024;
constexpr uint32_t PLiveUserBroadCastData = 7734280;
constexpr uint32_t PLiveSdkAuthResNew = 7734536;
constexpr uint32_t PLiveUserOnlineNotify = 7734792;
constexpr uint32_t PLiveUserBroadCastDataUDP = 7735304;
constexpr uint32_t PLiveUser2ServerData = 7737352;
constexpr uint32_t PLiveVideoStreamDataDownAck = 7737608;
constexpr uint32_t PLiveNotifyAVPDlBweStatus = 7737864;
constexpr uint32_t PLiveNotifyAVPDlBweStatusRes = 7738120;
constexpr uint32_t PLiveVideoSimpStreamDataDown = 7738376;
constexpr uint32_t PLiveVideoSimpStreamDataUp = 7738632;
constexpr uint32_t PLiveVideoSimpRSFECData = 7738888;
constexpr uint32_t PLiveVideoSimpFastAccess = 7739144;
constexpr uint32_t PLiveVideoSimpFastAccessAck = 7739400;
constexpr uint32_t PLiveSimpReSendStreamData = 7739656;
constexpr uint32_t PLiveVideoSimpRSFECDataAck = 7739912;
constexpr uint32_t PLiveVideoSimpStreamDataUpAck = 7740168;
constexpr uint32_t PLiveVideoSimpStreamDataDownAck = 7740424;
constexpr uint32_t PLiveSimpResendStreamDataFailAck = 7740680;

}  // namespace mediaUri
