#pragma once
// System settings: data directory, personal and temporary directories, the font.
#include <SDL_ttf.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rudazu {

// Owns one open TrueType font; closing it is the only way to release it.
struct font_closer {
  void operator()(TTF_Font* f) const;
};
using font_handle = std::unique_ptr<TTF_Font, font_closer>;

struct system_settings_t {
  std::string data_dir;
  std::string personal_dir;
  std::string tmp_dir;
  bool first_time = true;
  std::string font_path;
  int font_size = 12;
  font_handle font;  // open at font_size
};

// Raised when a file the engine cannot run without is missing.
struct Not_found : std::runtime_error {
  explicit Not_found(const std::string& what) : std::runtime_error(what) {}
};

system_settings_t& system_settings();
void sysinit(int argc, char** argv);

// The steps of sysinit, in the order it runs them.
void init_data_dir(int argc, char** argv);
void init_personal_dir();
void init_tmp_dir();
// Searches `name` in data_dir then in the system font directories; prints the fatal
// line and throws Not_found when it is nowhere.
void init_font_path(const std::string& name);
void init_font();

// "a" joined with "b" by exactly one '/'.
std::string path_concat(const std::string& a, const std::string& b);
// The places init_font_path tries, in order.
std::vector<std::string> font_candidates(const std::string& name);
// The prefix this engine was built for, when its data directory exists there.
std::optional<std::string> installation_prefix();

// Opens the font again at `size` unless it is already open at that size.
TTF_Font* font_at_size(int size);

// Removes the temporary directory (and the export files known to live in it).
// Prints the "not empty" warning and keeps a non-empty directory; other failures print
// "Warning: quit wasn't clean." and throw. Does nothing when there is no directory.
void remove_tmp_dir();
// The same from a signal handler: only rmdir(2) on a path saved when the directory
// was made, no allocation, no stdio.
void remove_tmp_dir_from_signal() noexcept;

}  // namespace rudazu
