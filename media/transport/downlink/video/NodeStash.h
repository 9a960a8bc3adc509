#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

// Nodes of an ordered map or set kept for reuse: a container that is
// filled and emptied over and over through the stash stops allocating once
// it has reached its usual size. At most `capacity` spare nodes are kept
// (their slots reserved up front). No lock of its own: its user guards it
// together with the container.
template <class C>
class NodeStash {
public:
    using Key = typename C::key_type;

    explicit NodeStash(size_t capacity) { m_spare.reserve(capacity); }

    // Maps, like emplace: an existing key keeps its value; true when added.
    // One search: the place found for the key is where a new entry goes.
    template <class V>
    bool emplace(C& c, const Key& k, const V& v) {
        auto at = placeOf(c, k);
        if (at != c.end() && !c.key_comp()(k, at->first)) return false;
        addAt(c, at, k, v);
        return true;
    }
    // Maps: the first entry not before k, looked for first at `near` (the
    // entry expected to be k's, or the first one after k's place or after
    // k's entry; end() when k would be last). Numbers visited in rising
    // order, each near the entry after the last one, take no search; nor
    // does the last one visited again.
    static typename C::iterator placeNear(C& c, typename C::iterator near, const Key& k) {
        const auto& less = c.key_comp();
        const bool fits = near == c.end()
                              ? c.empty() || less(std::prev(near)->first, k)
                              : !less(near->first, k) && (near == c.begin() || less(std::prev(near)->first, k));
        if (fits) return near;
        // The number visited last, visited again.
        if (near != c.begin() && !less(std::prev(near)->first, k) && !less(k, std::prev(near)->first))
            return std::prev(near);
        return c.lower_bound(k);
    }
    // Maps, like emplace, k looked for as placeNear does: the entry of k
    // (the one there or the new one) and true when added.
    template <class V>
    std::pair<typename C::iterator, bool> emplaceNear(C& c, typename C::iterator near, const Key& k, const V& v) {
        auto at = placeNear(c, near, k);
        if (at != c.end() && !c.key_comp()(k, at->first)) return {at, false};
        return {addAt(c, at, k, v), true};
    }
    // Maps: a new entry just before `at`, which must be its place (the
    // first entry after k; k is not there); the new entry.
    template <class V>
    typename C::iterator addAt(C& c, typename C::iterator at, const Key& k, const V& v) {
        if (m_spare.empty()) return c.emplace_hint(at, k, v);
        typename C::node_type node = take();
        node.key() = k;
        node.mapped() = v;
        return c.insert(at, std::move(node));
    }
    // Maps, like c[k] = v.
    template <class V>
    void set(C& c, const Key& k, const V& v) {
        auto at = placeOf(c, k);
        if (at != c.end() && !c.key_comp()(k, at->first))
            at->second = v;
        else
            addAt(c, at, k, v);
    }
    // Sets, like insert; true when added.
    bool insert(C& c, const Key& v) {
        if (m_spare.empty()) return c.insert(v).second;
        typename C::node_type node = take();
        node.value() = v;
        auto result = c.insert(std::move(node));
        if (!result.inserted) give(std::move(result.node));
        return result.inserted;
    }
    // Sets, like insert with a hint: a value whose place is just before
    // `hint` is put there without a search. The entry's place (or that of
    // the equal one already there) and true when added.
    std::pair<typename C::iterator, bool> insert(C& c, typename C::const_iterator hint, const Key& v) {
        if (m_spare.empty()) {
            const size_t before = c.size();
            auto it = c.insert(hint, v);
            return {it, c.size() != before};
        }
        typename C::node_type node = take();
        node.value() = v;
        auto it = c.insert(hint, std::move(node));
        // A refused node stays in its handle.
        if (!node.empty()) {
            give(std::move(node));
            return {it, false};
        }
        return {it, true};
    }
    // Removes the entry, keeping its node when there is room; the next entry.
    typename C::iterator erase(C& c, typename C::iterator it) {
        auto next = std::next(it);
        if (m_spare.size() < m_spare.capacity())
            m_spare.push_back(c.extract(it));
        else
            c.erase(it);
        return next;
    }
    void erase(C& c, typename C::iterator first, typename C::iterator last) {
        while (first != last) first = erase(c, first);
    }
    void clear(C& c) { erase(c, c.begin(), c.end()); }
    // Spare nodes made up to the capacity: a user kept for long then never
    // allocates an entry again while its container stays within it.
    void fill() {
        C scratch;
        while (m_spare.size() < m_spare.capacity()) {
            if constexpr (requires { typename C::mapped_type; })
                scratch.emplace(Key{}, typename C::mapped_type{});
            else
                scratch.insert(Key{});
            m_spare.push_back(scratch.extract(scratch.begin()));
        }
    }
    size_t spare() const { return m_spare.size(); }

private:
    // The first entry not before k. Numbers mostly come in rising order, so
    // a key past the last entry is seen at once, without a search.
    static typename C::iterator placeOf(C& c, const Key& k) {
        if (c.empty() || c.key_comp()(std::prev(c.end())->first, k)) return c.end();
        return c.lower_bound(k);
    }
    typename C::node_type take() {
        typename C::node_type node = std::move(m_spare.back());
        m_spare.pop_back();
        return node;
    }
    void give(typename C::node_type node) {
        if (m_spare.size() < m_spare.capacity()) m_spare.push_back(std::move(node));
    }

    std::vector<typename C::node_type> m_spare;
};
