#include "app/shell/OVApplication.h"

#include <malloc.h>

#include "analytics/base/StatvoApplication.h"
#include "analytics/delivery/Transport.h"

#include <QApplication>
#include <QPointer>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/kit/OVToast.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CrashReport.h"
#include "app/shell/OVDeviceSetup.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/OVSetupManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/opengl/GLContext.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {
AppDelegate* gDelegate = nullptr;
}

// The allocator gives a thread that finds the arenas busy one of its own, up
// to eight a core, and a block freed goes back to the arena it came from. A
// meeting's threads (links, decoders, encoders, the sound device's) come and
// go, each picks up whichever arena is free, and every arena kept a little
// more of what they freed around the blocks still in use there: the program
// grew by about 110 KiB with each meeting with nothing more live. With the
// arenas capped at a few, the same few serve every meeting; four rather than
// one or two, so that the picture threads seldom wait for each other's arena
// (with the camera on the program costs no more than with the default). The
// cap has to be set before the threads start: the allocator fixes its limit
// the first time it runs short of arenas.
void OVApplication::prepareProcess() {
    platform::drawSoftwareGlOnTheCallingThread();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator serves the program instead of the C library's.
    mallopt(M_ARENA_MAX, kMallocArenas);
#endif
}

void OVApplication::followApplicationState() {
    // Guarded, so that an application made after this one went is followed too.
    static QPointer<QCoreApplication> followed;
    if (!qApp || followed == qApp) return;
    followed = qApp;
    // Qt tells of activation through the application state; its observers
    // (the analytics session with its run and activity reports among them)
    // wait for the platform's notification. The sender holds reports back
    // while another program is in front.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        statvo::StatvoApplication::setActive(active);
        if (active)
            platform::NotificationCenter::defaultCenter().post(statvo::kNSApplicationDidBecomeActiveNotification);
    });
}

AppDelegate* OVApplication::launch() {
    QApplication::setQuitOnLastWindowClosed(false);
    OVMainQueuePump::install();
    followApplicationState();
    OVLoginManager::setToastPresenter(
        [](const std::string& text, double seconds) { OVToast::showText(text, seconds); });
    // The meeting's notices (the lock) keep their own duration; whoever
    // raises one, the toast is made on the main queue.
    OVMeeting::setToastPresenter([](const std::string& text, double seconds) {
        platform::DispatchQueue::main()->async([text, seconds] { OVToast::showText(text, seconds); });
    });
    OVServiceShell::install({[] { return OVLoginManager::sharedInstance()->uid(); }, [] { OVLoading::showLoading(); },
                             [] { OVLoading::hideLoading(); }, [](const std::string& t) { OVToast::showText(t); }});
    OVSetupManager::p_setupWhenAppWillFinishLaunchingWithOptions(nlohmann::json::object());
    // The machine's cameras and sound devices are in their lists before the
    // media engine is made (after launch) and opens them.
    OVDeviceSetup::setup();
    // Leaving the media room ends a screen share and the helper's connection;
    // the helper joins as the user's sub-uid with his media token.
    OVVoltaneManager::setCaptureServiceDisabler([] { OVVoltaneCaptureManager::sharedManager()->disableXPCService(); });
    OVVoltaneCaptureManager::sharedManager()->setSources(
        {[] { return OVLoginManager::sharedInstance()->stringSubUid(); },
         [] { return OVVoltaneManager::sharedManager()->token(); },
         [] { return OVVoltaneManager::sharedManager()->currentRoomId(); },
         [] { return OVVoltaneManager::sharedManager()->activeWindows(); }});
    gDelegate = new AppDelegate;
    gDelegate->applicationDidFinishLaunching();
    OVSetupManager::p_setupWhenAppDidFinishLaunchingWithOptions(nlohmann::json::object());
    // Whatever waits for the end of launch starts now: the media bridge makes
    // the process's media engine, the components loaded after launch come up.
    platform::NotificationCenter::defaultCenter().post(statvo::kNSApplicationDidFinishLaunchingNotification);
    return gDelegate;
}

void OVApplication::terminate() {
    if (!gDelegate) return;
    // Observers (the messaging bridge leaving its chat room and signing out,
    // the analytics session) run before the windows go.
    platform::NotificationCenter::defaultCenter().post(statvo::kNSApplicationWillTerminateNotification);
    // The meeting room and whatever of the meeting it holds end with the
    // program (a relaunch starts without a current meeting).
    OVControllerHub::sharedHub().discardMeetingRoomController();
    OVControllerHub::sharedHub().releaseRecordWindowController();
    OVMeetingRoomLogicHub::sharedHub().destoryAllLogic();
    OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    gDelegate->applicationWillTerminate();
    delete gDelegate;
    gDelegate = nullptr;
    CrashReport::sharedObject().unInit();
    OVServiceShell::install({});
    OVLoginManager::setToastPresenter(nullptr);
    OVMeeting::setToastPresenter(nullptr);
    OVMainQueuePump::uninstall();
}

void OVApplication::shutdownServices() {
    // The media engine goes before the services its links use.
    OVVoltaneManager::resetSharedManager();
    OVDeviceSetup::teardown();
    OVServiceSetup::teardown();
    OVSetupManager::stopReachability();
    // The analytics sender retries on its own queue; stopped here, it cannot
    // log into a logger the end of the process is already taking down.
    statvo::Transport::resetSharedObject();
}
