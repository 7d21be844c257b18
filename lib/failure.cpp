#include "failure.h"

#include <cstdio>
#include <cstdlib>

namespace rizuze {

std::string excerpt(std::string_view text) {
  constexpr std::size_t longest = 80;
  if (text.size() <= longest) return std::string(text);
  // Cut before a character, not inside one of UTF-8's several bytes.
  std::size_t start = 60;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
  return std::string(text.substr(0, start)) + "... (" + std::to_string(text.size()) +
         " characters)";
}

void assertion_failed(const char* condition, const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed at %s:%d: %s\n", file, line, condition);
  std::abort();
}

}  // namespace rizuze
