#include "app/kit/OVMainQueuePump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/dispatch/MainLoop.h"

namespace {
// A drain runs the blocks pending when it starts; a block added meanwhile
// finds the queue non-empty and asks for no wake-up, so after a drain that
// ran something another one is posted (interleaved with Qt's own events).
void pump() {
    if (platform::drainMainQueue() == 0) return;
    if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, &pump, Qt::QueuedConnection);
}

void post() {
    if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, &pump, Qt::QueuedConnection);
}
}  // namespace

void OVMainQueuePump::install() {
    platform::setMainQueueWakeup(&post);
    post();  // blocks queued before the hook existed
}

void OVMainQueuePump::uninstall() { platform::setMainQueueWakeup({}); }
