#include "app/shell/OVWebViewHost.h"

namespace {
OVWebViewHost::Factory gFactory;
bool gDrawsWithOpenGL = false;
}  // namespace

void OVWebViewHost::setFactory(Factory f, bool drawsWithOpenGL) {
    gFactory = std::move(f);
    gDrawsWithOpenGL = drawsWithOpenGL;
}

bool OVWebViewHost::pagesDrawWithOpenGL() { return gFactory && gDrawsWithOpenGL; }

OVWebViewHost* OVWebViewHost::make(QWidget* host, OVLoginWindowController* owner) {
    return gFactory ? gFactory(host, owner) : nullptr;
}
