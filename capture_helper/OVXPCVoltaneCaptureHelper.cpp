#include "capture_helper/OVXPCVoltaneCaptureHelper.h"

#include <locale.h>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "shared/OVLoggerSetup.h"
#include "media/sdk/api/VoltaneAPI.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

constexpr const char* kTag = "OrvaneCaptureHelper";

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

#define LOG(text) OVLogInfo(kTag, text)
// Inside a handler the function's own name would be the lambda's operator():
// the line names the function that set the handler up instead.
#define LOG_IN(function, text) ATHLogInfo(kTag, "%s %s", function, std::string(text).c_str())

std::string logDirectory() {
    auto service = ATHLogger::service();
    if (!service) return {};
    return service->logDirectory().value_or("");
}

// The text with every letter upper-cased as Unicode maps it (é to É, я to
// Я), not only the ASCII ones. The text comes from the other process: a byte
// that starts no UTF-8 character is kept as it is.
std::string upperCased(const std::string& text) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string out;
    out.reserve(text.size());
    if (utf8 == static_cast<locale_t>(0)) {
        for (char c : text) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return out;
    }
    const locale_t previous = ::uselocale(utf8);
    std::mbstate_t in{};
    for (size_t at = 0; at < text.size();) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &in);
        if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            out += text[at++];  // a NUL, or no UTF-8 here
            in = std::mbstate_t{};
            continue;
        }
        char encoded[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t m = std::wcrtomb(encoded, static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wc))), &state);
        if (m == static_cast<size_t>(-1))
            out.append(text, at, n);
        else
            out.append(encoded, m);
        at += n;
    }
    ::uselocale(previous);
    return out;
}

}  // namespace

std::shared_ptr<OVXPCVoltaneCaptureHelper> OVXPCVoltaneCaptureHelper::create(
    std::shared_ptr<OVXPCConnection> connection, std::string appId) {
    auto helper = std::shared_ptr<OVXPCVoltaneCaptureHelper>(
        new OVXPCVoltaneCaptureHelper(std::move(connection), std::move(appId)));
    helper->p_setup();
    return helper;
}

OVXPCVoltaneCaptureHelper::OVXPCVoltaneCaptureHelper(std::shared_ptr<OVXPCConnection> connection, std::string appId)
    : connection_(std::move(connection)), appId_(std::move(appId)) {}

OVXPCVoltaneCaptureHelper::~OVXPCVoltaneCaptureHelper() = default;

void OVXPCVoltaneCaptureHelper::p_setup() {
    OVLoggerSetup::sharedInstance().setup();
    LOG(format("IATHLoggerService logDirectory = %s", logDirectory().c_str()));
}

void OVXPCVoltaneCaptureHelper::resume(std::function<void()> onEnd) {
    onEnd_ = std::move(onEnd);
    std::weak_ptr<OVXPCVoltaneCaptureHelper> weak = weak_from_this();
    connection_->setRequestHandler([weak](const OVXPCMessage& request, OVXPCConnection::Answer answer) {
        if (auto self = weak.lock()) self->onRequest(request, std::move(answer));
    });
    connection_->setEndHandler([weak](bool byPeer) {
        auto self = weak.lock();
        if (!self) return;
        LOG_IN("resume", byPeer ? "remote XPC Service interrupt" : "remote XPC Service invalidate");
        self->remoteApplicationInvalidateHandle();
    });
    connection_->resume();
    LOG("NSXPCConnection resume");
}

int32_t OVXPCVoltaneCaptureHelper::publishModeForRegion(const OVXPCRect& r) {
    struct Row {
        double width, height;
        int32_t mode;
    };
    static constexpr Row kRows[] = {{640, 368, 1}, {960, 544, 2}, {1280, 720, 3}, {1600, 900, 4}};
    for (const auto& row : kRows)
        if (r.width < row.width && r.height < row.height) return row.mode;
    return 5;
}

