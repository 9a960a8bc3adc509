#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace HluBwe {

// States indexed by consecutive packet numbers: finding a number is an index
// computation. Gaps are absent entries; the front entry is always present.
template <typename T>
class HluPacketNumberIndexedQueue {
public:
    bool emplace(uint64_t packetNumber, const T& state) {
        if (m_entries.empty()) {
            m_entries.push_back({state, true});
            m_firstPacket = packetNumber;
            m_numberOfPresentEntries = 1;
            return true;
        }
        uint64_t last = m_firstPacket + m_entries.size() - 1;
        if (packetNumber <= last) return false;
        while (last + 1 < packetNumber) {
            m_entries.push_back({T{}, false});
            ++last;
        }
        m_entries.push_back({state, true});
        ++m_numberOfPresentEntries;
        return true;
    }

    bool remove(uint64_t packetNumber) {
        Entry* e = entry(packetNumber);
        if (e == nullptr) return false;
        e->present = false;
        --m_numberOfPresentEntries;
        if (packetNumber == m_firstPacket) {
            while (!m_entries.empty() && !m_entries.front().present) {
                m_entries.pop_front();
                ++m_firstPacket;
            }
            if (m_entries.empty()) m_firstPacket = 0;
        }
        return true;
    }

    T* getEntry(uint64_t packetNumber) {
        Entry* e = entry(packetNumber);
        return e != nullptr ? &e->state : nullptr;
    }

    void clear() {
        m_entries.clear();
        m_numberOfPresentEntries = 0;
        m_firstPacket = 0;
    }

    bool empty() const { return m_entries.empty(); }
    uint64_t firstPacket() const { return m_firstPacket; }
    uint64_t numberOfPresentEntries() const { return m_numberOfPresentEntries; }
    // Entries held, absent ones included.
    size_t entryCount() const { return m_entries.size(); }

private:
    struct Entry {
        T state;
        bool present;
    };
    Entry* entry(uint64_t packetNumber) {
        if (m_entries.empty() || packetNumber < m_firstPacket) return nullptr;
        uint64_t off = packetNumber - m_firstPacket;
        if (off >= m_entries.size() || !m_entries[off].present) return nullptr;
        return &m_entries[off];
    }

    std::deque<Entry> m_entries;
    uint64_t m_numberOfPresentEntries = 0;
    uint64_t m_firstPacket = 0;
};

}  // namespace HluBwe
