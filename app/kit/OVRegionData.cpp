#include "app/kit/OVRegionData.h"

#include <mutex>

#include <QFile>

namespace {
std::mutex gMu;
std::optional<std::string> gOverride;
}  // namespace

// The file is a resource of this static library: registered explicitly,
// since nothing else pulls its object file into a program. (Outside any
// namespace: the registration function is a global one.)
static void initResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(region); });
}

std::string OVRegionData::readText() {
    initResources();
    QString path = QStringLiteral(":/region.json");
    {
        std::lock_guard<std::mutex> lock(gMu);
        if (gOverride) path = QString::fromStdString(*gOverride);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

void OVRegionData::setPathOverride(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(gMu);
    gOverride = std::move(path);
}
