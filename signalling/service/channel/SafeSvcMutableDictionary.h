#pragma once
// A dictionary of pending calls keyed by request id with its own lock. Every
// user takes the lock for exactly one container operation and never holds it
// while a callback runs; no two of these locks are ever held together.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <class Wrapper>
class SafeSvcMutableDictionary {
public:
    void insert(std::uint32_t reqId, std::shared_ptr<Wrapper> w) {
        std::lock_guard<std::mutex> l(sflock);
        sfMutableDictionary[reqId] = std::move(w);
    }
    // Looks the entry up and removes it; null when there is none.
    std::shared_ptr<Wrapper> take(std::uint32_t reqId) {
        std::lock_guard<std::mutex> l(sflock);
        auto it = sfMutableDictionary.find(reqId);
        if (it == sfMutableDictionary.end()) return nullptr;
        std::shared_ptr<Wrapper> w = std::move(it->second);
        sfMutableDictionary.erase(it);
        return w;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> l(sflock);
        return sfMutableDictionary.size();
    }

private:
    mutable std::mutex sflock;
    std::map<std::uint32_t, std::shared_ptr<Wrapper>> sfMutableDictionary;
};
