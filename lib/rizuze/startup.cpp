/*
 * Sets up the model's process-wide state before a run: reset_state restores the defaults that
 * startup and reset share, and the read_ and _variable functions turn the RIZUZE_THREADS and
 * RIZUZE_SEED environment variables into values, or throw a SettingError that quotes the bad text.
 * startup applies both variables; when no seed is given, it draws one from the system and prints
 * it so the run can be repeated. reset skips the environment and the thread count and seeds from
 * its argument.
 */
#include "rizuze/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "proba.h"
#include "random.h"
#include "rizuze/construction.h"
#include "rizuze/parameters.h"
#include "rizuze/world.h"
#include "threads.h"
#include "time_series.h"

namespace rizuze {

namespace {

void reset_state() {
  time_series::set_warning(500);
  // The age law and its maximum are built now, before any world.
  proba::max_age();
  set_debug(true);
  reset_person_counter(0);
  reset_params();
}

// The value as the message shows it: control characters, quotes and backslashes
// escaped, so that whatever the variable holds stays on one line and reads unambiguously.
std::string quoted(std::string_view text) {
  std::string q = "\"";
  for (const char c : excerpt(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      // A control byte becomes four characters, such as 0x09 giving \x09; with the terminator that
      // is 5, so 8 bytes are enough.
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      q += hex;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

}  // namespace

std::optional<std::uint64_t> read_seed(std::string_view value) {
  // An empty variable counts as unset, so RIZUZE_SEED= falls back to the system seed instead of
  // raising an error.
  if (value.empty()) return std::nullopt;
  if (const auto v = parse_seed(value)) return v;
  throw SeedError("RIZUZE_SEED must be an integer from 0 to 18446744073709551615 (got " +
                  quoted(value) + ")");
}

std::optional<std::uint64_t> seed_variable() {
  const char* s = std::getenv("RIZUZE_SEED");
  return read_seed(s == nullptr ? "" : s);
}

std::optional<int> read_threads(std::string_view value) {
  if (value.empty()) return std::nullopt;
  if (const auto n = parse_threads(value)) return n;
  throw ThreadsError("RIZUZE_THREADS must be an integer from 1 to " + std::to_string(max_threads) +
                     " (got " + quoted(value) + ")");
}

std::optional<int> threads_variable() {
  const char* s = std::getenv("RIZUZE_THREADS");
  return read_threads(s == nullptr ? "" : s);
}

void startup() {
  reset_state();
  if (const auto n = threads_variable()) set_threads(*n);
  if (const auto s = seed_variable()) {
    seed(*s);
    // The return keeps a chosen seed from being announced on standard error.
    return;
  }
  const unsigned long long s = seed_from_system();
  // Flushing stdout first keeps earlier output ahead of the seed line when both streams go to the
  // same terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "Seed: %llu (set RIZUZE_SEED=%llu to repeat this run)\n", s, s);
  std::fflush(stderr);
}

void reset(std::uint64_t s) {
  reset_state();
  seed(s);
}

}  // namespace rizuze
