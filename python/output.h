#pragma once
// The model writes its messages on the process's standard output and error (file
// descriptors 1 and 2). Inside Python they belong on sys.stdout and sys.stderr, which in
// a notebook or under a test's capture are not those descriptors at all.
#include <pybind11/pybind11.h>

#include <optional>
#include <thread>

namespace host {

namespace py = pybind11;

enum class Route {
  Python,   // to the Python stream (sys.stdout or sys.stderr)
  Discard,  // nowhere
};

// While it lives, what the model writes on descriptors 1 and 2 reaches sys.stdout and
// sys.stderr, line by line and in order. A Python stream that writes to the descriptor
// itself (a terminal, a redirected script) is left alone: the model's text then goes
// there directly, after what Python has buffered. Otherwise the descriptor is turned to a
// pipe, which a thread of its own empties into the Python stream.
//
// Made and checked with the GIL held; finish() runs without it (the thread takes the GIL
// to write), and the model runs between the two.
class OutputToPython {
 public:
  explicit OutputToPython(Route out = Route::Python, Route err = Route::Python);
  OutputToPython(const OutputToPython&) = delete;
  OutputToPython& operator=(const OutputToPython&) = delete;
  ~OutputToPython();

  // Flushes the model's streams, gives the descriptors back and waits for the last text
  // to be written. Call without the GIL; idempotent.
  void finish();
  // With the GIL: raises what a Python stream raised while the text was written.
  void raise_if_failed();

 private:
  struct Channel {
    int fd = -1;                 // the descriptor taken over (1 or 2)
    int saved = -1;              // its original, to put back
    int read_end = -1;           // of the pipe; -1 when the descriptor is left alone
    PyObject* stream = nullptr;  // owned reference; null to discard
  };
  void take(Channel& c, int fd, const char* name, Route route);
  void pump();

  Channel channels_[2];
  std::thread thread_;
  bool finished_ = false;
  bool stdout_full_buffer_ = false;  // stdout was fully buffered before the run
  std::optional<py::error_already_set> error_;
};

}  // namespace host
