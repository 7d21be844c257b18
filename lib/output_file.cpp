#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "failure.h"

namespace rizuze {

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
  throw Failure(path + ": " + std::strerror(err));
}

// The mode a plain creation with 0666 would give under the process's umask.
mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  // The temporary file lies in the target's folder, so that the rename that puts it in
  // place never crosses file systems; its name starts with a dot to keep it out of
  // listings, and says whose it is.
  const auto slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = folder + "." + name + ".tmp-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  // A failure to create the temporary file is the target's failure for the user.
  if (fd_ < 0) fail(path_, errno);
  temporary_ = buf.data();
  if (::fchmod(fd_, creation_mode()) != 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fail(path_, err);
  }
  buffer_.reserve(chunk + 4096);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::flush() {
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

void OutputFile::finish() {
  if (fd_ < 0) return;
  flush();
  const int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is released on Linux and the data already handed over;
  // retrying could close somebody else's descriptor.
  if (::close(fd) != 0 && errno != EINTR) fail(path_, errno);
}

void OutputFile::commit() {
  finish();
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(path_, errno);
  committed_ = true;
}

void write_file(const std::string& path, const std::string& text) {
  OutputFile file(path);
  file.buffer() = text;
  file.commit();
}

}  // namespace rizuze
