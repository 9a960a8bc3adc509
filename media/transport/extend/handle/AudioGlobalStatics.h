#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Per-speaker received audio flow.
class AudioFlowStatics {
public:
    virtual ~AudioFlowStatics() = default;
    virtual void onRecv(uint32_t uid, uint32_t bytes, uint32_t tick) {}
};

// A diagnosis of why audio is not heard or sounds bad: armed with a kind
// (0 no audio, 1 bad audio, 2 noise or echo; any thread), it runs once at
// its owner's next check, reports its finding and disarms.
class AudioDiagnosis {
public:
    virtual ~AudioDiagnosis() = default;
    virtual void onAudioDiagnose(int32_t kind) {}
    virtual void doAudioDiagnose(uint32_t duration, uint32_t now) {}
};

// The global audio statistics.
class AudioGlobalStatics : public ModuleInstance<AudioGlobalStatics> {
public:
    // Audio bytes sent up since the last read (for the video upload report).
    virtual uint32_t rgetAudioUpFlows() { return 0; }
    // An audio message of that many bytes went to the proxy.
    virtual void addAudioUpFlows(uint32_t bytes) {}
    // The per-user audio quality values for the proxy detection; keys the
    // map holds keep their values.
    virtual void getUserAvpAudioQos(std::map<uint32_t, uint32_t>& qos) {}
    virtual ~AudioGlobalStatics() = default;
    virtual AudioFlowStatics* getAudioFlowStatics() { return nullptr; }
    virtual void onIAmSpeaking(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType, uint32_t canSpeak,
                               uint32_t upLossRate, uint32_t dnLossRate, uint32_t rtt) {}
    virtual void onLiveAudioFecDownLinkInfoRequest(protocol::media::PLiveAudioDownLinkInfoRequest&) {}
    virtual void onLiveServerPkgStatRes(protocol::media::PLiveAudioServerPkgStatRes&) {}
    virtual void onLiveVoiceUploadLossRate(protocol::media::PLiveAudioServerStaticInfo&) {}
    virtual void onLiveVoicePkgNum(protocol::media::PLiveAudioServerStaticInfo&) {}
    // signal 1: a signalling message, 0: stream data.
    virtual void statServerRecvFlow(uint32_t signal, uint32_t bytes) {}
    virtual void onMuteAudio(bool mute, bool fromApp) {}
    virtual void prepareGlobalStatics(uint32_t stamp, bool leaving) {}
    // The leave-time reports, sent by the audio play module when media is
    // left: the last minute's figures and their message, the last 20-second
    // play report, the fifteen-minute speaker and play summaries.
    virtual void staticsAudio60sTotalPlay() {}
    virtual void sendAudio60sTotalPlayStatics() {}
    virtual void checkAudio20sPlayStatics(uint32_t now, uint32_t duration) {}
    virtual void sendNoAudio15MinStatics() {}
    virtual void sendAudio15MinPlayStatics() {}
    // Restarts the first-audio timing (the start tick and the links'
    // no-data marks) when a new first-play measurement begins.
    virtual void startFirstStatics(uint32_t now) {}
    // Tick of the last received audio, 0 when none.
    virtual uint32_t getLastRecvAudioStamp() { return 0; }
    // Every audio packet the intake takes in, whichever path it came by.
    virtual void setLastRecvAudioStamp(uint32_t stamp) {}
    // A received audio packet dropped as unusable (cannot be read, unknown
    // stream index, bad mute packet, foreign session).
    virtual void addAudioRecvInvalidPacket() {}
    // A received audio packet that reached a speaker's receiver.
    virtual void addPacketCnt() {}
    // A no-audio diagnosis without a speaker, for the owner that has no
    // receiver to judge by (the play module); null when none is made.
    virtual std::unique_ptr<AudioDiagnosis> createAudioDiagnose() { return nullptr; }
    virtual void addAudioGlobalError(uint32_t code) {}
    virtual void addPubAudioVolume(uint32_t volume) {}
    // Frames of a speaker whose play turn came (the render pull), handed to
    // the device or skipped for a silenced speaker.
    virtual void addAudioPlayCount(uint32_t uid, uint32_t frames) {}
    // The last computed up- and downlink audio loss rates, in percent.
    virtual uint32_t getUplinkLossRate() { return 0; }
    virtual uint32_t getDnlinkLossRate() { return 0; }

