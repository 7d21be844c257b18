#pragma once
// on_threads, with OpenMP: a parallel region of the compiler's runtime, whose threads
// are kept between regions.
#include <omp.h>

#include <exception>
#include <mutex>

namespace rizuze {

template <class F>
void on_threads(int wanted, F&& f) {
  if (wanted <= 1) {
    f(0, 1);
    return;
  }
  std::exception_ptr failure;
  std::mutex failure_lock;
#pragma omp parallel num_threads(wanted)
  {
    try {
      f(omp_get_thread_num(), omp_get_num_threads());
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace rizuze
