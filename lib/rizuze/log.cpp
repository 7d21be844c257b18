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

// A file created (or truncated) for writing, filled through a buffer that is
// written out a chunk at a time. A failed open, a short or failed write (a full
// disk) and a failed close all surface as the system's message: a file is never
// left silently truncated.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {
    do {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail(path_, errno);
    buffer_.reserve(chunk + 4096);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The text to append; written out once a chunk has gathered.
  std::string& buffer() { return buffer_; }
  void maybe_flush() {
    if (buffer_.size() >= chunk) flush();
  }

  void close() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is released on Linux and the data already handed
    // over; retrying could close somebody else's descriptor.
    if (::close(fd) != 0 && errno != EINTR) fail(path_, errno);
  }

 private:
  static constexpr std::size_t chunk = 1 << 20;

  void flush() {
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(path_, errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace

void save_log(World& w, const std::string& stem) {
  // Opened first: a file that cannot be created leaves the world's log unchanged.
  OutputFile file(stem + "-log.csv");
  push_log(w, true);
  std::string& text = file.buffer();
  text += "Day";
  for (HealthState s : stats::all_fields) {
    text += ',';
    text += stats::field_to_string(s);
  }
  for (auto e = w.log.rbegin(); e != w.log.rend(); ++e) {
    text += '\n';
    text += format_day(e->day);
    for (HealthState s : stats::all_fields) {
      text += ',';
      text += std::to_string(stats::get_field(s, e->counts));
    }
    file.maybe_flush();
  }
  file.close();
}

void save_population(World& w, const std::string& stem) {
  OutputFile file(stem + "-pop.csv");
  file.buffer() +=
      "Id,Age,Gender,Location,State,Viral Load,Vital Threshold,Contacts,Expected "
      "Trans.,Transmissions,Infections,Isolated";
  iter_world(
      [&file](Person& p) {
        file.buffer() += '\n';
        file.buffer() += print_person(p);
        file.maybe_flush();
      },
      w);
  file.close();
}

}  // namespace rizuze
