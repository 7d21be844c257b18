#pragma once
// What the module does around every call into the model: one call at a time, the
// model's output on Python's streams, the GIL released while the model works.
#include <pybind11/pybind11.h>

#include <functional>
#include <mutex>

#include "output.h"

namespace host {

namespace py = pybind11;

// The model's state is process-wide (the person counter, the generator, the parameters):
// one thread may be in it at a time. Every call that reads or changes the model takes this
// lock without waiting, and raises RuntimeError when another thread holds it (Python code
// that the model's output reaches runs on a thread of its own). The thread that holds it
// may take it again: run_from_script calls back the Python function that makes its world.
class ModelLock {
 public:
  ModelLock();
  ~ModelLock() { mutex().unlock(); }
  ModelLock(const ModelLock&) = delete;
  ModelLock& operator=(const ModelLock&) = delete;

 private:
  static std::recursive_mutex& mutex();
};

// Runs f without the GIL, its standard output and error routed as given. Called with the
// GIL held and the model locked; f must not touch Python objects.
void run_model(const std::function<void()>& f, Route out = Route::Python,
               Route err = Route::Python);

// Raises KeyboardInterrupt in the caller, as Python does for Ctrl-C.
[[noreturn]] void raise_keyboard_interrupt();

}  // namespace host
