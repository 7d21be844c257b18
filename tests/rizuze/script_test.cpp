/*
 * Checks how a command line becomes options, help or an error. Tables of word lists go through
 * parse_command_line, which returns flags, an output file, or an exit status with the text to
 * print, and is not expected to exit itself. usage_text builds that text from the script's name
 * and the invocation. set_command_line records the process's words. handle_command_line is run in
 * death tests because it ends the process.
 */
#include "rizuze/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rizuze/command_line.h"

namespace rizuze {
namespace {

// The text expected for script name "outbreak" run as "./outbreak"; error messages are one line
// followed by this text.
const std::string usage =
    "outbreak\n"
    "\n"
    "Usage:./outbreak [-l] [-o file]\n"
    "  -d debug trace\n"
    "  -l Open live simulation\n"
    "  -o Dumps data in two files name-(log and pop).csv\n"
    "  -help  Display this list of options\n"
    "  --help  Display this list of options\n";

// -d, -l and -o set debug, live and file, a later -o replaces an earlier one, and words that are
// not options are skipped, including a lone "-" and an empty file name.
TEST(CommandLine, OptionsSetTheirFlagsAndOtherWordsAreIgnored) {
  const struct {
    std::vector<std::string> words;
    bool debug, live;
    std::optional<std::string> file;
  } cases[] = {
      {{"./outbreak"}, false, false, std::nullopt},
      {{"./outbreak", "-d"}, true, false, std::nullopt},
      {{"./outbreak", "-l", "-o", "out"}, false, true, "out"},
      {{"./outbreak", "words", "-o", "a", "not-an-option", "-o", "b"}, false, false, "b"},
      {{"./outbreak", "-o", "-d"}, false, false, "-d"},  // -o takes the next word whatever it is
      {{"./outbreak", "-o", ""}, false, false, ""},
      {{"./outbreak", "-", "-l", "-d"}, true, true, std::nullopt},
      {{}, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const CommandLine r = parse_command_line(c.words, "outbreak");
    const std::string where = ::testing::PrintToString(c.words);
    // No case here may ask to end the program.
    EXPECT_FALSE(r.exit_status.has_value()) << where;
    EXPECT_EQ(r.debug, c.debug) << where;
    EXPECT_EQ(r.live, c.live) << where;
    EXPECT_EQ(r.file, c.file) << where;
  }
}

// Words are read left to right and the first help or error decides: help gives status 0 with the
// bare usage, an unknown option or an -o with nothing after it gives status 2.
TEST(CommandLine, HelpAndErrorsEndTheProgramWithTheirTexts) {
  const struct {
    std::vector<std::string> words;
    int status;
    std::string message;
  } cases[] = {
      {{"./outbreak", "-help"}, 0, usage},
      {{"./outbreak", "--help"}, 0, usage},
      {{"./outbreak", "-l", "--help", "-x"}, 0, usage},  // the first problem decides
      {{"./outbreak", "-x"}, 2, "./outbreak: unknown option '-x'.\n" + usage},
      {{"./outbreak", "--output", "f"}, 2, "./outbreak: unknown option '--output'.\n" + usage},
      {{"./outbreak", "-x", "--help"}, 2, "./outbreak: unknown option '-x'.\n" + usage},
      {{"./outbreak", "-l", "-o"}, 2, "./outbreak: option '-o' needs an argument.\n" + usage},
  };
  for (const auto& c : cases) {
    const CommandLine r = parse_command_line(c.words, "outbreak");
    const std::string where = ::testing::PrintToString(c.words);
    EXPECT_EQ(r.exit_status, c.status) << where;
    EXPECT_EQ(r.message, c.message) << where;
  }
}

TEST(CommandLine, TheUsageNamesTheScriptAndTheInvocation) {
  // The first argument is the first line of the text and the second follows "Usage:"; only the
  // head is compared.
  const std::string text = usage_text("epidemic", "/opt/bin/run-it");
  const std::string head = "epidemic\n\nUsage:/opt/bin/run-it [-l] [-o file]\n  -d debug trace\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
}

TEST(CommandLine, SetCommandLineRecordsEveryWord) {
  char w0[] = "prog", w1[] = "-o", w2[] = "out";
  char* argv[] = {w0, w1, w2, nullptr};
  // The count of 3 leaves out the null entry that ends argv.
  set_command_line(3, argv);
  EXPECT_EQ(command_line(), (std::vector<std::string>{"prog", "-o", "out"}));
  EXPECT_FALSE(interactive());
}

TEST(CommandLineDeathTest, ErrorsExitWithStatus2AndHelpWith0) {
  // The threadsafe style runs each death statement in a fresh run of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The error line must open the error output, with the usage text right after it.
  EXPECT_EXIT(handle_command_line({"./outbreak", "-z"}, "outbreak"), testing::ExitedWithCode(2),
              "^\\./outbreak: unknown option '-z'\\.\noutbreak\n\nUsage:");
  EXPECT_EXIT(handle_command_line({"./outbreak", "-o"}, "outbreak"), testing::ExitedWithCode(2),
              "option '-o' needs an argument");
  // Help goes to standard output: nothing on the error output.
  EXPECT_EXIT(handle_command_line({"./outbreak", "--help"}, "outbreak"), testing::ExitedWithCode(0),
              "^$");
}

}  // namespace
}  // namespace rizuze
