// The process the idle benchmark watches. "home ACCOUNT PASSWORD": the
// desktop application as its own main starts it, signed in through its login
// window as a user would, left at the home window. It says "ready" (on the
// descriptor ORVANE_IDLE_READY_FD names, else its standard output) once it is
// there, then runs its event loop until killed.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QMap>
#include <QTimerEvent>

#include <QApplication>
#include <QTimer>

#include "app/account/OVLoginManager.h"
#include "app/kit/OVToast.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVLoginForms.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "app/web/OVWebViewController.h"
#include "ui_OVLoginWindowController.h"

namespace {

// With ORVANE_IDLE_TRACE set, the events the main thread handles after
// "ready" are counted by kind and receiver and written to standard error
// every 10 s: who wakes the thread.
class EventTrace : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!on) return false;
        QString who = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) who += "/" + receiver->objectName();
        if (auto* p = receiver->parent()) who += QString::fromLatin1(" in ") + p->metaObject()->className();
        if (event->type() == QEvent::Timer)
            who += QString(" timer %1").arg(static_cast<QTimerEvent*>(event)->timerId());
        ++counts[QString("%1 %2").arg(int(event->type())).arg(who)];
        return false;
    }
    void dump() {
        std::vector<std::pair<int, QString>> v;
        for (auto it = counts.begin(); it != counts.end(); ++it) v.push_back({it.value(), it.key()});
        std::sort(v.rbegin(), v.rend());
        std::fprintf(stderr, "orvane_idle_client: events in 10 s:\n");
        for (std::size_t i = 0; i < v.size() && i < 25; ++i)
            std::fprintf(stderr, "  %5d  %s\n", v[i].first, v[i].second.toUtf8().constData());
        counts.clear();
    }
    bool on = false;
    QMap<QString, int> counts;
};
EventTrace* gTrace = nullptr;

// Told on the descriptor the watcher names, so the program's own output
// cannot be taken for it.
void ready() {
    if (std::getenv("ORVANE_IDLE_TRACE")) {
        gTrace = new EventTrace;
        QCoreApplication::instance()->installEventFilter(gTrace);
        gTrace->on = true;
        auto* t = new QTimer(gTrace);
        QObject::connect(t, &QTimer::timeout, [] { gTrace->dump(); });
        t->start(10000);
    }
    const char* fd = std::getenv("ORVANE_IDLE_READY_FD");
    const int out = fd && *fd ? std::atoi(fd) : 1;
    if (write(out, "ready\n", 6) != 6) std::perror("orvane_idle_client: ready");
}

int home(int argc, char** argv, const char* account, const char* password) {
    // As the program's main does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    if (geteuid() != 0 || qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) OVInstallLoginWebViews();
    OVApplication::launch();

    // The user at the login window: account and password, the agreement
    // ticked, the login button.
    int step = 0, ticks = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* delegate = AppDelegate::shared();
        auto* login = delegate ? delegate->loginWindowController() : nullptr;
        if (step == 0 && login && login->isVisible()) {
            if (login->loginTabViewController()->currentIndex() != 0) login->ui()->changeLoginWayButton->click();
            auto* form = login->loginTabViewController()->accountLoginViewController();
            form->accountTextField()->setText(QString::fromUtf8(account));
            form->pwdTextField()->setText(QString::fromUtf8(password));
            login->ui()->checkAgreementButton->setChecked(true);
            login->ui()->loginButton->click();
            std::fprintf(stderr, "orvane_idle_client: login clicked\n");
            step = 1;
        } else if (step == 1 && OVLoginManager::sharedInstance()->token() && delegate->mainWindowController() &&
                   delegate->mainWindowController()->isVisible()) {
            driver.stop();
            ready();
        } else if (++ticks % 100 == 0) {
            auto* toast = login ? OVToast::toastForView(login) : nullptr;
            std::fprintf(stderr, "orvane_idle_client: step %d, login window %s, says \"%s\"\n", step,
                         login && login->isVisible() ? "shown" : "not shown",
                         toast ? toast->text().toUtf8().constData() : "");
        }
    });
    driver.start(50);
    int rc = app.exec();
    OVApplication::terminate();
    OVApplication::shutdownServices();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "home") == 0) return home(argc, argv, argv[2], argv[3]);
    std::fprintf(stderr, "usage: orvane_idle_client home ACCOUNT PASSWORD\n");
    return 2;
}