void OVXPCVoltaneCaptureHelper::onRequest(const OVXPCMessage& request, OVXPCConnection::Answer answer) {
    auto result = [answer](bool ok) { answer({{"result", ok}}); };
    switch (request.method) {
        case OVXPCMethod::StartScreenRecord: {
            // The region is the application's to choose (its frame or a
            // display); the recorder judges what the screen holds.
            auto region = request.rectField("region");
            if (!region) {
                LOG("start without a region refused");
                result(false);
                return;
            }
            startScreenRecordWithRequiredInfo(request.info(), *region, result);
            return;
        }
        case OVXPCMethod::CloseScreenRecord:
            closeScreenRecordWithReply([answer] { answer({}); });
            return;
        case OVXPCMethod::StopScreenRecord:
            stopScreenRecordWithReply(result);
            return;
        case OVXPCMethod::PauseScreenRecord:
            pauseScreenRecordWithReply(result);
            return;
        case OVXPCMethod::ResumeScreenRecord:
            resumeScreenRecordWithReply(result);
            return;
        case OVXPCMethod::UpdateScreenRecordRegion: {
            auto region = request.rectField("region");
            if (!region) {
                result(false);
                return;
            }
            updateScreenRecordRegion(*region, result);
            return;
        }
        case OVXPCMethod::GetLogDirectory:
            getLogDirectoryWithReply([answer](std::string dir) { answer({{"directory", std::move(dir)}}); });
            return;
        case OVXPCMethod::UpperCaseString:
            upperCaseString(request.stringField("text").value_or(""), [answer](std::string text) {
                answer({{"text", std::move(text)}});
            });
            return;
        case OVXPCMethod::GetToken:
            answer({});  // the application's call, not the helper's
            return;
    }
}

// ---- engine ----

void OVXPCVoltaneCaptureHelper::setupVoltane() {
    if (voltane_) return;
    voltane_ = VoltaneEngine::createEngine(appId_, 0, shared_from_this());
    LOG("createEngine");
    if (!voltane_) return;
    const int32_t area = voltane_->setArea(0);
    const std::string dir = logDirectory();
    LOG(format("logDirectory = %s", dir.c_str()));
    const int32_t path = voltane_->setLogFilePath(dir);
    LOG(format("setup result: setArea: %d, setLogFilePath: %d", area, path));
}

void OVXPCVoltaneCaptureHelper::destroyVoltane() {
    VoltaneEngine::destroyEngine();
    voltane_.reset();
    LOG("destroyEngine");
}

void OVXPCVoltaneCaptureHelper::leaveRoom() {
    const int32_t r = voltane_ ? voltane_->leaveRoom() : -1;
    hasJoinRoom_ = false;
    LOG(format("result: %d", r));
}

void OVXPCVoltaneCaptureHelper::enableLocalVideo(bool on) {
    const int32_t r = on && voltane_ ? voltane_->enableVideoEngine() : 999;
    LOG(format("enableLocalVideo(enabled: %d) result: enableVideoEngine: %d", on ? 1 : 0, r));
}

void OVXPCVoltaneCaptureHelper::remoteApplicationInvalidateHandle() {
    LOG("remoteApplicationInvalidateHandle");
    // Destroying the engine sends the room its goodbye before it stops the
    // media road, so the sub-uid does not linger once the application left.
    leaveRoom();
    destroyVoltane();
    if (onEnd_) {
        auto onEnd = std::move(onEnd_);
        onEnd_ = nullptr;
        onEnd();
    }
}

// ---- screen recording ----

int32_t OVXPCVoltaneCaptureHelper::startScreenRecord() {
    if (!voltane_) return -1;
    const OVXPCRect& r = screenRegion_;
    return voltane_->startScreenRecord({r.x, r.y, r.width, r.height});
}

int32_t OVXPCVoltaneCaptureHelper::stopScreenRecord() { return voltane_ ? voltane_->stopScreenRecord() : -1; }

int32_t OVXPCVoltaneCaptureHelper::pauseScreenRecord() { return voltane_ ? voltane_->pauseScreenRecord() : -1; }

int32_t OVXPCVoltaneCaptureHelper::resumeScreenRecord() { return voltane_ ? voltane_->resumeScreenRecord() : -1; }

int32_t OVXPCVoltaneCaptureHelper::updateRecordRegion(const OVXPCRect& region) {
    return voltane_ ? voltane_->updateScreenRecordRegion({region.x, region.y, region.width, region.height}) : -1;
}

// ---- requests ----

void OVXPCVoltaneCaptureHelper::startScreenRecordWithRequiredInfo(const OVXPCVoltaneRequiredInfo& info,
                                                                  const OVXPCRect& region,
                                                                  std::function<void(bool)> reply) {
    LOG(format("requiredInfo: %s, region: %s", info.description().c_str(), region.description().c_str()));
    // A start that replaces one still waiting answers the earlier one: every
    // start is answered exactly once.
    if (screenRecordReply_) answerStart(false);
    requiredInfo_ = info;
    screenRegion_ = region;
    screenRecordReply_ = std::move(reply);
    LOG("call setupVoltane and joinRoom");
    setupVoltane();
    joinRoom();
}

