#include "service_middleware/middleware/CSIServiceResult.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/text_format.h>

namespace {

std::string withCode(const char* tmpl, std::int32_t code) {
    char buf[256];
    std::snprintf(buf, sizeof buf, tmpl, code);
    return buf;
}

nlohmann::json optText(const OptString& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

void putIf(nlohmann::json& d, const char* key, const nlohmann::json& v) {
    if (!v.is_null()) d[key] = v;
}

bool isSecretName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* s : {"passw", "pwd", "token", "secret", "credit", "credential"})
        if (name.find(s) != std::string::npos) return true;
    return false;
}

constexpr const char* kMask = "******";

void maskSecrets(google::protobuf::Message& m, bool all);

// One value of a map entry: a text is masked when its key (or the map's
// name) marks it secret; a message value is searched like any other.
void maskMapEntry(google::protobuf::Message& entry, bool secretMap) {
    using FD = google::protobuf::FieldDescriptor;
    const auto* d = entry.GetDescriptor();
    const auto* refl = entry.GetReflection();
    const FD* key = d->map_key();
    const FD* value = d->map_value();
    bool secret = secretMap || (key->cpp_type() == FD::CPPTYPE_STRING && isSecretName(refl->GetString(entry, key)));
    if (value->cpp_type() == FD::CPPTYPE_STRING) {
        if (secret) refl->SetString(&entry, value, kMask);
    } else if (value->cpp_type() == FD::CPPTYPE_MESSAGE) {
        maskSecrets(*refl->MutableMessage(&entry, value), secret);
    }
}

// Masks, at any depth, every text field whose name marks it secret, every
// map value whose key does, and every text under a field or map whose name
// does (all: the message hangs under such a name).
void maskSecrets(google::protobuf::Message& m, bool all) {
    using FD = google::protobuf::FieldDescriptor;
    const auto* refl = m.GetReflection();
    std::vector<const FD*> fields;
    refl->ListFields(m, &fields);
    for (const auto* f : fields) {
        const bool secret = all || isSecretName(f->name());
        if (f->is_map()) {
            for (int i = 0; i < refl->FieldSize(m, f); ++i)
                maskMapEntry(*refl->MutableRepeatedMessage(&m, f, i), secret);
        } else if (f->cpp_type() == FD::CPPTYPE_STRING) {
            if (!secret) continue;
            if (f->is_repeated()) {
                for (int i = 0; i < refl->FieldSize(m, f); ++i) refl->SetRepeatedString(&m, f, i, kMask);
            } else {
                refl->SetString(&m, f, kMask);
            }
        } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
            if (f->is_repeated()) {
                for (int i = 0; i < refl->FieldSize(m, f); ++i)
                    maskSecrets(*refl->MutableRepeatedMessage(&m, f, i), secret);
            } else {
                maskSecrets(*refl->MutableMessage(&m, f), secret);
            }
        }
    }
}

}  // namespace

std::string SdkResDesc(std::int32_t code) {
    switch (code) {
        case 0:
            return withCode("发送请求成功(%d)", code);
        case 1:
            return withCode("成功收到服务响应(%d)", code);
        case -1:
            return withCode("未连接(%d)", code);
        case -2:
            return withCode("需要绑定ID(%d)", code);
        case -3:
            return withCode("客户端请求超时-请求已发送出去但未收到响应(%d)", code);
        case -4:
            return withCode("客户端请求超时-连接还未成功(%d)", code);
        case -5:
            return withCode("绑定UID=0非法(%d)", code);
        case -6:
            return withCode("绑定Token为空非法(%d)", code);
        default:
            return withCode("UNKNOW-客户端未知错误(%d)", code);
    }
}

std::string SrvResDesc(std::int32_t code) {
    switch (code) {
        case 200:
            return withCode("请求业务服务成功(%d)", code);
        case 400:
            return withCode("上行消息解析失败(%d)", code);
        case 401:
            return withCode("上行消息uid未验证(%d)", code);
        case 402:
            return withCode("你懂的,该请service组吃顿饭了(%d)", code);
        case 403:
            return withCode("请求业务服务失败(%d)", code);
        case 404:
            return withCode("找不到服务(%d)", code);
        case 408:
            return withCode("请求业务服务超时(%d)", code);
        case 500:
            return withCode("内部服务错误(%d)", code);
        case 502:
            return withCode("网关错误(%d)", code);
        case 503:
            return withCode("找不到后端服务(%d)", code);
        case 504:
            return withCode("网关超时(%d)", code);
        default:
            return withCode("UNKNOW-未知服务错误(%d)", code);
    }
}

