/*
 * Keeps a log of the world's health-state counts and writes it, and the population, as CSV.
 * push_log appends the current day with a copy of w.stats; unless forced, it skips the entry when
 * the counts equal the last one. init_world re-anchors every person at a start time and opens the
 * log with one forced entry. Each save fills an OutputFile's buffer and commits it once the
 * writing is done.
 */
#include "rizuze/log.h"

#include <cstdio>

#include "output_file.h"
#include "rizuze/disease.h"
#include "stats.h"

namespace rizuze {

void push_log(World& w, bool force) {
  if (!force) {
    // The world is always initialised (a forced push) before its first plain push.
    if (w.log.empty()) throw Failure("push_log: empty log");
    // Without force, equal counts add no entry, so the log gets one row per change in the counts.
    if (w.log.back().counts == w.stats) return;
  }
  w.log.push_back(LogEntry{get_days(w), stats::copy_stat(w.stats)});
}

void clear_log(World& w) { w.log.clear(); }

void init_world(World& w, Time t) {
  pr("Set initial time = %i", t);
  // Re-anchoring a person changes no map: the maps need no snapshot.
  for (Person* p : w.persons) init_time(t, *p);
  for (Person* p : w.isolated_persons) init_time(t, *p);
  clear_log(w);
  w.last_time = t;
  w.last_step.reset();
  push_log(w, true);
}

std::string format_day(double day) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", day);
  std::string s = buf;
  // %.12g prints 3.0 as "3"; the added dot makes it "3." so that it reads as a real. "2.5" and
  // "1e+20" hold other characters and stay as they are.
  if (s.find_first_not_of("0123456789-") == std::string::npos) s += '.';
  return s;
}

namespace {

void write_log(World& w, OutputFile& file) {
  // The push is forced, so the first data row is the current day even when its counts equal the
  // last entry's. Rows go newest first, since the loop below walks the log from its back.
  push_log(w, true);
  std::string& text = file.buffer();
  text += "Day";
  for (HealthState s : stats::all_fields) {
    text += ',';
    text += stats::field_to_string(s);
  }
  for (auto e = w.log.rbegin(); e != w.log.rend(); ++e) {
    text += '\n';
    text += format_day(e->day);
    for (HealthState s : stats::all_fields) {
      text += ',';
      text += std::to_string(stats::get_field(s, e->counts));
    }
    file.maybe_flush();
  }
}

void write_population(World& w, OutputFile& file) {
  file.buffer() +=
      "Id,Age,Gender,Location,State,Viral Load,Vital Threshold,Contacts,Expected "
      "Trans.,Transmissions,Infections,Isolated";
  for (const PersonMap* map : {&w.persons, &w.isolated_persons})
    for (const Person* p : *map) {
      file.buffer() += '\n';
      file.buffer() += print_person(*p);
      file.maybe_flush();
    }
}

}  // namespace

void save_log(World& w, const std::string& stem) {
  // Opened first: a file that cannot be created leaves the world's log unchanged.
  OutputFile file(stem + "-log.csv");
  write_log(w, file);
  file.commit();
}

void save_population(World& w, const std::string& stem) {
  OutputFile file(stem + "-pop.csv");
  write_population(w, file);
  file.commit();
}

void save_log_and_population(World& w, const std::string& stem) {
  OutputGroup group;
  OutputFile& log = group.add(stem + "-log.csv");
  OutputFile& population = group.add(stem + "-pop.csv");
  write_log(w, log);
  write_population(w, population);
  group.commit();
}

void check_dump_stem(const std::string& stem) {
  check_can_write(stem + "-log.csv");
  check_can_write(stem + "-pop.csv");
}

}  // namespace rizuze
