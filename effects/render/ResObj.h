#pragma once
// Reference-counted engine resource: created with one reference, destroyed
// when the last one is released.

#include <atomic>
#include <string>

namespace SaffraFilter {

class ResObj {
public:
  ResObj() = default;
  virtual ~ResObj() = default;
  ResObj(const ResObj&) = delete;
  ResObj& operator=(const ResObj&) = delete;

  void incRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  void decRef() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int refCount() const { return count_.load(std::memory_order_relaxed); }
  int getRefCount() const { return refCount(); }
  // The file the object was loaded from; empty for objects not loaded
  // through a resource cache.
  const char* filePath() const { return path_.c_str(); }
  void setFilePath(const char* path) { path_ = path ? path : ""; }

private:
  std::atomic<int> count_{1};
  std::string path_;
};

}  // namespace SaffraFilter
