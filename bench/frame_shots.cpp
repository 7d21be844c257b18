// Screenshots of many scenes, each the same at every run, for comparing the pixels of
// two builds after a change to the drawing: run it under xvfb-run (with -noreset, as it
// opens many windows one after the other) with each build, then compare the folders'
// files byte for byte.
//   frame_shots DIR
// Scenes: frames of the live view (1,000 to 10,000 persons of a seeded world after a few
// fixed steps, some with every state and colour, at several window sizes and scales),
// through the bitmap device and in a real window; glyphs and words of several sizes and
// alignments at every offset from the pixel grid, around the half pixel above all;
// overlapping texts and boxes in views whose units are not pixels; the charts of an
// outbreak and an axis with their labels.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rizuze/charts.h"
#include "rizuze/construction.h"
#include "rizuze/startup.h"
#include "rizuze/step.h"
#include "rizuze/views.h"
#include "rudazu/rudazumain.h"

namespace {

using namespace rudazu;

std::string out_dir;
int shots = 0;

std::string file_of(const std::string& name) {
  ++shots;
  return out_dir + "/" + name + ".bmp";
}

void settings(int window_width, int window_height, double scale = 1.0) {
  reset_settings();
  set_gl_scale(scale);
  resize_window(window_width, window_height);
}

view_t live_view(const rizuze::World& w) { return {{0.0, 0.0}, {w.width, 1.05 * w.height}}; }

// The live view's objects around its frame callback: its view and the map.
std::vector<plot_object> map_objects(const rizuze::World& w) {
  return {View{std::make_shared<view_t>(live_view(w))}, Color{rizuze::color_background},
          box(0.0, 0.0, w.width, w.height)};
}

// What the live view's frame draws for a world, as still objects.
std::vector<plot_object> live_objects(rizuze::World& w) {
  auto objects = map_objects(w);
  objects.emplace_back(Color{black});
  objects.push_back(text(rizuze::status_line(w), 12, LEFT, 0.0, 1.02 * w.height));
  objects.emplace_back(Sheet{rizuze::plot_inhabitants(live_view(w), w)});
  return objects;
}

rizuze::World stepped_world(int n, int steps, rizuze::Time dt) {
  rizuze::seed(1);
  rizuze::World w = rizuze::random_world(n);
  for (int k = 0; k <= steps; ++k) rizuze::step(w, k * dt);
  return w;
}

// Every state, some persons isolated: every glyph and colour shows.
void mix_states(rizuze::World& w) {
  int k = 0;
  for (auto& p : w.population) {
    p.state = static_cast<rizuze::HealthState>(k % 8);
    p.isolated = k % 13 == 0;
    p.immunity.curve.value = (k % 10) / 10.0;
    p.plot.reset();
    ++k;
  }
}

void live_bitmap(const std::string& name, int n, int steps, rizuze::Time dt, bool mixed,
                 int window_width, int window_height, double scale = 1.0) {
  settings(window_width, window_height, scale);
  rizuze::World w = stepped_world(n, steps, dt);
  if (mixed) mix_states(w);
  display(live_objects(w), BMP, false, file_of(name));
}

// The live view in a real window, stepped by fixed times rather than by the clock; the
// screenshot is taken at the sixth frame, before the swap.
void live_window(const std::string& name, int n, int window_width, int window_height) {
  settings(window_width, window_height);
  rizuze::seed(1);
  auto w = std::make_shared<rizuze::World>(rizuze::random_world(n));
  auto frames = std::make_shared<int>(0);
  const std::string file = file_of(name);
  auto frame = [w, frames, file](const view_t& view, plot_device d) {
    rizuze::step(*w, *frames * 34);
    object_plot(d, Color{black}, std::nullopt);
    object_plot(d, text(rizuze::status_line(*w), 12, LEFT, 0.0, 1.02 * w->height), view);
    draw(d, Sheet{rizuze::plot_inhabitants(view, *w)}, view);
    if (++*frames == 6) {
      sdl_screenshot(file);
      interrupt();
    }
  };
  auto objects = map_objects(*w);
  objects.emplace_back(User{frame});
  display(std::move(objects), GL);
}

// Offsets from the pixel grid: a plain sweep, and the neighbourhood of the half pixel,
// where a pixel's centre falls on the border between two texels.
std::vector<double> offsets() {
  std::vector<double> f;
  for (int k = 0; k < 16; ++k) f.push_back(k / 16.0);
  for (double d : {1e-6, 1e-4, 1.0 / 512, 1.0 / 70, 1.0 / 64, 1.0 / 60, 1.0 / 32})
    for (double c : {0.0, 0.5, 1.0}) {
      if (c > 0.0) f.push_back(c - d);
      if (c < 1.0) f.push_back(c + d);
    }
  return f;
}

// A text of one size at every pair of offsets across and up, one world unit a pixel, in
// as many windows as it takes.
void offset_sweep(const std::string& name, const std::string& s, int size, align_t align) {
  settings(1210, 1010);
  const geometry_t& g = geometry();
  const auto off = offsets();
  const int cell_w = static_cast<int>(size * (s.size() > 3 ? 0.8 * s.size() : 1.6)) + 4;
  const int cell_h = static_cast<int>(size * 1.6) + 4;
  const double anchor = align == LEFT ? 0.0 : align == RIGHT ? cell_w - 2 : cell_w / 2.0;
  std::vector<plot_object> objects{view(0, 0, g.width, g.height)};
  int x = cell_w, y = cell_h, page = 0, k = 0;
  auto shoot = [&] {
    if (objects.size() <= 1) return;
    display(objects, BMP, false, file_of(name + "-" + std::to_string(page++)));
    settings(1210, 1010);
    objects.assign(1, view(0, 0, g.width, g.height));
  };
  for (double fy : off)
    for (double fx : off) {
      ++k;
      objects.push_back(
          color((k * 37 % 100) / 100.0, (k * 61 % 100) / 100.0, (k * 17 % 100) / 100.0));
      objects.push_back(text(s, size, align, x - cell_w + anchor + fx, g.height - y + fy));
      x += cell_w;
      if (x + cell_w > g.width) {
        x = cell_w;
        y += cell_h;
        if (y + cell_h > g.height) {
          shoot();
          y = cell_h;
        }
      }
    }
  shoot();
}

// Texts of many sizes and alignments over each other and over boxes.
void overlaps(const std::string& name, double scale, int window_width, int window_height) {
  settings(window_width, window_height, scale);
  std::vector<plot_object> objects{view(-3.3, -1.7, 97.1, 71.9)};
  const char* texts[] = {"\u26AB", "\u2600", "\u2666", "Ag", "Day 12, 07 hours. Sick:345", "x"};
  for (int k = 0; k < 600; ++k) {
    objects.push_back(
        color((k * 13 % 100) / 100.0, (k * 71 % 100) / 100.0, (k * 29 % 100) / 100.0));
    if (k % 50 == 7) objects.push_back(box(k % 90, k % 67, k % 90 + 7.3, k % 67 + 4.1));
    const double x = std::fmod(k * 7.31, 95.0), y = std::fmod(k * 3.77, 70.0);
    objects.push_back(text(texts[k % 6], 6 + k % 37, static_cast<align_t>(k % 3), x, y));
  }
  display(objects, BMP, false, file_of(name));
}

void charts(const std::string& name, int window_width, int window_height) {
  rizuze::World w = stepped_world(1000, 400, 100);
  const auto log_view = View{std::make_shared<view_t>(rizuze::log_view(w))};
  std::vector<plot_object> sir{log_view}, all{log_view};
  for (auto& o : rizuze::log_plots({rizuze::curve_healthy, rizuze::curve_infected,
                                    rizuze::curve_removed, rizuze::curve_dead},
                                   w.log))
    sir.push_back(std::move(o));
  for (auto& o : rizuze::log_all_plots(w.log)) all.push_back(std::move(o));
  settings(window_width, window_height);
  display(sir, BMP, false, file_of(name + "-sir"));
  settings(window_width, window_height);
  display(all, BMP, false, file_of(name + "-all"));
  settings(window_width, window_height);
  display({view(-0.37, -12.5, 3.91, 117.3), color(0, 0, 0), axis(0, 0),
           lines_of_list({{-0.3, -10}, {1.2, 50}, {3.9, 117}})},
          BMP, false, file_of(name + "-axis"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: frame_shots DIR\n");
    return 2;
  }
  out_dir = argv[1];
  startup(argc, argv);
  rizuze::startup();
  rizuze::set_debug(false);

  live_bitmap("live-1k", 1000, 5, 34, false, 660, 500);
  live_bitmap("live-1k-day20", 1000, 200, 100, false, 660, 500);
  live_bitmap("live-1k-mixed", 1000, 3, 34, true, 660, 500);
  live_bitmap("live-10k", 10000, 5, 34, false, 660, 500);
  live_bitmap("live-10k-mixed-big", 10000, 3, 34, true, 1010, 1010);
  live_bitmap("live-10k-scale15", 10000, 3, 34, true, 1000, 750, 1.5);
  live_bitmap("live-3k-odd", 3000, 3, 34, true, 777, 533);
  live_window("window-1k", 1000, 660, 500);
  live_window("window-10k", 10000, 660, 500);
  live_window("window-10k-big", 10000, 1210, 1010);
  for (int size : {7, 12, 16, 20, 25, 33, 48})
    for (align_t a : {LEFT, CENTER, RIGHT}) {
      const std::string tag = std::to_string(size) + (a == LEFT ? "L" : a == CENTER ? "C" : "R");
      offset_sweep("disc-" + tag, "\u26AB", size, a);
      if (a == CENTER) {
        offset_sweep("sun-" + tag, "\u2600", size, a);
        offset_sweep("diamond-" + tag, "\u2666", size, a);
      }
    }
  for (int size : {9, 12, 17})
    offset_sweep("words-" + std::to_string(size), "Day 3, 04 hours. Sick:12", size, LEFT);
  overlaps("overlap", 1.0, 660, 500);
  overlaps("overlap-scale13", 1.3, 901, 677);
  overlaps("overlap-scale2", 2.0, 1210, 1010);
  charts("charts", 660, 500);
  charts("charts-big", 1111, 817);
  std::printf("%d screenshots in %s\n", shots, out_dir.c_str());
  return 0;
}
