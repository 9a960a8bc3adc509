#include "messaging/chatroom/PRLZQPRPC.h"

#include "messaging/chatroom/PCSRecords.h"
#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "platform/syslog/SystemLog.h"

std::optional<PRLBytes> dataFromCommonProtocolWhitNotHeader(const ParlenSox::Marshallable& record, std::string* error) {
    ParlenSox::BlockBuffer buf;
    ParlenSox::Pack pack(buf);
    try {
        record.marshal(pack);
    } catch (const ParlenSox::PackError& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    return PRLBytes(buf.data(), buf.data() + buf.size());
}

bool commonProtocolFromDataWhithNotHeader(const PRLBytes& data, ParlenSox::Marshallable& record) {
    if (data.empty()) return false;
    ParlenSox::Unpack u(data.data(), data.size());
    try {
        record.unmarshal(u);
    } catch (const ParlenSox::UnpackError& e) {
        // The console log, as for a push: the caller learns of the fault from
        // the call's own outcome.
        platform::systemLog(platform::SystemLogLevel::Warning, "PRLZQPRPC",
                            "commonProtocolFromDataWhithNotHeader Unpack_error: %s", e.what());
        return false;
    }
    return true;
}

bool commonProtocolFromData(const std::vector<std::uint8_t>& data, ParlenSox::Marshallable& record) {
    if (data.size() <= 10) return false;
    ParlenSox::Unpack u(data.data() + 10, data.size() - 10);
    try {
        record.unmarshal(u);
    } catch (const ParlenSox::UnpackError& e) {
        // The console log, not the SDK's logger: nothing the application
        // asked for went wrong, only a push from the server could not be read.
        platform::systemLog(platform::SystemLogLevel::Warning, "PRLZQPRPC", "commonProtocolFromData Unpack_error: %s",
                            e.what());
        return false;
    }
    return true;
}

std::uint32_t PRLLow32AppId() { return static_cast<std::uint32_t>(PRLContext::sharedContext().appId()); }
std::uint64_t PRLSelfUid() {
    auto me = PRLUser::getMe();
    return me ? me->ID() : 0;
}

std::string PRLZQPRPC::serviceName() const {
    return "svc_" + PRLChatRoomService::instance().region() + "_chatroom_" + servicePart();
}

std::optional<PRLBytes> PRLZQPRPC::buildRequestPayload() {
    startTimeInterval_ = PRLCurrentTimestamp();
    auto rec = requestRecord();
    if (!rec) return std::nullopt;
    std::string why;
    auto bytes = dataFromCommonProtocolWhitNotHeader(*rec, &why);
    if (!bytes) {
        PRLLoge("PRLZQPRPC", "Can not pack the request of {}: {}", functionName(), why);
        handleErrorInternal(prl_errorWithCode(PRLMessageSizeLimitExceededErrorCode,
                                              "A text of the request is longer than 65535 bytes."));
        return std::nullopt;
    }
    return bytes;
}

void PRLZQPRPC::handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) {
    if (error) {
        PRLLoge("PRLZQPRPC", "Channel error: {}", *error);
        handleError(*error);
        return;
    }
    auto res = newResponse();
    const bool read = commonProtocolFromDataWhithNotHeader(data.value_or(PRLBytes{}), *res);
    const std::uint32_t code = res->getRescode();
    if (!read && readsAnswer() && code == 0 && !res->rescodeRead()) {
        // An answer cut before its result code tells nothing of the outcome:
        // it must not pass as a success. Once the code is read it decides,
        // and a success keeps what was read before the cut.
        PRLLoge("PRLZQPRPC", "Unreadable answer of {}:{}", serviceName(), functionName());
        handleErrorInternal(prl_errorWithCode(PRLParseServerDataErrorCode, "The server's answer can not be read."));
        return;
    }
    PRLLogi("PRLZQPRPC", "Request server {} [{}:{}][room: {}][code: {}][msg: {}]", code == 0 ? "succ" : "fail",
            serviceName(), functionName(), res->getRoomid(), code, res->getMsg());
    if (code != 0) {
        handleErrorInternal(prl_requestErrorWithCode(std::int64_t(code), res->getMsg()));
        return;
    }
    handleResponse(*res);
    reportReturnCode("0", PRLCurrentTimestamp() - startTimeInterval_,
                     functionName() + "/" + std::to_string(PRLContext::sharedContext().appId()));
}

void PRLZQPRPC::handleErrorInternal(const platform::Error& error) {
    reportReturnCode(std::to_string(error.code), 0,
                     functionName() + "/" + std::to_string(PRLContext::sharedContext().appId()));
    handleError(error);
}
