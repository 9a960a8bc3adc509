// The QR page of the login window: a navigation to the callback page with a
// code becomes a WeChat login; a "bind a mobile number first" answer opens
// the binding window at the address the account service names and shows a
// fresh QR code.
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QVBoxLayout>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "client/account/OVLoginManager.h"
#include "shared/OVSettings.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/shell/OVWebViewHost.h"
#include "app/web/OVBindMobileWindowController.h"
#include "app/web/OVQrLogin.h"
#include "app/web/OVWebViewController.h"
#include "framework/logging/ATHLogger.h"

namespace {

class OVQrLoginView : public OVWebViewHost, public OVWebViewControllerDelegate {
public:
    explicit OVQrLoginView(QWidget* parent) : OVWebViewHost(parent) {
        setObjectName("OVQrLoginView");
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        web_ = OVWebViewController::webViewControllerWithURL(OVSettings::current().webUrl(OVWxQrLoginPath), {}, this);
        web_->delegate = this;
        l->addWidget(web_);
    }
    ~OVQrLoginView() override {
        if (bind_) bind_->deleteLater();
    }

    void webViewDidStartProvisionalNavigation(const std::string& url) override {
        ATHLogInfo("Login", "url: %s", url.c_str());
    }

    bool webViewDecidePolicyForNavigation(const std::string& url) override {
        ATHLogInfo("Login", "url: %s", url.c_str());
        auto code = ovqr::wechatCodeFromNavigation(url, OVSettings::current().webUrl(OVWxQrLoginCallbackPath));
        if (!code) return true;
        QPointer<OVQrLoginView> self(this);
        OVLoginManager::sharedInstance()->wechtLoginCode(*code, [self](const std::string& bindUrl) {
            if (self) self->showBinding(bindUrl);
        });
        return false;
    }

    void showBinding(const std::string& bindUrl) {
        if (!bind_) bind_ = new OVBindMobileWindowController;
        bind_->setUrlString(bindUrl);
        bind_->center();
        bind_->makeKeyAndOrderFront();
        web_->reload();
    }

    OVWebViewController* web_ = nullptr;
    QPointer<OVBindMobileWindowController> bind_;
};

}  // namespace

// Without a GPU, Qt's GL is a software renderer: a page composed through it
// had the web engine and the login window draw with that renderer, whose
// shader compiler (LLVM) and buffers stayed resident for the rest of the
// run, some 30 MiB more at the home window for a page shown once. There the
// page draws with Qt Quick's raster back end, and the web engine composes in
// software, as the video tiles do. Decided before the first page is made.
void OVInstallLoginWebViews() {
    const bool gl = OVVideoRenderView::automaticDrawing() == OVVideoRenderView::Drawing::OpenGL;
    if (!gl) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The engine reads the GL context it shares with the program even when
    // it composes in software. The program makes that context with its
    // application object only where pages draw through GL; one that opens
    // this library later without it has the engine make it now, after the
    // first window.
    if (!QOpenGLContext::globalShareContext()) QtWebEngineQuick::initialize();
    OVWebViewHost::setFactory(
        [](QWidget* host, OVLoginWindowController*) -> OVWebViewHost* { return new OVQrLoginView(host); }, gl);
}

// The program opens this library as a module once its first window has been
// drawn, and looks this up by name.
extern "C" __attribute__((visibility("default"))) void orvane_install_login_web_views() { OVInstallLoginWebViews(); }
