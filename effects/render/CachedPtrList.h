#pragma once
// Id table: maps small dense ids (from 1) to pointers and hands freed ids
// out again, the most recently freed first. Stores pointers only; owners
// keep and delete their objects.

#include <cstdint>
#include <vector>

namespace SaffraFilter {

template <typename T>
class CachedPtrList {
public:
    CachedPtrList() = default;
    CachedPtrList(const CachedPtrList&) = delete;
    CachedPtrList& operator=(const CachedPtrList&) = delete;

    uint32_t add(T item) {
        if (!free_.empty()) {
            const uint32_t index = free_.back();
            free_.pop_back();
            slots_[index] = item;
            return index + 1;
        }
        slots_.push_back(item);
        return static_cast<uint32_t>(slots_.size());
    }
    void remove(uint32_t id) {
        if (id == 0 || id > slots_.size() || slots_[id - 1] == nullptr) return;
        // The free stack grows first: when it cannot, the slot keeps its item.
        free_.push_back(id - 1);
        slots_[id - 1] = nullptr;
    }
    T get(uint32_t id) const { return (id == 0 || id > slots_.size()) ? nullptr : slots_[id - 1]; }
    uint32_t slotCount() const { return static_cast<uint32_t>(slots_.size()); }

private:
    std::vector<T> slots_;
    std::vector<uint32_t> free_;
};

}  // namespace SaffraFilter
