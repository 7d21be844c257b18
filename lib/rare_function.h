#pragma once
// A function that is usually absent, kept out of line: one pointer where it is
// absent, so that records that may hold one stay small.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <class Signature>
class Rare_function;

template <class R, class... Args>
class Rare_function<R(Args...)> {
 public:
  Rare_function() = default;
  Rare_function(std::nullptr_t) {}
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Rare_function> &&
           std::is_invocable_r_v<R, F&, Args...>) Rare_function(F f) {
    std::function<R(Args...)> g(std::move(f));
    if (g) f_ = std::make_unique<Held>(std::move(g));
  }
  Rare_function(Rare_function&&) noexcept = default;
  Rare_function& operator=(Rare_function&&) noexcept = default;
  Rare_function(const Rare_function& o) : f_(o.f_ ? std::make_unique<Held>(o.f_->f) : nullptr) {}
  Rare_function& operator=(const Rare_function& o) {
    if (this != &o) *this = Rare_function(o);
    return *this;
  }

  explicit operator bool() const { return f_ != nullptr; }
  R operator()(Args... args) const {
    if (!f_) throw std::bad_function_call();
    return f_->f(std::forward<Args>(args)...);
  }

  // How many functions of this signature the process holds now: when none, no record
  // holds one, which spares a look at every record.
  static std::size_t held() { return held_.load(std::memory_order_relaxed); }

 private:
  // The function held, counted from its making to its end; moving a Rare_function moves
  // the pointer and counts nothing.
  struct Held {
    std::function<R(Args...)> f;
    explicit Held(std::function<R(Args...)> g) : f(std::move(g)) {
      held_.fetch_add(1, std::memory_order_relaxed);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { held_.fetch_sub(1, std::memory_order_relaxed); }
  };
  inline static std::atomic<std::size_t> held_{0};
  std::unique_ptr<Held> f_;
};
