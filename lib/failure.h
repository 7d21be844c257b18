#pragma once
// How the model fails. Every error of the model is a Failure, or a type derived from
// it, carrying the system's message; the model never catches one, and a program's main
// turns an uncaught one into the message on standard error.
//
// A broken internal invariant is no failure of the run but a fault of the program:
// RIZUZE_ASSERT stops the program at once, in every build type (a plain assert
// vanishes under NDEBUG), naming the source location of the check.
#include <stdexcept>
#include <string>
#include <string_view>

namespace rizuze {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A piece of input as a message shows it: whole when it is short, else its start and
// its length, so that a huge value never buries the message around it.
std::string excerpt(std::string_view text);

// Writes "Assertion failed at FILE:LINE: CONDITION" on standard error, after what
// standard output holds, and aborts.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace rizuze

#define RIZUZE_ASSERT(cond)                                             \
  do {                                                                  \
    if (!(cond)) ::rizuze::assertion_failed(#cond, __FILE__, __LINE__); \
  } while (0)