std::string BindSrvResDesc(std::int32_t code) {
    switch (code) {
        case 200:
            return withCode("绑定成功(%d)", code);
        case 300:
            return withCode("未就绪，请重试(%d)", code);
        case 403:
            return withCode("票据验证失败(%d)", code);
        case 406:
            return withCode("负载满，请重试(%d)", code);
        case 408:
            return withCode("票据验证超时(%d)", code);
        case 409:
            return withCode("资源冲突，请重试(%d)", code);
        default:
            return withCode("UNKNOW-未知绑定错误(%d)", code);
    }
}

std::string ChannelStatusDesc(int status) {
    switch (status) {
        case 0:
            return "初始化";
        case 1:
            return "正在连接服务器...";
        case 2:
            return "连接超时!";
        case 3:
            return "连接成功!";
        case 4:
            return "连接断开了!";
        case 5:
            return "关闭连接";
        case 6:
            return "连接绑定ID状态!";
        default:
            return "UNKNOW-未知状态";
    }
}

nlohmann::json csi_maskedJson(nlohmann::json value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            it.value() = isSecretName(it.key()) ? nlohmann::json(kMask) : csi_maskedJson(std::move(it.value()));
    } else if (value.is_array()) {
        for (auto& v : value) v = csi_maskedJson(std::move(v));
    }
    return value;
}

std::string csi_prettyDescription(const nlohmann::json& unmasked) {
    std::string out;
    if (!unmasked.is_object()) return out;
    const nlohmann::json dictionary = csi_maskedJson(unmasked);
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
        out += it.key() + " = " + (it->is_string() ? it->get<std::string>() : it->dump()) + "\n";
    return out;
}

std::string csi_maskedMessageDescription(const google::protobuf::Message* message) {
    if (!message) return "(null)";
    // The copy that is masked and printed is one the protobuf library lays
    // out itself: its reflection then never walks a message compiled into
    // this program, whose map fields need not have the library's layout (they
    // do not in a ThreadSanitizer build, where the library's reflection over
    // them crashes). The bytes are the same whatever the build.
    static auto* factory = new google::protobuf::DynamicMessageFactory;
    const google::protobuf::Message* prototype = factory->GetPrototype(message->GetDescriptor());
    if (!prototype) return message->GetTypeName() + " { }";
    std::unique_ptr<google::protobuf::Message> copy(prototype->New());
    if (!copy->ParseFromString(message->SerializeAsString())) return message->GetTypeName() + " { }";
    maskSecrets(*copy, false);
    return message->GetTypeName() + " { " + copy->ShortDebugString() + " }";
}

std::string csi_messageText(const google::protobuf::Message& message) {
    google::protobuf::TextFormat::Printer p;
    p.SetSingleLineMode(true);
    p.SetUseUtf8StringEscaping(true);
    std::string out;
    p.PrintToString(message, &out);
    return out;
}

std::string csi_valueDescription(const std::any& value) {
    if (!value.has_value()) return "(null)";
    if (auto* m = std::any_cast<CSIMessagePtr>(&value)) return csi_maskedMessageDescription(m->get());
    if (auto* j = std::any_cast<nlohmann::json>(&value)) return csi_maskedJson(*j).dump();
    if (auto* t = std::any_cast<std::string>(&value)) return *t;
    return std::string("<") + value.type().name() + ">";
}

nlohmann::json csi_descDictionary(const RPCRequest& r) {
    nlohmann::json d = nlohmann::json::object();
    putIf(d, "mBusinessContext", optText(r.mBusinessContext()));
    putIf(d, "mServerName", optText(r.mServerName()));
    putIf(d, "mFunctionName", optText(r.mFunctionName()));
    putIf(d, "mProtoType", optText(r.mProtoType()));
    putIf(d, "mTraceId", optText(r.mTraceId()));
    d["mRequestData"] = std::to_string(r.mRequestData().size()) + " bytes";
    d["mRouteArgs"] = r.mRouteArgs();
    d["mClientHeaders"] = r.mClientHeaders();
    return csi_maskedJson(std::move(d));
}

