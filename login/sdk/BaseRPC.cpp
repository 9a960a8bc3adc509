#include "login/sdk/BaseRPC.h"

#include "login/proto/account_common.pb.h"
#include "login/sdk/AccountRpcChannel.h"
#include "login/sdk/ZQLoginLiteData.h"
#include "login/sdk/ZQLoginLiteLog.h"
#include "login/sdk/ZQLoginLiteSDK.h"

#include <nlohmann/json.hpp>

#include <cctype>

void BaseRPC::prepareHeader(QarnApp::LoginServer::ProtoHeader* header) {
    if (!header) return;
    auto& data = ZQLoginLiteData::shareInstance();
    header->set_infver("1");
    header->set_appid(data.appId());
    header->set_appver(data.sdkVer());
    header->set_sysver(data.systemVer());
    header->set_sys("ios");
    header->set_deviceid(data.deviceId());
    header->set_region(data.areaCode());
}

std::optional<std::string> BaseRPC::handleLoginRespExt(const std::optional<std::string>& region,
                                                       const std::optional<std::string>& mobilemask) {
    if (!region || region->empty()) return std::nullopt;
    nlohmann::json object = nlohmann::json::parse(*region, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    if (mobilemask && !mobilemask->empty()) object["mobilemask"] = *mobilemask;
    try {
        return object.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8 cannot be serialised
    }
}

int64_t BaseRPC::integerValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > (INT64_MAX - 9) / 10) break;  // saturate rather than overflow
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

void BaseRPC::sendRegisterRpc(std::shared_ptr<BaseRPC> self, const char* className, const char* function,
                              std::string bytes, Parser parse, OnSuccess onSuccess, Failed failed) {
    auto channel = AccountRpcChannel::getInstance();
    if (!channel) return;
    AccountRpcRequest request;
    request.serverName = "QarnApp.RegisterServer.RegisterObj";
    request.functionName = function;
    request.requestData.assign(bytes.begin(), bytes.end());
    AccountCallOption option;
    option.neverBind = true;
    option.retryStrategy = {10000, 10000, 10000};
    const std::string name = className;
    channel->rpcCall(
        request, option, false,
        [self, name, parse, onSuccess, failed](uint32_t, const std::string&, const AccountRpcResponse& response) {
            Answer answer;
            std::string data(response.responseData.begin(), response.responseData.end());
            if (!parse(data, answer)) {
                std::string line = name + ", parseFromData error";
                ZQLoginLiteLog::logInfo(line);
                if (failed) failed(100, line, std::nullopt);
                return;
            }
            ZQLoginLiteLog::logFormat("%s, errcode=%d, context=%s, desc=%s", name.c_str(), answer.errcode,
                                      answer.context.c_str(), answer.description.c_str());
            ZQLoginLiteData::shareInstance().setSessionData(answer.sessiondata);
            if (answer.errcode == 0) {
                onSuccess(answer);
                return;
            }
            if (failed)
                failed(answer.errcode, answer.description,
                       platform::Error(kZQLoginErrorDomain, answer.errcode, answer.description));
        },
        [self, name, failed](uint32_t, const std::string&, int32_t channelCode, int32_t, const platform::Error& error) {
            std::string line = zqFormat("%s, recv data, error=%ld", name.c_str(), static_cast<long>(error.code));
            ZQLoginLiteLog::logInfo(line);
            if (failed) failed(channelCode, line, platform::Error(kZQLoginErrorDomain, channelCode, line));
        });
}
