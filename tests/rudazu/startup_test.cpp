// Start-up of the engine: directories, font, monitor resolution and scale, and the
// parts of the window module that need no window (errors, clock, signals).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "engine_fixture.h"
#include "rudazu/renderinit.h"

namespace {

using namespace rudazu;
using namespace rudazu_test;

// A directory of stand-in monitor tools: each script prints its text and exits 0.
class FakeTools {
 public:
  // Writes both scripts into the object's own temporary directory; an empty text gives a script
  // that prints nothing, which is how a case makes a tool silent.
  FakeTools(const std::string& xdpyinfo, const std::string& xrandr) {
    write("xdpyinfo", xdpyinfo);
    write("xrandr", xrandr);
  }
  // The script directory comes first, so the scripts shadow any real xdpyinfo and xrandr, while
  // /usr/bin and /bin still provide the shell and the tools the engine pipes their output through.
  std::string path() const { return dir_.path() + ":/usr/bin:/bin"; }

 private:
  void write(const std::string& name, const std::string& out) {
    std::string file = dir_ / name;
    // The text goes to printf '%s' inside single quotes, so newlines and percent signs in it come
    // out as given; the chmod that follows makes the script runnable.
    std::ofstream(file) << "#!/bin/sh\nprintf '%s' '" << out << "'\n";
    ::chmod(file.c_str(), 0755);
  }
  TempDir dir_;
};

// Restores the render settings and geometry that the tests below change.
class StartupTest : public ::testing::Test {
 protected:
  // The engine is started once for the whole suite rather than per test, so each test sees the
  // state the previous ones left, which TearDown partly restores.
  static void SetUpTestSuite() { start_engine(); }
  // Tests such as init and startup change render settings and set the scale to 2.0; without this
  // reset the next test would start from those values.
  void TearDown() override {
    reset_settings();
    set_gl_scale(1.0);
  }
};

// ---- external commands -------------------------------------------------------------

TEST_F(StartupTest, StringOfProcessKeepsTheFirstLineOfSuccessfulCommands) {
  // Each command runs through the shell, so ; and $$ work. A result of nullopt means failure,
  // while an empty first line, as in "echo; echo second", still gives an empty string. "seq 1
  // 200000" prints far more than one line, and only "1" is kept. A command killed by a signal has
  // no exit code to report, hence the "some error" wording.
  struct Case {
    const char* cmd;
    std::optional<std::string> result;
    std::string diagnostic;
  } cases[] = {
      {"echo hello; echo world", "hello", ""},
      {"printf abc", "abc", ""},
      {"echo; echo second", "", ""},
      {"seq 1 200000", "1", ""},
      {"true", std::nullopt, "Command true has no output\n"},
      {"echo x; exit 3", std::nullopt, "Command echo x; exit 3 exited with error 3\n"},
      {"echo x; kill -9 $$", std::nullopt, "Command echo x; kill -9 $$ exited with some error\n"},
  };
  // Capture starts before each call, so each case's diagnostic, or its absence, is compared on its
  // own.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    auto r = string_of_process(c.cmd);
    EXPECT_EQ(captured(), c.diagnostic) << c.cmd;
    EXPECT_EQ(r, c.result) << c.cmd;
  }
}

