#pragma once
// The display window, its frame loop, keys and clock; screenshots and the bitmap
// device; signal handling.
#include <optional>
#include <string>
#include <vector>

#include "rudazu/objects.h"
#include "rudazu/settings.h"

namespace rudazu {

// Starts the engine in its fixed order: system settings (directories, font), the
// geometry, the render settings (monitor scale), then this module (scaled drawing
// area, signal handlers). Run once, before any model code.
void startup(int argc, char** argv);

void display(std::vector<plot_object> objects, std::optional<plot_device> dev = std::nullopt,
             bool fullscreen = false, std::optional<std::string> output = std::nullopt);
void object_plot(plot_device dev, const plot_object& o, const std::optional<view_t>& v,
                 bool counting = true);
int elapsed();
void reset_time(int t0 = 0);
void close(std::optional<plot_device> dev = std::nullopt);
void quit(std::optional<plot_device> dev = std::nullopt);
void interrupt();
void sdl_screenshot(const std::string& file = "rudazu.bmp");

}  // namespace rudazu
