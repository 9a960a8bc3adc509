#include "app/web/OVWebViewController.h"

#include <cstdio>

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "app/kit/OVLoading.h"
#include "app/web/OVQrLogin.h"
#include "framework/logging/ATHLogger.h"
#include "ui_OVWebViewController.h"

namespace {

// Asks the controller's delegate about each navigation of the main frame.
class OVWebPage : public QWebEnginePage {
public:
    OVWebPage(QWebEngineProfile* profile, OVWebViewController* owner) : QWebEnginePage(profile, owner), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        const std::string u = url.toString().toStdString();
        ATHLogInfo("WebView", "web decidePolicyForNavigationResponse: %s", u.c_str());
        if (isMainFrame) owner_->navigationStarts(u);
        if (!isMainFrame || !owner_->delegate) return true;
        return owner_->delegate->webViewDecidePolicyForNavigation(u);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override {
        ATHLogInfo("WebView", "console: %s (%s:%d)", message.toStdString().c_str(), source.toStdString().c_str(), line);
        if (qEnvironmentVariableIsSet("ORVANE_WEB_CONSOLE"))
            std::fprintf(stderr, "web console: %s (%s:%d)\n", message.toStdString().c_str(),
                         source.toStdString().c_str(), line);
    }

private:
    OVWebViewController* owner_;
};

QString shimScript(const std::vector<std::string>& names) {
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelJs = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    if (channelJs.isEmpty()) {
        ATHLogError("WebView", "%s", "qwebchannel.js not found");
        if (qEnvironmentVariableIsSet("ORVANE_WEB_CONSOLE")) std::fprintf(stderr, "qwebchannel.js not found\n");
    }
    QString list;
    for (auto& n : names) list += "'" + QString::fromStdString(n) + "',";
    QString shim = QStringLiteral(
        "\n(function(){ if (window.top !== window) return;"
        " var names=[NAMES]; var handlers={}; var queue=[]; var bridge=null;"
        " names.forEach(function(n){ handlers[n]={ postMessage:function(b){"
        "   var t=JSON.stringify(b===undefined?null:b);"
        "   if(bridge) bridge.postMessage(n,t); else queue.push([n,t]); } }; });"
        " window.webkit={messageHandlers:handlers};"
        " new QWebChannel(qt.webChannelTransport,function(c){ bridge=c.objects.orvaneBridge;"
        "   queue.forEach(function(m){ bridge.postMessage(m[0],m[1]); }); queue=[];"
        "   window.dispatchEvent(new Event('orvane-bridge-ready')); });"
        "})();");
    shim.replace(QStringLiteral("NAMES"), list);
    return channelJs + shim;
}

}  // namespace

OVScriptBridge::OVScriptBridge(OVWebViewController* owner) : QObject(owner), owner_(owner) {}

void OVScriptBridge::postMessage(const QString& name, const QString& bodyJson) {
    auto body = nlohmann::json::parse(bodyJson.toStdString(), nullptr, false);
    if (body.is_discarded()) body = nullptr;
    owner_->userContentControllerDidReceiveScriptMessage(name.toStdString(), body,
                                                         owner_->webView() ? owner_->webView()->url() : QUrl());
}

OVWebViewController* OVWebViewController::webViewControllerWithURL(const std::string& url,
                                                                   const std::vector<std::string>& funcNames,
                                                                   QWidget* parent) {
    return new OVWebViewController(url, funcNames, parent);
}

OVWebViewController::OVWebViewController(const std::string& url, const std::vector<std::string>& names, QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVWebViewController>()), url_(url), names_(names) {
    ui_->setupUi(this);
    setupWebView(names);
}

OVWebViewController::~OVWebViewController() { OVLoading::hideLoading(); }

