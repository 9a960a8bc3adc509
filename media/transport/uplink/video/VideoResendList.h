#pragma once

#include <cstdint>
#include <list>
#include <memory_resource>
#include <unordered_map>

#include "media/transport/uplink/video/VideoUpPacket.h"

// The packets waiting for a resend, in the order they were queued, with an
// index by sequence number kept in step with every change. Every
// acknowledgement, every stored packet replaced or given up and every
// resend check that times out asks to take a sequence out; without the
// index each of them walked the whole list, nearly always to find nothing.
// A packet may be queued more than once (an asked resend and an active one);
// taking its sequence out takes out every copy, as a scan did. Each entry
// keeps the sequence it was queued under, so the index agrees with the list
// whatever happens to the packet meanwhile.
class VideoResendList {
public:
    explicit VideoResendList(std::pmr::memory_resource* nodes) : m_list(nodes), m_index(nodes) {}
    VideoResendList(const VideoResendList&) = delete;
    VideoResendList& operator=(const VideoResendList&) = delete;

    bool empty() const { return m_list.empty(); }
    size_t size() const { return m_list.size(); }
    VideoUpPacket* front() const { return m_list.front().packet; }

    void push_back(VideoUpPacket* p) {
        m_list.push_back(Entry{p, p->seqNum});
        m_index.emplace(p->seqNum, std::prev(m_list.end()));
    }
    template <class It>
    void append(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }
    void pop_front() { erase(m_list.begin()); }
    void clear() {
        m_index.clear();
        m_list.clear();
    }

    // Takes every copy of the sequence out; the others keep their order.
    void removeSeq(uint32_t seq) {
        auto [first, last] = m_index.equal_range(seq);
        for (auto it = first; it != last; ++it) m_list.erase(it->second);
        m_index.erase(first, last);
    }
    // Takes out the packets whose queued sequence the predicate accepts.
    template <class Pred>
    void removeIf(Pred pred) {
        for (auto it = m_list.begin(); it != m_list.end();) {
            auto next = std::next(it);
            if (pred(it->seq)) erase(it);
            it = next;
        }
    }
    // The packets in their order.
    template <class Out>
    void copyTo(Out& out) const {
        out.clear();
        for (const Entry& e : m_list) out.push_back(e.packet);
    }

private:
    struct Entry {
        VideoUpPacket* packet;
        uint32_t seq;
    };
    using List = std::pmr::list<Entry>;

    void erase(List::iterator where) {
        auto [first, last] = m_index.equal_range(where->seq);
        for (auto it = first; it != last; ++it) {
            if (it->second == where) {
                m_index.erase(it);
                break;
            }
        }
        m_list.erase(where);
    }

    List m_list;
    std::pmr::unordered_multimap<uint32_t, List::iterator> m_index;
};
