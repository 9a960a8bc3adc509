#include "service_middleware/component/OVProtobufUnifiedSerializer.h"

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/empty.pb.h>

#include "framework/registry/ATHDeviceModel.h"
#include "service_middleware/middleware/CSIService.h"
#include "service_middleware/middleware/CSIServiceCast.h"

#ifndef ORVANE_APP_ID
#define ORVANE_APP_ID "10001"
#endif

const char* OVProtobufUnifiedSerializer::OVAppId() { return ORVANE_APP_ID; }

Orvane::Header OVProtobufUnifiedSerializer::commonHeader() {
    Orvane::Header h;
    h.set_apptype(6);
    h.set_appid(OVAppId());
    h.set_devicetype(ATHDeviceModel::modelName());
    h.set_appver(ATHDeviceModel::appVersion());
    h.set_sdkver("");
    h.set_deviceid("");
    h.set_clientip("");
    h.set_clientport(0);
    h.set_region(ATHDeviceModel::countryCode());
    h.set_imei("");
    h.set_mac(ATHDeviceModel::macAddress());
    h.set_sysver(ATHDeviceModel::systemVersion());
    h.set_lcid("2052");
    return h;
}

std::optional<std::uint32_t> OVProtobufUnifiedSerializer::resultCode(const google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const auto* f = message.GetDescriptor()->FindFieldByName("rescode");
    if (!f || f->is_repeated()) return std::nullopt;
    const auto* refl = message.GetReflection();
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_UINT32:
            return refl->GetUInt32(message, f);
        case FieldDescriptor::CPPTYPE_INT32:
            return static_cast<std::uint32_t>(refl->GetInt32(message, f));
        case FieldDescriptor::CPPTYPE_ENUM:
            return static_cast<std::uint32_t>(refl->GetEnumValue(message, f));
        default:
            return std::nullopt;
    }
}

std::optional<CSIBytes> OVProtobufUnifiedSerializer::requestDataForParams(CSIServiceProtocol&,
                                                                          const CSIMessagePtr& params) {
    if (!params) return CSIBytes{};
    const auto* hdr = params->GetDescriptor()->FindFieldByName("hdr");
    if (hdr && hdr->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE &&
        hdr->message_type() == Orvane::Header::descriptor()) {
        params->GetReflection()->MutableMessage(params.get(), hdr)->CopyFrom(commonHeader());
    }
    const std::string bytes = params->SerializeAsString();
    return CSIBytes(bytes.begin(), bytes.end());
}

std::optional<CSIDecodeResult> OVProtobufUnifiedSerializer::objcDataForResponseData(CSIServiceProtocol& service,
                                                                                    const CSIBytes& data) {
    const google::protobuf::Message* prototype = nullptr;
    if (const auto* d = service.extraConfiguration())
        prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    if (!prototype) prototype = &google::protobuf::Empty::default_instance();
    CSIMessagePtr m(prototype->New());
    CSIDecodeResult r;
    if (!m->ParseFromArray(data.data(), static_cast<int>(data.size()))) {
        r.error =
            platform::Error("com.google.protobuf", 100,
                            "failed to parse " + m->GetTypeName() + " from " + std::to_string(data.size()) + " bytes");
        return r;
    }
    r.message = std::move(m);
    return r;
}

bool OVProtobufUnifiedSerializer::didSetObjcData(CSIServiceProtocol& service, const CSIMessagePtr& message) {
    auto* request = dynamic_cast<CSIService*>(&service);
    if (!request) return true;
    std::int64_t code = -1;
    std::optional<std::string> text;
    if (message) {
        const auto* desc = message->GetDescriptor();
        const auto* refl = message->GetReflection();
        if (auto rescode = resultCode(*message)) code = *rescode;
        if (const auto* f = desc->FindFieldByName("description");
            f && f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING && !f->is_repeated())
            text = refl->GetString(*message, f);
    }
    request->setCode(code, text);
    return true;
}