void OVWebViewController::setupWebView(const std::vector<std::string>& names) {
    webView_ = new QWebEngineView(this);
    auto* page = new OVWebPage(QWebEngineProfile::defaultProfile(), this);
    webView_->setPage(page);
    if (!names.empty()) {
        for (auto& n : names) ATHLogInfo("WebView", "addScriptMessageHandler name: %s", n.c_str());
        bridge_ = new OVScriptBridge(this);
        auto* channel = new QWebChannel(page);
        channel->registerObject(QStringLiteral("orvaneBridge"), bridge_);
        page->setWebChannel(channel);
        QWebEngineScript script;
        script.setName(QStringLiteral("orvane-message-handlers"));
        script.setSourceCode(shimScript(names));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        page->scripts().insert(script);
    }
    ui_->layout->addWidget(webView_);
    // The page's loading state changes as a load starts and as it ends.
    connect(webView_, &QWebEngineView::loadStarted, this, [] { ATHLogInfo("WebView", "web loading"); });
    connect(webView_, &QWebEngineView::loadFinished, this, [] { ATHLogInfo("WebView", "web loading"); });
    // The main frame's address changes once a navigation is committed.
    connect(webView_, &QWebEngineView::urlChanged, this, [](const QUrl& url) {
        ATHLogInfo("WebView", "web didCommitNavigation: %s", url.toString().toStdString().c_str());
    });
    connect(webView_, &QWebEngineView::loadStarted, this, [this] {
        // The address the navigation goes to (the view still shows the page
        // before it until the navigation is committed).
        const std::string u = navigationUrl_.empty() ? webView_->url().toString().toStdString() : navigationUrl_;
        ATHLogInfo("WebView", "web didStartProvisionalNavigation: %s", u.c_str());
        const bool qr = u.find("WxQrLogin.html") != std::string::npos;
        OVLoading::showLoading(this, qr ? QPoint(0, -30) : QPoint());
        if (delegate) delegate->webViewDidStartProvisionalNavigation(u);
    });
    connect(webView_, &QWebEngineView::loadProgress, this, [](int p) {
        ATHLogInfo("WebView", "web progress: %f", p / 100.0);
        if (p > 60) OVLoading::hideLoading();
    });
    connect(webView_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        const std::string u = webView_->url().toString().toStdString();
        OVLoading::hideLoading();
        if (ok) {
            ATHLogInfo("WebView", "web didFinishNavigation: %s", u.c_str());
        } else {
            ATHLogInfo("WebView", "web didFailNavigation: %s", u.c_str());
            if (delegate) delegate->webViewDidFailNavigation(u);
        }
    });
    connect(webView_, &QWebEngineView::titleChanged, this, [this](const QString& t) {
        ATHLogInfo("WebView", "web title: %s", t.toStdString().c_str());
        // Until the document has a title, the engine reports its address.
        const QUrl u = webView_->url();
        if (t == u.toString() || t == u.toString(QUrl::RemoveScheme).mid(2)) return;
        title_ = t;
        if (updateWebViewTitleBlock && !t.isEmpty()) {
            auto block = std::move(updateWebViewTitleBlock);
            updateWebViewTitleBlock = nullptr;
            block(t.toStdString());
        }
    });
    webView_->load(QUrl(QString::fromStdString(url_)));
}

void OVWebViewController::reload() {
    if (webView_) webView_->load(QUrl(QString::fromStdString(url_)));
}

void OVWebViewController::userContentControllerDidReceiveScriptMessage(const std::string& name,
                                                                       const nlohmann::json& body,
                                                                       const QUrl& pageUrl) {
    // The body is logged as it came, but for a credential it carries (the
    // binding page hands over a login credential): the log files go out with
    // every feedback.
    nlohmann::json shown = body;
    if (shown.is_object() && shown.contains("credit")) shown["credit"] = "***";
    ATHLogInfo("WebView", "name: %s, body: %s", name.c_str(), shown.dump().c_str());
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) return;
    if (!ovqr::sameOrigin(pageUrl.toString().toStdString(), url_)) return;
    if (scriptMessageHandler) scriptMessageHandler->didReceiveScriptMessage(name, body);
}
