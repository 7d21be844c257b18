// Frame cost of the window, measured in a real window (run it under xvfb-run for
// Mesa's software GL): milliseconds of drawing work per frame, the frame loop's
// sleep excluded, as elapsed time and as processor time of the whole process (the
// software rasteriser's threads included), which other programs on a shared machine
// do not inflate as much.
//   engine scene: N glyph texts of one size plus a polyline;
//   live view:    the frame callback of a world of N persons (update, infection,
//                 status line and every glyph).
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/startup.h"
#include "rizuze/views.h"
#include "rudazu/rudazumain.h"

namespace {

constexpr int kFrames = 60;

struct Timing {
  int frames = 0;
  double total_ms = 0.0;
  double cpu_ms = 0.0;
};

double cpu_ms_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wraps a frame callback: times it up to glFinish, and ends the loop after kFrames.
rudazu::User timed(std::function<void(const rudazu::view_t&, rudazu::plot_device)> f,
                   std::shared_ptr<Timing> timing) {
  return rudazu::User{[f, timing](const rudazu::view_t& v, rudazu::plot_device d) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_ms_now();
    f(v, d);
    glFinish();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    // The first frames build the glyph cache: leave them out.
    if (++timing->frames > 5) {
      timing->total_ms += spent.count();
      timing->cpu_ms += cpu_ms_now() - cpu_start;
    }
    if (timing->frames == kFrames + 5) rudazu::interrupt();
  }};
}

struct PerFrame {
  double ms, cpu_ms;
};

PerFrame per_frame(const Timing& t) { return {t.total_ms / kFrames, t.cpu_ms / kFrames}; }

PerFrame engine_scene(int n) {
  std::vector<rudazu::plot_object> glyphs;
  for (int k = 0; k < n; ++k) {
    const double x = std::fmod(k * 37.0, 1000.0), y = std::fmod(k * 91.0, 1000.0);
    glyphs.push_back(rudazu::text("\u26AB", 20, rudazu::CENTER, x, y));
  }
  std::vector<rudazu::point> line;
  for (int k = 0; k <= 200; ++k) line.push_back({k * 5.0, 500.0 + 400.0 * std::sin(k / 10.0)});
  const auto lines = rudazu::lines_of_list(line);
  auto timing = std::make_shared<Timing>();
  auto draw = [&glyphs, &lines](const rudazu::view_t& v, rudazu::plot_device d) {
    rudazu::object_plot(d, rudazu::Color{rudazu::blue}, v);
    for (const auto& g : glyphs) rudazu::object_plot(d, g, v);
    rudazu::object_plot(d, lines, v);
  };
  rudazu::display({rudazu::view(0, 0, 1000, 1000), timed(draw, timing)});
  return per_frame(*timing);
}

PerFrame live_view(int n) {
  rizuze::set_debug(false);
  rizuze::World w = rizuze::random_world(n);
  auto objects = rizuze::animate(w);
  auto timing = std::make_shared<Timing>();
  auto& user = std::get<rudazu::User>(objects.back().v);
  user = timed(user.function, timing);
  rudazu::display(std::move(objects));
  return per_frame(*timing);
}

}  // namespace

int main(int argc, char** argv) {
  rudazu::startup(argc, argv);
  rizuze::startup();
  rizuze::seed(1);
  for (int n : {1000, 10000}) {
    const PerFrame scene = engine_scene(n);
    const PerFrame live = live_view(n);
    std::fprintf(
        stderr,
        "%6d glyphs:  engine scene %7.2f ms/frame (%5.1f fps of work), cpu %7.2f ms/frame\n", n,
        scene.ms, 1000.0 / scene.ms, scene.cpu_ms);
    std::fprintf(
        stderr,
        "%6d persons: live frame   %7.2f ms/frame (%5.1f fps of work), cpu %7.2f ms/frame\n", n,
        live.ms, 1000.0 / live.ms, live.cpu_ms);
  }
  return 0;
}
