/*
 * Keeps the thread count of the process. Zero stands for every processor, any other value for the
 * count that was set. The count is an atomic read with relaxed order, so any thread may read it
 * without a lock. parse_threads accepts only text that is entirely one decimal integer in range,
 * apart from white space at either end.
 */
#include "threads.h"

#include <omp.h>

#include <atomic>
#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>

namespace rizuze {

namespace {

std::atomic<int> chosen{0};  // 0: every core

}  // namespace

int all_cores() { return omp_get_num_procs(); }

int threads() {
  const int n = chosen.load(std::memory_order_relaxed);
  return n > 0 ? n : all_cores();
}

void set_threads(int n) {
  if (n < 1 || n > max_threads)
    throw std::invalid_argument("the thread count must be from 1 to " +
                                std::to_string(max_threads) + " (got " + std::to_string(n) + ")");
  chosen.store(n, std::memory_order_relaxed);
}

std::optional<int> parse_threads(std::string_view text) {
  constexpr std::string_view blank = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return std::nullopt;
  // Keeps the span from the first non-blank character to the last one, inclusive: " 8\n" gives
  // first = 1 and length 1, which is "8".
  text = text.substr(first, text.find_last_not_of(blank) - first + 1);
  int v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  // The digits must reach the end, so "8x" and "8 8" are refused. A minus sign does parse, and the
  // range check then refuses the value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (v < 1 || v > max_threads) return std::nullopt;
  return v;
}

}  // namespace rizuze
