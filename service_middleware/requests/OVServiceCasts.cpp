#include "service_middleware/requests/OVServiceCasts.h"

#define OV_BIND(Name) CSIServiceCast::bindService<Name>(#Name)

void OVRegisterServiceCasts() {
    OV_BIND(OVUpdateMeetingHostBroadcast);
    OV_BIND(OVUpdateMeetintRoleTypeBroadcast);
    OV_BIND(OVUpdateAllMemberMediaBroadcast);
    OV_BIND(OVUpdateMeetingMemberMediaBroadcast);
    OV_BIND(OVUpdateMeetingMemberSharedBroadcast);
    OV_BIND(OVUpdateMeetingShareStatusBroadcast);
    OV_BIND(OVMeetingLockBroadcast);
    OV_BIND(OVMeetingEndBroadcast);
    // Bound last for the shared meeting-end key: it is the class that receives it.
    OV_BIND(OVMeetingEndBroadUniCast);
    OV_BIND(OVMeetingOrderBroadUnicast);
    OV_BIND(OVMeetingCancelBroadCast);
    OV_BIND(OVExampleMeetingOrderUnicast);
    OV_BIND(OVExampleMeetingCancelServiceCast);
    OV_BIND(OVExampleMeetingCancelBroadcast);
    OV_BIND(OVExampleMeetingCancelUnicast);
    OV_BIND(OVExampleMeetingAuthBroadcast);
}

std::shared_ptr<CSIMidServiceSerializer> OVExampleMeetingAuthBroadcast::responseSerializer() {
    return std::dynamic_pointer_cast<CSIMidServiceSerializer>(shared_from_this());
}

std::shared_ptr<CSIMidServiceDataReformer> OVExampleMeetingAuthBroadcast::defaultDataReformer() {
    return std::dynamic_pointer_cast<CSIMidServiceDataReformer>(shared_from_this());
}

std::optional<CSIDecodeResult> OVExampleMeetingAuthBroadcast::objcDataForResponseData(CSIServiceProtocol&,
                                                                                      const CSIBytes& data) {
    auto m = std::make_shared<broadcast::VmtgMtgmgrUpdatemeetingMemberMedia>();
    CSIDecodeResult r;
    if (!m->ParseFromArray(data.data(), static_cast<int>(data.size())))
        r.error = platform::Error("com.google.protobuf", 100, "failed to parse VmtgMtgmgrUpdatemeetingMemberMedia");
    else
        r.message = m;
    return r;
}

std::optional<std::any> OVExampleMeetingAuthBroadcast::reformData(CSIServiceProtocol&, const CSIMessagePtr& data) {
    return data ? std::any(data) : std::any();
}