// All three parsers share one signature, so a single table drives them, with the parser as a
// column.
TEST_F(StartupTest, MonitorLinesAreParsedOrReportedWithTheirText) {
  using Parser = std::optional<int> (*)(const std::optional<std::string>&);
  // Each failure diagnostic is a fixed prefix followed by the input in parentheses, with "none"
  // for an absent line.
  const std::string xd = "get_dpi_from_xdpyinfo: cannot parse output of xpdyinfo (";
  const std::string mm = "get_device_height_from_xrandr: cannot parse output of xrandr (";
  const std::string px = "get_pixel_height_from_xrandr: cannot parse output of xrandr (";
  struct Case {
    Parser parse;
    std::optional<std::string> line;
    std::optional<int> value;
    std::string diagnostic;
  } cases[] = {
      {dpi_of_xdpyinfo_line, "96x96", 96, ""},
      {dpi_of_xdpyinfo_line, "220x200", 220, ""},
      {dpi_of_xdpyinfo_line, "96", std::nullopt, xd + "96)\n"},
      {dpi_of_xdpyinfo_line, " 96x96", std::nullopt, xd + " 96x96)\n"},
      {dpi_of_xdpyinfo_line, "ninetyx96", std::nullopt, xd + "ninetyx96)\n"},
      {dpi_of_xdpyinfo_line, std::nullopt, std::nullopt, xd + "none)\n"},
      {device_height_of_xrandr_line, "296mm", 296, ""},
      {device_height_of_xrandr_line, "0mm", std::nullopt, mm + "0mm)\n"},
      {device_height_of_xrandr_line, "296", std::nullopt, mm + "296)\n"},
      {device_height_of_xrandr_line, std::nullopt, std::nullopt, mm + "none)\n"},
      {pixel_height_of_xrandr_line, "1920x1080", 1080, ""},
      {pixel_height_of_xrandr_line, "1920x", std::nullopt, px + "1920x)\n"},
      {pixel_height_of_xrandr_line, std::nullopt, std::nullopt, px + "none)\n"},
  };
  // In the cases, the first number of an xdpyinfo line is taken ("220x200" gives 220), and a
  // leading space or letters are rejected; a device height needs the mm suffix and must not be
  // zero; a pixel height needs digits after the x.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    auto v = c.parse(c.line);
    EXPECT_EQ(captured(), c.diagnostic) << c.line.value_or("none");
    EXPECT_EQ(v, c.value) << c.line.value_or("none");
  }
  // The result is truncated, not rounded: 92.7 becomes 92. A missing height on either side gives
  // no result.
  EXPECT_EQ(dpi_of_heights(1080, 296), 92);  // 1080 / (296 / 25.4) = 92.7
  EXPECT_EQ(dpi_of_heights(1080, std::nullopt), std::nullopt);
  EXPECT_EQ(dpi_of_heights(std::nullopt, 296), std::nullopt);
}

