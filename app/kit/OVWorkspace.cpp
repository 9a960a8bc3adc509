#include "app/kit/OVWorkspace.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const std::string&)> gOpener;
}

void OVWorkspace::setOpener(std::function<void(const std::string&)> opener) { gOpener = std::move(opener); }

void OVWorkspace::openURL(const std::string& url) {
    if (gOpener) return gOpener(url);
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
