#pragma once
// Helpers shared by the engine's tests: temporary directories, environment
// overrides, the one-time engine start-up, exclusive use of the X server, keys sent
// with xdotool, and reading pixels back from bitmap files.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rudazu/rudazumain.h"
#include "rudazu/settings.h"
#include "rudazu/sysinit.h"

// Expects `needle` somewhere in the string `hay`, and shows `hay` when it is not.
#define EXPECT_CONTAINS(hay, needle) \
  EXPECT_NE(std::string(hay).find(needle), std::string::npos) << "in: " << (hay)

namespace rudazu_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "rudazu-test-XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working directory for the scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

inline std::string slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// The window class that SDL gives this process's windows, so that xdotool finds this
// test's window and no other.
inline std::string window_class() { return "rudazutest" + std::to_string(::getpid()); }

// Starts the engine once per test process, with its personal directory in a private
// home. The font is found in the system font directories.
inline void start_engine() {
  static bool started = false;
  if (started) return;
  started = true;
  // SDL loads the GL library when it opens a window and unloads it when the window
  // closes, taking the GL driver with it; holding one more reference to each keeps the driver's
  // code mapped, so the leak checker of the sanitizer build can still name the
  // allocations it keeps for the life of the process.
  ::dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
  ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL);
  static TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("RUDAZUDIR", home.path().c_str(), 1);
  ::setenv("SDL_VIDEO_X11_WMCLASS", window_class().c_str(), 1);
  char name[] = "rudazu_tests";
  char* argv[] = {name, nullptr};
  rudazu::startup(1, argv);
  std::fflush(stdout);
}

inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

// Tests that open windows on the shared X server take turns: two windows at once
// would fight over the pointer and the keyboard focus.
class WindowLock {
 public:
  WindowLock() {
    std::string d = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none";
    for (char& c : d)
      if (c == ':' || c == '/' || c == '.') c = '_';
    fd_ = ::open(("/tmp/rudazu-window-tests" + d + ".lock").c_str(), O_CREAT | O_RDWR, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~WindowLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  WindowLock(const WindowLock&) = delete;
  WindowLock& operator=(const WindowLock&) = delete;

 private:
  int fd_ = -1;
};

// Runs xdotool on this process's window (waiting for it to appear): `args` are the
// commands that follow the search, with %1 standing for the window.
inline int xdo(const std::string& args) {
  // The server refuses connections for a moment while it resets after its last client
  // left, so wait until it answers. Only mapped windows are searched: SDL replaces its
  // first window by one with the OpenGL visual before mapping it.
  std::string cmd =
      "for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; "
      "done; timeout 20 xdotool search --sync --onlyvisible --class " +
      window_class() + " " + args + " >/dev/null";
  return std::system(cmd.c_str());
}

// Drives the window from another thread while the test's thread runs the display loop.
// As a safety net, a loop still running 8 s after the driver is done is interrupted, so a
// lost key fails the test instead of hanging it.
class Driver {
 public:
  explicit Driver(std::function<void()> body) {
    thread_ = std::thread([this, body = std::move(body)] {
      body();
      for (int i = 0; i < 80 && !done_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done_) {
        timed_out_ = true;
        rudazu::interrupt();
      }
    });
  }
  // Steps of the form "key <keys>", "resize <w> <h>" or "sleep <s>", after the pointer
  // has been moved into the window.
  explicit Driver(const std::vector<std::string>& steps)
      : Driver([this, steps] {
          std::string cmd = "mousemove --window %1 60 60 sleep 0.3";
          for (const std::string& s : steps) {
            if (s.rfind("key ", 0) == 0)
              cmd += " key --delay 60 " + s.substr(4);
            else if (s.rfind("resize ", 0) == 0)
              cmd += " windowsize %1 " + s.substr(7);
            else
              cmd += " " + s;
            cmd += " sleep 0.3";
          }
          xdo(cmd);
          // On a loaded machine a window now and then misses a key sent by xdotool. When
          // the last step is the key that ends the loop and the loop is still running 3 s
          // later, that key is sent once more; what it ends is still checked by the test.
          const std::string& last = steps.empty() ? std::string() : steps.back();
          if (last == "key q" || last == "key Escape") {
            for (int i = 0; i < 30 && !done_; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done_) xdo("mousemove --window %1 60 60 sleep 0.3 key " + last.substr(4));
          }
        }) {}
  // Call once the display loop has returned.
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~Driver() { finish(); }
  bool timed_out() const { return timed_out_; }

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> timed_out_{false};
};

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Rgb {
  int r, g, b;
};

// A bitmap loaded back with SDL; pixels are addressed from the top-left corner.
class Bitmap {
 public:
  explicit Bitmap(const std::string& path) : surf_(SDL_LoadBMP(path.c_str())) {}
  ~Bitmap() {
    if (surf_ != nullptr) SDL_FreeSurface(surf_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  bool ok() const { return surf_ != nullptr; }
  int width() const { return surf_->w; }
  int height() const { return surf_->h; }
  Rgb at(int x, int y) const {
    const int bpp = surf_->format->BytesPerPixel;
    const auto* p = static_cast<const Uint8*>(surf_->pixels) + y * surf_->pitch + x * bpp;
    Uint32 v = 0;
    std::memcpy(&v, p, bpp < 4 ? bpp : 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, surf_->format, &r, &g, &b);
    return {r, g, b};
  }
  // Number of pixels in [x0, x1) x [y0, y1) for which pred holds.
  template <class Pred>
  int count(int x0, int y0, int x1, int y1, Pred pred) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (pred(at(x, y))) ++n;
    return n;
  }

 private:
  SDL_Surface* surf_;
};

inline bool is_dark(const Rgb& c) { return c.r + c.g + c.b < 3 * 128; }
inline bool is_white(const Rgb& c) { return c.r > 240 && c.g > 240 && c.b > 240; }
inline bool is_red(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }

// What the test wrote on standard output since CaptureStdout().
inline std::string captured() {
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace rudazu_test
