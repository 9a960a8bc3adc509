// Push payloads and response bytes from the server through the middleware:
// the first byte picks a receiver (service, function, unicast or broadcast),
// the rest is the payload decoded by the receiver's serializer and checked by
// the validators; the same bytes are decoded as a response of each catalogue
// message type and copied into a request's code and message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/requests/OVServiceCasts.h"

namespace {

struct Pick {
    const char* service;
    const char* function;
};

const Pick kPicks[] = {
    {"orvane", "VmtgMtgmgrMeetingLock"},
    {"orvane", "VmtgMtgmgrUpdateMeetingHost"},
    {"orvane", "VmtgMtgmgrUpdateRoletype"},
    {"orvane", "VmtgMtgmgrMeetingEnd"},
    {"orvane", "VmtgMtgmgrUpdateMeetingShareStatus"},
    {"orvane_meeting", "vmtgMtgmgrMeetingCancle"},
    {"orvane_meeting", "vmtgMtgmgrUpdatemeetingMemberMedia"},
    {"orvane", "NoSuchPush"},
};

class AnyRequest : public CSIService {
public:
    const google::protobuf::Descriptor* descriptor = nullptr;
    const google::protobuf::Descriptor* extraConfiguration() const override { return descriptor; }
};

std::shared_ptr<CSIMidServiceImpl> setUp() {
    CSIMidServiceImpl::setChannelStarter([](const CSIMidServiceImpl::CoreStart&) { return nullptr; });
    static auto component = OVServiceComponent::start({{CSIMidServiceKeyNoNetworkHandleMode, "0"}});
    OVRegisterServiceCasts();
    return CSIMidServiceImpl::registered();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto mid = setUp();
    if (size == 0) return 0;
    const Pick& p = kPicks[data[0] % (sizeof kPicks / sizeof kPicks[0])];
    const bool unicast = data[0] & 0x80;
    Bytes payload(data + 1, data + size);
    if (unicast)
        mid->onUniquecast(1, std::string(p.service), std::string(p.function), std::string("protobuf"), payload);
    else
        mid->onBroadcast(1, 2, 3, std::string(p.service), std::string(p.function), std::string("protobuf"), payload);

    static const google::protobuf::Descriptor* responses[] = {orvane::meeting::QueryMeetingListRes::descriptor(),
                                                              orvane::meeting::QueryMeetingMemberInfoRes::descriptor(),
                                                              orvane::meeting::GetPresetDocRes::descriptor(), nullptr};
    for (auto* d : responses) {
        auto request = std::make_shared<AnyRequest>();
        request->descriptor = d;
        auto decoded = mid->decode(*request, payload);
        mid->tellDidSetObjcData(*request, decoded.message);
        if (decoded.message) (void)csi_maskedMessageDescription(decoded.message.get());
    }
    return 0;
}
