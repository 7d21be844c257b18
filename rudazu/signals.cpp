#include "rudazu/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>

#include "rudazu/event_loop.h"
#include "rudazu/sysinit.h"
#include "rudazu/window.h"

namespace rudazu {

namespace {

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

// Runs in signal context: only write(2), SDL_PushEvent (which takes SDL's own
// recursive queue lock) and, for SIGINT, rmdir(2) and _exit(2). Standard output is
// not flushed on SIGINT: stdio is not safe here, so buffered text may be lost.
void on_signal(int sig) {
  // The engine's codes of the two signals: -6 for SIGINT, -12 for SIGUSR1.
  write_err(sig == SIGINT ? "\nInterruption:-6\n\n" : "\nInterruption:-12\n\n");
  if (window_is_open()) {
    post_key(SDLK_z, KMOD_LCTRL);
  } else {
    write_err("Nothing\n");
  }
  if (sig == SIGINT) {
    remove_tmp_dir_from_signal();
    ::_exit(0);
  }
}

}  // namespace

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
}

}  // namespace rudazu
