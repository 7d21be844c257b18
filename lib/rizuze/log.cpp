#include "rizuze/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "rizuze/disease.h"
#include "rizuze/movement.h"
#include "stats.h"

namespace rizuze {

void push_log(World& w, bool force) {
  if (!force) {
    // The world is always initialised (a forced push) before its first plain push.
    if (w.log.empty()) throw Failure("push_log: empty log");
    if (w.log.back().counts == w.stats) return;
  }
  w.log.push_back(LogEntry{get_days(w), stats::copy_stat(w.stats)});
}

void clear_log(World& w) { w.log.clear(); }

void init_world(World& w, Time t) {
  pr("Set initial time = %i", t);
  iter_world([t](Person& p) { init_time(t, p); }, w);
  clear_log(w);
  w.last_time = t;
  w.last_step.reset();
  push_log(w, true);
}

void update_world(World& w, Time t) {
  if (!w.last_time) {
    init_world(w, t);
  } else {
    w.last_step = t - *w.last_time;
    w.last_time = t;
  }
  iter_world(
      [&w, t](Person& p) {
        if (p.agenda) p.agenda(t);
        update_pos(w, t, p);
        update_state(w, t, p);
      },
      w);
  push_log(w);
}

std::string format_day(double day) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", day);
  std::string s = buf;
  if (s.find_first_not_of("0123456789-") == std::string::npos) s += '.';
  return s;
}

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
  throw Failure(path + ": " + std::strerror(err));
}

// A file created (or truncated) for writing, written in one go. A failed open, a
// short or failed write (a full disk) and a failed close all surface as the
// system's message: a file is never left silently truncated.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {
    do {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail(path_, errno);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  void write_and_close(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(path_, errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is released on Linux and the data already handed
    // over; retrying could close somebody else's descriptor.
    if (::close(fd) != 0 && errno != EINTR) fail(path_, errno);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

void save_log(World& w, const std::string& stem) {
  // Opened first: a file that cannot be created leaves the world's log unchanged.
  OutputFile file(stem + "-log.csv");
  push_log(w, true);
  std::string text = "Day";
  for (HealthState s : stats::all_fields) {
    text += ',';
    text += stats::field_to_string(s);
  }
  text.reserve(text.size() + w.log.size() * 48);
  for (auto e = w.log.rbegin(); e != w.log.rend(); ++e) {
    text += '\n';
    text += format_day(e->day);
    for (HealthState s : stats::all_fields) {
      text += ',';
      text += std::to_string(stats::get_field(s, e->counts));
    }
  }
  file.write_and_close(text);
}

void save_population(World& w, const std::string& stem) {
  OutputFile file(stem + "-pop.csv");
  std::string text =
      "Id,Age,Gender,Location,State,Viral Load,Vital Threshold,Contacts,Expected "
      "Trans.,Transmissions,Infections,Isolated";
  text.reserve(text.size() + (w.persons.size() + w.isolated_persons.size()) * 80);
  iter_world(
      [&text](Person& p) {
        text += '\n';
        text += print_person(p);
      },
      w);
  file.write_and_close(text);
}

}  // namespace rizuze
