#include "app/shell/OVWebViewHost.h"

namespace {
OVWebViewHost::Factory gFactory;
}

void OVWebViewHost::setFactory(Factory f) { gFactory = std::move(f); }

OVWebViewHost* OVWebViewHost::make(QWidget* host, OVLoginWindowController* owner) {
    return gFactory ? gFactory(host, owner) : nullptr;
}
