#include "framework/registry/ATHEventCenter.h"

#include <algorithm>

ATHEventCenter& ATHEventCenter::sharedInstance() {
    static auto* center = new ATHEventCenter;
    return *center;
}

bool ATHEventCenter::subscribeAny(const std::string& event, const std::shared_ptr<void>& receiver, std::any block,
                                  std::type_index signature, const std::function<std::any()>& makeDispatcher) {
    {
        std::lock_guard<std::mutex> lock(fakesMutex_);
        auto it = eventBlockFakes_.find(event);
        if (it == eventBlockFakes_.end()) {
            eventBlockFakes_.emplace(event, Event{signature, makeDispatcher()});
        } else if (it->second.signature != signature) {
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(mapperMutex_);
    eventBlockMapper_[event].push_back(ATHLVEventReceiver{receiver, {}, std::move(block)});
    return true;
}

void ATHEventCenter::unsubscribe(const std::string& event, const std::shared_ptr<void>& receiver) {
    if (!hasFakeBlock(event)) return;
    std::lock_guard<std::mutex> lock(mapperMutex_);
    auto it = eventBlockMapper_.find(event);
    if (it == eventBlockMapper_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ATHLVEventReceiver& r) {
                                  auto alive = r.wkReceiver.lock();
                                  return !alive || alive == receiver;
                              }),
               list.end());
}

bool ATHEventCenter::hasFakeBlock(const std::string& event) {
    std::lock_guard<std::mutex> lock(fakesMutex_);
    return eventBlockFakes_.count(event) != 0;
}

std::any ATHEventCenter::dispatcherFor(const std::string& event) {
    std::lock_guard<std::mutex> lock(fakesMutex_);
    auto it = eventBlockFakes_.find(event);
    return it == eventBlockFakes_.end() ? std::any() : it->second.dispatcher;
}

std::vector<std::any> ATHEventCenter::blocksForFakeEvent(const std::string& event) {
    std::vector<std::any> out;
    std::lock_guard<std::mutex> lock(mapperMutex_);
    auto it = eventBlockMapper_.find(event);
    if (it == eventBlockMapper_.end()) return out;
    auto& list = it->second;
    for (auto r = list.begin(); r != list.end();) {
        if (r->wkReceiver.expired()) {
            r = list.erase(r);
        } else {
            out.push_back(r->block);
            ++r;
        }
    }
    return out;
}

bool ATHEventCenter::parseSelector(const std::string& selector, const std::string& verb, std::string& event) {
    if (selector.compare(0, verb.size(), verb) != 0) return false;
    const auto colon = selector.find(':');
    if (colon == std::string::npos || colon <= verb.size()) return false;
    event = selector.substr(verb.size(), colon - verb.size());
    return !event.empty();
}

void ATHEventCenter::performClassMessage(const std::string& selector, const std::shared_ptr<void>& receiver) {
    std::string event;
    if (parseSelector(selector, "unsubscribe", event)) sharedInstance().unsubscribe(event, receiver);
}
