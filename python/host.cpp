/*
 * Keeps one thread at a time in the model through a process-wide recursive mutex taken without
 * waiting; run_model releases the GIL around the call and routes its output.
 */
#include "host.h"

namespace host {

std::recursive_mutex& ModelLock::mutex() {
  static std::recursive_mutex m;
  return m;
}

ModelLock::ModelLock() {
  if (!mutex().try_lock())
    throw std::runtime_error(
        "the model is busy with a call from another thread: one world runs at a time per "
        "process");
}

void run_model(const std::function<void()>& f, Route out, Route err) {
  OutputToPython output(out, err);
  {
    const py::gil_scoped_release nogil;
    try {
      f();
    } catch (...) {
      // The output is finished on the failing path too, still without the GIL, before the
      // exception goes on.
      output.finish();
      throw;
    }
    output.finish();
  }
  output.raise_if_failed();
}

void raise_keyboard_interrupt() {
  PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

}  // namespace host
