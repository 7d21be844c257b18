// The reader of RIZUZE_SEED, fed arbitrary values and checked against a plain reading of
// the rule: white space around a run of decimal digits whose number is below 2^64.
// A refused value must give the one message, on one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "random.h"
#include "rizuze/startup.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Digit by digit, in decimal text: no arithmetic that could itself overflow.
std::optional<std::uint64_t> reference(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  const std::string_view max = "18446744073709551615";
  if (text.size() > max.size() || (text.size() == max.size() && text > max)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint64_t> expected = reference(text);
  check(rizuze::parse_seed(text) == expected);
  // An environment variable holds no NUL: what the reader sees ends at the first one.
  const std::string_view value = text.substr(0, text.find('\0'));
  try {
    const std::optional<std::uint64_t> s = rizuze::read_seed(value);
    check(value.empty() ? !s : s == reference(value));
  } catch (const rizuze::SeedError& e) {
    check(!value.empty() && !reference(value));
    const std::string m = e.what();
    check(m.rfind("RIZUZE_SEED must be an integer from 0 to 18446744073709551615 (got \"", 0) == 0);
    check(m.size() >= 2 && m.compare(m.size() - 2, 2, "\")") == 0);
    for (char c : m) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  return 0;
}
