#pragma once
// The live world view, its frame callback, and still pictures of a world.
#include <optional>
#include <string>
#include <vector>

#include "rizuze/world.h"
#include "rudazu/objects.h"

namespace rizuze {

inline const std::string glyph_sun = "\u2600";
inline const std::string glyph_diamond = "\u2666";
inline const std::string glyph_disc = "\u26AB";
inline constexpr rudazu::color_t color_healthy{0.28, 0.61, 0.81};
inline constexpr rudazu::color_t color_recovered{0.83, 0.42, 0.19};
inline constexpr rudazu::color_t color_dormant{0.4, 0.26, 0.66};
inline constexpr rudazu::color_t color_latent{0.74, 0.4, 0.83};
inline constexpr rudazu::color_t color_isolated{0.84, 0.84, 0.84};
// Healthy and Dormant persons who have had a dose (see interventions.h).
inline constexpr rudazu::color_t color_vaccinated{0.30, 0.69, 0.29};
inline constexpr rudazu::color_t color_background{0.94, 0.9, 0.9};

std::vector<rudazu::plot_object> plot_person(double size, Person& p);
std::vector<rudazu::plot_object> strip_color(std::vector<rudazu::plot_object> objects);
std::vector<rudazu::plot_object> plot_persons(double size, const PersonSet& set);
std::vector<rudazu::plot_object> plot_inhabitants(const rudazu::view_t& v, World& w);
std::vector<rudazu::plot_object> plot_world_old(World& w,
                                                std::optional<rudazu::view_t> v = std::nullopt);
void world_to_dev(World& w, std::optional<std::string> output, rudazu::plot_device d);
void show_world(World& w);
void save_image(World& w, const std::string& file);
std::vector<rudazu::plot_object> animate(World& w, bool started = false,
                                         std::optional<rudazu::view_t> v = std::nullopt);
// The live view's status line for the world's current time: "Day %i, %02i hours. Sick:%u".
std::string status_line(const World& w);
void run(World& w);
void pr_color(const rudazu::color_t& c);

}  // namespace rizuze
