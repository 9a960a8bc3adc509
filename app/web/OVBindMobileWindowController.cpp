#include "app/web/OVBindMobileWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>

#include "client/account/OVLoginManager.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "app/web/OVQrLogin.h"
#include "framework/logging/ATHLogger.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "ui_OVBindMobileWindowController.h"

OVBindMobileWindowController::OVBindMobileWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVBindMobileWindowController>()) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
}

OVBindMobileWindowController::~OVBindMobileWindowController() = default;

void OVBindMobileWindowController::setUrlString(const std::string& url) {
    urlString_ = url;
    if (web_) {
        web_->hide();
        web_->deleteLater();
    }
    std::vector<std::string> names(std::begin(ovqr::kBindMessageNames), std::end(ovqr::kBindMessageNames));
    web_ = OVWebViewController::webViewControllerWithURL(url, names, this);
    web_->delegate = this;
    web_->scriptMessageHandler = this;
    web_->updateWebViewTitleBlock = [this](const std::string& t) { setWindowTitle(QString::fromStdString(t)); };
    layout()->addWidget(web_);
}

void OVBindMobileWindowController::didReceiveScriptMessage(const std::string& name, const nlohmann::json& body) {
    auto ok = ovqr::bindSuccessFromMessage(name, body);
    if (!ok) return;
    OVLoginManager::sharedInstance()->creditLogin(ok->uid, ok->credit,
                                                  [body](const std::optional<platform::Error>& e, const std::string&) {
                                                      if (!e) updateUserInfo(body);
                                                  });
    close();
}

void OVBindMobileWindowController::windowWillCloseEvent() {
    // The application's modal run is a dialog run application-modal (an
    // alert waiting for its answer): it ends, unanswered, with this window.
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (modal && modal->windowModality() == Qt::ApplicationModal) modal->reject();
}

void OVBindMobileWindowController::updateUserInfo(const nlohmann::json& body) {
    auto req = ovqr::setUserNickRequest(body, OVLoginManager::sharedInstance()->uid());
    if (!req) return;
    auto params = std::make_shared<orvane::usergroup::SetUserNickReq>(*req);
    CSIService::requestWithParams<OVEditUserInfoService>(
        params,
        [](std::shared_ptr<CSIService>, const std::any&) {
            OVLoginManager::sharedInstance()->getLoginUserInfo(nullptr);
        },
        [](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {});
}
