#include "app/meetingroom/OVMeetingRoomLogicHub.h"

OVMeetingRoomLogicHub& OVMeetingRoomLogicHub::sharedHub() {
    static OVMeetingRoomLogicHub hub;
    return hub;
}

void OVMeetingRoomLogicHub::registerLogicClass(const OVLogicClass& cls) {
    if (cls.name.empty() || !cls.make) return;
    std::lock_guard<std::mutex> g(mu_);
    mapLogicCls_.insert_or_assign(cls.name, cls);
}

void OVMeetingRoomLogicHub::activeLogicWithClass(const OVLogicClass& cls) {
    if (!cls.make) return;
    destoryLogicWithClass(cls.name);
    auto instance = cls.make();
    if (!instance) return;
    instance->initLogic();
    instance->activeLogic();
    std::lock_guard<std::mutex> g(mu_);
    mapLogicIns_[cls.name] = std::move(instance);
}

void OVMeetingRoomLogicHub::destoryLogicWithClass(const std::string& className) {
    std::shared_ptr<OVMeetingRoomBaseLogic> instance;
    {
        std::lock_guard<std::mutex> g(mu_);
        auto it = mapLogicIns_.find(className);
        if (it == mapLogicIns_.end()) return;
        instance = it->second;
    }
    // Outside the lock: a module may reach the hub while it winds down.
    instance->destoryLogic();
    std::lock_guard<std::mutex> g(mu_);
    auto it = mapLogicIns_.find(className);
    if (it != mapLogicIns_.end() && it->second == instance) mapLogicIns_.erase(it);
}

void OVMeetingRoomLogicHub::activeAllLogic() {
    for (const auto& [_, cls] : mapLogicCls()) activeLogicWithClass(cls);
}

void OVMeetingRoomLogicHub::destoryAllLogic() {
    for (const auto& [name, _] : mapLogicCls()) destoryLogicWithClass(name);
}

// Lookups and the snapshot of the classes read without the lock: every
// caller is on the main thread, and the lock only orders the changes.
std::shared_ptr<OVMeetingRoomBaseLogic> OVMeetingRoomLogicHub::getLogicWithClass(const std::string& className) const {
    auto it = mapLogicIns_.find(className);
    return it != mapLogicIns_.end() ? it->second : nullptr;
}

std::shared_ptr<OVChannelLogic> OVMeetingRoomLogicHub::getChannelLogic() const {
    return std::dynamic_pointer_cast<OVChannelLogic>(getLogicWithClass(OVChannelLogic::kClassName));
}

std::map<std::string, OVLogicClass> OVMeetingRoomLogicHub::mapLogicCls() const { return mapLogicCls_; }

void OVMeetingRoomUtil::initializeLogicHub() {
    auto& hub = OVMeetingRoomLogicHub::sharedHub();
    hub.registerLogicClass(OVLogicClass::of<OVChannelLogic>());
    hub.registerLogicClass(OVLogicClass::of<OVMediaLiveLogic>());
    hub.registerLogicClass(OVLogicClass::of<OVMediaVideoLogic>());
    hub.activeAllLogic();
}
