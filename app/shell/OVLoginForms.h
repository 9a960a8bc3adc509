#pragma once
// The two forms of the login window: account and password; area code, mobile
// number and SMS code with the 60-second count-down of the send button.

#include <cstdint>
#include <functional>
#include <memory>

#include <QPointer>
#include <QTimer>

#include "app/kit/OVBaseController.h"
#include "platform/foundation/NotificationCenter.h"

namespace Ui {
class OVAccountLoginViewController;
class OVPhoneLoginViewController;
}  // namespace Ui
class QFrame;
class QLineEdit;
class QPushButton;
class OVAreaSelectedViewController;

// What the forms hand over (the tab view controller).
class OVLoginFormDelegate {
public:
    virtual ~OVLoginFormDelegate() = default;
    virtual void accountLogin(const std::string& account, const std::string& password) = 0;
    virtual void phoneLoginCountryCode(const std::string& code, const std::string& phone,
                                       const std::string& verifyCode) = 0;
    virtual void didTouchEnterAction() = 0;
};

class OVAccountLoginViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVAccountLoginViewController(OVLoginFormDelegate* delegate, QWidget* parent = nullptr);
    ~OVAccountLoginViewController() override;
    bool accountLoginCheckAgreement(bool agreementOn);
    QLineEdit* accountTextField() const;
    QLineEdit* pwdTextField() const;
    QWidget* accountBottomLineView() const;
    QWidget* pwdBottomLineView() const;

private:
    std::unique_ptr<Ui::OVAccountLoginViewController> ui_;
    OVLoginFormDelegate* delegate_;
};

class OVPhoneLoginViewController : public OVBaseViewController {
    Q_OBJECT
public:
    static constexpr std::int64_t kCountDownSeconds = 60;
    explicit OVPhoneLoginViewController(OVLoginFormDelegate* delegate, QWidget* parent = nullptr);
    ~OVPhoneLoginViewController() override;

    bool phoneSmsLoginCheckAgreement(bool agreementOn);
    void sendCodeButtonAction();
    void areaButtonAction();
    void setCountDown(std::int64_t n);
    std::int64_t countDown() const { return countDown_; }
    std::int64_t areaCode() const { return areaCode_; }
    void setAreaCode(std::int64_t code);
    // The timer's tick (one second).
    void tick() { setCountDown(countDown_ - 1); }

    QLineEdit* phoneTextField() const;
    QLineEdit* verificationCodeTextField() const;
    QPushButton* sendCodeButton() const;
    QPushButton* areaButton() const;
    QWidget* phoneBottomLineView() const;
    QWidget* codeBottomLineView() const;
    OVAreaSelectedViewController* areaSelectedViewController();
    QFrame* areaSelectedPopover();

private:
    void configureUI();
    void configureButtonState();
    void setupTimer();
    void invalidateTimer();
    void refreshSendTitle();

    std::unique_ptr<Ui::OVPhoneLoginViewController> ui_;
    OVLoginFormDelegate* delegate_;
    QPointer<QTimer> countDownTimer_;
    std::int64_t countDown_ = 0;
    std::int64_t areaCode_ = 86;
    QString lastPhone_;
    QFrame* popover_ = nullptr;
    OVAreaSelectedViewController* picker_ = nullptr;
};
