/*
 * Checks how start-up reads RIZUZE_SEED and RIZUZE_THREADS. read_seed and read_threads turn a
 * variable's text into a value or nothing, and throw SeedError or ThreadsError with a one-line
 * message. startup applies them: with no seed it draws one, reports it on standard error and seeds
 * the generator. SeedVariable sets a variable for one scope, so the tests that use it leave the
 * process's environment as it was.
 */
#include "rizuze/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "random.h"
#include "threads.h"

namespace rizuze {
namespace {

// Sets RIZUZE_SEED (or unsets it for nullopt) for the scope, then puts back what was
// there.
class SeedVariable {
 public:
  // Saves the current value before overwriting it; the 1 passed to setenv replaces any value
  // already there.
  explicit SeedVariable(std::optional<std::string> value) {
    if (const char* v = std::getenv("RIZUZE_SEED")) before_ = v;
    if (value)
      setenv("RIZUZE_SEED", value->c_str(), 1);
    else
      unsetenv("RIZUZE_SEED");
  }
  ~SeedVariable() {
    if (before_)
      setenv("RIZUZE_SEED", before_->c_str(), 1);
    else
      unsetenv("RIZUZE_SEED");
  }

 private:
  // Empty when the variable was unset, so the destructor unsets it again.
  std::optional<std::string> before_;
};

// The range given in the message is the full unsigned 64-bit range.
const std::string must_be = "RIZUZE_SEED must be an integer from 0 to 18446744073709551615 (got ";

// The bad value is quoted with quotes and backslashes escaped and control bytes written as \x
// codes, so the message stays one line. One past the largest seed is rejected, not wrapped.
TEST(ReadSeed, AValueThatIsNoSeedIsQuotedInTheMessage) {
  const struct {
    std::string value;
    std::string shown;
  } cases[] = {
      {"abc", "\"abc\""},
      {"-7", "\"-7\""},
      {" 7 x", "\" 7 x\""},
      {"18446744073709551616", "\"18446744073709551616\""},
      // Whatever the value holds, the message stays one readable line.
      {"7\n\x1b[2J", "\"7\\x0a\\x1b[2J\""},
      {"say \"7\"", "\"say \\\"7\\\"\""},
      {"C:\\7", "\"C:\\\\7\""},
  };
  for (const auto& c : cases) {
    try {
      read_seed(c.value);
      ADD_FAILURE() << c.value << ": no failure";
    } catch (const SeedError& e) {
      EXPECT_EQ(std::string(e.what()), must_be + c.shown + ")");
    }
  }
  // An empty value means no seed, and spaces around a number are allowed.
  EXPECT_EQ(read_seed(""), std::nullopt);
  EXPECT_EQ(read_seed(" 42 "), 42u);
}

TEST(Startup, ASeedDrawnFromTheSystemIsReportedOnStandardErrorAndRepeatsTheRun) {
  // An unset variable and an empty one both lead to a drawn seed.
  for (const auto& unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SeedVariable var(unset);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    startup();
    const int first = random_int(1 << 30);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string err = testing::internal::GetCapturedStderr();
    unsigned long long s = 0, again = 0;
    // Both numbers must be read, so the line must follow the format to its end.
    ASSERT_EQ(std::sscanf(err.c_str(), "Seed: %llu (set RIZUZE_SEED=%llu to repeat this run)\n", &s,
                          &again),
              2)
        << err;
    EXPECT_EQ(s, again);
    EXPECT_EQ(err, "Seed: " + std::to_string(s) + " (set RIZUZE_SEED=" + std::to_string(s) +
                       " to repeat this run)\n");

    // Running again with the reported seed must stay silent and give the same first draw.
    SeedVariable repeat(std::to_string(s));
    testing::internal::CaptureStderr();
    startup();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a given seed is not reported";
    EXPECT_EQ(random_int(1 << 30), first);
  }
}

// Only plain decimal digits with surrounding whitespace pass, within 1 to 1024; a sign, a point,
// hex, inner spaces or overflow are rejected.
TEST(ReadThreads, TakesACountFromOneToTheMostAndRejectsAnythingElse) {
  const struct {
    std::string value;
    std::optional<int> count;  // nullopt: rejected
  } cases[] = {
      {"1", 1},
      {" 8\t", 8},
      {"1024", 1024},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"+2", std::nullopt},
      {"1025", std::nullopt},
      {"99999999999", std::nullopt},
      {"2.0", std::nullopt},
      {"0x2", std::nullopt},
      {"two", std::nullopt},
      {"2 2", std::nullopt},
      {" ", std::nullopt},
      {"4\n\x1b[2J", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.count) {
      EXPECT_EQ(read_threads(c.value), c.count);
      continue;
    }
    try {
      read_threads(c.value);
      ADD_FAILURE() << "no failure";
    } catch (const ThreadsError& e) {
      const std::string m = e.what();
      // An rfind from position 0 only matches at the start, so this checks the prefix.
      EXPECT_EQ(m.rfind("RIZUZE_THREADS must be an integer from 1 to 1024 (got \"", 0), 0u) << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
  EXPECT_EQ(read_threads(""), std::nullopt);
}

TEST(Startup, RizuzeThreadsSetsTheThreadsOfAStep) {
  // The thread count is global; it is put back at the end so other tests keep theirs.
  const int before = threads();
  setenv("RIZUZE_THREADS", "3", 1);
  startup();
  EXPECT_EQ(threads(), 3);
  setenv("RIZUZE_THREADS", "3 threads", 1);
  EXPECT_THROW(startup(), ThreadsError);
  unsetenv("RIZUZE_THREADS");
  set_threads(before);
}

// Trailing letters make start-up fail rather than take 7.
TEST(Startup, ABadSeedStopsStartUp) {
  SeedVariable var("7abc");
  EXPECT_THROW(startup(), SeedError);
}

}  // namespace
}  // namespace rizuze
