#pragma once
// A function that is usually absent, kept out of line: one pointer where it is
// absent, so that records that may hold one stay small.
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
    if (g) f_ = std::make_unique<std::function<R(Args...)>>(std::move(g));
  }
  Rare_function(Rare_function&&) noexcept = default;
  Rare_function& operator=(Rare_function&&) noexcept = default;
  Rare_function(const Rare_function& o)
      : f_(o.f_ ? std::make_unique<std::function<R(Args...)>>(*o.f_) : nullptr) {}
  Rare_function& operator=(const Rare_function& o) {
    if (this != &o) *this = Rare_function(o);
    return *this;
  }

  explicit operator bool() const { return f_ != nullptr; }
  R operator()(Args... args) const {
    if (!f_) throw std::bad_function_call();
    return (*f_)(std::forward<Args>(args)...);
  }

 private:
  std::unique_ptr<std::function<R(Args...)>> f_;
};
