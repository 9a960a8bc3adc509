#pragma once
// One user-interface event becomes one custom-content record of the usage
// analytics: {"eventid", "moreinfo"} under the content name "pcsdkprotocol",
// "moreinfo" being compact JSON with "act_type", "platform", "code" and the
// event's own parameters.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

inline constexpr const char* OVStatHiveActValue = "pcsdkprotocol";
inline constexpr const char* OVStatHiveKeyEventId = "eventid";
inline constexpr const char* OVStatHiveKeyMoreinfo = "moreinfo";
inline constexpr const char* OVStatKeyActType = "act_type";
inline constexpr const char* OVStatKeyPlatform = "platform";
inline constexpr const char* OVStatValuePlatformMac = "2";
inline constexpr const char* OVStatKeyCode = "code";

inline constexpr const char* OVStatEventIdRegisterAndLogin = "20042847";
inline constexpr const char* OVStatEventIdHomePage = "20042849";
inline constexpr const char* OVStatEventIdMeeting = "20042851";
inline constexpr const char* OVStatEventIdShareAndInvite = "20042853";

inline constexpr const char* OVStatActLoginPageAppear = "101";
inline constexpr const char* OVStatActLoginBtnClick = "102";
inline constexpr const char* OVStatActRegisterBtnClick = "103";
inline constexpr const char* OVStatActLoginResult = "104";
inline constexpr const char* OVStatActHomePageAppear = "101";
inline constexpr const char* OVStatActArrangeMeetingClick = "201";
inline constexpr const char* OVStatActArrangeMeetingAlertClick = "202";
inline constexpr const char* OVStatActQuickStartMeetingClick = "301";
inline constexpr const char* OVStatActJoinMeetingClick = "401";
inline constexpr const char* OVStatActJoinMeetingAlertClick = "402";
inline constexpr const char* OVStatActJoinMeetingResult = "403";
inline constexpr const char* OVStatActJoinMeeting = "101";
inline constexpr const char* OVStatActLeaveMeetingResult = "102";
inline constexpr const char* OVStatActCameraClick = "201";
inline constexpr const char* OVStatActMicClick = "202";
inline constexpr const char* OVStatActShareClick = "203";
inline constexpr const char* OVStatActScreenSharingClick = "204";
inline constexpr const char* OVStatActWhiteboardClick = "205";
inline constexpr const char* OVStatActFilePlayClick = "206";
inline constexpr const char* OVStatActViewsSwitchClick = "207";
inline constexpr const char* OVStatActMemberListClick = "208";
inline constexpr const char* OVStatActLeaveMeetingClick = "301";
inline constexpr const char* OVStatActLeaveMeetingAlertClick = "302";
inline constexpr const char* OVStatActInviteViewAppear = "101";
inline constexpr const char* OVStatActInviteViewClick = "102";
inline constexpr const char* OVStatActInviteResult = "103";

inline constexpr const char* OVStatKeyPageType = "pageType";
inline constexpr const char* OVStatKeyLoginType = "loginType";
inline constexpr const char* OVStatKeyLoginResult = "loginResult";
inline constexpr const char* OVStatKeyErrCode = "errCode";
inline constexpr const char* OVStatKeyArrangePop = "arrangePop";
inline constexpr const char* OVStatKeyJoinPop = "joinPop";
inline constexpr const char* OVStatKeyJoinResult = "joinResult";
inline constexpr const char* OVStatKeyIsHost = "isHost";
inline constexpr const char* OVStatKeyStatus = "status";
inline constexpr const char* OVStatKeyEntSource = "entSource";
inline constexpr const char* OVStatKeyMeetingID = "meetingID";
inline constexpr const char* OVStatKeyMeetingDur = "meetingDur";
inline constexpr const char* OVStatKeyEndType = "endType";
inline constexpr const char* OVStatKeyResult = "result";
inline constexpr const char* OVStatKeyExitBtn = "exitBut";
inline constexpr const char* OVStatKeyInvType = "invType";
inline constexpr const char* OVStatKeyShowType = "showType";
inline constexpr const char* OVStatKeyInvBtn = "invBut";
inline constexpr const char* OVStatKeyUid = "uid";
inline constexpr const char* OVStatKeyFileType = "fileType";
inline constexpr const char* OVStatKeySuccState = "succState";

class OVStatistic {
public:
    // Where records go: by default the analytics SDK's shared object.
    using Sink = std::function<void(const std::string& contentName, const nlohmann::json& record)>;
    static void setSink(Sink sink);
    // The "code" parameter's source (default: the device model's hardware
    // address, ATHDeviceModel::macAddress).
    static void setMacAddressProvider(std::function<nlohmann::json()> provider);

    static void reportWithEventId(const nlohmann::json& eventId, const nlohmann::json& actType,
                                  const nlohmann::json& extraParams);
    static void reportWithEventId(const nlohmann::json& eventId, const nlohmann::json& actType,
                                  const nlohmann::json& extraParams, bool usingCommonParams);
    static nlohmann::json p_commonParams();
};

class OVReporter {
public:
    // The current meeting's id, read at the moment of a meeting report.
    static void setMeetingIdProvider(std::function<nlohmann::json()> provider);

    static void reportJoinMeeting(bool isHost, bool isAudio, std::uint64_t joinType);
    static void reportExitMeeting(bool isHost, bool isAudio, std::uint64_t joinType, bool isHostEnd,
                                  std::int64_t duration);
    static void reportOpenCamera(bool on);
    static void reportOpenMic(bool on);
    static void reportOpenShare(bool on);
    static void reportOpenShareScreen(bool on);
    static void reportSwitchClick();
    static void reportMemberListClick();
    static void reportLeaveMeetingClick();
    static void reportLeaveMeetingAlertClick(bool endMeeting);
    static void reportInviteViewAppear(std::int64_t invType, std::int64_t showType, std::uint64_t invBut,
                                       std::uint64_t meetingID);
    static void reportInviteViewClick(std::int64_t invType, std::int64_t showType, std::uint64_t invBut,
                                      std::uint64_t meetingID);
};
