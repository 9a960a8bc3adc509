#include "app/shell/OVWebViewHost.h"

namespace {
OVWebViewHost::Factory gFactory;
std::function<void()> gLoader;
bool gDrawsWithOpenGL = false;
}  // namespace

void OVWebViewHost::setFactory(Factory f, bool drawsWithOpenGL) {
    gFactory = std::move(f);
    gDrawsWithOpenGL = drawsWithOpenGL;
}

void OVWebViewHost::setLoader(std::function<void()> load, bool drawsWithOpenGL) {
    gLoader = std::move(load);
    gDrawsWithOpenGL = drawsWithOpenGL;
}

bool OVWebViewHost::pagesDrawWithOpenGL() { return (gFactory || gLoader) && gDrawsWithOpenGL; }

OVWebViewHost* OVWebViewHost::make(QWidget* host, OVLoginWindowController* owner) {
    if (!gFactory && gLoader) std::exchange(gLoader, nullptr)();
    return gFactory ? gFactory(host, owner) : nullptr;
}
