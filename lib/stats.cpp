/*
 * Turns health states into counter indices and names, reads and updates the per-state counters,
 * and prints the boxed statistics report. A report is a queue of lines, either separators or
 * labelled contents. print_box reads every content before printing, to size all lines to the
 * longest text, so a box must be complete before it is printed. print_stats builds such a box from
 * one Stat: the total, each state's count in index order, and three ratios.
 */
#include "stats.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

namespace stats {

// The enumerator's value is the counter's index, so all_fields lists the states in index order.
int field_to_int(HealthState s) { return static_cast<int>(s); }

const char* field_to_string(HealthState s) {
  switch (s) {
    case rizuze::Healthy:
      return "Healthy";
    case rizuze::Latent:
      return "Latent";
    case rizuze::Carrier:
      return "Carrier";
    case rizuze::Sick:
      return "Sick";
    case rizuze::Critical:
      return "Critical";
    case rizuze::Recovered:
      return "Recovered";
    case rizuze::Dormant:
      return "Dormant";
    case rizuze::Dead:
      return "Dead";
  }
  // Reached only for a value that is none of the listed states.
  return "?";
}

Stat make_stat(std::int64_t initial) {
  Stat c;
  c.fill(initial);
  return c;
}

Stat copy_stat(const Stat& c) { return c; }

std::int64_t get_field(HealthState s, const Stat& c) { return c[field_to_int(s)]; }

void set_field(HealthState s, Stat& c, std::int64_t v) { c[field_to_int(s)] = v; }

void incr_field(HealthState s, Stat& c) { ++c[field_to_int(s)]; }

void decr_field(HealthState s, Stat& c) { --c[field_to_int(s)]; }

std::int64_t fields_total(const Stat& c) {
  return std::accumulate(c.begin(), c.end(), std::int64_t{0});
}

std::int64_t cumul_fields(const std::vector<HealthState>& states, const Stat& c) {
  std::int64_t sum = 0;
  for (HealthState s : states) sum += get_field(s, c);
  return sum;
}

void print_line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

Box create_box() { return Box{}; }

void add_line(Box& box, BoxLine line) { box.push_back(std::move(line)); }

std::string make_line(const std::string& left, const std::string& fill, const std::string& right,
                      int n) {
  std::string line = left;
  // A negative n appends no fill, so the line is just left followed by right.
  line.reserve(left.size() + fill.size() * static_cast<std::size_t>(std::max(n, 0)) + right.size());
  for (int i = 0; i < n; ++i) line += fill;
  line += right;
  return line;
}

void print_box_line(int w, const std::string& s) {
  // Widths are byte counts: the report's texts are ASCII, only the borders are not.
  std::string line = "┃  " + s;
  // The widths agree with the separators, which are w fills between two borders, w + 2 columns in
  // all. This line has one border, two spaces, the text, pad spaces and one border: 1 + 2 + size +
  // (w - size - 2) + 1 = w + 2. For example, with w = 14 a 6-byte text gets 6 spaces of padding.
  const long pad = static_cast<long>(w) - static_cast<long>(s.size()) - 2;
  if (pad > 0) line.append(static_cast<std::size_t>(pad), ' ');
  line += "┃";
  print_line(line);
}

void print_box(const Box& box) {
  std::size_t longest = 0;
  for (const BoxLine& l : box)
    if (const auto* c = std::get_if<Content>(&l)) longest = std::max(longest, c->text.size());
  // The 4 leaves two spaces on each side of the longest text, whose padding therefore comes to 2.
  const int w = 4 + static_cast<int>(longest);
  for (const BoxLine& l : box) {
    if (const auto* sep = std::get_if<Separator>(&l))
      print_line(make_line(sep->left, sep->fill, sep->right, w));
    else
      print_box_line(w, std::get<Content>(l).text);
  }
}

BoxLine print_field(const std::string& label, const std::string& value) {
  return Content{label + " = " + value};
}

BoxLine print_int_field(const std::string& label, std::int64_t value) {
  return print_field(label, std::to_string(value));
}

namespace {

// No guard on the denominators: an empty world or one nobody has fallen ill in shows
// NaN or infinity, which is what those ratios are.
std::string percent(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%03.02f%%", x);
  return buf;
}

}  // namespace

void print_stats(const Stat& c) {
  using namespace rizuze;
  const double total = static_cast<double>(fields_total(c));
  const double dead = static_cast<double>(get_field(Dead, c));
  // Only Sick and Critical count as ill, for Prevalence and Fatality alike.
  const double ill = static_cast<double>(get_field(Sick, c) + get_field(Critical, c));

  Box box = create_box();
  add_line(box, Separator{"┏", "━", "┓"});
  add_line(box, print_int_field("Population", fields_total(c)));
  add_line(box, Separator{"┃", "┄", "┃"});
  for (HealthState s : all_fields)
    add_line(box, print_int_field(field_to_string(s), get_field(s, c)));
  add_line(box, Separator{"┃", "┄", "┃"});
  add_line(box, print_field("Mortality", percent(100.0 * dead / total)));
  add_line(box, print_field("Prevalence", percent(100.0 * ill / total)));
  // Deaths over the ill and the dead together.
  add_line(box, print_field("Fatality", percent(100.0 * dead / (ill + dead))));
  add_line(box, Separator{"┗", "━", "┛"});
  print_box(box);
}

}  // namespace stats
