// QR login and mobile binding in real web views: the QR page of the test
// site, its callback intercepted, the account service's "bind a mobile
// number first", the binding page posting its success message, the
// credential login and the profile update.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "app/tests/ApplicationState.h"
#include "client/account/OVLoginManager.h"
#include "shared/OVSettings.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVLoading.h"
#include "app/web/OVBindMobileWindowController.h"
#include "app/web/OVWebViewController.h"
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerAnswers.h"
#include "tools/app_pages/AppPeers.h"
#include "testing/meeting_peer/MeetingPeer.h"

namespace {

template <class T>
T* findWindow() {
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

bool runJs(QWebEngineView* view, const QString& js) {
    bool done = false;
    view->page()->runJavaScript(js, QWebEngineScript::MainWorld, [&](const QVariant&) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 20000);
}

// The address each binding window had when it was shown.
class BindingShows : public QObject {
public:
    std::vector<std::string> urls;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* w = qobject_cast<OVBindMobileWindowController*>(o)) urls.push_back(w->urlString());
        return false;
    }
};

int thirdLogins(orvane::testing::AccountPeer& accounts) {
    int n = 0;
    for (auto& c : accounts.calls()) n += c == orvane::testing::kAccountFnThirdLogin;
    return n;
}

}  // namespace

TEST(WebEndToEnd, QrLoginBindingAndCreditLogin) {
    orvane::testing::TempDir dir("orvane-app-web");
    keepApplicationStateIn(dir.path());

    orvane::testing::AppPeers peers("1032837259");
    ASSERT_TRUE(peers.start());
    const std::uint64_t uid = peers.addUser("wx-user", "unused", "旧昵称");
    peers.addWechatCodeNeedingBinding("qr-code-1", uid);
    const auto settings = peers.environment();
    applySettingsOfTheWorld(settings);
    int quits = 0;
    OVLoginWindowController::setTerminator([&] { ++quits; });

    auto webLines = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(webLines);
    OVInstallLoginWebViews();
    AppDelegate* app = OVApplication::launch();
    auto* login = app->loginWindowController();
    ASSERT_NE(login, nullptr);
    // The QR page is made once the window has been drawn.
    OVWebViewController* qr = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (qr = login->findChild<OVWebViewController*>()) != nullptr; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qr->title() == "微信登录"; }, 30000))
        << qr->title().toStdString() << " " << qr->webView()->url().toString().toStdString() << " "
        << peers.web().requestCount();

    // The page's navigation is told on the log: the committed address and
    // each change of its loading state.
    const auto saying = [&](const std::string& text) {
        ATHLogger::sharedInstance()->flushLog();
        const std::vector<std::string> lines = webLines->lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    const std::string committed = "web didCommitNavigation: " + qr->webView()->url().toString().toStdString();
    EXPECT_GE(saying(committed), 1) << committed;
    // Loading began, and ends once the page's last part has come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return saying("web loading") >= 2; }, 20000));
    ATHLogger::sharedInstance()->removeAppender(webLines);

    // The loading indicator goes by the address each navigation goes to: 30
    // points above the centre for the QR page, at the centre for any other
    // page, the callback page without a code among them (shown like any).
    {
        std::vector<std::pair<std::string, QPoint>> placed;  // address, offset from the centre
        auto watch = QObject::connect(qr->webView(), &QWebEngineView::loadStarted, qr, [&] {
            QProgressBar* bar = OVLoading::indicator();
            const QPoint centre = OVLoading::centreFor(qr, QPoint());
            placed.emplace_back(qr->webView()->url().toString().toStdString(),
                                bar && bar->isVisible() && bar->parentWidget() == qr
                                    ? bar->pos() + QPoint(bar->width() / 2, bar->height() / 2) - centre
                                    : QPoint(9999, 9999));
        });
        const std::string callback = peers.webBaseUrl() + "/WxQrLoginCallback.html";
        QSignalSpy finished(qr->webView(), &QWebEngineView::loadFinished);
        ASSERT_TRUE(runJs(qr->webView(), QString("location.href = '%1';").arg(QString::fromStdString(callback))));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return qr->webView()->url().toString().toStdString() == callback && finished.count() >= 1; }, 20000));
        qr->reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return placed.size() >= 2 && qr->title() == "微信登录"; }, 30000))
            << placed.size() << " loads (" << (placed.empty() ? "" : placed[0].first) << "), title "
            << qr->title().toStdString() << ", at " << qr->webView()->url().toString().toStdString();
        QObject::disconnect(watch);
        ASSERT_GE(placed.size(), 2u);
        EXPECT_EQ(placed[0].second, QPoint(0, 0)) << "the callback page's indicator";
        EXPECT_EQ(placed[1].second, QPoint(0, -30)) << "the QR page's indicator";
    }

    BindingShows shows;
    qApp->installEventFilter(&shows);
    // A binding address the server names on another site is shown as it
    // came: the binding window opens on it and the QR page shows a fresh code.
    peers.accounts().setNextAnswer(
        orvane::testing::kAccountFnThirdLogin,
        orvane::testing::thirdLoginNeedsMobile(peers.foreignBindingUrl() + "?code=qr-code-1"));
    QSignalSpy qrLoads(qr->webView(), &QWebEngineView::loadFinished);
    ASSERT_TRUE(runJs(qr->webView(), "document.getElementById('confirm').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return thirdLogins(peers.accounts()) >= 1; }, 20000));
    OVBindMobileWindowController* bind = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bind = findWindow<OVBindMobileWindowController>()) != nullptr; }, 20000));
    EXPECT_EQ(bind->urlString(), peers.foreignBindingUrl() + "?code=qr-code-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bind->webViewController()->title() == "绑定手机号"; }, 30000))
        << bind->webViewController()->webView()->url().toString().toStdString();
    // The QR page is loaded again for a fresh code.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(qrLoads.begin(), qrLoads.end(),
                               [](const QList<QVariant>& args) { return args.value(0).toBool(); });
        },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qr->title() == "微信登录"; }, 30000));

    // The user confirms on the phone: the page goes to the callback with a
    // code, and the binding window already open loads the address of this
    // answer.
    peers.addWechatCodeNeedingBinding("qr-code-1", uid);
    const int before = thirdLogins(peers.accounts());  // the binding page asks for its credential too
    ASSERT_TRUE(runJs(qr->webView(), "document.getElementById('confirm').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return thirdLogins(peers.accounts()) > before; }, 20000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bind->urlString() == peers.webBaseUrl() + "/bind.html?code=qr-code-1"; }, 20000))
        << bind->urlString();
    EXPECT_EQ(findWindow<OVBindMobileWindowController>(), bind);
    EXPECT_FALSE(qr->webView()->url().toString().contains("WxQrLoginCallback"));  // never displayed
    ASSERT_TRUE(QTest::qWaitFor([&] { return bind->webViewController()->title() == "绑定手机号"; }, 30000))
        << bind->webViewController()->webView()->url().toString().toStdString() << " requests "
        << peers.web().requestCount();
    EXPECT_EQ(bind->windowTitle(), "绑定手机号");
    // One binding window, shown once, with the first answer's address.
    EXPECT_EQ(shows.urls, std::vector<std::string>{peers.foreignBindingUrl() + "?code=qr-code-1"});
    qApp->removeEventFilter(&shows);

    // A message from a page of another origin is ignored.
    bind->webViewController()->userContentControllerDidReceiveScriptMessage(
        "lgnBindMobileSuccess", {{"uid", std::to_string(uid)}, {"credit", "x"}},
        QUrl(QString::fromStdString(peers.foreignBindingUrl())));
    EXPECT_TRUE(bind->isVisible());
    // Every message is logged with its body, but a credential it carries
    // never reaches the log: the log files go out with every feedback.
    auto messageLines = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(messageLines);
    bind->webViewController()->userContentControllerDidReceiveScriptMessage(
        "lgnBindMobileSuccess", {{"uid", std::to_string(uid)}, {"credit", "credit-secret-7731"}},
        QUrl(QString::fromStdString(peers.foreignBindingUrl())));
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(messageLines);
    int messageLogged = 0;
    for (const auto& line : messageLines->lines()) {
        EXPECT_EQ(line.find("credit-secret-7731"), std::string::npos) << line;
        if (line.find("name: lgnBindMobileSuccess, body: ") != std::string::npos &&
            line.find(std::to_string(uid)) != std::string::npos)
            ++messageLogged;
    }
    EXPECT_EQ(messageLogged, 1);

    // The page reports the binding: credential login, window closed, home.
    // An alert run modally meanwhile (waiting for its answer) ends with the
    // binding window's close.
    bool modalReturned = false, modalLeftOpen = false;
    QTimer::singleShot(0, [&] {
        OVAlert::ov_runModalWithMessage(QStringLiteral("提示"));
        modalReturned = true;
    });
    QTimer::singleShot(20000, [&] {
        if (modalReturned) return;
        modalLeftOpen = true;
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->done(0);
    });
    ASSERT_TRUE(runJs(bind->webViewController()->webView(), "bind();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bind->isVisible() && modalReturned; }, 30000));
    EXPECT_FALSE(modalLeftOpen) << "the modal alert still ran after the binding window closed";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* home = findWindow<OVMainWindowController>();
            return home && home->userText() == "微信昵称";
        },
        30000));
    EXPECT_EQ(OVLoginManager::sharedInstance()->uid(), uid);
    EXPECT_EQ(OVLoginManager::sharedInstance()->loginType(), OVLoginManager::Wechat);
    EXPECT_EQ(quits, 0);

    OVApplication::terminate();
    OVApplication::shutdownServices();
    OVLoginWindowController::setTerminator(nullptr);
    peers.stop();
    forgetSettingsOfTheWorld(settings);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to run as root with its sandbox on (tests only).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
