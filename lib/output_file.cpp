#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void check_can_write(const std::string& path) {
  const std::string folder = folder_of(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) fail(path, errno);
  if (!S_ISDIR(st.st_mode)) fail(path, ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(path, errno);
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(path, EISDIR);
}

FolderLock::FolderLock(const std::string& folder, Mode mode) {
  // A folder that cannot be opened or a file system without locks (some network ones)
  // still gets its files, only without the protection against a concurrent group.
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  const int operation = mode == shared ? LOCK_SH : mode == exclusive ? LOCK_EX : LOCK_EX | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd_, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    busy_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a target held before its group's rename, so that the rename can be undone.
struct Previous {
  enum { none, kept, unknown } kind;
  std::string backup;  // a second name of the previous file, while kind == kept
};

// Gives the target a second name, before the new file replaces it.
Previous keep_previous(const OutputFile& f) {
  Previous p{Previous::kept, f.temporary_path() + ".old"};
  if (::link(f.path().c_str(), p.backup.c_str()) == 0) return p;
  // A file system without hard links: the previous file cannot be brought back.
  return {errno == ENOENT ? Previous::none : Previous::unknown, {}};
}

void restore(const OutputFile& f, const Previous& p) {
  if (p.kind == Previous::kept)
    ::rename(p.backup.c_str(), f.path().c_str());
  else if (p.kind == Previous::none)
    ::unlink(f.path().c_str());
}

}  // namespace

OutputGroup::OutputGroup() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : ending_signals) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
  sigemptyset(&held_);
  for (int sig : ending_signals)
    if (!sigismember(&before_, sig)) sigaddset(&held_, sig);
}

OutputGroup::~OutputGroup() {
  // The temporary files go first: a signal let in now may end the program at once.
  files_.clear();
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

OutputFile& OutputGroup::add(std::string path) {
  files_.push_back(std::make_unique<OutputFile>(std::move(path)));
  return *files_.back();
}

void OutputGroup::commit() {
  for (auto& f : files_) f->finish();
  std::vector<std::string> folders;
  for (auto& f : files_) folders.push_back(folder_of(f->path()));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // Always taken in the same order, so that two groups never wait for each other.
  std::vector<std::unique_ptr<FolderLock>> locks;
  for (const auto& folder : folders) locks.push_back(std::make_unique<FolderLock>(folder));

  sigset_t pending;
  sigpending(&pending);
  for (int sig : ending_signals)
    if (sigismember(&held_, sig) && sigismember(&pending, sig)) fail(files_.front()->path(), EINTR);

  std::vector<Previous> previous;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    OutputFile& f = *files_[i];
    previous.push_back(keep_previous(f));
    if (::rename(f.temporary_.c_str(), f.path_.c_str()) != 0) {
      const int err = errno;
      if (previous.back().kind == Previous::kept) ::unlink(previous.back().backup.c_str());
      for (std::size_t j = i; j-- > 0;) restore(*files_[j], previous[j]);
      fail(f.path_, err);
    }
    // Renamed away: the temporary name is no longer this file's to remove.
    f.committed_ = true;
  }
  for (const Previous& p : previous)
    if (p.kind == Previous::kept) ::unlink(p.backup.c_str());
}

}  // namespace rizuze
