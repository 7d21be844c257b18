#pragma once
// An object that never changes once made, shared by every copy of a handle to it: one
// pointer per handle. Copies are counted without atomic operations, so the object and
// all its handles belong to one thread.
#include <utility>

template <class T>
class Local_shared {
 public:
  Local_shared() = default;  // none
  template <class... Args>
  static Local_shared make(Args&&... args) {
    Local_shared s;
    s.block_ = new Block{1, T(std::forward<Args>(args)...)};
    return s;
  }

  Local_shared(const Local_shared& o) noexcept : block_(o.block_) {
    if (block_) ++block_->copies;
  }
  Local_shared(Local_shared&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  Local_shared& operator=(Local_shared o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~Local_shared() {
    if (block_ && --block_->copies == 0) delete block_;
  }

  explicit operator bool() const { return block_ != nullptr; }
  // The object; what it keeps for itself (a table of computed values) may change.
  T* operator->() const { return &block_->value; }
  T& operator*() const { return block_->value; }

 private:
  struct Block {
    long copies;
    T value;
  };
  Block* block_ = nullptr;
};
