#pragma once
// Receiver classes of the meeting service's pushes, and the developer
// example receivers. OVRegisterServiceCasts() registers them all; the service
// component calls it when it starts, before the channel can deliver pushes
// (calling it again changes nothing).
//
// The meeting-end push has two consumers (the meeting session, which knows
// it as OVMeetingEndBroadcast, and the home window, which attaches to
// OVMeetingEndBroadUniCast) but one receiver key: OVMeetingEndBroadUniCast is
// registered for it and derives from OVMeetingEndBroadcast, so both see it.

#include "service_middleware/middleware/CSIServiceCast.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"

void OVRegisterServiceCasts();

#define OV_CAST_CLASS(Name, Base, Service, Function, CastType, Message) \
    class Name : public Base {                                          \
    public:                                                             \
        static std::string serviceName() { return Service; }            \
        static std::string functionName() { return Function; }          \
        static unsigned long serviceCastType() { return CastType; }     \
        const google::protobuf::Descriptor* extraConfiguration() const override { return Message::descriptor(); }

OV_CAST_CLASS(OVUpdateMeetingHostBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrUpdateMeetingHost", 2,
              broadcast::VmtgMtgmgrUpdateMeetingHost)
}
;
OV_CAST_CLASS(OVUpdateMeetintRoleTypeBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrUpdateRoletype", 2,
              broadcast::VmtgMtgmgrUpdateRoletype)
}
;
OV_CAST_CLASS(OVUpdateAllMemberMediaBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrUpdateAllMemberMedia", 2,
              broadcast::VmtgMtgmgrUpdateAllMemberMedia)
}
;
OV_CAST_CLASS(OVUpdateMeetingMemberMediaBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrUpdatemeetingMemberMedia", 2,
              broadcast::VmtgMtgmgrUpdatemeetingMemberMedia)
}
;
OV_CAST_CLASS(OVUpdateMeetingMemberSharedBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrUpdatemeetingMemberShared", 2,
              broadcast::VmtgMtgmgrUpdatemeetingMemberShared)
}
;
OV_CAST_CLASS(OVUpdateMeetingShareStatusBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrUpdateMeetingShareStatus", 2,
              broadcast::VmtgMtgmgrUpdateMeetingShareStatus)
}
;
OV_CAST_CLASS(OVMeetingLockBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrMeetingLock", 2,
              broadcast::VmtgMtgmgrMeetingLock)
}
;
OV_CAST_CLASS(OVMeetingEndBroadcast, CSIServiceCast, "orvane", "VmtgMtgmgrMeetingEnd", 2,
              broadcast::VmtgMtgmgrMeetingEnd)
}
;
OV_CAST_CLASS(OVMeetingEndBroadUniCast, OVMeetingEndBroadcast, "orvane", "VmtgMtgmgrMeetingEnd", 2,
              broadcast::VmtgMtgmgrMeetingEnd)
}
;
OV_CAST_CLASS(OVMeetingOrderBroadUnicast, CSIServiceCast, "orvane", "VmtgMtgmgrMeetingOrder", 2,
              broadcast::VmtgMtgmgrMeetingOrder)
}
;
OV_CAST_CLASS(OVMeetingCancelBroadCast, CSIServiceCast, "orvane", "VmtgMtgmgrMeetingCancle", 2,
              broadcast::VmtgMtgmgrMeetingCancle)
}
;

// Example receivers: valid when a message was decoded and its meeting id is not 0.
template <class M>
class OVExampleMeetingCast : public CSIServiceCast {
public:
    std::optional<bool> isValidResponse(const CSIMessagePtr& message) override {
        auto* m = dynamic_cast<M*>(message.get());
        return m && m->meetingid() != 0;
    }
};

OV_CAST_CLASS(OVExampleMeetingOrderUnicast, OVExampleMeetingCast<broadcast::VmtgMtgmgrMeetingOrder>, "orvane_meeting",
              "vmtgMtgmgrMeetingOrder", 2, broadcast::VmtgMtgmgrMeetingOrder)
}
;
OV_CAST_CLASS(OVExampleMeetingCancelServiceCast, OVExampleMeetingCast<broadcast::VmtgMtgmgrMeetingCancle>,
              "orvane_meeting", "vmtgMtgmgrMeetingCancle", 2, broadcast::VmtgMtgmgrMeetingCancle)
}
;
OV_CAST_CLASS(OVExampleMeetingCancelBroadcast, OVExampleMeetingCast<broadcast::VmtgMtgmgrMeetingCancle>,
              "orvane_meeting", "vmtgMtgmgrMeetingCancle", 0, broadcast::VmtgMtgmgrMeetingCancle)
}
;
OV_CAST_CLASS(OVExampleMeetingCancelUnicast, OVExampleMeetingCast<broadcast::VmtgMtgmgrMeetingCancle>, "orvane_meeting",
              "vmtgMtgmgrMeetingCancle", 1, broadcast::VmtgMtgmgrMeetingCancle)
}
;

// Its own serializer and data reformer.
class OVExampleMeetingAuthBroadcast : public CSIServiceCast,
                                      public CSIMidServiceSerializer,
                                      public CSIMidServiceDataReformer {
public:
    static std::string serviceName() { return "orvane_meeting"; }
    static std::string functionName() { return "vmtgMtgmgrUpdatemeetingMemberMedia"; }
    static unsigned long serviceCastType() { return 2; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return broadcast::VmtgMtgmgrUpdatemeetingMemberMedia::descriptor();
    }
    std::shared_ptr<CSIMidServiceSerializer> responseSerializer() override;
    std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() override;
    std::optional<CSIDecodeResult> objcDataForResponseData(CSIServiceProtocol& service, const CSIBytes& data) override;
    std::optional<std::any> reformData(CSIServiceProtocol& service, const CSIMessagePtr& data) override;
    using CSIServiceCast::reformData;
    std::optional<bool> isValidResponse(const CSIMessagePtr& message) override { return message != nullptr; }
    bool shouldPerformCompletionHandler() override { return true; }
    void afterPerformCompletionHandler() override {}
};
