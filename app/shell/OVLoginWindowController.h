#pragma once
// The login window: the account and phone forms on the left (a stacked
// widget without tabs), the QR page on the right, the remember, automatic
// login and agreement boxes, the links to the site's pages, and the loading
// cover while a login runs. Closing it before a login succeeded quits.

#include <memory>
#include <vector>

#include <QLabel>
#include <QStackedWidget>

#include "app/kit/OVBaseController.h"
#include "app/shell/OVLoginForms.h"
#include "platform/foundation/NotificationCenter.h"

namespace Ui {
class OVLoginWindowController;
}
class OVBaseButton;
class QCheckBox;
class QPushButton;
class OVWebViewHost;

inline constexpr const char* kOVCheckAgreementUserDefault = "kOVCheckAgreementUserDefault";
inline constexpr const char* OVRegisterURLString = "/reg";
inline constexpr const char* OVForgetPwdURLString = "/password/forget";
inline constexpr const char* OVUserAgreementURLString = "/user-licence";
inline constexpr const char* OVPrivacyAgreementURLString = "/licence";
inline constexpr const char* OVWxQrLoginPath = "/WxQrLogin.html";
inline constexpr const char* OVWxQrLoginCallbackPath = "/WxQrLoginCallback.html";

class OVLoginTabViewController : public QStackedWidget, public OVLoginFormDelegate {
    Q_OBJECT
public:
    explicit OVLoginTabViewController(QWidget* parent = nullptr);
    bool loginCheckAgreement(bool agreementOn);
    void statisticLoginBtnClick();
    OVAccountLoginViewController* accountLoginViewController() const { return account_; }
    OVPhoneLoginViewController* phoneLoginViewController() const { return phone_; }
    std::function<void()> didTouchEnter;
    // Run once, at the next appearance of the forms.
    std::function<void()> viewDidApperBlock;
    // Whether the network is reachable (default: the launch's monitor).
    static void setReachableProvider(std::function<bool()> provider);

    void accountLogin(const std::string& account, const std::string& password) override;
    void phoneLoginCountryCode(const std::string& code, const std::string& phone,
                               const std::string& verifyCode) override;
    void didTouchEnterAction() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    OVAccountLoginViewController* account_;
    OVPhoneLoginViewController* phone_;
};

// A loading cover with the user's avatar and "登录中...".
class OVLoginLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit OVLoginLoadingView(QWidget* parent);
    QLabel* avatarImageView;
    QLabel* loginStatusLabel;
};

class OVLoginWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVLoginWindowController(QWidget* parent = nullptr);
    ~OVLoginWindowController() override;

    // Quits the application when the window closes before a login (tests replace it).
    static void setTerminator(std::function<void()> terminate);
    // Ends the application (through the terminator when one is set).
    static void terminateApplication();
    // Run with the window after a login succeeded (the application delegate).
    std::function<void()> onLoginSucceeded;

    void changeLoginWayButtonAction();
    void showAutoLoginButtonAction();
    void autoLoginCheckButtonAction();
    void loginButtonAction();
    void statisticLoginPageAppearForPageType(const std::string& pageType);
    void loadweb();

    bool isLogined() const { return isLogined_; }
    OVLoginTabViewController* loginTabViewController() const { return tabs_; }
    OVLoginLoadingView* loginLoadingView();
    Ui::OVLoginWindowController* ui() const { return ui_.get(); }
    OVWebViewHost* webViewHost() const { return web_; }

protected:
    void windowWillCloseEvent() override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void configureUI();
    void loginSuccessNotification();
    void loginErrorNotification();
    void openPage(const char* path);
    void placeLoadingView();

    std::unique_ptr<Ui::OVLoginWindowController> ui_;
    OVLoginTabViewController* tabs_;
    OVLoginLoadingView* loading_ = nullptr;
    OVWebViewHost* web_ = nullptr;
    bool isLogined_ = false;
    std::vector<platform::ScopedObserver> observers_;
};
