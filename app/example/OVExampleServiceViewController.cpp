#include "app/example/OVExampleServiceViewController.h"

#include <QPointer>

#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/requests/OVServiceCasts.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "ui_OVExampleServiceViewController.h"

namespace {
std::uint64_t meetingIdOf(const std::any& data) {
    const auto* msg = std::any_cast<CSIMessagePtr>(&data);
    if (!msg || !*msg) return 0;
    const auto* f = (*msg)->GetDescriptor()->FindFieldByName("meetingid");
    return f ? (*msg)->GetReflection()->GetUInt64(**msg, f) : 0;
}
}  // namespace

OVExampleServiceViewController::OVExampleServiceViewController(QWidget* parent)
    : OVBaseViewController(parent),
      ui_(std::make_unique<Ui::OVExampleServiceViewController>()),
      owner_(std::make_shared<CastOwner>(console_)) {
    ui_->setupUi(this);
    connect(ui_->requestButton, &QPushButton::clicked, this, &OVExampleServiceViewController::getUserInfoRequest);
    connect(ui_->closeButton, &QPushButton::clicked, this, [this] { window()->close(); });
    subScribeBroadcast();
    receiveServiceCastMessage();
}

OVExampleServiceViewController::~OVExampleServiceViewController() {
    if (auto mid = CSIMidServiceImpl::registered()) {
        mid->removeAllServiceCastForAssociatedObject(owner_);
        mid->removeServiceCastDelegate(owner_.get());
    }
}

void OVExampleServiceViewController::subScribeBroadcast() {
    auto mid = CSIMidServiceImpl::registered();
    if (!mid) return;
    QPointer<OVExampleServiceViewController> self(this);
    mid->subScribeBroadcastWithGroupId(
        kBroadcastGroup, mid->callOptionWithConfiguration({{"timeout", 30000}}),
        [self](auto...) {
            if (self) self->console_.write("subScribeBroadcast success");
        },
        [self](auto...) {
            if (self) self->console_.write("subScribeBroadcast failed");
        });
}

void OVExampleServiceViewController::receiveServiceCastMessage() {
    // The owner also hears the receivers' broadcasts and unicasts.
    if (auto mid = CSIMidServiceImpl::registered()) mid->addServiceCastDelegate(owner_);
    CSIServiceCast::receiveDataWithAssociatedObject<OVExampleMeetingAuthBroadcast>(
        "OVExampleMeetingAuthBroadcast", owner_, [](auto, const std::any&) {}, nullptr);
    CSIServiceCast::receiveDataWithAssociatedObject<OVExampleMeetingOrderUnicast>(
        "OVExampleMeetingOrderUnicast", owner_, [](auto, const std::any&) {}, nullptr);
    QPointer<OVExampleServiceViewController> self(this);
    CSIServiceCast::receiveDataWithAssociatedObject<OVExampleMeetingCancelServiceCast>(
        "OVExampleMeetingCancelServiceCast", owner_,
        [self](std::shared_ptr<OVExampleMeetingCancelServiceCast> cast, const std::any&) {
            if (self) self->console_.write(cast && cast->isUnicast() ? "单播消息" : "广播消息");
        },
        nullptr);
    CSIServiceCast::receiveDataWithAssociatedObject<OVExampleMeetingCancelBroadcast>(
        "OVExampleMeetingCancelBroadcast", owner_, [](auto, const std::any&) {}, nullptr);
    CSIServiceCast::receiveDataWithAssociatedObject<OVExampleMeetingCancelUnicast>(
        "OVExampleMeetingCancelUnicast", owner_, [](auto, const std::any&) {}, nullptr);
}

void OVExampleServiceViewController::getUserInfoRequest() {
    auto q = std::make_shared<ovug::GetBaseUserInfoReq>();
    q->set_uid(kUserInfoUid);
    QPointer<OVExampleServiceViewController> self(this);
    CSIService::requestWithParams<OVExampleGetUserInfoService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            std::string text = "(null)";
            if (const auto* user = std::any_cast<Orvane::BaseUserInfo>(&value))
                text = user->ShortDebugString();
            else if (const auto* msg = std::any_cast<CSIMessagePtr>(&value); msg && *msg)
                text = (*msg)->ShortDebugString();
            if (self) self->console_.write("userInfo:" + text);
        },
        [self](std::shared_ptr<CSIService>, const std::optional<platform::Error>& e) {
            if (self) self->console_.write("failed:" + (e ? e->localizedDescription() : std::string("(null)")));
        });
}

void OVExampleServiceViewController::CastOwner::broadcastDidReceiveData(CSIServiceCast& cast, const std::any& data) {
    if (dynamic_cast<OVExampleMeetingAuthBroadcast*>(&cast))
        console_.write("OVExampleMeetingAuthBroadcast:" + std::to_string(meetingIdOf(data)));
}

void OVExampleServiceViewController::CastOwner::unicastDidReceiveData(CSIServiceCast& cast, const std::any& data) {
    if (dynamic_cast<OVExampleMeetingOrderUnicast*>(&cast))
        console_.write("OVExampleMeetingOrderUnicast:" + std::to_string(meetingIdOf(data)));
}
