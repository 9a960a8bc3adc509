#pragma once
// The mobile-binding window: the binding page whose success message starts
// the credential login; after the login, the WeChat nickname and avatar go
// into the new account's profile.

#include <memory>

#include <nlohmann/json.hpp>

#include "app/kit/OVBaseController.h"
#include "app/web/OVWebViewController.h"

namespace Ui {
class OVBindMobileWindowController;
}

class OVBindMobileWindowController : public OVBaseWindowController,
                                     public OVWebViewControllerScriptMessageHandler,
                                     public OVWebViewControllerDelegate {
    Q_OBJECT
public:
    explicit OVBindMobileWindowController(QWidget* parent = nullptr);
    ~OVBindMobileWindowController() override;

    // Shows the page at `url` (a later binding request loads its own address).
    void setUrlString(const std::string& url);
    const std::string& urlString() const { return urlString_; }
    OVWebViewController* webViewController() const { return web_; }

    void didReceiveScriptMessage(const std::string& name, const nlohmann::json& body) override;
    // Sends the nickname and avatar of the body (after the credential login).
    static void updateUserInfo(const nlohmann::json& body);

protected:
    // Ends the application's modal run, when one is under way.
    void windowWillCloseEvent() override;

private:
    std::unique_ptr<Ui::OVBindMobileWindowController> ui_;
    std::string urlString_;
    OVWebViewController* web_ = nullptr;
};
