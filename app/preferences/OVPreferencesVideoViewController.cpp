#include "app/preferences/OVPreferencesVideoViewController.h"

#include <QOpenGLContext>
#include <QVBoxLayout>

#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "ui_OVPreferencesVideoViewController.h"

namespace {
// Whether this display gives GL contexts (a headless run without GL does not).
bool displayHasGl() {
    static const bool has = [] {
        QOpenGLContext context;
        return context.create();
    }();
    return has;
}
}  // namespace

OVPreferencesVideoViewController::OVPreferencesVideoViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVPreferencesVideoViewController>()) {
    ui_->setupUi(this);
    connect(ui_->beautyPopUpButton, &QComboBox::activated, this,
            &OVPreferencesVideoViewController::beautyPopUpButtonAction);
    connect(ui_->mirrorPopUpButton, &QComboBox::activated, this,
            &OVPreferencesVideoViewController::mirrorPopUpButtonAction);
}

// The camera is the person's: it runs only once he opens this page.
void OVPreferencesVideoViewController::viewDidLoad() {
    auto bridge = OVVoltaneManager::sharedManager();
    // The preview area is black wherever no picture covers it: in a meeting
    // (the camera runs for the room, no preview is drawn here) and before the
    // first picture. Its own style sheet, so the window's ground cannot show.
    ui_->preview->setAttribute(Qt::WA_StyledBackground);
    ui_->preview->setStyleSheet("#preview{background:#000000;border-radius:4px;}");
    // The camera's pictures are drawn by a render view filling the preview
    // area: the bridge gives it the local canvas. Without GL the area stays
    // a plain black view.
    QWidget* previewView = ui_->preview;
    if (displayHasGl()) {
        auto* layout = new QVBoxLayout(ui_->preview);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* render = new OVVideoRenderView(ui_->preview);
        render->setObjectName("previewRenderView");
        layout->addWidget(render);
        previewView = render;
    }
    bridge->enableVideoPreviewWithContentView(previewView);
    for (QComboBox* c : {ui_->beautyPopUpButton, ui_->mirrorPopUpButton}) c->addItems({tr("开启"), tr("关闭")});
    ui_->beautyPopUpButton->setCurrentIndex(bridge->beautyEnabled() ? 0 : 1);
    ui_->mirrorPopUpButton->setCurrentIndex(bridge->localPreviewMirrorEnabled() ? 0 : 1);
}

OVPreferencesVideoViewController::~OVPreferencesVideoViewController() {
    OVVoltaneManager::sharedManager()->closeVideoPreview();
}

void OVPreferencesVideoViewController::beautyPopUpButtonAction() {
    OVVoltaneManager::sharedManager()->setBeautyEnabled(ui_->beautyPopUpButton->currentIndex() == 0);
}

void OVPreferencesVideoViewController::mirrorPopUpButtonAction() {
    OVVoltaneManager::sharedManager()->setLocalPreviewMirrorEnabled(ui_->mirrorPopUpButton->currentIndex() == 0);
}
