#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/critical_section.h"

namespace tuvaro::engine {

// A pool of idle objects of one class, shared by all threads (it locks itself). Get hands out
// the most recently released object, made ready for reuse by `Recycle`, or a new one; Release
// keeps an object while fewer than `capacity` are idle and destroys it otherwise. The pool owns
// its idle objects; a caller owns what it got until it releases it.
template <class T, class Recycle>
class TObjectPool {
 public:
  explicit TObjectPool(std::size_t capacity) : capacity_(capacity) { idle_.reserve(capacity); }

  std::unique_ptr<T> Get() {
    std::unique_ptr<T> object;
    {
      TCriticalSectionGuard guard(lock_);
      if (idle_.empty()) return std::make_unique<T>();
      object = std::move(idle_.back());
      idle_.pop_back();
    }
    Recycle()(*object);
    return object;
  }

  void Release(std::unique_ptr<T> object) {
    if (!object) return;
    TCriticalSectionGuard guard(lock_);
    if (idle_.size() < capacity_) idle_.push_back(std::move(object));
  }

  // Destroys every idle object.
  void Clear() {
    TCriticalSectionGuard guard(lock_);
    idle_.clear();
  }

  std::size_t IdleCount() const {
    TCriticalSectionGuard guard(lock_);
    return idle_.size();
  }

  std::size_t Capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable TCriticalSection lock_;
  std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace tuvaro::engine
