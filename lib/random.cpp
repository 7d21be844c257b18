#include "random.h"

#include <charconv>
#include <chrono>
#include <random>
#include <system_error>

namespace rizuze {
namespace {

// xoshiro256**: small state, fast, and good enough for a simulation.
struct Generator {
  std::uint64_t s[4];

  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  void seed(std::uint64_t v) {
    // splitmix64 spreads one 64-bit seed over the four words of state.
    for (auto& w : s) {
      v += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = v;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      w = z ^ (z >> 31);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }
};

std::uint64_t system_seed() {
  std::random_device rd;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ now;
}

Generator& generator() {
  static Generator g = [] {
    Generator fresh;
    fresh.seed(system_seed());
    return fresh;
  }();
  return g;
}

}  // namespace

void seed(std::uint64_t s) { generator().seed(s); }

std::uint64_t seed_from_system() {
  const std::uint64_t s = system_seed();
  generator().seed(s);
  return s;
}

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  constexpr std::string_view blank = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blank) - first + 1);
  // from_chars takes no sign and no prefix for an unsigned type, and says when the
  // number is too large.
  std::uint64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

int random_int(int n) {
  // Lemire's multiply-and-reject: unbiased, one multiplication in the common case.
  const auto range = static_cast<std::uint32_t>(n);
  auto& g = generator();
  std::uint64_t m = (g.next() >> 32) * range;
  auto low = static_cast<std::uint32_t>(m);
  if (low < range) {
    const std::uint32_t threshold = -range % range;
    while (low < threshold) {
      m = (g.next() >> 32) * range;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return static_cast<int>(m >> 32);
}

namespace {

// 53 random bits give a double uniform in [0, 1).
double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace

double random_float(double x) { return unit(generator().next()) * x; }

void random_floats(double* out, std::size_t n) {
  auto& g = generator();
  for (std::size_t k = 0; k < n; ++k) out[k] = unit(g.next());
}

}  // namespace rizuze
