#pragma once
// Base of every chat-room (packed-record) call: names "svc_<region>_chatroom_
// <part>" with an empty proto type, the request record packed without a
// header, and the check of the answer's result code.
//
// An answer cut before its result code fails the call with 1010 (it is not
// taken as an empty success) unless the call reads nothing of it; one cut
// after the code is judged by it. A request that cannot be packed (a text
// over 65535 bytes) fails with 2007 before anything is sent.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messaging/chatroom/ParlenSox.h"
#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"

// Packs a record; none (with the packing error's text) when it cannot be.
std::optional<PRLBytes> dataFromCommonProtocolWhitNotHeader(const ParlenSox::Marshallable& record,
                                                            std::string* error = nullptr);
// Reads a record from an answer; false when empty or short.
bool commonProtocolFromDataWhithNotHeader(const PRLBytes& data, ParlenSox::Marshallable& record);

class PRLZQPRPC : public PRLRPC {
public:
    std::optional<PRLBytes> buildRequestPayload() override;
    void handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) override;
    PRLProtoNames names() override { return {serviceName(), functionName(), ""}; }
    std::string serviceName() const;

    virtual std::string servicePart() const = 0;
    virtual std::string functionName() const = 0;
    // The request record, filled.
    virtual std::unique_ptr<ParlenSox::Marshallable> requestRecord() const = 0;
    // An empty answer record.
    virtual std::unique_ptr<ParlenSox::MarshallableRes> newResponse() const = 0;
    // The answer record, read and checked.
    virtual void handleResponse(const ParlenSox::MarshallableRes& response) = 0;
    virtual void handleError(const platform::Error& error) = 0;
    virtual void reportReturnCode(const std::string&, double, const std::string&) {}
    // False for a call whose answer carries nothing the client reads: any
    // answer the channel delivers, readable or not, completes it.
    virtual bool readsAnswer() const { return true; }

protected:
    void handleErrorInternal(const platform::Error& error);
    double startTimeInterval_ = 0;
};

// The request head fields every chat-room call fills.
std::uint32_t PRLLow32AppId();
std::uint64_t PRLSelfUid();
