#pragma once
// The capture helper's side of one connection from the application: it runs
// a media engine of its own, joins the meeting's media room as the user's
// sub-uid (receiving nothing from the room), records the screen region it is
// given (the engine's own screen recording) and publishes it as the
// sub-uid's video. It asks the application for a fresh media token when its
// engine needs one, and leaves the room and destroys its engine when the
// connection ends.
//
// Requests, engine events and the join time-out all run on the main queue,
// so the fields below are used without locks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/xpc/OVXPCConnection.h"
#include "platform/xpc/OVXPCVoltaneCaptureHelperProtocol.h"
#include "media/sdk/api/VoltaneEngine.h"
#include "media/sdk/api/VoltaneEventDelegate.h"

class OVXPCVoltaneCaptureHelper : public OVXPCVoltaneCaptureHelperProtocol,
                                  public VoltaneEventDelegate,
                                  public std::enable_shared_from_this<OVXPCVoltaneCaptureHelper> {
public:
    static constexpr std::chrono::milliseconds kJoinTimeout{10000};
    // `appId`: the engine's application id. Serves `connection` from resume().
    static std::shared_ptr<OVXPCVoltaneCaptureHelper> create(std::shared_ptr<OVXPCConnection> connection,
                                                             std::string appId);
    ~OVXPCVoltaneCaptureHelper() override;

    // Starts serving; `onEnd` runs (on the main queue) once the connection
    // ended, the room was left and the engine destroyed.
    void resume(std::function<void()> onEnd);

    // The publish mode (1 to 5) of a region: the first row whose width and
    // height both lie below its pair.
    static int32_t publishModeForRegion(const OVXPCRect& region);
    // ---- the requests, as the connection delivers them ----
    void startScreenRecordWithRequiredInfo(const OVXPCVoltaneRequiredInfo& info, const OVXPCRect& region,
                                           std::function<void(bool)> reply) override;
    void closeScreenRecordWithReply(std::function<void()> reply) override;
    void stopScreenRecordWithReply(std::function<void(bool)> reply) override;
    void pauseScreenRecordWithReply(std::function<void(bool)> reply) override;
    void resumeScreenRecordWithReply(std::function<void(bool)> reply) override;
    void updateScreenRecordRegion(const OVXPCRect& region, std::function<void(bool)> reply) override;
    void getLogDirectoryWithReply(std::function<void(std::string)> reply) override;
    void upperCaseString(const std::string& text, std::function<void(std::string)> reply) override;

    void remoteApplicationInvalidateHandle();

    // ---- engine events ----
    void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& roomName, const std::string& uid,
                                        int64_t elapsed) override;
    void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) override;
    void voltaneEngineSdkAuthResult(VoltaneEngine&, int64_t result) override;
    void voltaneEngineBPublish(VoltaneEngine&, bool publish, int64_t bizAuthResult) override;
    void voltaneEngineOnRemoteAudioStopped(VoltaneEngine&, bool stopped, const std::string& uid) override;
    void voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped, const std::string& uid) override;
    void voltaneEngineOnConnectionStatus(VoltaneEngine&, int64_t status) override;
    void voltaneEngineOnNetworkTypeChanged(VoltaneEngine&, int64_t type) override;
    void voltaneEngineConnectionLost(VoltaneEngine&) override;
    void voltaneEngineOnTokenWillExpire(VoltaneEngine&, const std::string& token) override;
    void voltaneEngineTokenRequest(VoltaneEngine&) override;

    bool hasJoinRoom() const { return hasJoinRoom_; }
    int32_t publishMode() const { return publishMode_; }
    // The reply of the start request still waiting for the join (empty once
    // answered: a start is answered exactly once).
    const std::function<void(bool)>& screenRecordReply() const { return screenRecordReply_; }

private:
    OVXPCVoltaneCaptureHelper(std::shared_ptr<OVXPCConnection> connection, std::string appId);
    void p_setup();
    void setupVoltane();
    void destroyVoltane();
    void joinRoom();
    void leaveRoom();
    void enableLocalVideo(bool on);
    void p_setupPublishMode();
    void p_joinRoomFailedHandle();
    void p_joinRoomTimeoutHandle(std::uint64_t generation);
    void p_updateToken();
    void answerStart(bool result);
    void onRequest(const OVXPCMessage& request, OVXPCConnection::Answer answer);
    // The engine's screen-record calls, refused while nothing is recorded
    // (0 on success, as the engine answers).
    int32_t startScreenRecord();
    int32_t stopScreenRecord();
    int32_t pauseScreenRecord();
    int32_t resumeScreenRecord();
    int32_t updateRecordRegion(const OVXPCRect& region);

    std::shared_ptr<OVXPCConnection> connection_;
    const std::string appId_;
    std::shared_ptr<VoltaneEngine> voltane_;
    bool hasJoinRoom_ = false;
    int32_t publishMode_ = 0;
    OVXPCVoltaneRequiredInfo requiredInfo_;
    OVXPCRect screenRegion_;
    std::function<void(bool)> screenRecordReply_;
    std::uint64_t joinGeneration_ = 0;  // a time-out whose generation is gone was cancelled
    std::function<void()> onEnd_;
};
