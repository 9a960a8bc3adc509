// The service component: configuration, common header, serializer,
// unified validation and the application notifications.

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "service_middleware/middleware/CSIServiceCast.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "service_middleware/proto/orvane_meetingroom.pb.h"
#include "service_middleware/proto/orvane_whiteboard.pb.h"
#include "testing/meeting_peer/MiddlewareFixture.h"

using namespace orvane::testing;
namespace ovm = orvane::meeting;

namespace {
class Query : public CSIService {
public:
    std::string serviceName() const override { return "orvane_meeting"; }
    std::string functionName() const override { return "vmtgMtgmgrQueryMeeting"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return ovm::QueryMeetingRes::descriptor();
    }
};
class WhiteBoardLogin : public CSIService {
public:
    std::string serviceName() const override { return "orvane_whiteboard"; }
    std::string functionName() const override { return "login"; }
    const google::protobuf::Descriptor* extraConfiguration() const override {
        return orvane::whiteboard::WhiteBoardLoginRsp::descriptor();
    }
};
class Untyped : public Query {
public:
    const google::protobuf::Descriptor* extraConfiguration() const override { return nullptr; }
};
}  // namespace

using Component = MiddlewareFixture;

TEST_F(Component, ConfiguresTheMiddlewareAndThePromptTexts) {
    EXPECT_EQ(mid->compAppId(), "Orvane-mac");
    EXPECT_EQ(mid->groupType(), 2147483717ull);
    EXPECT_EQ(mid->timeoutInterval(), 20u);
    auto helper = CSIMidServiceHelperImpl::registered();
    ASSERT_TRUE(helper);
    EXPECT_TRUE(helper->isUsingServiceErrorForServiceStatus(4));
    EXPECT_FALSE(helper->isUsingServiceErrorForServiceStatus(6));
    helper->promptMessageUsingServiceError(true, 5);
    EXPECT_FALSE(helper->isUsingServiceErrorForServiceStatus(5));
    EXPECT_EQ(
        OVServiceComponent::__ath_midwareConfigurationForCSIMidService().value(CSIMidServiceKeyNoNetworkHandleMode, ""),
        "1");
}

TEST_F(Component, HeaderIsStampedOnlyWhereTheMessageHasOne) {
    OVProtobufUnifiedSerializer s;
    auto req = std::make_shared<Query>();
    auto withHdr = std::make_shared<ovm::QueryMeetingReq>();
    withHdr->set_meetingid(7);
    auto bytes = s.requestDataForParams(*req, withHdr);
    ovm::QueryMeetingReq back;
    ASSERT_TRUE(back.ParseFromArray(bytes->data(), static_cast<int>(bytes->size())));
    EXPECT_EQ(back.hdr().apptype(), 6u);
    EXPECT_EQ(back.hdr().appid(), OVProtobufUnifiedSerializer::OVAppId());
    EXPECT_EQ(back.meetingid(), 7u);
    auto noHdr = std::make_shared<orvane::meetingroom::QueryRoomIdcReq>();
    auto plain = s.requestDataForParams(*req, noHdr);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), noHdr->SerializeAsString());
    // Two headers are built fresh with equal values.
    EXPECT_EQ(OVProtobufUnifiedSerializer::commonHeader().SerializeAsString(),
              OVProtobufUnifiedSerializer::commonHeader().SerializeAsString());
}

TEST_F(Component, DecodingAndCodesFollowTheMessage) {
    OVProtobufUnifiedSerializer s;
    auto req = std::make_shared<Query>();
    ovm::QueryMeetingRes res;
    res.set_rescode(3600001);
    res.set_description("会议不存在");
    auto wire = res.SerializeAsString();
    auto decoded = s.objcDataForResponseData(*req, CSIBytes(wire.begin(), wire.end()));
    ASSERT_TRUE(decoded && decoded->message && !decoded->error);
    s.didSetObjcData(*req, decoded->message);
    EXPECT_EQ(req->code(), 3600001);
    EXPECT_EQ(req->message(), "会议不存在");
    EXPECT_EQ(component->isValidResponse(decoded->message, *req), false);
    // No message type named: decoded as a bare message; no rescode means valid, code -1.
    auto untyped = std::make_shared<Untyped>();
    auto bare = s.objcDataForResponseData(*untyped, CSIBytes(wire.begin(), wire.end()));
    ASSERT_TRUE(bare && bare->message);
    s.didSetObjcData(*untyped, bare->message);
    EXPECT_EQ(untyped->code(), -1);
    EXPECT_EQ(component->isValidResponse(bare->message, *untyped), true);
    // Bytes that do not parse: no message and an error.
    auto bad = s.objcDataForResponseData(*req, CSIBytes{0xff, 0xff, 0xff});
    EXPECT_FALSE(bad->message);
    EXPECT_TRUE(bad->error);
    // Receivers: valid with a message, and their code is left alone.
    CSIServiceCast cast;
    EXPECT_EQ(component->isValidResponse(decoded->message, cast), true);
    EXPECT_EQ(component->isValidResponse(nullptr, cast), false);
    s.didSetObjcData(cast, decoded->message);
    EXPECT_EQ(cast.code(), -1);
}

// The whiteboard's result code is an enumeration on the wire: it is still the
// message's rescode, read as its number.
TEST_F(Component, AnEnumeratedResultCodeIsStillTheResultCode) {
    OVProtobufUnifiedSerializer s;
    struct Case {
        orvane::whiteboard::ResCode code;
        std::int64_t expectedCode;
        bool valid;
    };
    for (auto c :
         {Case{orvane::whiteboard::PermissionDenied, 3660001, false}, Case{orvane::whiteboard::Success, 0, true}}) {
        auto req = std::make_shared<WhiteBoardLogin>();
        orvane::whiteboard::WhiteBoardLoginRsp res;
        res.set_rescode(c.code);
        auto wire = res.SerializeAsString();
        auto decoded = s.objcDataForResponseData(*req, CSIBytes(wire.begin(), wire.end()));
        ASSERT_TRUE(decoded && decoded->message);
        s.didSetObjcData(*req, decoded->message);
        EXPECT_EQ(req->code(), c.expectedCode);
        EXPECT_EQ(component->isValidResponse(decoded->message, *req), c.valid);
    }
}

TEST_F(Component, StatusAndKickoffBecomeNotifications) {
    std::vector<nlohmann::json> got;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(OVMidServiceDidChangeChannelStatusNotification,
                                 [&](const platform::Notification& n) { got.push_back(n.userInfo); });
    auto t2 = center.addObserver(OVMidServiceDidkickOffAccountNotification,
                                 [&](const platform::Notification& n) { got.push_back(n.userInfo); });
    channel->emitStatus(3);
    channel->emitKickoff(123, 5, "kicked");
    ASSERT_TRUE(waitFor([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0], nlohmann::json({{"status", 3}, {"desc", "连接成功!"}}));
    EXPECT_EQ(got[1], nlohmann::json({{"uid", "123"}, {"code", 5}, {"reason", "kicked"}}));
    center.removeObserver(t1);
    center.removeObserver(t2);
}
