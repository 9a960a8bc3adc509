#pragma once
// The unified serializer: stamps the common header on request messages that
// have a `hdr` field and serialises them; decodes responses and pushes with
// the message type the object names (a bare message without typed fields
// otherwise); copies a response's `rescode` and `description` into the
// request's code and message.

#include "service_middleware/middleware/CSIMidServiceProtocols.h"
#include "service_middleware/proto/orvane_common.pb.h"

class OVProtobufUnifiedSerializer : public CSIMidServiceSerializer {
public:
    std::optional<CSIBytes> requestDataForParams(CSIServiceProtocol& service, const CSIMessagePtr& params) override;
    std::optional<CSIDecodeResult> objcDataForResponseData(CSIServiceProtocol& service, const CSIBytes& data) override;
    bool didSetObjcData(CSIServiceProtocol& service, const CSIMessagePtr& message) override;

    // A new common header filled from the device facts.
    static Orvane::Header commonHeader();
    // The application id issued by the service operator (a build setting).
    static const char* OVAppId();
    // The message's `rescode` read as an unsigned 32-bit value, or none when
    // the message has no such field. Most services send it as a uint32, the
    // whiteboard's as an enumeration; both are the same number.
    static std::optional<std::uint32_t> resultCode(const google::protobuf::Message& message);
};
