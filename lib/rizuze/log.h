#pragma once
// Starting a world in time, its log, and the two CSV exports.
#include <string>

#include "rizuze/world.h"

namespace rizuze {

void push_log(World& w, bool force = false);
void clear_log(World& w);
void init_world(World& w, Time t);
// Both raise a Failure with the system's error message when the file cannot be
// written.
void save_log(World& w, const std::string& stem);
void save_population(World& w, const std::string& stem);
// "%.12g", with a "." appended to a whole number.
std::string format_day(double day);

}  // namespace rizuze
