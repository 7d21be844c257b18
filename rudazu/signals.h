#pragma once
// Signals. SIGINT and SIGUSR1 report themselves and end the window's loop as CTRL 'z'
// does; SIGINT then ends the program. SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGABRT end
// it as they always do, by the signal. Every way out removes the temporary directory first.
// SIGXFSZ is ignored, so that a write beyond the file-size limit fails with an error
// that the program reports.
#include <signal.h>

namespace rudazu {

// The handler of SIGINT and SIGUSR1, from the module's start-up on.
void install_signal_handlers();
// The handlers that remove the temporary directory when a signal ends the program
// (SIGINT too, until install_signal_handlers), and SIGXFSZ ignored. Installed before the
// temporary directory is made.
void install_exit_handlers();

// True once after SIGUSR1 or SIGINT came while a window was open. The loop then queues
// CTRL 'z' itself: a handler may not touch SDL's event queue, which takes a lock.
bool take_suspend_request();

// Holds back the signals above for its lifetime, so that their handlers never see a
// half-made state.
class signals_blocked {
 public:
  signals_blocked();
  ~signals_blocked();
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t before_;
};

// Puts back the handlers of the signals above when it ends, after a call (SDL_Init) that
// would replace the ones it finds at their defaults; they are held back meanwhile.
class signal_handlers_kept {
 public:
  signal_handlers_kept();
  ~signal_handlers_kept();
  signal_handlers_kept(const signal_handlers_kept&) = delete;
  signal_handlers_kept& operator=(const signal_handlers_kept&) = delete;

 private:
  signals_blocked blocked_;
  struct sigaction saved_[8];
};

}  // namespace rudazu
