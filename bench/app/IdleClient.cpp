// The process the idle benchmark watches. "home ACCOUNT PASSWORD": the
// desktop application as its own main starts it, signed in through its login
// window as a user would, left at the home window. "meeting ACCOUNT
// PASSWORD": the same, then a meeting of his own started with the home
// window's quick start, his microphone on, so that his media links (access
// point and proxy) carry a stream. It says "ready" (on the descriptor
// ORVANE_IDLE_READY_FD names, else its standard output) once it is there,
// then runs its event loop until killed; in a meeting it says "room closed"
// on the same descriptor, with the alert it shows, when the room goes.
// "meetings ACCOUNT PASSWORD N": signed in, it says "ready" at the home
// window, then holds N meetings of his own one after the other, each started
// with the quick start, his microphone on, some seconds long, then ended as
// the host ends it (the room's close, the sheet's 结束会议); it says "in K"
// once meeting K has its microphone on and "left K" once it is over and
// the home window has been alone for a few seconds. With
// ORVANE_IDLE_EXIT_AT_END set it ends at once after the last, freeing
// nothing, so that a heap profiler's record shows what was held then.
// "camera-meetings ACCOUNT PASSWORD N": the same with his camera on as well
// in each meeting ("in K" once both are on). With ORVANE_IDLE_MALLOC_STATS
// naming a file it adds the allocator's figures to it before each "left K".
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QMap>
#include <QTimerEvent>

#include <QApplication>
#include <QTimer>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/home/OVMainHomeViewController.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/OVMeetingRoomWindowController.h"
#include <QMessageBox>
#include <QSet>
#include "app/kit/OVToast.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVLoginForms.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "app/shell/OVWebViewHost.h"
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

int statusFd() {
    const char* fd = std::getenv("ORVANE_IDLE_READY_FD");
    return fd && *fd ? std::atoi(fd) : 1;
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(statusFd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::perror("orvane_idle_client: status");
}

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
    say("ready");
}

OVMeetingRoomWindowController* room() {
    auto& hub = OVControllerHub::sharedHub();
    return hub.hasMeetingRoomController() ? hub.meetingRoomWindowController() : nullptr;
}

// The texts of the message boxes shown now.
std::string shownAlerts() {
    std::string out;
    QSet<QMessageBox*> seen;
    for (auto* w : QApplication::topLevelWidgets()) {
        auto boxes = w->findChildren<QMessageBox*>();
        if (auto* b = qobject_cast<QMessageBox*>(w)) boxes.push_back(b);
        for (auto* box : boxes)
            if (box->isVisible() && !seen.contains(box) && (seen.insert(box), true))
                out += (out.empty() ? "" : " / ") + box->text().toStdString() + ": " +
                       box->informativeText().toStdString();
    }
    return out;
}

