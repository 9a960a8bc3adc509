#include "app/example/OVExampleParlenViewController.h"

#include <QPointer>

#include "client/account/OVLoginManager.h"
#include "app/example/OVExampleVoltaneViewController.h"
#include "client/meeting/OVParlenManager.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "ui_OVExampleParlenViewController.h"

namespace {
// The screen listens to the bridge and does nothing with what it hears.
class QuietDelegate : public OVParlenDelegate {};
}  // namespace

OVExampleParlenViewController::OVExampleParlenViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVExampleParlenViewController>()) {
    ui_->setupUi(this);
    delegate_ = std::make_shared<QuietDelegate>();
    OVParlenManager::sharedManager()->setDelegate(delegate_);
    connect(ui_->loginButton, &QPushButton::clicked, this, &OVExampleParlenViewController::onLoginButtonClick);
    connect(ui_->logoutButton, &QPushButton::clicked, this, &OVExampleParlenViewController::onLogoutButtonClick);
    connect(ui_->joinRoomButton, &QPushButton::clicked, this, &OVExampleParlenViewController::onJoinRoomButtonClick);
    connect(ui_->leaveRoomButton, &QPushButton::clicked, this, &OVExampleParlenViewController::onLeaveRoomButtonClick);
    connect(ui_->fetchRoomInfoButton, &QPushButton::clicked, this,
            &OVExampleParlenViewController::onFetchRoomInfoButtonClick);
    connect(ui_->fetchMembersButton, &QPushButton::clicked, this,
            &OVExampleParlenViewController::onFetchMembersButtonClick);
}

OVExampleParlenViewController::~OVExampleParlenViewController() = default;

void OVExampleParlenViewController::onLoginButtonClick() {
    OVParlenManager::sharedManager()->loginWithCompletionHandler([](const PRLError&) {});
}

void OVExampleParlenViewController::onLogoutButtonClick() {
    OVParlenManager::sharedManager()->logoutWithCompletionHandler([](const PRLError&) {});
}

// The meeting number's room from the member information; a failure does nothing.
void OVExampleParlenViewController::onJoinRoomButtonClick() {
    auto q = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
    q->set_uid(OVLoginManager::sharedInstance()->uid());
    q->set_meetingid(ui_->meetingIdTextField->text().toULongLong());
    QPointer<OVExampleParlenViewController> self(this);
    CSIService::requestWithParams<OVJoinMeetingService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            const auto* res = msg ? dynamic_cast<const ovm::QueryMeetingMemberInfoRes*>(msg->get()) : nullptr;
            if (self && res) self->p_joinChatRoomWithRoomId(res->roomid());
        },
        [](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {});
}

void OVExampleParlenViewController::p_joinChatRoomWithRoomId(std::uint64_t roomId) {
    const nlohmann::json extra = {{OVParlenRoomInfoMeetingId, ui_->meetingIdTextField->text().toStdString()},
                                  {OVParlenRoomInfoPassword, ui_->passwordTextField->text().toStdString()},
                                  {OVParlenUserInfoNickName, OVExampleVoltaneViewController::kTestNickName},
                                  {OVParlenUserInfoHeadImageUrl, OVExampleVoltaneViewController::kTestPhotoUrl}};
    OVParlenManager::sharedManager()->joinChatRoom(roomId, extra, [](const PRLChatRoomPtr&, const PRLError&) {});
}

void OVExampleParlenViewController::onLeaveRoomButtonClick() {
    OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler(nullptr);
}

void OVExampleParlenViewController::onFetchRoomInfoButtonClick() {
    QPointer<OVExampleParlenViewController> self(this);
    OVParlenManager::sharedManager()->fetchChatRoomInfoWithCompletionHandler(
        [self](const std::optional<OVChatRoomInfo>& info, const PRLError&) {
            if (!self) return;
            // A failed fetch has no answer: its line reads "(null)" and 0.
            const std::string url = info ? info->extra.meetingUrl().value_or("(null)") : "(null)";
            const std::uint64_t authorization = info ? info->extra.meetingAuthorization() : 0;
            self->console_.write("meetingUrl:" + url + " authorization:" + std::to_string(authorization));
        });
}

void OVExampleParlenViewController::onFetchMembersButtonClick() {
    OVParlenManager::sharedManager()->fetchMembersWithCompletionHandler(
        [](const std::optional<OVParlenUserInfoMap>&, const PRLError&) {});
}
