#pragma once
// Result records the middleware hands to completions, and the texts of the
// channel's and the server's result codes.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Error.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"
#include "signalling/service/channel/ChannelModels.h"

class CSIServiceResult {
public:
    virtual ~CSIServiceResult() = default;
    std::uint32_t reqId = 0;
    std::int32_t sdkResCode = 0;
    std::int32_t srvResCode = 0;
    std::optional<platform::Error> error;
    std::optional<std::string> sdkResDesc;
    std::optional<std::string> srvResDesc;

    virtual nlohmann::json csi_descDictionary() const;
    // "key = value\n" lines of the field dictionary.
    std::string description() const;
};

class CSIRequestResult : public CSIServiceResult {
public:
    std::shared_ptr<RPCResponse> response;
    CSIMessagePtr objcData;
    nlohmann::json csi_descDictionary() const override;
};

class CSIBindResult : public CSIServiceResult {
public:
    std::shared_ptr<LoginResponse> loginResponse;
    std::shared_ptr<LogoutResponse> logoutResponse;
    nlohmann::json csi_descDictionary() const override;
};

class CSISubScribeResult : public CSIServiceResult {
public:
    std::shared_ptr<BroadScribeResponse> broadScribeResponse;
    std::shared_ptr<BroadStrScribeResponse> broadStrScribeResponse;
    nlohmann::json csi_descDictionary() const override;
};

// Texts of the channel result code and of the server result code of an RPC
// or subscription; of a failed bind or unbind; and of the channel status.
std::string SdkResDesc(std::int32_t code);
std::string SrvResDesc(std::int32_t code);
std::string BindSrvResDesc(std::int32_t code);
std::string ChannelStatusDesc(int status);

// "key = value\n" for each entry, starting from the empty text.
// Every dump the middleware writes goes through one of these: values under a
// key or field whose name contains password, passwd, pwd, token, secret,
// credit or credential (in any case) are masked, at any depth, map entries
// included.
nlohmann::json csi_maskedJson(nlohmann::json value);
std::string csi_prettyDescription(const nlohmann::json& dictionary);
// A one-line dump of a message with password and token fields masked.
std::string csi_maskedMessageDescription(const google::protobuf::Message* message);
// A message on one line, its texts as written (not escaped), nothing masked:
// for what the caller has already cleared of secrets.
std::string csi_messageText(const google::protobuf::Message& message);
// A one-line dump of a request's or a push's reformed value: a message or a
// JSON value masked as above, a text as it is, "(null)" for none, and for a
// value of another type its type's name in angle brackets.
std::string csi_valueDescription(const std::any& value);
// Field dictionaries of the channel records (tokens masked).
nlohmann::json csi_descDictionary(const RPCRequest& r);
nlohmann::json csi_descDictionary(const RPCResponse& r, bool withData);
nlohmann::json csi_descDictionary(const LoginRequest& r);
nlohmann::json csi_descDictionary(const LogoutRequest& r);
