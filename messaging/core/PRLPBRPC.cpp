#include "messaging/core/PRLPBRPC.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

PRLProtoNames PRLPBRPC::names() { return {PRLFullServiceName(), functionName(), "zq-rp-pb"}; }

std::optional<PRLBytes> PRLPBRPC::buildRequestPayload() {
    startTimeInterval_ = PRLCurrentTimestamp();
    auto req = request();
    if (!req) return std::nullopt;
    if (!req->IsInitialized()) {
        std::string text = "The rpc request(" + req->GetTypeName() + ") is not initialized, please check it.";
        PRLLoge(typeName(), "{}", text);
        handleErrorInternal(prl_errorWithCode(PRLInvalidParameterErrorCode, text));
        return std::nullopt;
    }
    PRLBytes out(req->ByteSizeLong());
    if (!out.empty()) req->SerializeToArray(out.data(), int(out.size()));
    // Request bodies may hold message texts and user data: only the type and
    // size go to the log.
    PRLLogi(typeName(), "RPC request info: {} ({} bytes)", req->GetTypeName(), out.size());
    return out;
}

void PRLPBRPC::handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) {
    if (error) {
        PRLLoge(typeName(), "Channel error: {}", *error);
        handleErrorInternal(*error);
        return;
    }
    auto res = newResponse();
    const PRLBytes empty;
    const PRLBytes& bytes = data ? *data : empty;
    if (!res->ParseFromArray(bytes.data(), int(bytes.size()))) {
        auto e = prl_errorWithCode(PRLParseServerDataErrorCode, "Parse " + res->GetTypeName() + " failed");
        PRLLoge(typeName(), "Parse {} failed, data: {} bytes, error: {}", res->GetTypeName(), bytes.size(),
                e.localizedDescription());
        handleErrorInternal(e);
        return;
    }
    auto* d = res->GetDescriptor();
    auto* r = res->GetReflection();
    std::int32_t code = 0;
    if (auto* fc = d->FindFieldByName("code"); fc && fc->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
        code = fc->cpp_type() == FieldDescriptor::CPPTYPE_ENUM ? r->GetEnumValue(*res, fc) : r->GetInt32(*res, fc);
        std::int32_t logId = 0;
        if (auto* fl = d->FindFieldByName("log_id"); fl && fl->cpp_type() == FieldDescriptor::CPPTYPE_INT64)
            logId = static_cast<std::int32_t>(static_cast<std::uint32_t>(r->GetInt64(*res, fl)));
        std::string msg;
        if (auto* fm = d->FindFieldByName("msg"); fm && fm->cpp_type() == FieldDescriptor::CPPTYPE_STRING)
            msg = r->GetString(*res, fm);
        PRLLogi(typeName(), "Request server {} [{}:{}][logId: {}][code: {}][msg: {}]", code == 0 ? "succ" : "fail",
                functionName(), shortFunctionName(), logId, code, msg);
        if (code != PRLSuccessCode) {
            handleErrorInternal(prl_requestErrorWithCode(code, msg));
            return;
        }
    }
    handleResponse(*res);
    reportReturnCode(std::to_string(code), PRLCurrentTimestamp() - startTimeInterval_,
                     shortFunctionName() + "/" + std::to_string(PRLContext::sharedContext().appId()));
}

void PRLPBRPC::handleErrorInternal(const platform::Error& error) {
    reportReturnCode(std::to_string(error.code), 0,
                     shortFunctionName() + "/" + std::to_string(PRLContext::sharedContext().appId()));
    handleError(error);
}

std::int64_t PRLPBRequestAppId() { return std::int64_t(PRLContext::sharedContext().appId()); }
std::int64_t PRLPBRequestSelfUid() {
    auto me = PRLUser::getMe();
    return std::int64_t(me ? me->ID() : 0);
}

void PRLRunRPC(const std::shared_ptr<PRLRPC>& rpc) {
    if (auto ch = PRLContext::sharedContext().channel()) {
        ch->runRPC(rpc);
        return;
    }
    rpc->handleResponseData(
        std::nullopt, prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
}
