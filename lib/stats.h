#pragma once
// Per-state counters of a world and the boxed statistics report.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "health_state.h"

namespace stats {

using rizuze::HealthState;

inline constexpr int field_count = 8;
// Every state in index order: Healthy first, Dead last.
inline constexpr std::array<HealthState, field_count> all_fields = {
    rizuze::Healthy,  rizuze::Latent,    rizuze::Carrier, rizuze::Sick,
    rizuze::Critical, rizuze::Recovered, rizuze::Dormant, rizuze::Dead};

// One signed counter per state, indexed by the state.
using Stat = std::array<std::int64_t, field_count>;

int field_to_int(HealthState s);
const char* field_to_string(HealthState s);

Stat make_stat(std::int64_t initial);
Stat copy_stat(const Stat& c);
std::int64_t get_field(HealthState s, const Stat& c);
void set_field(HealthState s, Stat& c, std::int64_t v);
void incr_field(HealthState s, Stat& c);
void decr_field(HealthState s, Stat& c);
std::int64_t fields_total(const Stat& c);
std::int64_t cumul_fields(const std::vector<HealthState>& states, const Stat& c);

// Writes s and a line end to standard output.
void print_line(const std::string& s);

struct Separator {
  std::string left, fill, right;
};
struct Content {
  std::string text;
};
using BoxLine = std::variant<Separator, Content>;
using Box = std::deque<BoxLine>;  // first in, first out

Box create_box();
void add_line(Box& box, BoxLine line);
std::string make_line(const std::string& left, const std::string& fill, const std::string& right,
                      int n);
void print_box_line(int w, const std::string& s);
void print_box(const Box& box);
BoxLine print_field(const std::string& label, const std::string& value);
BoxLine print_int_field(const std::string& label, std::int64_t value);
void print_stats(const Stat& c);

}  // namespace stats