void OVXPCVoltaneCaptureHelper::joinRoom() {
    LOG("joinRoom");
    if (!voltane_) {
        p_joinRoomFailedHandle();
        return;
    }
    const int32_t media = voltane_->setMediaMode(1);
    const int32_t room = voltane_->setRoomMode(1);
    publishMode_ = publishModeForRegion(screenRegion_);
    p_setupPublishMode();
    const int32_t video = voltane_->stopAllRemoteVideoStreams(true);
    const int32_t audio = voltane_->stopAllRemoteAudioStreams(true);
    const int32_t join = voltane_->joinRoom(requiredInfo_.token.value_or(""), requiredInfo_.roomId.value_or(""),
                                            requiredInfo_.subUid.value_or(""));
    LOG(
        format("roomId: %s, subUid: %s, setMediaMode: %d, setRoomMode: %d, stopAllRemoteVideoStreams: %d, "
               "stopAllRemoteAudioStreams: %d, joinRoom: %d",
               requiredInfo_.roomId.value_or("").c_str(), requiredInfo_.subUid.value_or("").c_str(), media, room, video,
               audio, join));
    if (join != 0) {
        p_joinRoomFailedHandle();
        return;
    }
    const std::uint64_t generation = ++joinGeneration_;
    std::weak_ptr<OVXPCVoltaneCaptureHelper> weak = weak_from_this();
    platform::DispatchQueue::main()->after(kJoinTimeout, [weak, generation] {
        if (auto self = weak.lock()) self->p_joinRoomTimeoutHandle(generation);
    });
}

void OVXPCVoltaneCaptureHelper::p_setupPublishMode() {
    VoltaneVideoEncoderConfiguration config;
    config.playType = 2;
    config.publishMode = publishMode_;
    const int32_t r = voltane_ ? voltane_->setVideoEncoderConfig(config) : -1;
    LOG(format("publishMode: %d, region: %s, setVideoEncoderConfig result: %d", publishMode_,
               screenRegion_.description().c_str(), r));
}

void OVXPCVoltaneCaptureHelper::p_joinRoomTimeoutHandle(std::uint64_t generation) {
    if (generation != joinGeneration_) return;  // the join succeeded, or a later start took over
    LOG("join room time out");
    p_joinRoomFailedHandle();
}

void OVXPCVoltaneCaptureHelper::p_joinRoomFailedHandle() {
    LOG("join room failed");
    hasJoinRoom_ = false;
    answerStart(false);
    closeScreenRecordWithReply(nullptr);
}

void OVXPCVoltaneCaptureHelper::answerStart(bool result) {
    if (!screenRecordReply_) return;
    auto reply = std::move(screenRecordReply_);
    screenRecordReply_ = nullptr;
    reply(result);
}

void OVXPCVoltaneCaptureHelper::closeScreenRecordWithReply(std::function<void()> reply) {
    LOG("start closeScreenRecord");
    stopScreenRecordWithReply(nullptr);
    leaveRoom();
    if (reply) reply();
    LOG("end closeScreenRecord");
}

void OVXPCVoltaneCaptureHelper::stopScreenRecordWithReply(std::function<void(bool)> reply) {
    const int32_t r = stopScreenRecord();
    LOG(format("result: %d", r));
    if (reply) reply(r == 0);
}

void OVXPCVoltaneCaptureHelper::pauseScreenRecordWithReply(std::function<void(bool)> reply) {
    const int32_t r = pauseScreenRecord();
    LOG(format("result: %d", r));
    if (reply) reply(r == 0);
}

void OVXPCVoltaneCaptureHelper::resumeScreenRecordWithReply(std::function<void(bool)> reply) {
    const int32_t r = resumeScreenRecord();
    LOG(format("result: %d", r));
    if (reply) reply(r == 0);
}

void OVXPCVoltaneCaptureHelper::updateScreenRecordRegion(const OVXPCRect& region, std::function<void(bool)> reply) {
    LOG(format("region: %s", region.description().c_str()));
    screenRegion_ = region;
    const int32_t r = updateRecordRegion(region);
    LOG(format("updateScreenRecordRegion result: %d", r));
    if (r == 0) {
        const int32_t mode = publishModeForRegion(region);
        if (mode != publishMode_) {
            publishMode_ = mode;
            p_setupPublishMode();
        }
    }
    if (reply) reply(r == 0);
}

