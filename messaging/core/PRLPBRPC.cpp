#include "messaging/core/PRLPBRPC.h"

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {
// A token the server issued is a credential an answer carries back (a friend
// request's, a group invitation's): the log, which may be uploaded, shows
// only its length.
void hideTokens(Message& m) {
    const auto* r = m.GetReflection();
    std::vector<const FieldDescriptor*> set;
    r->ListFields(m, &set);
    for (const FieldDescriptor* f : set) {
        // A map's entries are keys and values, no field of them is a token;
        // reflection's mutable view of a map field rebuilds it from the map.
        if (f->is_map()) continue;
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (f->is_repeated()) {
                for (int i = 0; i < r->FieldSize(m, f); ++i) hideTokens(*r->MutableRepeatedMessage(&m, f, i));
            } else {
                hideTokens(*r->MutableMessage(&m, f));
            }
        } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING && !f->is_repeated() && f->name() == "token") {
            r->SetString(&m, f, "(" + std::to_string(r->GetString(m, f).size()) + " bytes, not shown)");
        }
    }
}

// A message as the log shows it: its type, then its fields in text form.
std::string textForm(const Message& m) {
    std::unique_ptr<Message> shown(m.New());
    shown->CopyFrom(m);
    hideTokens(*shown);
    return m.GetTypeName() + ": {" + shown->ShortDebugString() + "}";
}

// Bytes as the log shows them: hexadecimal in groups of four, in angle brackets.
std::string bytesForm(const PRLBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out + ">";
}
}  // namespace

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
    PRLLogi(typeName(), "RPC request info: {}", textForm(*req));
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
        PRLLoge(typeName(), "Parse {} failed, data: {}, error: {}", res->GetTypeName(), bytesForm(bytes),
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
