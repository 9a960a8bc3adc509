#include "app/example/OVExampleViewController.h"

#include <QPointer>

#include "client/common/OVCacheManager.h"
#include "app/kit/OVAlert.h"
#include "client/models/OVModels.h"
#include "app/preferences/OVFeedbackComponent.h"
#include "framework/logging/IATHLoggerService.h"
#include "ui_OVExampleViewController.h"

OVExampleViewController::OVExampleViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVExampleViewController>()) {
    ui_->setupUi(this);
    connect(ui_->testButton, &QPushButton::clicked, this, &OVExampleViewController::feedbackTest);
    connect(ui_->closeButton, &QPushButton::clicked, this, [this] { window()->close(); });
}

OVExampleViewController::~OVExampleViewController() = default;

void OVExampleViewController::feedbackTest() {
    auto component = OVFeedbackComponent::executor();
    if (!component) return;
    QPointer<OVExampleViewController> self(this);
    component->postComment("反馈测试", "136****0000", std::nullopt, [self](bool ok) {
        if (ok && self) self->console_.write("postComment success");
    });
}

void OVExampleViewController::otherTest() {
    auto logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
    std::string files;
    if (logger)
        for (const auto& f : logger->logFiles().value_or(std::vector<std::string>{})) files += f + " ";
    console_.write("logFiles: " + files);
}

void OVExampleViewController::baseModelTest() {
    OVRoom room1, room2, room3;
    room1.name = "room1";
    room1.count = 3;
    room1.roomId = "341234";
    room2.name = "room2";
    room2.count = 2;
    room2.roomId = "42535543";
    room3.name = "room3";
    room3.count = 4;
    room3.roomId = "34234123";
    room3.room = std::make_shared<OVRoom>(room1);
    room3.rooms = {room1, room2};
    console_.write("csi_toDictionary:" + room3.encode().dump());
    const auto cached = OVCacheManager::sharedManager().objectForKey("Orvane");
    console_.write("OVCacheManager Orvane: " + (cached ? cached->dump() : std::string("(null)")));
}

void OVExampleViewController::alertTest() {
    platform::Error error("com.orvane.example", 200, "NSLocalizedDescriptionKey",
                          {{"NSLocalizedDescriptionKey", "NSLocalizedDescriptionKey"},
                           {"NSUnderlyingErrorKey", "NSUnderlyingErrorKey"},
                           {"NSLocalizedFailureReasonErrorKey", "NSLocalizedFailureReasonErrorKey"},
                           {"NSLocalizedRecoverySuggestionErrorKey", "NSLocalizedRecoverySuggestionErrorKey"}});
    console_.write("error: " + error.description());
    OVAlert::Spec spec;
    spec.style = OVAlert::Critical;
    spec.message = "message";
    spec.informative = "informative";
    auto* accessory = new QWidget;
    accessory->setFixedSize(400, 400);
    spec.accessoryView = accessory;
    spec.icon = QStringLiteral("host");
    spec.helpAnchor = QStringLiteral("helpAnchor");
    spec.helpBlock = [] { return false; };
    spec.suppressionBlock = [this](QCheckBox* box) {
        console_.write("suppressionButton:" + std::to_string(box->isChecked() ? 1 : 0));
    };
    spec.actionTitles = {QStringLiteral("确定"), QStringLiteral("取消")};
    console_.write(std::to_string(OVAlert::ov_runModal(spec)));
}
