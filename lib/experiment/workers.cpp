#include "experiment/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "experiment/wire.h"
#include "failure.h"
#include "threads.h"

namespace experiment {

namespace {

// A system call that failed: its name and the system's message.
[[noreturn]] void system_failure(const char* call, int err) {
  throw rizuze::Failure(std::string(call) + ": " + std::strerror(err));
}

namespace fs = std::filesystem;

// ---- the stop request: a signal writes to a pipe that the parent polls ------------

volatile sig_atomic_t stop_signal = 0;
int wake_pipe[2] = {-1, -1};

extern "C" void on_stop(int sig) {
  if (stop_signal == 0) stop_signal = sig;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(std::size(stop_signals) == StopCatcher::signal_count);

void write_all(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the parent is gone: nobody is left to tell
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The worker's whole life: run the replicate, send what came of it, end.
[[noreturn]] void work(const Job& job, const fs::path& dir, int out, pid_t parent) {
  // Its own process group keeps a terminal's Ctrl-C for the parent, which ends the
  // workers itself; and a worker never outlives its parent.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : stop_signals) sigaction(sig, &dfl, nullptr);
  // SIGXFSZ stays ignored, as the parent has it: a file over the size limit fails its
  // replicate with "File too large", as it does on the MPI ranks.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  std::string message;
  try {
    rizuze::set_threads(job.threads);
    message = encode_done(run_replicate(*job.set, job.replicate, job.seed, dir));
  } catch (const ReplicateInterrupted&) {
    message = encode_interrupted();
  } catch (const std::bad_alloc&) {
    message = encode_failed("out of memory while sending its result");
  } catch (const std::exception& e) {
    message = encode_failed(e.what());
  }
  write_all(out, message);
  ::_exit(0);
}

struct Running {
  pid_t pid;
  int fd;  // read end of the worker's pipe
  const Job* job;
  std::string received;
};

std::string death_reason(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return "the worker died of signal " + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
  }
  return "the worker ended with status " + std::to_string(WEXITSTATUS(status)) +
         " without a result";
}

// The result a finished worker sent, or the reason it has none.
std::optional<RunResult> decode(const Running& r, int status, std::string& why, bool& interrupted) {
  interrupted = false;
  if (r.received.size() < reply_header_size()) {
    why = death_reason(status);
    return std::nullopt;
  }
  std::optional<Reply> reply = decode_reply(r.received, *r.job);
  if (!reply) {
    why = "the worker sent an incomplete result";
    return std::nullopt;
  }
  if (reply->status == ReplyStatus::Interrupted) {
    interrupted = true;
    return std::nullopt;
  }
  if (reply->status == ReplyStatus::Failed) {
    why = reply->error;
    return std::nullopt;
  }
  return std::move(reply->result);
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

}  // namespace

StopCatcher::StopCatcher() {
  stop_signal = 0;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) system_failure("pipe", errno);
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (std::size_t k = 0; k < std::size(stop_signals); ++k)
    sigaction(stop_signals[k], &sa, &previous_[k]);
}

StopCatcher::~StopCatcher() {
  for (std::size_t k = 0; k < std::size(stop_signals); ++k)
    sigaction(stop_signals[k], &previous_[k], nullptr);
  ::close(wake_pipe[0]);
  ::close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

int StopCatcher::signal() const { return stop_signal; }

std::string replicate_failure(const Job& job, const std::string& why) {
  return "set " + std::to_string(job.set->number) + ", replicate " + std::to_string(job.replicate) +
         " (seed " + std::to_string(job.seed) + "): " + why;
}

void remove_unfinished_files(const fs::path& dir) {
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(dir, ec)) {
    if (!folder.is_directory() || folder.path().filename().string().rfind("set-", 0) != 0) continue;
    for (const auto& f : fs::directory_iterator(folder.path(), ec)) {
      const std::string name = f.path().filename().string();
      if (name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos)
        fs::remove(f.path(), ec);
    }
  }
}

WorkReport run_in_processes(const std::vector<Job>& jobs, int workers, const fs::path& dir,
                            const std::function<void(RunResult)>& on_done, const StopCatcher&) {
  const std::string host = host_name();
  const pid_t self = ::getpid();
  std::deque<const Job*> waiting;
  for (const Job& j : jobs) waiting.push_back(&j);
  std::vector<Running> running;
  WorkReport report;

  const auto stop_all = [&running] {
    for (const Running& r : running) ::kill(r.pid, SIGTERM);
    for (const Running& r : running) {
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      ::close(r.fd);
    }
    running.clear();
  };

  while ((!waiting.empty() || !running.empty()) && report.outcome == Outcome::Complete) {
    if (stop_signal != 0) break;
    while (!waiting.empty() && static_cast<int>(running.size()) < workers) {
      const Job* job = waiting.front();
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) system_failure("pipe", errno);
      std::fflush(stdout);
      std::fflush(stderr);
      // Signals wait until the worker has put back the default handlers.
      sigset_t all, old;
      sigfillset(&all);
      sigprocmask(SIG_BLOCK, &all, &old);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        work(*job, dir, fds[1], self);
      }
      const int fork_error = errno;
      sigprocmask(SIG_SETMASK, &old, nullptr);
      ::close(fds[1]);
      if (pid < 0) {
        ::close(fds[0]);
        system_failure("fork", fork_error);
      }
      running.push_back({pid, fds[0], job, {}});
      waiting.pop_front();
    }

    std::vector<pollfd> fds;
    fds.push_back({wake_pipe[0], POLLIN, 0});
    for (const Running& r : running) fds.push_back({r.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) system_failure("poll", errno);

    for (std::size_t k = running.size(); k-- > 0;) {
      if (fds[k + 1].revents == 0) continue;
      Running& r = running[k];
      char buf[65536];
      const ssize_t n = ::read(r.fd, buf, sizeof buf);
      if (n > 0) {
        r.received.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // End of the pipe: the worker is done.
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      ::close(r.fd);
      std::string why;
      bool interrupted = false;
      std::optional<RunResult> result = decode(r, status, why, interrupted);
      const Job* job = r.job;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      if (result) {
        result->host = host;
        on_done(std::move(*result));
      } else if (!interrupted || stop_signal == 0) {
        // A worker interrupted from outside, while the experiment goes on, has lost
        // its replicate all the same.
        report.outcome = Outcome::Failed;
        report.error = replicate_failure(*job, interrupted ? "the worker was interrupted" : why);
      }
    }
  }

  if (stop_signal != 0 && report.outcome == Outcome::Complete) {
    report.outcome = Outcome::Interrupted;
    report.signal = stop_signal;
  }
  if (report.outcome != Outcome::Complete) {
    stop_all();
    remove_unfinished_files(dir);
  }
  return report;
}

}  // namespace experiment
