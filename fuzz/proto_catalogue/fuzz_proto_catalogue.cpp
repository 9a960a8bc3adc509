// Parses arbitrary bytes as each message that arrives from a server: every
// response of the account, meeting, user-group, meeting-room and whiteboard
// services and every push. The first byte picks the message type, the rest
// is its payload. A message that parses must survive re-encoding unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include "login/proto/account_common.pb.h"
#include "login/proto/account_login.pb.h"
#include "login/proto/account_qr.pb.h"
#include "login/proto/account_register.pb.h"
#include "login/proto/account_kick.pb.h"
#include "login/proto/account_thirdlogin.pb.h"
#include "service_middleware/proto/orvane_common.pb.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meeting_broadcast.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_usergroup.pb.h"
#include "service_middleware/proto/orvane_whiteboard.pb.h"
#include "service_middleware/proto/orvane_whiteboard_broadcast.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

bool arrivesFromServer(const Descriptor* d) {
    const std::string& name = d->name();
    auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith("Res") || endsWith("Rsp") || d->file()->package() == "broadcast" || name == "KickNotify";
}

// Fixed order, so that a corpus entry keeps meaning the same message type.
const std::vector<const Message*>& prototypes() {
    static const std::vector<const Message*> list = [] {
        const FileDescriptor* files[] = {
            QarnApp::LoginServer::SendSmsRsp::descriptor()->file(),
            QarnApp::LoginServer::SmsRegisterRsp::descriptor()->file(),
            QarnApp::LoginServer::QrScanRsp::descriptor()->file(),
            ::ThirdloginRsp::descriptor()->file(),
            tervix::KickNotify::descriptor()->file(),
            orvane::meeting::MeetingEndRes::descriptor()->file(),
            broadcast::VmtgMtgmgrMeetingEnd::descriptor()->file(),
            orvane::usergroup::GetBaseUserInfoRes::descriptor()->file(),
            orvane::meetingroom::QueryRoomIdcRes::descriptor()->file(),
            orvane::whiteboard::WhiteBoardLoginRsp::descriptor()->file(),
            broadcast::WhiteBoardPaintNotify::descriptor()->file(),
        };
        std::vector<const Message*> out;
        for (const FileDescriptor* file : files) {
            for (int i = 0; i < file->message_type_count(); ++i) {
                const Descriptor* d = file->message_type(i);
                if (arrivesFromServer(d)) {
                    out.push_back(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d));
                }
            }
        }
        return out;
    }();
    return list;
}

std::string deterministicBytes(const Message& m) {
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        if (!m.SerializeToCodedStream(&coded)) __builtin_trap();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& list = prototypes();
    const Message* prototype = list[data[0] % list.size()];
    std::unique_ptr<Message> message(prototype->New());
    if (!message->ParseFromArray(data + 1, static_cast<int>(size - 1))) return 0;

    const std::string once = deterministicBytes(*message);
    std::unique_ptr<Message> again(prototype->New());
    if (!again->ParseFromString(once)) __builtin_trap();
    if (deterministicBytes(*again) != once) __builtin_trap();
    if (!google::protobuf::util::MessageDifferencer::Equals(*message, *again)) __builtin_trap();
    return 0;
}