void OVXPCVoltaneCaptureHelper::getLogDirectoryWithReply(std::function<void(std::string)> reply) {
    const std::string dir = logDirectory();
    LOG(format("logDirectory = %s", dir.c_str()));
    if (reply) reply(dir);
}

void OVXPCVoltaneCaptureHelper::upperCaseString(const std::string& text, std::function<void(std::string)> reply) {
    std::string upper = upperCased(text);
    LOG(format("upperCaseString: %zu bytes", text.size()));
    if (reply) reply(upper);
}

// ---- engine events ----

void OVXPCVoltaneCaptureHelper::voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& roomName,
                                                               const std::string& uid, int64_t) {
    hasJoinRoom_ = true;
    ++joinGeneration_;  // cancels the pending time-out
    LOG(format("room = %s, uid = %s", roomName.c_str(), uid.c_str()));
    enableLocalVideo(true);
    const int32_t record = startScreenRecord();
    const int32_t publish = voltane_ ? voltane_->stopLocalVideoStream(false) : -1;
    LOG(format("startScreenRecord: %d, stopLocalVideoStream: %d", record, publish));
    answerStart(record == 0 && publish == 0);
    if (record != 0 || publish != 0) closeScreenRecordWithReply(nullptr);
}

void OVXPCVoltaneCaptureHelper::voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) {
    LOG("onLeaveRoomWithStats");
    hasJoinRoom_ = false;
}

void OVXPCVoltaneCaptureHelper::voltaneEngineSdkAuthResult(VoltaneEngine&, int64_t result) {
    LOG(format("sdkAuthResult = %ld", static_cast<long>(result)));
}

void OVXPCVoltaneCaptureHelper::voltaneEngineBPublish(VoltaneEngine&, bool publish, int64_t bizAuthResult) {
    LOG(format("bPublish = %d, bizAuthResult = %ld", publish ? 1 : 0, static_cast<long>(bizAuthResult)));
}

void OVXPCVoltaneCaptureHelper::voltaneEngineOnRemoteAudioStopped(VoltaneEngine&, bool stopped,
                                                                  const std::string& uid) {
    LOG(format("stopped = %d, uid = %s", stopped ? 1 : 0, uid.c_str()));
}

void OVXPCVoltaneCaptureHelper::voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped,
                                                                  const std::string& uid) {
    LOG(format("stopped = %d, uid = %s", stopped ? 1 : 0, uid.c_str()));
}

void OVXPCVoltaneCaptureHelper::voltaneEngineOnConnectionStatus(VoltaneEngine&, int64_t status) {
    LOG(format("status = %ld", static_cast<long>(status)));
}

void OVXPCVoltaneCaptureHelper::voltaneEngineOnNetworkTypeChanged(VoltaneEngine&, int64_t type) {
    LOG(format("type = %ld", static_cast<long>(type)));
}

void OVXPCVoltaneCaptureHelper::voltaneEngineConnectionLost(VoltaneEngine&) { LOG("connectionLost"); }

void OVXPCVoltaneCaptureHelper::voltaneEngineOnTokenWillExpire(VoltaneEngine&, const std::string&) {
    LOG("token will expire");
    p_updateToken();
}

void OVXPCVoltaneCaptureHelper::voltaneEngineTokenRequest(VoltaneEngine&) {
    LOG("token request");
    p_updateToken();
}

void OVXPCVoltaneCaptureHelper::p_updateToken() {
    std::weak_ptr<OVXPCVoltaneCaptureHelper> weak = weak_from_this();
    const bool sent = connection_->send(OVXPCMethod::GetToken, {}, [weak](const OVXPCMessage& reply) {
        auto self = weak.lock();
        if (!self) return;
        auto token = reply.stringField("token");
        LOG_IN("p_updateToken",
               format("getTokenWithReply answered, token %s", token && !token->empty() ? "present" : "missing"));
        // An application that cannot answer leaves the old token in place.
        if (!token || token->empty()) return;
        self->requiredInfo_.token = *token;
        if (self->voltane_) self->voltane_->updateToken(*token);
    });
    // The ask never reached the application: no answer will come, the old
    // token stays.
    if (!sent)
        LOG(format("remoteObjectProxyWithErrorHandler error: %s",
                   connection_->isValid() ? "the request could not be written to the application"
                                          : "the connection to the application has ended"));
}
