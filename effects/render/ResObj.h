#pragma once
// Reference-counted engine resource: created with one reference, destroyed
// when the last one is released.

#include <atomic>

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

private:
  std::atomic<int> count_{1};
};

}  // namespace SaffraFilter
