#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <system_error>

namespace host {

namespace {

// The descriptor behind a Python stream, or -1 when it has none (a notebook's stream, a
// StringIO) or will not say.
int stream_fd(const py::handle& stream) {
  try {
    return py::cast<int>(stream.attr("fileno")());
  } catch (const py::error_already_set&) {
    return -1;
  }
}

void flush_python(const py::handle& stream) {
  try {
    stream.attr("flush")();
  } catch (const py::error_already_set&) {
    // A stream that cannot flush still takes the model's text.
  }
}

// An experiment forks its workers while this module's thread may be writing the
// model's text into Python. A child gets only the forking thread, and any lock another
// thread held at that moment stays held in it for good: an allocator without fork
// handlers of its own (AddressSanitizer's) then hangs the worker at its first
// allocation. The thread does all its work under this lock, and a fork made by a thread
// outside Python waits for it. A thread that holds the GIL forks without waiting: the
// writing thread may be waiting for that very GIL.
std::mutex& fork_guard() {
  static std::mutex m;
  return m;
}

thread_local bool guard_held_for_fork = false;

void before_fork() {
  if (Py_IsInitialized() && PyGILState_Check()) return;
  fork_guard().lock();
  guard_held_for_fork = true;
}

void after_fork() {
  if (!guard_held_for_fork) return;
  guard_held_for_fork = false;
  fork_guard().unlock();
}

void guard_forks() {
  static std::once_flag once;
  std::call_once(once, [] { ::pthread_atfork(before_fork, after_fork, after_fork); });
}

void put_back(int saved, int fd) {
  while (::dup2(saved, fd) < 0 && errno == EINTR) {
  }
  ::close(saved);
}

}  // namespace

OutputToPython::OutputToPython(Route out, Route err) {
  try {
    take(channels_[0], STDOUT_FILENO, "stdout", out);
    take(channels_[1], STDERR_FILENO, "stderr", err);
  } catch (...) {
    finish();
    for (Channel& c : channels_) Py_CLEAR(c.stream);
    throw;
  }
  bool piped = false;
  for (const Channel& c : channels_) piped = piped || c.read_end >= 0;
  if (piped) {
    guard_forks();
    // The model runs, and may fork, only once the thread is set up: its start allocates.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    thread_ = std::thread([this, &started] {
      started.set_value();
      pump();
    });
    running.wait();
  }
}

void OutputToPython::take(Channel& c, int fd, const char* name, Route route) {
  c.fd = fd;
  py::object stream = py::none();
  if (route == Route::Python) stream = py::module_::import("sys").attr(name);
  if (!stream.is_none()) {
    flush_python(stream);
    // The stream writes to the descriptor itself: the model's text joins it there.
    if (stream_fd(stream) == fd) return;
  }
  std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  c.saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (c.saved < 0 || ::dup2(ends[1], fd) < 0) {
    const int e = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    if (c.saved >= 0) ::close(c.saved);
    c.saved = -1;
    throw std::system_error(e, std::generic_category(), "dup2");
  }
  ::close(ends[1]);
  c.read_end = ends[0];
  if (fd == STDOUT_FILENO) {
    // Each line through as it is written, rather than when a block has filled: a
    // notebook shows a run's progress as it goes. Put back as it was afterwards.
    stdout_full_buffer_ = __flbf(stdout) == 0;
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
  if (!stream.is_none()) c.stream = stream.release().ptr();
}

void OutputToPython::pump() {
  std::string pending[2];
  const auto write = [this](PyObject* stream, const std::string& text) {
    if (stream == nullptr || text.empty()) return;
    const py::gil_scoped_acquire gil;
    if (error_) return;
    try {
      // Whole lines only (except the very last text), so that no character is cut.
      PyObject* s =
          PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
      if (s == nullptr) throw py::error_already_set();
      py::handle(stream).attr("write")(py::reinterpret_steal<py::str>(s));
      py::handle(stream).attr("flush")();
    } catch (py::error_already_set& e) {
      error_ = std::move(e);
    }
  };
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int k = 0; k < 2; ++k)
      if (channels_[k].read_end >= 0) {
        fds[n] = {channels_[k].read_end, POLLIN, 0};
        which[n++] = k;
      }
    if (n == 0) return;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const std::lock_guard<std::mutex> no_fork(fork_guard());
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      Channel& c = channels_[which[i]];
      std::string& text = pending[which[i]];
      char buf[65536];
      const ssize_t got = ::read(c.read_end, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {  // every writer is gone
        write(c.stream, text);
        text.clear();
        ::close(c.read_end);
        c.read_end = -1;
        continue;
      }
      text.append(buf, static_cast<std::size_t>(got));
      const std::size_t end = text.rfind('\n');
      if (end != std::string::npos) {
        write(c.stream, text.substr(0, end + 1));
        text.erase(0, end + 1);
      }
    }
  }
}

void OutputToPython::finish() {
  if (finished_) return;
  finished_ = true;
  std::fflush(stdout);
  std::fflush(stderr);
  if (stdout_full_buffer_) std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  // Putting the descriptors back closes the pipes' last write ends: the thread then
  // reads to their ends and stops.
  for (Channel& c : channels_)
    if (c.saved >= 0) {
      put_back(c.saved, c.fd);
      c.saved = -1;
    }
  if (thread_.joinable()) thread_.join();
  for (Channel& c : channels_)
    if (c.read_end >= 0) {
      ::close(c.read_end);
      c.read_end = -1;
    }
}

void OutputToPython::raise_if_failed() {
  if (!error_) return;
  py::error_already_set e = std::move(*error_);
  error_.reset();
  throw e;
}

OutputToPython::~OutputToPython() {
  const bool gil = PyGILState_Check() != 0;
  if (!finished_) {
    if (gil) {
      const py::gil_scoped_release nogil;
      finish();
    } else {
      finish();
    }
  }
  const auto release = [this] {
    for (Channel& c : channels_) Py_CLEAR(c.stream);
    error_.reset();
  };
  if (gil) {
    release();
  } else {
    const py::gil_scoped_acquire acquire;
    release();
  }
}

}  // namespace host