TEST_F(StartupTest, TwoResolutionsFarApartGiveTheSmallerWithADiagnostic) {
  const std::string differ = "xrandr and xdpyinfo do not return the same dpi: ";
  // x is the xdpyinfo value and r the xrandr value. A lone value is used as it is. Two values
  // within 5 of each other give xrandr's (96 and 101 give 101, 100 and 96 give 96). A gap of 6 or
  // more gives the smaller value, with a diagnostic that names xrandr's value first (96 and 102
  // print "102 != 96").
  struct Case {
    std::optional<int> x, r, result;
    std::string diagnostic;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {96, std::nullopt, 96, ""},
      {std::nullopt, 102, 102, ""},
      {96, 100, 100, ""},
      {100, 96, 96, ""},
      {96, 101, 101, ""},
      {96, 102, 96, differ + "102 != 96. Choosing the smaller.\n"},
      {120, 100, 100, differ + "100 != 120. Choosing the smaller.\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    auto v = combine_dpi(c.x, c.r);
    EXPECT_EQ(captured(), c.diagnostic);
    EXPECT_EQ(v, c.result);
  }
}

TEST_F(StartupTest, InitDerivesTheScaleFromTheMonitorTools) {
  // The xrandr line of a connected primary output 1080 pixels high; each case appends a physical
  // height in mm, from which the xrandr DPI follows.
  const std::string primary = "DP-1 connected primary 1920x1080+0+0 (normal) 600mm x ";
  // 268 mm is 10.55 in, so 1080 / 10.55 gives 102: against xdpyinfo's 96 the gap of 6 picks 96,
  // while against 98 the gap of 4 keeps 102. 137 mm gives 1080 / 5.39 = 200. The scale is the DPI
  // over 110 (220 gives 2.0, 200 gives 1.818182), while both 96 and 102 give 1.0.
  struct Case {
    const char* name;
    std::string xdpyinfo, xrandr;
    double scale;
    std::string expected;  // a run of consecutive output
  } cases[] = {
      {"high resolution", "  resolution:    220x220 dots per inch\n", "", 2.0,
       "Detected DPI=220\nUsing SCALE=2.000000\n"},
      {"tools disagree", "  resolution:    96x96 dots per inch\n", primary + "268mm\n", 1.0,
       "xrandr and xdpyinfo do not return the same dpi: 102 != 96. Choosing the smaller.\n"
       "Detected DPI=96\nUsing SCALE=1.000000\n"},
      {"tools agree", "  resolution:    98x98 dots per inch\n", primary + "268mm\n", 1.0,
       "Detected DPI=102\nUsing SCALE=1.000000\n"},
      {"xrandr only", "", primary + "137mm\n", 200 / 110.0,
       "Detected DPI=200\nUsing SCALE=1.818182\n"},
      {"no information", "", "", 1.0, "Cannot get monitor's DPI. Using 110.Using SCALE=1.000000\n"},
  };
  for (const Case& c : cases) {
    FakeTools tools(c.xdpyinfo, c.xrandr);
    ScopedEnv path("PATH", tools.path());
    // Non-default values, so the checks at the end show that init resets the fullscreen flag, the
    // frame length and the background.
    render().fullscreen = true;
    render().frame_length = 5;
    render().background = black;
    ::testing::internal::CaptureStdout();
    init();
    std::string out = captured();
    // init prints its own name first, before any detection output.
    EXPECT_EQ(out.rfind("init\n", 0), 0u) << c.name;
    EXPECT_CONTAINS(out, (c.expected)) << c.name;
    EXPECT_DOUBLE_EQ(get_gl_scale(), c.scale) << c.name;
    // These settings hold for every case, whatever the monitor tools reported.
    EXPECT_FALSE(render().fullscreen);
    EXPECT_EQ(render().frame_length, 34);
    EXPECT_EQ(render().background, white);
    EXPECT_EQ(render().current_color, blue);
  }
}

TEST_F(StartupTest, MachineWithoutMonitorToolsStartsAtScaleOne) {
  // An empty directory is the whole PATH, so neither the monitor tools nor the shell tools can be
  // found. The pipeline yields nothing, the parser reports none, and the fallback DPI of 110 gives
  // a scale of 110 / 110 = 1.
  TempDir empty;
  ScopedEnv path("PATH", empty.path());
  ::testing::internal::CaptureStdout();
  init();
  std::string out = captured();
  EXPECT_CONTAINS(out, ("Command xdpyinfo | grep resolution | awk '{print $2}' has no output\n"
                        "get_dpi_from_xdpyinfo: cannot parse output of xpdyinfo (none)\n"));
  EXPECT_CONTAINS(out, ("Cannot get monitor's DPI. Using 110.Using SCALE=1.000000\n"));
  EXPECT_DOUBLE_EQ(get_gl_scale(), 1.0);
}

TEST_F(StartupTest, XvfbAnswersTheResolutionQuery) {
  // Skipped when have_display reports no X server.
  if (!have_display()) GTEST_SKIP() << "no X server";
  ::testing::internal::CaptureStdout();
  auto x = get_dpi_from_xdpyinfo();
  auto all = get_dpi();
  // Ends the capture; the diagnostics depend on the server and are not checked.
  captured();
  ASSERT_TRUE(x.has_value());
  EXPECT_GT(*x, 0);
  EXPECT_EQ(all, x);  // the virtual screen has no "connected primary" output
}

// ---- the whole start-up --------------------------------------------------------------

TEST_F(StartupTest, StartupRunsItsModulesInOrderAndScalesTheArea) {
  TempDir home, data;
  FakeTools tools("  resolution:    220x220 dots per inch\n", "");
  // HOME and RUDAZUDIR point at empty temporary directories, and PATH at a fake xdpyinfo reporting
  // 220 DPI, so the start-up has a personal directory to create, a data directory without fonts,
  // and scale 2.
  ScopedEnv h("HOME", home.path()), d("RUDAZUDIR", data.path()), p("PATH", tools.path());
  // argv must hold writable char pointers, hence the array rather than a string literal.
  char name[] = "prog";
  char* argv[] = {name, nullptr};
  ::testing::internal::CaptureStdout();
  startup(1, argv);
  std::string out = captured();
  const system_settings_t& s = system_settings();
  // The modules report in a fixed order: personal directory, temporary directory, the renderinit
  // module, then init.
  const std::string expected_head = "Creating personal rudazu directory in " + home.path() +
                                    "/.rudazu\nCreating temp dir in " + s.tmp_dir +
                                    "\n* Loading renderinit\ninit\n";
  EXPECT_EQ(out.substr(0, expected_head.size()), expected_head);
  // Start-up ends with init's DPI detection, followed by the rudazumain module.
  const std::string tail = "Detected DPI=220\nUsing SCALE=2.000000\n* Loading rudazumain\n";
  // Guards the substr below against output shorter than the tail.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

  // RUDAZUDIR is taken as the data directory as it stands.
  EXPECT_EQ(s.data_dir, data.path());
  EXPECT_EQ(s.personal_dir, home.path() + "/.rudazu");
  // With no font in the empty data directory, the font comes from the system directory, at size
  // 12, and is opened.
  EXPECT_EQ(s.font_path, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_EQ(s.font_size, 12);
  EXPECT_TRUE(s.font);
  struct stat st;
  ASSERT_EQ(::stat((home.path() + "/.rudazu").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The area is scaled once at load: 1280 x 960, a window of 1300 x 980.
  EXPECT_EQ(geometry().width, 1280);
  EXPECT_EQ(geometry().height, 960);
  EXPECT_DOUBLE_EQ(geometry().fwidth, 1280.0);
  EXPECT_DOUBLE_EQ(geometry().fheight, 960.0);
  // A later change of scale does not rescale it.
  set_gl_scale(1.0);
  EXPECT_EQ(geometry().width, 1280);
}

TEST_F(StartupTest, DataDirFallsBackToTheCurrentDirectory) {
  // RUDAZUDIR is removed, and argv[0] names a path that does not exist; the expected outcome
  // follows installation_prefix, not argv[0].
  ScopedEnv d("RUDAZUDIR", std::nullopt);
  char name[] = "/some/where/bin/prog";
  char* argv[] = {name, nullptr};
  ::testing::internal::CaptureStdout();
  init_data_dir(1, argv);
  std::string out = captured();
  // The executable is this test program, wherever it was built.
  EXPECT_CONTAINS(out, ("Executable: "));
  EXPECT_CONTAINS(out, ("\nDirectory: "));
  if (auto prefix = installation_prefix()) {
    EXPECT_EQ(system_settings().data_dir, path_concat(*prefix, "share/rudazu"));
  } else {
    EXPECT_CONTAINS(out, ("\nNo rudazu installation found. Using current dir.\n"));
    EXPECT_EQ(system_settings().data_dir, ".");
  }
}

TEST_F(StartupTest, PersonalDirectoryIsCreatedFoundOrReplaced) {
  enum Setup { Absent, Directory, File, Unwritable };
  struct Case {
    const char* name;
    Setup setup;
    bool created_message;
    bool used;  // the personal directory is home/.rudazu, else "./"
    bool first_time;
  } cases[] = {
      {"absent", Absent, true, true, true},
      {"a directory", Directory, false, true, false},
      {"a file", File, false, false, true},
      {"cannot be made", Unwritable, true, false, true},
  };
  // An absent directory is created and first_time stays true. An existing one is used and clears
  // first_time. A regular file of that name is neither replaced nor used, and "./" is taken
  // instead. When the parent path does not exist, the creation line is still printed, the mkdir
  // fails and "./" is used.
  for (const Case& c : cases) {
    TempDir home;
    // Two missing levels above HOME make the mkdir of .rudazu fail without any permission setup.
    std::string h = c.setup == Unwritable ? home / "missing/deeper" : home.path();
    std::string p = h + "/.rudazu";
    if (c.setup == Directory) ::mkdir(p.c_str(), 0755);
    if (c.setup == File) std::ofstream(p) << "x";
    ScopedEnv env("HOME", h);
    // Set before each call, so the Directory case shows that finding the directory clears it.
    system_settings().first_time = true;
    ::testing::internal::CaptureStdout();
    init_personal_dir();
    std::string out = captured();
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(out.rfind("Creating personal rudazu directory in " + p + "\n", 0) == 0,
              c.created_message)
        << c.name << ": " << out;
    EXPECT_EQ(system_settings().personal_dir, c.used ? p : "./") << c.name;
    EXPECT_EQ(system_settings().first_time, c.first_time) << c.name;
    if (c.setup == Absent) {
      struct stat st;
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // The directory is made with mode 0755 minus the umask: with umask 022 this is 0755, with
      // 077 it is 0700. The umask can only be read by setting it, so the lambda sets 0 and puts
      // the old mask back at once.
      EXPECT_EQ(
          st.st_mode & 0777, 0755u & ~[] {
            mode_t m = ::umask(0);
            ::umask(m);
            return m;
          }());
    }
  }
}

// Without HOME, the personal directory is the relative ./.rudazu; the scoped working directory
// keeps it inside a temporary directory.
TEST_F(StartupTest, PersonalDirectoryWithoutHomeIsInTheCurrentDirectory) {
  TempDir cwd;
  ScopedCwd in(cwd.path());
  ScopedEnv env("HOME", std::nullopt);
  ::testing::internal::CaptureStdout();
  init_personal_dir();
  EXPECT_EQ(captured(), "Creating personal rudazu directory in ./.rudazu\n");
  EXPECT_EQ(system_settings().personal_dir, "./.rudazu");
  EXPECT_TRUE(fs::is_directory(cwd / ".rudazu"));
}

TEST_F(StartupTest, TemporaryDirectoryIsFreshAndRemovedWhenEmpty) {
  TempDir base;
  ScopedEnv env("TMPDIR", base.path());
  ::testing::internal::CaptureStdout();
  init_tmp_dir();
  std::string first = system_settings().tmp_dir;
  // A second call makes a new directory and removes the previous one, as the checks below show.
  init_tmp_dir();
  std::string second = system_settings().tmp_dir;
  std::string out = captured();
  EXPECT_EQ(out, "Creating temp dir in " + first + "\nCreating temp dir in " + second + "\n");
  EXPECT_EQ(first.rfind(base.path() + "/rudazu", 0), 0u);
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(first)) << "a new start-up replaces the previous directory";
  struct stat st;
  ASSERT_EQ(::stat(second.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // Foreign files are kept, with a warning.
  std::ofstream(second + "/keep") << "x";
  ::testing::internal::CaptureStdout();
  // A directory that still holds a file is kept, with a warning.
  remove_tmp_dir();
  EXPECT_EQ(captured(), "Warning: temporary directory was not empty. We are not deleting.\n");
  EXPECT_TRUE(fs::exists(second + "/keep"));
  fs::remove(second + "/keep");
  // Once empty, the directory is removed and tmp_dir is cleared, so a further call finds nothing
  // to remove.
  remove_tmp_dir();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(system_settings().tmp_dir, "");
  remove_tmp_dir();  // nothing left to remove
}

// Runs body in a child process with its standard output and error collected.
struct ChildResult {
  // The raw waitpid status, to be decoded with WIFEXITED and the like; -1 when the pipes could not
  // be made.
  int status;
  std::string out, err;
};
ChildResult in_child(const std::function<void()>& body) {
  // Buffered output is flushed before the fork, or the child would inherit it and print it a
  // second time.
  std::fflush(stdout);
  std::fflush(stderr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {-1, "", ""};
  pid_t pid = ::fork();
  // The child points its descriptors 1 and 2 at the pipes and closes the read ends it does not
  // use.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    body();
    // If body returns, the child flushes and leaves through _exit with 99, skipping exit handlers
    // and the framework's teardown in the copied process; 99 marks a body that fell through.
    std::fflush(stdout);
    ::_exit(99);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent has already closed the write ends; while it held them, read would never see end of
  // file. Reads until end of file or an error.
  auto drain = [](int fd) {
    std::string s;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
  };
  ChildResult r;
  // stdout is read to its end before stderr, and waitpid comes only after both pipes have been
  // drained.
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  ::waitpid(pid, &r.status, 0);
  return r;
}

TEST_F(StartupTest, NormalExitRemovesTheTemporaryDirectoryOfItsOwnProcess) {
  TempDir base;
  ScopedEnv env("TMPDIR", base.path());
  // The child leaves through exit, so its exit-time cleanup runs and should remove the directory
  // it made.
  ChildResult r = in_child([] {
    init_tmp_dir();
    std::fflush(stdout);
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  ASSERT_EQ(r.out.rfind("Creating temp dir in ", 0), 0u);
  // 21 is the length of "Creating temp dir in ", and one more character drops the trailing
  // newline, leaving the path.
  std::string dir = r.out.substr(21, r.out.size() - 22);
  EXPECT_FALSE(fs::exists(dir)) << dir;

  // A forked child that exits leaves its parent's directory alone.
  ::testing::internal::CaptureStdout();
  // The parent now has a directory of its own, and the forked child inherits the same setting.
  init_tmp_dir();
  captured();
  std::string mine = system_settings().tmp_dir;
  r = in_child([] { std::exit(0); });
  // The child's exit cleanup leaves alone a directory created by another process.
  EXPECT_TRUE(fs::exists(mine));
  remove_tmp_dir();
}

TEST_F(StartupTest, SignalsReportTheirCodeAndSigintExitsCleanly) {
  TempDir base;
  ScopedEnv env("TMPDIR", base.path());
  // With install_signal_handlers, SIGINT removes the temporary directory and exits with status 0,
  // printing its report on stderr; SIGUSR1 prints a report and returns.
  ChildResult r = in_child([] {
    init_tmp_dir();
    install_signal_handlers();
    std::fflush(stdout);
    ::raise(SIGINT);
    ::_exit(3);  // not reached
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.err, "\nInterruption:-6\n\nNothing\n");
  std::string dir = r.out.substr(21, r.out.size() - 22);
  EXPECT_FALSE(fs::exists(dir)) << dir;

  r = in_child([] {
    install_signal_handlers();
    ::raise(SIGUSR1);
    ::_exit(5);  // the program goes on after SIGUSR1
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  // Status 5 shows that the child carried on past the raise.
  EXPECT_EQ(WEXITSTATUS(r.status), 5);
  EXPECT_EQ(r.err, "\nInterruption:-12\n\nNothing\n");
}

TEST_F(StartupTest, EndingSignalsRemoveTheTemporaryDirectoryAndEndTheProgramByTheSignal) {
  TempDir base;
  ScopedEnv env("TMPDIR", base.path());
  // Now with install_exit_handlers, SIGINT included: unlike the case above, the child must end by
  // the signal itself, as waitpid reports, after removing its temporary directory.
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGINT}) {
    ChildResult r = in_child([sig] {
      // Core dumps are disabled so that SIGQUIT and SIGABRT leave no core file behind.
      const struct rlimit no_core { 0, 0 };
      ::setrlimit(RLIMIT_CORE, &no_core);
      install_exit_handlers();
      init_tmp_dir();
      std::fflush(stdout);
      ::raise(sig);
      ::_exit(3);  // not reached
    });
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig)
        << ::strsignal(sig) << ": status " << r.status;
    EXPECT_EQ(r.out.rfind("Creating temp dir in " + base.path() + "/rudazu", 0), 0u) << r.out;
    // The base directory is empty only if the temporary directory was removed before the process
    // ended.
    EXPECT_TRUE(fs::is_empty(base.path())) << ::strsignal(sig) << ": directory left behind";
  }
}

// The kernel sends SIGXFSZ when a write can add nothing under RLIMIT_FSIZE, and by default that
// signal ends the process; with the exit handlers installed, the expected line shows the write
// failing with EFBIG instead.
TEST_F(StartupTest, WriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
  TempDir dir;
  const std::string file = dir / "big";
  ChildResult r = in_child([&file] {
    install_exit_handlers();
    const struct rlimit limit { 4096, 4096 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const std::vector<char> buf(8192, 'x');
    // The first write of 8192 bytes against a 4096-byte limit is cut to 4096; the second can write
    // nothing and returns -1.
    const ssize_t first = ::write(fd, buf.data(), buf.size());
    const ssize_t second = ::write(fd, buf.data(), buf.size());
    std::printf("%zd %zd %s\n", first, second, second < 0 ? std::strerror(errno) : "");
    std::fflush(stdout);
    ::_exit(7);
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  // Exit code 7 shows the body ran to its end, neither falling through to 99 nor being killed.
  EXPECT_EQ(WEXITSTATUS(r.status), 7);
  EXPECT_EQ(r.out, "4096 -1 File too large\n");
}

// ---- font ------------------------------------------------------------------------------

TEST_F(StartupTest, FontIsSearchedInTheDataDirectoryFirstAndAMissingOneIsFatal) {
  TempDir data;
  // The data directory is swapped for an empty one and restored at the end.
  std::string saved_data = system_settings().data_dir;
  system_settings().data_dir = data.path();
  const std::vector<std::string> expected = {
      data / "F.ttf", "/usr/share/fonts/truetype/freefont/F.ttf",
      "/usr/share/fonts/truetype/dejavu/F.ttf", "/usr/share/fonts/TTF/F.ttf",
      "/usr/share/vlc/skins2/fonts/F.ttf"};
  // Candidates are tried in this order: the data directory first, then four fixed system
  // directories.
  EXPECT_EQ(font_candidates("F.ttf"), expected);

  init_font_path("DejaVuSans.ttf");
  EXPECT_EQ(system_settings().font_path, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // Once the data directory holds the font, it wins over the system copy.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", data / "DejaVuSans.ttf");
  init_font_path("DejaVuSans.ttf");
  EXPECT_EQ(system_settings().font_path, data / "DejaVuSans.ttf");

  ::testing::internal::CaptureStdout();
  // A font found in no candidate throws Not_found after printing a fatal message, and font_path is
  // left empty.
  EXPECT_THROW(init_font_path("NoSuchFont.ttf"), Not_found);
  EXPECT_EQ(captured(), "Fatal error: font NoSuchFont.ttf not found\n");
  EXPECT_EQ(system_settings().font_path, "");

  system_settings().data_dir = saved_data;
  // The real data directory and font are restored, so later tests of the suite have an open font.
  init_font_path("DejaVuSans.ttf");
  init_font();
}

// ---- window module, without a window -----------------------------------------------------

// The page devices need no window: the file has the window's size and the format its
// name gives.
TEST_F(StartupTest, PngAndPdfDevicesWriteThePageOfTheWindow) {
  // DISPLAY is removed, so the devices must write their pages with no X display available.
  ScopedEnv no_display("DISPLAY", std::nullopt);
  TempDir dir;
  display({view(0, 0, 1, 1), box(0.2, 0.2, 0.8, 0.8)}, PNG, false, dir / "w.png");
  std::ifstream png(dir / "w.png", std::ios::binary);
  std::string head(24, '\0');
  png.read(head.data(), 24);
  // The fixed 8-byte PNG signature.
  ASSERT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Reads a big-endian 32-bit value. Bytes 16 and 20 hold the width and height of the PNG header
  // chunk, after the signature, the chunk length and the chunk type.
  auto be32 = [&](int at) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  const geometry_t& g = geometry();
  // The image covers the whole window: the drawing area plus its margins.
  EXPECT_EQ(be32(16), unsigned(g.width + g.left_margin + g.right_margin));
  EXPECT_EQ(be32(20), unsigned(g.height + g.top_margin + g.bottom_margin));

  display({view(0, 0, 1, 1), box(0.2, 0.2, 0.8, 0.8)}, PDF, false, dir / "w.pdf");
  std::ifstream pdf(dir / "w.pdf", std::ios::binary);
  std::string magic(5, '\0');
  pdf.read(magic.data(), 5);
  EXPECT_EQ(magic, "%PDF-");
}

TEST_F(StartupTest, DevicesWithoutAnImplementationSaySo) {
  struct Case {
    plot_device dev;
    const char* what;
  } cases[] = {{X11, "x11"}, {FIG, "fig"}, {XFIG, "xfig"}, {EPS, "eps"}, {GV, "gv"}, {IMG, "img"}};
  for (const Case& c : cases) {
    try {
      display({view(0, 0, 1, 1)}, c.dev);
      ADD_FAILURE() << c.what << " did not throw";
    } catch (const Not_implemented& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
  }
  try {
    rudazu::close(FIG);  // a bare close(FIG) would be ::close(2)
    ADD_FAILURE() << "close FIG did not throw";
  } catch (const Not_implemented& e) {
    EXPECT_STREQ(e.what(), "FIG close");
  }
  // Selecting the GLUT backend for the GL device fails with Not_compiled rather than
  // Not_implemented.
  render().window_backend = GLUT;
  try {
    display({view(0, 0, 1, 1)}, GL);
    ADD_FAILURE() << "GLUT did not throw";
  } catch (const Not_compiled& e) {
    EXPECT_STREQ(e.what(), "GLUT interface");
  }
}

TEST_F(StartupTest, ObjectPlotRejectsSheetsAndViewlessCallbacks) {
  // Reset so that the count checked at the end is made of this test's calls only.
  render().object_counter = 0;
  try {
    object_plot(GL, Sheet{{view(0, 0, 1, 1)}}, std::nullopt);
    ADD_FAILURE() << "no error for a Sheet";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "object_plot cannot accept Sheet argument");
  }
  int calls = 0;
  User u{[&](const view_t&, plot_device) { ++calls; }};
  // A User callback or an Axis needs a view: with nullopt, both throw View_expected before the
  // callback runs.
  EXPECT_THROW(object_plot(GL, u, std::nullopt), View_expected);
  EXPECT_THROW(object_plot(GL, Axis{std::make_shared<axis_object>()}, std::nullopt), View_expected);
  object_plot(GL, u, view_t{{0, 0}, {1, 1}});
  object_plot(GL, u, view_t{{0, 0}, {1, 1}}, false);
  // calls counts runs of the callback (2). object_counter counts object_plot calls: the Sheet, the
  // two View_expected failures and the first call with a view make 4.
  EXPECT_EQ(calls, 2);
  // Every call counts, failed ones included, except the one with counting off.
  EXPECT_EQ(render().object_counter, 4);
  // A User object in a group without a view fails the same way.
  EXPECT_THROW(draw(GL, Sheet{{u}}, std::nullopt), View_expected);
}

// The clock is bounded by the real time around its readings, so that a loaded machine,
// which may stall the test anywhere, cannot make it fail.
TEST_F(StartupTest, EngineClockCountsFromTheLastReset) {
  using Clock = std::chrono::steady_clock;
  // Truncates a duration to whole milliseconds; each bound therefore allows 1 ms for that
  // rounding.
  const auto ms = [](Clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  const auto reset_at = Clock::now();
  // The clock reads 500 ms at the moment of the reset.
  reset_time(500);
  const int first = elapsed();
  const auto first_read = Clock::now();
  EXPECT_GE(first, 500);
  EXPECT_LE(first, 500 + ms(first_read - reset_at) + 1);
  sleep_ms(100);
  const auto before = Clock::now();
  const int later = elapsed();
  const auto after = Clock::now();
  // The engine clock has advanced at least as far as the real time between the first reading and
  // this one.
  EXPECT_GE(later, 500 + ms(before - first_read) - 1);
  EXPECT_LE(later, 500 + ms(after - reset_at) + 1);
  // Without an argument, the clock restarts from 0.
  reset_time();
  const int zero = elapsed();
  EXPECT_GE(zero, 0);
  EXPECT_LE(zero, ms(Clock::now() - after) + 1);
}

TEST_F(StartupTest, WindowFailureBecomesAClearErrorAfterTheRetries) {
  ScopedEnv no_display("DISPLAY", std::nullopt);
  ::testing::internal::CaptureStdout();
  try {
    // Without DISPLAY the window cannot open; the printed lines show each attempt, the second
    // after closing the window and turning multisampling off. Window_error then carries the reason
    // after a fixed prefix.
    display({view(0, 0, 1, 1)}, GL);
    ADD_FAILURE() << "no error without a display";
  } catch (const Window_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open the SDL window: ", 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), 28u) << "the reason is missing";
  }
  EXPECT_EQ(captured(),
            "Raising up SDL...\n"
            "Hum... let's try to close the window first and disable multisampling.\n"
            "Hum... let's try to again.\n");
  // After the failure, multisampling stays off and SDL's video subsystem is shut down.
  EXPECT_FALSE(render().multisample);
  EXPECT_FALSE(render().sdl_initialized);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(StartupTest, InterruptWithoutAWindowOnlyRaisesTheFlag) {
  // The flag is cleared first, so the check shows that interrupt set it.
  render().interrupt_flag = false;
  interrupt();
  EXPECT_TRUE(render().interrupt_flag);
}

}  // namespace
