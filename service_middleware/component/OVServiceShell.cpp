#include "service_middleware/component/OVServiceShell.h"

#include <mutex>

namespace {
std::mutex gMu;
OVServiceShell::Hooks gHooks;
OVServiceShell::Hooks hooks() {
    std::lock_guard<std::mutex> l(gMu);
    return gHooks;
}
}  // namespace

void OVServiceShell::install(Hooks h) {
    std::lock_guard<std::mutex> l(gMu);
    gHooks = std::move(h);
}

std::uint64_t OVServiceShell::uid() {
    auto h = hooks();
    return h.signedInUid ? h.signedInUid() : 0;
}

void OVServiceShell::showLoading() {
    if (auto h = hooks(); h.showLoading) h.showLoading();
}

void OVServiceShell::hideLoading() {
    if (auto h = hooks(); h.hideLoading) h.hideLoading();
}

void OVServiceShell::showText(const std::string& text) {
    if (auto h = hooks(); h.showToast) h.showToast(text);
}
