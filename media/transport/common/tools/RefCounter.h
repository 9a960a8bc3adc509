#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Intrusive reference counting for objects shared across the transport's
// threads (per-speaker statistics, stream handlers): the count starts at 0,
// changes atomically, and the object deletes itself when the last
// reference goes.
class IRefCounter {
public:
    virtual ~IRefCounter() = default;
    virtual void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    virtual void release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    uint32_t refCount() const { return m_refs.load(); }

private:
    std::atomic<uint32_t> m_refs{0};
};

// A counted reference to an IRefCounter: taking a pointer or copying adds a
// reference, replacing or destroying the holder releases it.
template <class T>
class comptr {
public:
    comptr() = default;
    explicit comptr(T* p) : m_p(p) {
        if (m_p) m_p->addRef();
    }
    comptr(const comptr& o) : comptr(o.m_p) {}
    comptr(comptr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    comptr& operator=(comptr o) {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~comptr() {
        if (m_p) m_p->release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
