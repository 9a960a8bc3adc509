#pragma once
// A page of the product's site in a Qt WebEngine view: the loading indicator
// while it loads, the first page title handed to its owner, navigation
// decisions asked of a delegate, and named script messages. A page posts
// through window.webkit.messageHandlers.<name>.postMessage(body), a shim
// over QWebChannel injected into the main frame only; a message is passed on
// only when the page's origin is that of the address the controller was
// made with.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "app/kit/OVBaseController.h"

class QWebEngineView;
class QWebEnginePage;

namespace Ui {
class OVWebViewController;
}

class OVWebViewControllerDelegate {
public:
    virtual ~OVWebViewControllerDelegate() = default;
    virtual void webViewDidStartProvisionalNavigation(const std::string&) {}
    virtual void webViewDidFailNavigation(const std::string&) {}
    // Whether a navigation may go ahead (default yes).
    virtual bool webViewDecidePolicyForNavigation(const std::string&) { return true; }
};

class OVWebViewControllerScriptMessageHandler {
public:
    virtual ~OVWebViewControllerScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(const std::string& name, const nlohmann::json& body) = 0;
};

// What the page's shim calls; the name and the body travel as text.
class OVScriptBridge : public QObject {
    Q_OBJECT
public:
    explicit OVScriptBridge(class OVWebViewController* owner);
    Q_INVOKABLE void postMessage(const QString& name, const QString& bodyJson);

private:
    OVWebViewController* owner_;
};

class OVWebViewController : public OVBaseViewController {
    Q_OBJECT
public:
    static OVWebViewController* webViewControllerWithURL(const std::string& url,
                                                         const std::vector<std::string>& funcNames = {},
                                                         QWidget* parent = nullptr);
    ~OVWebViewController() override;

    QWebEngineView* webView() const { return webView_; }
    const std::string& url() const { return url_; }
    OVWebViewControllerDelegate* delegate = nullptr;
    OVWebViewControllerScriptMessageHandler* scriptMessageHandler = nullptr;
    std::function<void(const std::string& title)> updateWebViewTitleBlock;
    QString title() const { return title_; }

    // A message from the page (through the bridge), checked and passed on.
    void userContentControllerDidReceiveScriptMessage(const std::string& name, const nlohmann::json& body,
                                                      const QUrl& pageUrl);
    void reload();
    // The main frame's navigation under way (its address), as the page asks
    // whether to take it.
    void navigationStarts(const std::string& url) { navigationUrl_ = url; }

private:
    OVWebViewController(const std::string& url, const std::vector<std::string>& names, QWidget* parent);
    void setupWebView(const std::vector<std::string>& names);

    std::unique_ptr<Ui::OVWebViewController> ui_;
    std::string url_;
    std::vector<std::string> names_;
    QWebEngineView* webView_ = nullptr;
    OVScriptBridge* bridge_ = nullptr;
    QString title_;
    std::string navigationUrl_;
};

// Installs the QR page into every login window (call once at launch).
void OVInstallLoginWebViews();