int run(int argc, char** argv, const char* account, const char* password, bool meeting, int meetings = 0,
        bool camera = false) {
    // As the program's main does (app/main.cpp).
    OVApplication::prepareProcess();
    OVWebViewHost::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    OVWebViewHost::installPagesModule();
    OVApplication::launch();

    // The user at the login window: account and password, the agreement
    // ticked, the login button.
    int step = 0, ticks = 0, held = 0, done = 0;
    QTimer driver;
    // In the meeting: a look at the room once a second, no more, since the
    // watcher measures what the program does.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (room() && room()->isVisible()) return;
        watch.stop();
        say("room closed: " + shownAlerts());
    });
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
            if (!meeting && meetings == 0) {
                driver.stop();
                ready();
                return;
            }
            if (meetings > 0 && done == 0 && held == 0) {
                ready();
                held = 1;
            }
            // His details (his nickname) come after the home window shows;
            // a meeting is started with them, as a user would by then.
            if (!OVLoginManager::sharedInstance()->user().has_value()) return;
            delegate->mainWindowController()
                ->homeViewController()
                ->headerButton(OVMainHomeViewController::QuickStart)
                ->click();
            std::fprintf(stderr, "orvane_idle_client: quick start clicked\n");
            step = 2;
        } else if (step == 2 && room() && room()->isVisible() && OVVoltaneManager::sharedManager()->hasJoinRoom()) {
            // The host's microphone once the meeting lets him use it, as
            // the toolbar's switch turns it on.
            auto held = OVRouter::currentMeeting();
            if (!held || !held->me() || !held->me()->allowAudio || !held->me()->allowVideo) return;
            OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
            if (camera) OVMediaHandleUtil::enableLocalVideoAndUpdateState(true);
            step = 3;
        } else if (step == 3 && (!OVVoltaneManager::sharedManager()->hasEnabledLocalAudio() ||
                                 (camera && !OVVoltaneManager::sharedManager()->hasEnabledLocalVideo()))) {
            // The room applies the meeting's first state as it settles and
            // may switch it off again: switched on once more a second later.
            if (++ticks % 20 == 0) {
                OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
                if (camera) OVMediaHandleUtil::enableLocalVideoAndUpdateState(true);
            }
        } else if (step == 3 && meetings > 0) {
            say("in " + std::to_string(done + 1));
            held = 0;
            step = 4;
        } else if (step == 4) {
            // Five seconds in the meeting, then the room's close.
            if (++held < 100) return;
            room()->close();
            step = 5;
        } else if (step == 5 && room() && room()->closingSheet() && room()->closingSheet()->isVisible()) {
            for (auto* b : room()->closingSheet()->buttons())
                if (b->text() == QString::fromUtf8("结束会议")) b->click();
            held = 0;
            step = 6;
        } else if (step == 6) {
            // Over once the room is gone, the media left and the home window
            // shown; then three seconds for what the end lets go of.
            if (OVControllerHub::sharedHub().hasMeetingRoomController() ||
                OVVoltaneManager::sharedManager()->hasJoinRoom() || !delegate->mainWindowController()->isVisible()) {
                held = 0;
                return;
            }
            if (++held < 60) return;
            // ORVANE_IDLE_MALLOC_STATS=file: the allocator's own count as
            // each meeting is over, added to the file, to tell blocks still
            // in use from free space the arenas keep.
            if (const char* stats = std::getenv("ORVANE_IDLE_MALLOC_STATS"); stats && *stats)
                if (FILE* f = std::fopen(stats, "a")) {
                    const struct mallinfo2 m = mallinfo2();
                    std::fprintf(f,
                                 "after meeting %d: arenas %zu KiB (%zu KiB in use, %zu KiB free, %zu KiB of it at "
                                 "the top), %zu KiB in %zu blocks mapped on their own\n",
                                 done + 1, m.arena / 1024, m.uordblks / 1024, m.fordblks / 1024, m.keepcost / 1024,
                                 m.hblkhd / 1024, m.hblks);
                    std::fclose(f);
                }
            say("left " + std::to_string(++done));
            held = 1;
            step = done < meetings ? 1 : 7;
            if (step == 7) driver.stop();
            // For a heap profiler's record of what is still held: the
            // process ends here without freeing anything.
            if (step == 7 && std::getenv("ORVANE_IDLE_EXIT_AT_END")) _exit(0);
        } else if (step == 3) {
            driver.stop();
            ready();
            watch.start(1000);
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
    if (argc >= 4 && std::strcmp(argv[1], "home") == 0) return run(argc, argv, argv[2], argv[3], false);
    if (argc >= 4 && std::strcmp(argv[1], "meeting") == 0) return run(argc, argv, argv[2], argv[3], true);
    if (argc >= 5 && std::strcmp(argv[1], "meetings") == 0)
        return run(argc, argv, argv[2], argv[3], false, std::max(1, std::atoi(argv[4])));
    if (argc >= 5 && std::strcmp(argv[1], "camera-meetings") == 0)
        return run(argc, argv, argv[2], argv[3], false, std::max(1, std::atoi(argv[4])), true);
    std::fprintf(stderr,
                 "usage: orvane_idle_client home|meeting ACCOUNT PASSWORD | [camera-]meetings ACCOUNT PASSWORD N\n");
    return 2;
}