    // The upload path (uploader and resender on the media task): each
    // frame handed over, each packet sent with its frames, normal packets
    // (with their attribute), acknowledgements, FEC and RS-FEC packets,
    // resends by kind (0 to 4; other kinds count only in the total),
    // failures, missed resends and FEC, and the path's delays in ms.
    virtual void onRequePublishAudio(uint32_t now, bool sound) {}
    virtual void onSendAudioPacket(bool voice, uint32_t frames) {}
    virtual void addAudioNormalSentCount(uint32_t attribute) {}
    virtual void addAudioAckRecvCount() {}
    virtual void addAudioFecSentCount(uint32_t bytes) {}
    virtual void addAudioRsFecSentCount() {}
    virtual void addAudioUpResendCount(uint32_t kind, uint32_t bytes) {}
    virtual void addAudioUploadFailureRmCount() {}
    virtual void addAudioUploadFailureToCount() {}
    virtual void addMissResendCount(bool first) {}
    virtual void addMissFecCount() {}
    virtual void addUploadEncodeDelay(uint32_t delay) {}
    virtual void addTotalPublishDelay(uint32_t delay) {}
    virtual void addUploadSendDelay(uint32_t delay) {}
    // The microphone's upload starts and stops (publish module); leaving
    // the channel stops it and closes the upload window at once.
    virtual void onStartAudioUpload(uint32_t now) {}
    virtual void onStopAudioUpload(uint32_t now) {}
    virtual void checkAudioUpload20sStatics(uint32_t now, bool force) {}
    // Encoded audio the uploader took in, in bytes (each frame).
    virtual void addAudioEncodeFlow(uint32_t bytes) {}
    // Asks the media engine whether the microphone's upload runs and keeps
    // the answer; a force replaces an answer already kept (publish start:
    // not forced).
    virtual void checkAudioDeviceStatus(bool force) {}
    virtual void onNotifyConversationChanged() {}
    // The proxy's forced connections (link module): every order, and the
    // record {IPv4 of the first new address, tick, reason, 0} of an order
    // that moves to other addresses.
    virtual void addForceConnectTimes() {}
    virtual void setLiveForceConnectInfo(const uint32_t info[4]) {}
    // The proxy link's steps (link module): a proxy list fetched with that
    // many proxies, a master TCP connection opened, the master channel
    // logged in.
    // The pull player and the receiver: frames lost and discarded, a run of
    // frames lost in a row, RS-FEC packets received, repaired and failed.
    virtual void addAudioLossCount(uint32_t frames) {}
    virtual void addAudioDiscardCount(uint32_t frames) {}
    virtual void addAudioContLossCount(uint32_t run) {}
    virtual void addAudioRsFecRecvCount() {}
    virtual void addAudioRsFecRecoveredCount() {}
    virtual void addAudioRsFecFailCount(uint32_t count) {}
    virtual void addGetAudioProxySuccCnt() {}
    virtual void setAudioProxyCnt(uint32_t count) {}
    virtual void addConnectMasterTcpCnt() {}
    virtual void onMasterChannelConnected() {}
};

