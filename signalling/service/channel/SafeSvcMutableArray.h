#pragma once
// A list of strongly held objects with its own lock, taken for one container
// operation at a time. Readers take a snapshot and work on it unlocked, so an
// object added or removed during a delivery counts from the next one.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class SafeSvcMutableArray {
public:
    void append(std::shared_ptr<T> v) {
        std::lock_guard<std::mutex> l(sflock);
        sfMutableArray.push_back(std::move(v));
    }
    // Removes every entry equal to the object.
    void removeAll(const T* v) {
        std::lock_guard<std::mutex> l(sflock);
        sfMutableArray.erase(std::remove_if(sfMutableArray.begin(), sfMutableArray.end(),
                                            [v](const std::shared_ptr<T>& e) { return e.get() == v; }),
                             sfMutableArray.end());
    }
    std::vector<std::shared_ptr<T>> snapshot() const {
        std::lock_guard<std::mutex> l(sflock);
        return sfMutableArray;
    }

private:
    mutable std::mutex sflock;
    std::vector<std::shared_ptr<T>> sfMutableArray;
};
