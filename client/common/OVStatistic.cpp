#include "client/common/OVStatistic.h"

#include <mutex>

#include "analytics/sdk/OSXStatvoSDK.h"
#include "client/common/OVStringUtils.h"
#include "framework/registry/ATHDeviceModel.h"

namespace {
std::mutex gMutex;
OVStatistic::Sink gSink;
std::function<nlohmann::json()> gMac;
std::function<nlohmann::json()> gMeetingId;

nlohmann::json textOrEmpty(const nlohmann::json& v) { return v.is_string() ? v : nlohmann::json(""); }

void report(const char* act, nlohmann::json params) {
    OVStatistic::reportWithEventId(OVStatEventIdMeeting, act, params);
}
const char* flag(bool b) { return b ? "1" : "2"; }

nlohmann::json inviteParams(std::int64_t invType, std::int64_t showType, std::uint64_t invBut,
                            std::uint64_t meetingID) {
    nlohmann::json p = nlohmann::json::object();
    if (invType > 0) p[OVStatKeyInvType] = invType;
    if (showType > 0) p[OVStatKeyShowType] = showType;
    if (meetingID != 0) p[OVStatKeyMeetingID] = meetingID;
    if (invBut != 0) p[OVStatKeyInvBtn] = invBut;
    return p;
}

nlohmann::json currentMeetingId() {
    std::function<nlohmann::json()> f;
    {
        std::lock_guard<std::mutex> g(gMutex);
        f = gMeetingId;
    }
    return OVSafeString(f ? f() : nlohmann::json());
}
}  // namespace

void OVStatistic::setSink(Sink sink) {
    std::lock_guard<std::mutex> g(gMutex);
    gSink = std::move(sink);
}

void OVStatistic::setMacAddressProvider(std::function<nlohmann::json()> provider) {
    std::lock_guard<std::mutex> g(gMutex);
    gMac = std::move(provider);
}

nlohmann::json OVStatistic::p_commonParams() {
    std::function<nlohmann::json()> mac;
    {
        std::lock_guard<std::mutex> g(gMutex);
        mac = gMac;
    }
    nlohmann::json code = mac ? mac() : nlohmann::json(ATHDeviceModel::macAddress());
    return {{OVStatKeyPlatform, OVStatValuePlatformMac}, {OVStatKeyCode, textOrEmpty(code)}};
}

void OVStatistic::reportWithEventId(const nlohmann::json& eventId, const nlohmann::json& actType,
                                    const nlohmann::json& extraParams) {
    reportWithEventId(eventId, actType, extraParams, true);
}

void OVStatistic::reportWithEventId(const nlohmann::json& eventId, const nlohmann::json& actType,
                                    const nlohmann::json& extraParams, bool usingCommonParams) {
    nlohmann::json info = nlohmann::json::object();
    info[OVStatKeyActType] = textOrEmpty(actType);
    if (usingCommonParams) {
        nlohmann::json common = p_commonParams();
        for (auto& [k, v] : common.items()) info[k] = v;
    }
    if (extraParams.is_object())
        for (auto& [k, v] : extraParams.items()) info[k] = v;
    auto text = ov::JSONString(info, false);
    nlohmann::json record = {{OVStatHiveKeyEventId, textOrEmpty(eventId)}, {OVStatHiveKeyMoreinfo, text.value_or("")}};
    Sink sink;
    {
        std::lock_guard<std::mutex> g(gMutex);
        sink = gSink;
    }
    if (sink) {
        sink(OVStatHiveActValue, record);
        return;
    }
    statvo::OSXStatvoSDK::sharedObject()->reportStatisticContent(OVStatHiveActValue, record);
}

void OVReporter::setMeetingIdProvider(std::function<nlohmann::json()> provider) {
    std::lock_guard<std::mutex> g(gMutex);
    gMeetingId = std::move(provider);
}

void OVReporter::reportJoinMeeting(bool isHost, bool isAudio, std::uint64_t joinType) {
    report(OVStatActJoinMeeting, {{OVStatKeyIsHost, flag(isHost)},
                                  {OVStatKeyStatus, isAudio ? "2" : "1"},
                                  {OVStatKeyEntSource, std::to_string(joinType)},
                                  {OVStatKeyMeetingID, currentMeetingId()}});
}

void OVReporter::reportExitMeeting(bool isHost, bool isAudio, std::uint64_t joinType, bool isHostEnd,
                                   std::int64_t duration) {
    report(OVStatActLeaveMeetingResult, {{OVStatKeyIsHost, flag(isHost)},
                                         {OVStatKeyStatus, isAudio ? "2" : "1"},
                                         {OVStatKeyEntSource, std::to_string(joinType)},
                                         {OVStatKeyMeetingID, currentMeetingId()},
                                         {OVStatKeyMeetingDur, std::to_string(duration)},
                                         {OVStatKeyEndType, isHostEnd ? "2" : "1"}});
}

void OVReporter::reportOpenCamera(bool on) { report(OVStatActCameraClick, {{OVStatKeyResult, flag(on)}}); }
void OVReporter::reportOpenMic(bool on) { report(OVStatActMicClick, {{OVStatKeyResult, flag(on)}}); }
void OVReporter::reportOpenShare(bool on) { report(OVStatActShareClick, {{OVStatKeyResult, flag(on)}}); }
void OVReporter::reportOpenShareScreen(bool on) { report(OVStatActScreenSharingClick, {{OVStatKeyResult, flag(on)}}); }
void OVReporter::reportSwitchClick() { report(OVStatActViewsSwitchClick, nlohmann::json::object()); }
void OVReporter::reportMemberListClick() { report(OVStatActMemberListClick, nlohmann::json::object()); }
void OVReporter::reportLeaveMeetingClick() { report(OVStatActLeaveMeetingClick, nlohmann::json::object()); }
void OVReporter::reportLeaveMeetingAlertClick(bool endMeeting) {
    report(OVStatActLeaveMeetingAlertClick, {{OVStatKeyExitBtn, endMeeting ? "2" : "1"}});
}
void OVReporter::reportInviteViewAppear(std::int64_t invType, std::int64_t showType, std::uint64_t invBut,
                                        std::uint64_t meetingID) {
    OVStatistic::reportWithEventId(OVStatEventIdShareAndInvite, OVStatActInviteViewAppear,
                                   inviteParams(invType, showType, invBut, meetingID));
}
void OVReporter::reportInviteViewClick(std::int64_t invType, std::int64_t showType, std::uint64_t invBut,
                                       std::uint64_t meetingID) {
    OVStatistic::reportWithEventId(OVStatEventIdShareAndInvite, OVStatActInviteViewClick,
                                   inviteParams(invType, showType, invBut, meetingID));
}
