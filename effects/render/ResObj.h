#pragma once
// Reference counting of engine objects. RefObj only counts: the count
// starts at 1 and dropping a reference deletes nothing, for objects whose
// end is decided elsewhere. ResObj is a counted resource that deletes
// itself when its last reference goes, and remembers the file it was
// loaded from. Counts change atomically, so references may be dropped from
// any thread; the thread whose drop reaches 0 is the one that deletes.

#include <atomic>
#include <string>

namespace SaffraFilter {

class RefObj {
public:
    RefObj() = default;
    virtual ~RefObj() = default;
    RefObj(const RefObj&) = delete;
    RefObj& operator=(const RefObj&) = delete;

    // Adds one reference and answers the new count.
    int incRef() const { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference and answers the count left.
    virtual int decRef() { return releaseRef(); }
    // Drops one reference and answers the count left, deleting nothing: for
    // resources whose last release goes through their owner.
    int releaseRef() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int refCount() const { return count_.load(std::memory_order_relaxed); }
    int getRefCount() const { return refCount(); }

private:
    mutable std::atomic<int> count_{1};
};

class ResObj : public RefObj {
public:
    // Drops one reference; the last one deletes the object.
    int decRef() override {
        const int left = releaseRef();
        if (left == 0) delete this;
        return left;
    }
    // The file the object was loaded from; empty for objects not loaded
    // through a resource cache.
    const char* filePath() const { return path_.c_str(); }
    void setFilePath(const char* path) { path_ = path ? path : ""; }

private:
    std::string path_;
};

}  // namespace SaffraFilter
