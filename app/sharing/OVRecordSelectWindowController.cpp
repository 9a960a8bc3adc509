#include "app/sharing/OVRecordSelectWindowController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "shared/OVLoggerSetup.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVViewAdditions.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "ui_OVRecordSelectWindowController.h"

namespace {
constexpr int kOption = 160, kOptionHeight = 120, kGap = 20;
const char* kPictureStyle = "border: 1px solid rgba(0, 0, 0, 51); border-radius: 4px;";
const char* kSelectedStyle = "border: 2px solid #5796FF; border-radius: 4px;";
}  // namespace

OVRecordSelectWindowController::OVRecordSelectWindowController(std::shared_ptr<OVVoltaneCaptureManager> capture,
                                                               QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::OVRecordSelectWindowController>()), capture_(std::move(capture)) {
    ui_->setupUi(this);
    initSelfWindow();
    initContentView();
}

OVRecordSelectWindowController::~OVRecordSelectWindowController() = default;

QPushButton* OVRecordSelectWindowController::buttonSure() const { return ui_->buttonSure; }
QWidget* OVRecordSelectWindowController::viewBottomTool() const { return ui_->viewBottomTool; }

QWidget* OVRecordSelectWindowController::pictureOf(QPushButton* option) {
    return option ? option->findChild<QWidget*>(QString("tag%1").arg(kPictureTag)) : nullptr;
}

void OVRecordSelectWindowController::initSelfWindow() {
    // A fixed window: the cards stand in one row of their own size.
    ov_fixWindowSize(this);
    ui_->viewBottomTool->setAttribute(Qt::WA_StyledBackground, true);
    ui_->viewBottomTool->setStyleSheet("#viewBottomTool { background-color: #D2D1D2; }");
    ui_->buttonSure->setStyleSheet("background-color: #448AFF; border-radius: 4px; color: white;");
    connect(ui_->buttonSure, &QPushButton::clicked, this, [this] { actionSure(); });
    arraySelectInfo_.clear();
}

void OVRecordSelectWindowController::initContentView() {
    const auto displays = capture_->fullScreenWindows();
    auto add = [&](QPushButton* option, OVRecordSelectData data) {
        const int index = static_cast<int>(options_.size());
        option->setGeometry(kGap + index * (kOption + kGap), kGap, kOption, kOptionHeight);
        option->setProperty("tag", index);
        options_.push_back(option);
        arraySelectInfo_.push_back(std::move(data));
    };
    // With no display listed only the region is offered.
    if (!displays.empty()) add(buttonItem(QString::fromStdString(displays[0].name), false, "桌面一"), displays[0]);
    if (displays.size() >= 2) add(buttonItem(QString::fromStdString(displays[1].name), false, "桌面二"), displays[1]);
    add(buttonItem("截取屏幕区域", true, ""), std::string());
    actionButton(options_.front());
}

QPushButton* OVRecordSelectWindowController::buttonItem(const QString& title, bool isFrameCapture,
                                                        const QString& subTitle) {
    auto* button = new QPushButton(this);
    button->setFlat(true);
    button->resize(kOption, kOptionHeight);
    auto* picture = new QLabel(button);
    picture->setObjectName(QString("tag%1").arg(kPictureTag));
    picture->setGeometry(0, 0, kOption, 90);
    picture->setStyleSheet(kPictureStyle);
    if (isFrameCapture) {
        // The region picture stands in the middle of the card at its own size.
        picture->setProperty("ov_imageName", "meeting_sharing_capture_icon");
        picture->setPixmap(ov_imageNamed("meeting_sharing_capture_icon", QSize(44, 44)));
        picture->setAlignment(Qt::AlignCenter);
    }
    auto label = [button](const QString& text, int y) {
        auto* l = new QLabel(text, button);
        l->setGeometry(0, y, kOption, 15);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet("color: black; background: transparent; border: none;");
        l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        return l;
    };
    if (!subTitle.isEmpty()) label(subTitle, 40)->setObjectName("subTitle");
    label(title, 100)->setObjectName("title");
    picture->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(button, &QPushButton::clicked, this, [this, button] { actionButton(button); });
    return button;
}

void OVRecordSelectWindowController::actionButton(QPushButton* option) {
    if (auto* before = pictureOf(buttonSelect_)) before->setStyleSheet(kPictureStyle);
    buttonSelect_ = option;
    if (auto* now = pictureOf(option)) now->setStyleSheet(kSelectedStyle);
}

void OVRecordSelectWindowController::actionSure() {
    if (buttonSelect_) startCapture(buttonSelect_->property("tag").toInt());
}

void OVRecordSelectWindowController::startCapture(int index) {
    if (index < 0 || index >= static_cast<int>(arraySelectInfo_.size())) return;
    if (auto d = delegate.lock()) d->willStartCaptureWithSelectData(arraySelectInfo_[index]);
}

void OVRecordSelectWindowController::cancel() { reject(); }

void OVRecordSelectWindowController::windowShouldClose() {
    OVLogInfo("Meeting",
              "OVRecordSelectWindowController windowShouldClose = " + std::to_string(capture_->recordStatus()));
    if (capture_->recordStatus() != 0) capture_->closeScreenRecord();
}

void OVRecordSelectWindowController::closeEvent(QCloseEvent* e) {
    windowShouldClose();
    QDialog::closeEvent(e);  // a shown dialog closes through done()
    if (e->isAccepted()) windowWillClose();
}

void OVRecordSelectWindowController::done(int result) {
    QDialog::done(result);
    windowWillClose();
}

// Once per window: a start still waiting for its answer (which may never
// come when the helper went away) no longer blocks the next one.
void OVRecordSelectWindowController::windowWillClose() {
    if (closed_) return;
    closed_ = true;
    if (auto d = delegate.lock()) d->willRecordSelectWindowClose();
}
