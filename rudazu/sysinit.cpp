#include "rudazu/sysinit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rudazu/signals.h"

#ifndef RUDAZU_PREFIX
#define RUDAZU_PREFIX "/usr/local"
#endif

namespace rudazu {

void font_closer::operator()(TTF_Font* f) const {
  if (f != nullptr) TTF_CloseFont(f);
}

system_settings_t& system_settings() {
  static system_settings_t s;
  return s;
}

namespace {

// The signal handler cannot read a std::string safely, so the path is also kept here.
char signal_tmp_path[4096];
pid_t tmp_dir_owner = 0;
bool cleanup_registered = false;

std::string strip_trailing_slashes(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string base_name(const std::string& path) {
  std::string s = strip_trailing_slashes(path);
  auto k = s.rfind('/');
  return k == std::string::npos ? s : s.substr(k + 1);
}

std::string dir_name(const std::string& path) {
  std::string s = strip_trailing_slashes(path);
  auto k = s.rfind('/');
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return s.substr(0, k);
}

bool file_exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool is_directory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_path(int argc, char** argv) {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) return argv[0];
  return "";
}

// A normal end of the program must not leave one directory behind per run.
void remove_tmp_dir_at_exit() {
  if (::getpid() != tmp_dir_owner) return;  // a forked child does not own it
  try {
    remove_tmp_dir();
  } catch (...) {
  }
}

}  // namespace

std::string path_concat(const std::string& a, const std::string& b) {
  if (a.empty() || a.back() == '/') return a + b;
  return a + "/" + b;
}

std::optional<std::string> installation_prefix() {
  std::string prefix = RUDAZU_PREFIX;
  if (!prefix.empty() && is_directory(path_concat(prefix, "share/rudazu"))) return prefix;
  return std::nullopt;
}

void init_data_dir(int argc, char** argv) {
  system_settings_t& s = system_settings();
  if (const char* env = std::getenv("RUDAZUDIR")) {
    s.data_dir = env;
    return;
  }
  std::string exe = executable_path(argc, argv);
  std::string exe_base = base_name(exe);
  std::string dir = dir_name(exe);
  std::string dir_base = base_name(dir);
  std::printf("Executable: %s\n", exe_base.c_str());
  std::printf("Directory: %s\n", dir_base.c_str());
  if (exe_base == "ririrud" && dir_base == "bin") {
    s.data_dir = path_concat(dir_name(dir), "share/ririrud");
    return;
  }
  if (auto prefix = installation_prefix()) {
    s.data_dir = path_concat(*prefix, "share/rudazu");
    return;
  }
  // The missing prefix ("Please tell me where the rudazu directory is, by setting the
  // environment variable RUDAZUDIR.") is not fatal: the current directory stands in.
  std::puts("No rudazu installation found. Using current dir.");
  s.data_dir = ".";
}

void init_personal_dir() {
  system_settings_t& s = system_settings();
  const char* home_env = std::getenv("HOME");
  std::string home = home_env != nullptr ? home_env : ".";
  std::string p = path_concat(home, ".rudazu");
  if (file_exists(p)) {
    if (is_directory(p)) {
      s.personal_dir = p;
      s.first_time = false;
    } else {
      s.personal_dir = "./";
    }
    return;
  }
  std::printf("Creating personal rudazu directory in %s\n", p.c_str());
  if (::mkdir(p.c_str(), 0755) == 0) {
    s.personal_dir = p;
  } else {
    // An unwritable home must not stop the engine; nothing it does needs this directory.
    std::printf("Cannot create %s (%s). Using current dir.\n", p.c_str(), std::strerror(errno));
    s.personal_dir = "./";
  }
}

void init_tmp_dir() {
  system_settings_t& s = system_settings();
  if (!s.tmp_dir.empty()) {
    try {
      remove_tmp_dir();
    } catch (...) {
    }
  }
  const char* env = std::getenv("TMPDIR");
  std::string base = env != nullptr && *env != '\0' ? env : "/tmp";
  std::string templ = path_concat(base, "rudazuXXXXXX");
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  {
    // A signal that ends the program removes the directory by the path saved here: it must
    // not come between the making and the saving.
    signals_blocked blocked;
    // mkdtemp reserves the name and makes the directory in one step, so no other process
    // can take the name in between.
    if (::mkdtemp(buf.data()) == nullptr)
      throw std::runtime_error("Cannot create a temporary directory in " + base + ": " +
                               std::strerror(errno));
    if (std::strlen(buf.data()) < sizeof signal_tmp_path) {
      std::memcpy(signal_tmp_path, buf.data(), std::strlen(buf.data()) + 1);
    } else {
      signal_tmp_path[0] = '\0';
    }
    tmp_dir_owner = ::getpid();
  }
  ::chmod(buf.data(), 0755);
  s.tmp_dir = buf.data();
  std::printf("Creating temp dir in %s\n", s.tmp_dir.c_str());
  if (!cleanup_registered) {
    std::atexit(remove_tmp_dir_at_exit);
    cleanup_registered = true;
  }
}

std::vector<std::string> font_candidates(const std::string& name) {
  return {path_concat(system_settings().data_dir, name),
          "/usr/share/fonts/truetype/freefont/" + name, "/usr/share/fonts/truetype/dejavu/" + name,
          "/usr/share/fonts/TTF/" + name, "/usr/share/vlc/skins2/fonts/" + name};
}

void init_font_path(const std::string& name) {
  system_settings_t& s = system_settings();
  s.font_path.clear();
  for (const std::string& c : font_candidates(name)) {
    if (file_exists(c)) {
      s.font_path = c;
      return;
    }
  }
  std::printf("Fatal error: font %s not found\n", name.c_str());
  std::fflush(stdout);
  throw Not_found("font " + name);
}

void init_font() {
  system_settings_t& s = system_settings();
  s.font_size = 12;
  if (TTF_WasInit() == 0 && TTF_Init() != 0)
    throw std::runtime_error(std::string("Cannot initialise SDL_ttf: ") + TTF_GetError());
  TTF_Font* f = TTF_OpenFont(s.font_path.c_str(), s.font_size);
  if (f == nullptr)
    throw std::runtime_error("Cannot open font " + s.font_path + ": " + TTF_GetError());
  s.font.reset(f);
}

TTF_Font* font_at_size(int size) {
  system_settings_t& s = system_settings();
  if (s.font && size == s.font_size) return s.font.get();
  if (s.font_path.empty()) throw std::runtime_error("No font: the engine has not been started");
  if (TTF_WasInit() == 0 && TTF_Init() != 0)
    throw std::runtime_error(std::string("Cannot initialise SDL_ttf: ") + TTF_GetError());
  TTF_Font* f = TTF_OpenFont(s.font_path.c_str(), size);
  if (f == nullptr)
    throw std::runtime_error("Cannot open font " + s.font_path + " at size " +
                             std::to_string(size) + ": " + TTF_GetError());
  s.font.reset(f);
  s.font_size = size;
  return f;
}

void sysinit(int argc, char** argv) {
  init_data_dir(argc, argv);
  init_personal_dir();
  init_tmp_dir();
  init_font_path("DejaVuSans.ttf");
  init_font();
}

void remove_tmp_dir() {
  system_settings_t& s = system_settings();
  if (s.tmp_dir.empty()) return;
  // No export device writes into the directory yet, so there are no known files to
  // delete first: anything found there belongs to someone else and is kept.
  if (::rmdir(s.tmp_dir.c_str()) == 0 || errno == ENOENT) {
    s.tmp_dir.clear();
    signal_tmp_path[0] = '\0';
    return;
  }
  if (errno == ENOTEMPTY || errno == EEXIST) {
    std::puts("Warning: temporary directory was not empty. We are not deleting.");
    return;
  }
  int err = errno;
  std::puts("Warning: quit wasn't clean.");
  std::fflush(stdout);
  throw std::runtime_error("Cannot remove " + s.tmp_dir + ": " + std::strerror(err));
}

void remove_tmp_dir_from_signal() noexcept {
  if (signal_tmp_path[0] != '\0' && ::getpid() == tmp_dir_owner) ::rmdir(signal_tmp_path);
}

}  // namespace rudazu
