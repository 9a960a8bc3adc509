#include "platform/foundation/NotificationCenter.h"

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives to the end of the process
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Block block, std::shared_ptr<DispatchQueue> queue) {
    auto o = std::make_shared<Observer>();
    o->name = std::move(name);
    o->block = std::move(block);
    o->queue = std::move(queue);
    std::lock_guard<std::mutex> lk(mutex_);
    o->id = nextId_++;
    observers_.push_back(o);
    return ObserverToken(o->id);
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
    if (!token.valid()) return;
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if ((*it)->id == token.id()) {
            (*it)->removed = true;
            observers_.erase(it);
            return;
        }
    }
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        for (auto& o : observers_)
            if (o->name.empty() || o->name == notification.name) targets.push_back(o);
    }
    std::shared_ptr<const Notification> shared;  // one copy for every queued delivery
    for (auto& o : targets) {
        if (o->removed) continue;
        if (!o->queue) {
            o->block(notification);
            continue;
        }
        if (!shared) shared = std::make_shared<const Notification>(notification);
        o->queue->async([o, shared] {
            if (!o->removed) o->block(*shared);
        });
    }
}

void NotificationCenter::post(std::string name, nlohmann::json userInfo, std::any object) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::postOnQueue(const std::shared_ptr<DispatchQueue>& queue, Notification notification) {
    queue->async([this, n = std::move(notification)] { post(n); });
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return observers_.size();
}

}  // namespace platform
