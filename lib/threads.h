#pragma once
// How many threads a step of one world may use: the one setting of the process beside
// the random generator. The result of a seeded run does not depend on it.
#include <optional>
#include <string_view>

namespace rizuze {

// The processors this process may run on.
int all_cores();
// The threads a step uses: all_cores() until set_threads says otherwise.
int threads();
// Sets the threads a step uses, from 1 to max_threads.
void set_threads(int n);
inline constexpr int max_threads = 1024;
// A thread count as a person writes it: a decimal integer from 1 to max_threads, with
// optional white space around it; nullopt for anything else.
std::optional<int> parse_threads(std::string_view text);

}  // namespace rizuze

namespace rizuze {

// Runs f(k, n) on n threads at once, k = 0 .. n - 1, and returns when all are done; n is
// at most `wanted` (the threads the system gives), and f runs on the calling thread alone
// when it is 1. An exception thrown by f is rethrown here once every thread is done.
template <class F>
void on_threads(int wanted, F&& f);

}  // namespace rizuze

#include "threads_impl.h"
