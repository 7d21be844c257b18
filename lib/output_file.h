#pragma once
// Files written all or nothing. Each file's text goes to a temporary file beside its
// target, which is renamed into place once complete. Until then the target keeps its
// previous content, and a file dropped before its rename takes its temporary file
// with it. Every failure (open, write, a full disk, a file-size limit, close, rename)
// raises a Failure that names the file and carries the system's message.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

namespace rizuze {

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // The text to append; written out once a chunk has gathered.
  std::string& buffer() { return buffer_; }
  void maybe_flush() {
    if (buffer_.size() >= chunk) flush();
  }
  // Writes out the rest and closes the temporary file, which is then complete.
  void finish();
  // finish(), then renames the temporary file onto the target.
  void commit();

  const std::string& path() const { return path_; }
  const std::string& temporary_path() const { return temporary_; }

 private:
  friend class OutputGroup;
  static constexpr std::size_t chunk = 1 << 20;
  void flush();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
  std::string buffer_;
};

// Writes the whole text to path, all or nothing.
void write_file(const std::string& path, const std::string& text);

// An advisory lock on a folder (flock on the folder itself), held for the object's
// lifetime. Writers of a group take it exclusively around their renames; a reader that
// takes it shared sees each group either whole or not at all. Where the folder cannot
// be locked (a file system without locks), the object holds nothing.
class FolderLock {
 public:
  // exclusive_now does not wait: when another holder has the folder, the object holds
  // nothing and busy() says so.
  enum Mode { shared, exclusive, exclusive_now };
  explicit FolderLock(const std::string& folder, Mode mode = exclusive);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Several files that replace their targets together or not at all: all are written to
// temporary files first, and only once every one is complete are they renamed into
// place, under the lock of their folders. When a rename fails, the targets already
// replaced get their previous content back (on a file system with hard links, through
// which the previous file is kept until the group is in place). Two groups writing the
// same names at once leave one group's files, never a mix.
//
// From construction to destruction the signals that end the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) are held back: one that arrives meanwhile makes commit() give up
// before any rename, and takes effect once the temporary files are gone. A program
// stopped while writing thus leaves the previous files as they were and nothing else.
class OutputGroup {
 public:
  OutputGroup();
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;
  ~OutputGroup();

  OutputFile& add(std::string path);
  void commit();

 private:
  sigset_t held_;    // the ending signals that were not already blocked
  sigset_t before_;  // the thread's mask before the group
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// The folder a path lies in: "." for a bare name.
std::string folder_of(const std::string& path);

// Fails, as creating the file at path would, when its folder is missing or cannot be
// written, or when path names a folder: the message is the path and the system's.
void check_can_write(const std::string& path);

}  // namespace rizuze
