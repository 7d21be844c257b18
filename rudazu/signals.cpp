#include "rudazu/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "rudazu/sysinit.h"
#include "rudazu/window.h"

namespace rudazu {

namespace {

// The signals this module handles; signal_handlers_kept saves one disposition for each.
constexpr int handled[] = {SIGINT, SIGUSR1, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGXFSZ};
// SIGABRT is how an uncaught exception ends the program. The crashes (SIGSEGV and its
// kind) are left to the sanitizers and the debugger.
constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

std::atomic<bool> suspend_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written by a signal handler");

// Handlers use write(2) only: stdio is not safe in a handler.
void write_err(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  while (n > 0) {
    const ssize_t k = ::write(2, s, n);
    if (k <= 0) return;
    s += k;
    n -= static_cast<std::size_t>(k);
  }
}

// "\nInterruption:-6\n\n" for SIGINT, "\nInterruption:-12\n\n" for SIGUSR1: the engine's
// codes of the two signals.
void write_interruption(int sig) {
  write_err(sig == SIGINT ? "\nInterruption:-6\n\n" : "\nInterruption:-12\n\n");
}

void on_interrupt(int sig) {
  const int saved_errno = errno;
  write_interruption(sig);
  if (window_is_open())
    suspend_requested = true;
  else
    write_err("Nothing\n");
  if (sig == SIGINT) {
    // Standard output is not flushed: text still in its buffer is lost.
    remove_tmp_dir_from_signal();
    ::_exit(0);
  }
  errno = saved_errno;
}

// Ends the program by the same signal, with its default action, once the temporary
// directory is gone: the parent sees the usual status (128 + the signal's number in a
// shell).
void on_ending_signal(int sig) {
  remove_tmp_dir_from_signal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action of every ending signal ends
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

sigset_t handled_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : handled) sigaddset(&s, sig);
  return s;
}

}  // namespace

void install_exit_handlers() {
  for (int sig : ending) set_handler(sig, on_ending_signal);
  set_handler(SIGXFSZ, SIG_IGN);
}

void install_signal_handlers() {
  set_handler(SIGINT, on_interrupt);
  set_handler(SIGUSR1, on_interrupt);
}

bool take_suspend_request() { return suspend_requested.exchange(false); }

signals_blocked::signals_blocked() {
  const sigset_t s = handled_set();
  ::pthread_sigmask(SIG_BLOCK, &s, &before_);
}

signals_blocked::~signals_blocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

signal_handlers_kept::signal_handlers_kept() {
  static_assert(std::size(handled) == sizeof saved_ / sizeof saved_[0]);
  for (std::size_t k = 0; k < std::size(handled); ++k) ::sigaction(handled[k], nullptr, &saved_[k]);
}

signal_handlers_kept::~signal_handlers_kept() {
  for (std::size_t k = 0; k < std::size(handled); ++k) ::sigaction(handled[k], &saved_[k], nullptr);
}

}  // namespace rudazu
