#pragma once
// Starting a world in time, its log, and the two CSV exports.
#include <string>

#include "rizuze/world.h"

namespace rizuze {

void push_log(World& w, bool force = false);
void clear_log(World& w);
void init_world(World& w, Time t);
// Each writes its file all or nothing, and raises a Failure with the system's error
// message when the file cannot be written.
void save_log(World& w, const std::string& stem);
void save_population(World& w, const std::string& stem);
// save_log and save_population as one: the two files are both replaced or both left
// as they were, and two dumps to the same stem at once leave one dump's pair. A
// program stopped by a signal meanwhile leaves the previous pair.
void save_log_and_population(World& w, const std::string& stem);
// Fails, with the system's message, when the files of a dump to stem could not be
// created: a missing or read-only folder, or a file name taken by a folder. Lets a
// program refuse before it does its work rather than after.
void check_dump_stem(const std::string& stem);
// "%.12g", with a "." appended to a whole number.
std::string format_day(double day);

}  // namespace rizuze
