#pragma once
// A file written all or nothing: the text goes to a temporary file beside the target,
// which commit() renames into place. Until then the target keeps its previous
// content, and a file dropped without commit() takes its temporary file with it.
// Every failure (open, write, a full disk, close, rename) raises a Failure that names
// the file and carries the system's message.
#include <string>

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

}  // namespace rizuze