nlohmann::json csi_descDictionary(const RPCResponse& r, bool withData) {
    nlohmann::json d = nlohmann::json::object();
    putIf(d, "mBusinessContext", optText(r.mBusinessContext()));
    if (r.mResCode()) d["mResCode"] = *r.mResCode();
    putIf(d, "mResMsg", optText(r.mResMsg()));
    putIf(d, "mServerName", optText(r.mServerName()));
    putIf(d, "mFunctionName", optText(r.mFunctionName()));
    putIf(d, "mProtoType", optText(r.mProtoType()));
    if (withData) d["mResponseData"] = std::to_string(r.mResponseData().size()) + " bytes";
    d["mServerHeaders"] = r.mServerHeaders();
    putIf(d, "mTraceId", optText(r.mTraceId()));
    return csi_maskedJson(std::move(d));
}

nlohmann::json csi_descDictionary(const LoginRequest& r) {
    nlohmann::json d = nlohmann::json::object();
    putIf(d, "mBusinessContext", optText(r.mBusinessContext()));
    if (r.mUid()) d["mUid"] = *r.mUid();
    d["mTokenType"] = r.mTokenType();
    if (r.mToken()) d["mToken"] = kMask;
    d["mClientHeaders"] = r.mClientHeaders();
    return csi_maskedJson(std::move(d));
}

nlohmann::json csi_descDictionary(const LogoutRequest& r) {
    nlohmann::json d = nlohmann::json::object();
    putIf(d, "mBusinessContext", optText(r.mBusinessContext()));
    if (r.mUid()) d["mUid"] = *r.mUid();
    return d;
}

nlohmann::json CSIServiceResult::csi_descDictionary() const {
    nlohmann::json d = nlohmann::json::object();
    d["reqId"] = reqId;
    d["sdkResCode"] = sdkResCode;
    d["srvResCode"] = srvResCode;
    if (error) d["error"] = error->description();
    if (sdkResDesc) d["sdkResDesc"] = *sdkResDesc;
    if (srvResDesc) d["srvResDesc"] = *srvResDesc;
    return d;
}

std::string CSIServiceResult::description() const { return csi_prettyDescription(csi_descDictionary()); }

nlohmann::json CSIRequestResult::csi_descDictionary() const {
    auto d = CSIServiceResult::csi_descDictionary();
    if (response) d["response"] = ::csi_descDictionary(*response, false);
    if (objcData) d["objcData"] = csi_maskedMessageDescription(objcData.get());
    return d;
}

namespace {

// The field dictionary of a channel response of a bind or a subscription:
// every field it carries, so the log shows what the server answered.
template <class Response>
nlohmann::json responseFields(const Response& r) {
    nlohmann::json d = nlohmann::json::object();
    putIf(d, "mBusinessContext", optText(r.mBusinessContext()));
    if (r.mResCode()) d["mResCode"] = *r.mResCode();
    if constexpr (requires { r.mResMsg(); }) putIf(d, "mResMsg", optText(r.mResMsg()));
    if constexpr (requires { r.mServerHeaders(); }) d["mServerHeaders"] = r.mServerHeaders();
    return csi_maskedJson(std::move(d));
}

}  // namespace

nlohmann::json CSIBindResult::csi_descDictionary() const {
    auto d = CSIServiceResult::csi_descDictionary();
    if (loginResponse) d["loginResponse"] = responseFields(*loginResponse);
    if (logoutResponse) d["logoutResponse"] = responseFields(*logoutResponse);
    return d;
}

nlohmann::json CSISubScribeResult::csi_descDictionary() const {
    auto d = CSIServiceResult::csi_descDictionary();
    if (broadScribeResponse) d["broadScribeResponse"] = responseFields(*broadScribeResponse);
    if (broadStrScribeResponse) d["broadStrScribeResponse"] = responseFields(*broadStrScribeResponse);
    return d;
}
