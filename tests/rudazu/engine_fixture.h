#pragma once
// Helpers shared by the engine's tests: temporary directories, environment
// overrides, the one-time engine start-up, events pushed into the window's queue, and
// reading pixels back from bitmap files.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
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
  char name[] = "rudazu_tests";
  char* argv[] = {name, nullptr};
  rudazu::startup(1, argv);
  std::fflush(stdout);
}

inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

// Tests that open windows: the engine started, default settings at scale 1 for each
// test, and no window left open after it. Skipped without an X server.
class WindowFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_engine(); }
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X server (DISPLAY is unset)";
    rudazu::reset_settings();
    rudazu::set_gl_scale(1.0);
  }
  void TearDown() override {
    if (rudazu::render().sdl_initialized) rudazu::close(rudazu::GL);
    rudazu::reset_settings();
  }
};

// Events go into the engine's own queue, where the X server's events go too, so no key
// can miss the window. SDL's queue takes a lock: any thread may push while a window is
// open (the queue exists only then).
inline void push_key(SDLKey sym, SDLMod mod = KMOD_NONE) { rudazu::post_key(sym, mod); }
inline void push_resize(int w, int h) {
  SDL_Event e{};
  e.type = SDL_VIDEORESIZE;
  e.resize.type = SDL_VIDEORESIZE;
  e.resize.w = w;
  e.resize.h = h;
  SDL_PushEvent(&e);
}

// Waits until pred holds; false when it still does not after `limit`. The limit only
// keeps a broken test from hanging: nothing is expected to come near it.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline bool wait_for_window() {
  return wait_until([] { return rudazu::window_is_open(); });
}

// Counts the frames of a static scene. Put first in the scene, before its view, it is asked
// for its extent (with no view) once per frame; what it gives is a view, which draws
// nothing.
struct Frame_probe {
  std::shared_ptr<std::atomic<int>> frames = std::make_shared<std::atomic<int>>(0);
  rudazu::plot_object object() const {
    auto f = frames;
    return rudazu::Adapt{std::make_shared<rudazu::adapt_cache>(),
                         [f](const std::optional<rudazu::view_t>& v) {
                           if (!v) ++*f;
                           return rudazu::view(0, 0, 1, 1);
                         }};
  }
  int count() const { return *frames; }
  // Waits until no frame has come for 0.5 s: the window's own start-up events (map,
  // expose, focus) have each been drawn. Returns the count then.
  int settle() const {
    int last = count();
    auto quiet_since = std::chrono::steady_clock::now();
    wait_until([&] {
      const int now = count();
      if (now != last) {
        last = now;
        quiet_since = std::chrono::steady_clock::now();
      }
      // An empty queue as well: a loop held up by a loaded machine draws no frames either.
      return now > 0 &&
             std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(500) &&
             SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0;
    });
    return last;
  }
};

// Runs `body` in a second thread while the test's thread runs the display loop. A loop
// still running 20 s after body is done is ended (with CTRL 'z'), so that an event the
// loop failed to act on fails the test instead of hanging it.
class Driver {
 public:
  explicit Driver(std::function<void()> body) {
    thread_ = std::thread([this, body = std::move(body)] {
      body();
      if (!wait_until([this] { return done_.load(); }, std::chrono::seconds(20))) {
        timed_out_ = true;
        push_key(SDLK_z, KMOD_LCTRL);
      }
    });
  }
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