// One speaker's downlink audio statistics, shared by reference count.
class AudioDLStatics {
public:
    virtual ~AudioDLStatics() = default;
    virtual void onRecvUserMsgData(const std::map<uint16_t, uint32_t>& meta) {}
    // The speaker's receiver (transport thread): each packet that is not a
    // fast-access one with its payload bytes, the frames parsed or a packet
    // that gave none, duplicates, the highest sequence number its resend
    // policy holds, RS-FEC repairs and frames lost unrepaired, an error
    // code of its own (26: the session was reset), and on its tick the
    // codec, frames per packet and frame duration it receives.
    virtual void addAudioRecvPacketStatics(uint32_t payloadSize) {}
    virtual void addAudioRecvFrameStatics(uint32_t frames) {}
    virtual void addPacketParseFrameFailureStatics() {}
    virtual void addAudioRecvDuplicatedCount() {}
    virtual void setMaxRecvAudioSeqnum(uint32_t seq) {}
    virtual void addAudioRecvRsFecRecoveredPacket() {}
    virtual void addAudioRecvRsFecFailPacket(uint32_t frames) {}
    virtual void addAudioError(uint32_t code) {}
    virtual void setCodecType(uint32_t codec) {}
    virtual void setFrameNumInPacket(uint32_t frames) {}
    virtual void setFrameDuration(uint32_t ms) {}
    // The packet handler: an RS-FEC packet of the speaker came in.
    virtual void addAudioRecvRsFecPacket() {}
    // The resend policy: a sequence gap found, a requested packet arrived.
    virtual void addAudioRecvLossCount() {}
    virtual void addAudioValidNakCount() {}
    // The resend requests: sequence numbers asked for in one NAK.
    virtual void addAudioNakReportCount(uint32_t count) {}
    // The pull player (render thread): frames the audio engine pulled.
    virtual void addAudioEnginePullFrameCount(uint32_t frames) {}
    // The speaker's pull handle (intake and render threads): frames taken
    // into the jitter buffer or too late for it (by voice activity), each
    // refill's play delay, an empty refill and the audio handed out in ms,
    // frames handed to the engine to play, frames lost in the network,
    // discarded (active, inactive, in bulk, or skipped as mute) and each run
    // of frames missing in a row.
    virtual void addRawFramesRecvCount(bool active) {}
    virtual void addAudioLatePlayCnt(bool active) {}
    virtual void updateMaxPlayerBuffer(uint32_t ms) {}
    virtual void addPlayEmptyCount() {}
    virtual void addPlayerFetchTime(uint32_t ms) {}
    virtual void addAudioPlayCount(uint32_t frames) {}
    virtual void addAudioNetLossCount(uint32_t frames) {}
    virtual void addActiveDiscardCount() {}
    virtual void addInActiveDiscardCount() {}
    virtual void addAudioDiscardCount(uint32_t frames) {}
    virtual void addAudioDecodeMissAsMute(uint32_t frames) {}
    virtual void addContLossCnt(uint32_t run) {}
    // Accelerated playout: audio skipped in microseconds while it ran, and
    // how long a run lasted once it stops.
    virtual void addAccelerateUs(uint32_t us) {}
    virtual void addAccelerateDuration(uint32_t ms) {}
    // A frame handed to the engine to play: its capture stamp (sender clock),
    // local receive time and play time.
    virtual void onAudioPlay(uint32_t captureStamp, uint32_t recvTime, uint32_t playTime) {}
    // The jitter buffer's new receive-jitter sample.
    virtual void onNewRecvJitter(uint32_t jitter) {}
    // What the multi-publisher sync weighs: the averages of the speaker's
    // transport round trip, play delay and total delay since their last
    // reset (ms, 0 when none), and that reset, when the sync cuts or starts
    // over.
    virtual uint32_t getMultiAudioTransRtt() { return 0; }
    virtual uint32_t getMultiAudioPlayDelay() { return 0; }
    virtual uint32_t getMultiAudioTotalDelay() { return 0; }
    virtual void resetMultiSyncDelay() {}
    // The speaker's pull handle started over: every play figure with it.
    virtual void reset() {}
    // Gives back the reference getDLStatics handed out.
    virtual void release() {}
};

// The downlink audio statistics of every speaker.
class AudioDLStaticsMgr : public ModuleInstance<AudioDLStaticsMgr> {
public:
    virtual ~AudioDLStaticsMgr() = default;
    virtual void onMuteAudio(bool mute, bool fromApp) {}
    // A speaker's record comes with its first receiver and goes with it.
    virtual void createAudioUser(uint32_t speaker) {}
    virtual void removeAudioUser(uint32_t speaker) {}
    // A referenced record of the speaker, or null.
    virtual AudioDLStatics* getDLStatics(uint32_t speaker) { return nullptr; }
    // Arms the diagnosis of every speaker with the kind.
    virtual void onAudioDiagnose(int32_t kind) {}
    // The application went to or came back from the background; the low
    // latency switch changed; the media was deleted (every record goes).
    virtual void onAppBackground(bool background) {}
    virtual void onNotifyAutoLowlateChanged() {}
    virtual void resetAudioDLStaticsMgr() {}
    // Every speaker closes its last cycles and sends its play report (when
    // media is left).
    virtual void statAndSendAudioPlayStatics(uint32_t now) {}
};

#pragma GCC diagnostic pop
