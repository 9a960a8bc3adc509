#include "app/kit/OVMainQueuePump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/dispatch/MainLoop.h"

void OVMainQueuePump::install() {
    platform::setMainQueueWakeup([] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { platform::drainMainQueue(); }, Qt::QueuedConnection);
    });
    // Blocks queued before the hook existed.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { platform::drainMainQueue(); }, Qt::QueuedConnection);
}

void OVMainQueuePump::uninstall() { platform::setMainQueueWakeup({}); }
