#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

// In-process publish and subscribe between components. The first
// subscription to an event fixes its parameter list; the event's dispatcher
// is a callable of that signature that calls every live subscriber, in
// subscription order, on the publisher's thread, and returns the result of
// the last one. Receivers are held weakly.
class ATHEventCenter {
public:
    static ATHEventCenter& sharedInstance();

    // False (nothing subscribed) when the callable's signature differs from
    // the event's.
    template <class R, class... Args>
    bool subscribe(const std::string& event, const std::shared_ptr<void>& receiver, std::function<R(Args...)> block) {
        using F = std::function<R(Args...)>;
        auto makeDispatcher = [this, event]() -> std::any {
            return F([this, event](Args... args) -> R {
                auto blocks = blocksForFakeEvent(event);
                if constexpr (std::is_void_v<R>) {
                    for (auto& b : blocks) std::any_cast<F&>(b)(args...);
                } else {
                    R result{};
                    for (auto& b : blocks) result = std::any_cast<F&>(b)(args...);
                    return result;
                }
            });
        };
        return subscribeAny(event, receiver, std::any(std::move(block)), std::type_index(typeid(F)), makeDispatcher);
    }

    void unsubscribe(const std::string& event, const std::shared_ptr<void>& receiver);

    // The event's dispatcher; an empty function when nobody ever subscribed
    // or the signature differs.
    template <class R, class... Args>
    std::function<R(Args...)> fakeBlockWithName(const std::string& event) {
        std::any d = dispatcherFor(event);
        if (auto* f = std::any_cast<std::function<R(Args...)>>(&d)) return *f;
        return {};
    }
    bool hasFakeBlock(const std::string& event);

    // Callables of the live subscribers, in order; prunes dead records.
    std::vector<std::any> blocksForFakeEvent(const std::string& event);

    // Class-level message forms: "subscribe<Event>:" with (receiver,
    // callable) and "unsubscribe<Event>:" with (receiver). Other names, an
    // empty event name or a name without ":" do nothing.
    template <class R, class... Args>
    static void performClassMessage(const std::string& selector, const std::shared_ptr<void>& receiver,
                                    std::function<R(Args...)> block) {
        std::string event;
        if (parseSelector(selector, "subscribe", event)) sharedInstance().subscribe(event, receiver, std::move(block));
    }
    static void performClassMessage(const std::string& selector, const std::shared_ptr<void>& receiver);

private:
    // A subscriber record; a record whose receiver has gone is dead.
    struct ATHLVEventReceiver {
        std::weak_ptr<void> wkReceiver;
        std::weak_ptr<void> wkFilter;  // not used by the center
        std::any block;
    };
    struct Event {
        std::type_index signature = std::type_index(typeid(void));
        std::any dispatcher;
    };
    bool subscribeAny(const std::string& event, const std::shared_ptr<void>& receiver, std::any block,
                      std::type_index signature, const std::function<std::any()>& makeDispatcher);
    std::any dispatcherFor(const std::string& event);
    static bool parseSelector(const std::string& selector, const std::string& verb, std::string& event);

    std::mutex fakesMutex_;
    std::map<std::string, Event> eventBlockFakes_;
    std::mutex mapperMutex_;
    std::map<std::string, std::vector<ATHLVEventReceiver>> eventBlockMapper_;
};
