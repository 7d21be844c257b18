#include "output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "failure.h"

namespace rizuze {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_plain(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// What the test holds for the length of a scope: SIGXFSZ ignored (so that a write
// beyond the limit fails instead of ending the process) and a file-size limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action_);
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    sigaction(SIGXFSZ, &old_action_, nullptr);
  }

 private:
  struct sigaction old_action_ {};
  rlimit old_limit_{};
};

class OutputGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rizuze-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(OutputGroupTest, AGroupReplacesEveryTargetAndLeavesNothingElse) {
  write_plain(at("a"), "old a");
  {
    OutputGroup group;
    group.add(at("a")).buffer() = "new a";
    group.add(at("b")).buffer() = "new b";
    group.commit();
  }
  EXPECT_EQ(read_file(at("a")), "new a");
  EXPECT_EQ(read_file(at("b")), "new b");
  EXPECT_EQ(listing(), (std::set<std::string>{"a", "b"}));
}

// Each fault strikes one file of the group; every target must keep what it had before
// (old text, or no file at all), and no temporary file may remain.
TEST_F(OutputGroupTest, AFailureAnywhereLeavesEveryTargetAsItWas) {
  const std::string big(64 * 1024, 'x');
  const struct {
    const char* fault;
    bool a_existed;
    std::function<void(const fs::path& dir)> arrange;
    std::string second_text;
    rlim_t size_limit;  // 0: none
    const char* message_file;
    const char* message;
  } cases[] = {
      {"second target is a folder", true, [](const fs::path& d) { fs::create_directory(d / "b"); },
       "new b", 0, "b", "Is a directory"},
      {"second target is a folder, first had no file", false,
       [](const fs::path& d) { fs::create_directory(d / "b"); }, "new b", 0, "b", "Is a directory"},
      {"first target is a folder", false, [](const fs::path& d) { fs::create_directory(d / "a"); },
       "new b", 0, "a", "Is a directory"},
      {"second file beyond the file-size limit", true, [](const fs::path&) {}, big, 4096, "b",
       "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.a_existed) write_plain(at("a"), "old a");
    c.arrange(dir_);
    if (!fs::is_directory(at("b"))) write_plain(at("b"), "old b");
    const std::set<std::string> before = listing();
    try {
      std::optional<FileSizeLimit> limit;
      if (c.size_limit != 0) limit.emplace(c.size_limit);
      OutputGroup group;
      group.add(at("a")).buffer() = "new a";
      group.add(at("b")).buffer() = c.second_text;
      group.commit();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), at(c.message_file) + ": " + c.message);
    }
    EXPECT_EQ(listing(), before) << "a file was added or removed";
    if (fs::is_regular_file(at("a"))) {
      EXPECT_EQ(read_file(at("a")), "old a");
    }
    if (fs::is_regular_file(at("b"))) {
      EXPECT_EQ(read_file(at("b")), "old b");
    }
  }
}

// Two processes write the same two names over and over, each a pair of equal texts of
// its own; a reader that takes the folder's lock must never see two different texts.
// The reader goes on until both writers have written many pairs, however slowly they
// are scheduled.
TEST_F(OutputGroupTest, ConcurrentGroupsNeverLeaveAMixedPair) {
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<int> written[2] = {0, 0};
  };
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Shared* shared = new (memory) Shared;
  pid_t writers[2];
  for (int k = 0; k < 2; ++k) {
    writers[k] = fork();
    ASSERT_GE(writers[k], 0);
    if (writers[k] == 0) {
      int status = 0;
      try {
        for (int i = 0; !shared->stop.load(); ++i) {
          const std::string text = "writer " + std::to_string(k) + ", pair " + std::to_string(i);
          OutputGroup group;
          group.add(at("x-log.csv")).buffer() = text;
          group.add(at("x-pop.csv")).buffer() = text;
          group.commit();
          ++shared->written[k];
        }
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
  }
  int seen = 0, mixed = 0;
  bool writer_ended = false;
  std::string example;
  while (!writer_ended && (seen < 300 || shared->written[0] < 100 || shared->written[1] < 100)) {
    for (pid_t w : writers) writer_ended |= waitpid(w, nullptr, WNOHANG) != 0;
    FolderLock lock(dir_.string(), FolderLock::shared);
    if (!fs::exists(at("x-log.csv")) || !fs::exists(at("x-pop.csv"))) continue;
    const std::string log = read_file(at("x-log.csv")), pop = read_file(at("x-pop.csv"));
    ++seen;
    if (log != pop) {
      ++mixed;
      example = log + " / " + pop;
    }
  }
  shared->stop.store(true);
  for (pid_t w : writers) {
    int status = 0;
    if (waitpid(w, &status, 0) == w) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
  }
  EXPECT_FALSE(writer_ended) << "a writer ended early";
  munmap(memory, sizeof(Shared));
  EXPECT_EQ(mixed, 0) << mixed << " mixed pairs of " << seen << ", e.g. " << example;
  EXPECT_EQ(read_file(at("x-log.csv")), read_file(at("x-pop.csv")));
  EXPECT_EQ(listing(), (std::set<std::string>{"x-log.csv", "x-pop.csv"}));
}

// SIGTERM arrives while the files are being written: the program ends by the signal
// with the previous files as they were, and no temporary file left.
TEST_F(OutputGroupTest, ASignalWhileWritingEndsTheProgramAndKeepsThePreviousFiles) {
  write_plain(at("a"), "old a");
  write_plain(at("b"), "old b");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    try {
      OutputGroup group;
      group.add(at("a")).buffer() = "new a";
      kill(getpid(), SIGTERM);  // held back until the group ends
      group.add(at("b")).buffer() = "new b";
      group.commit();
    } catch (const Failure&) {
      // The group gave up; the signal has ended the process as the group went.
    }
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(read_file(at("a")), "old a");
  EXPECT_EQ(read_file(at("b")), "old b");
  EXPECT_EQ(listing(), (std::set<std::string>{"a", "b"}));
}

// A signal blocked before the group is the caller's to handle: the group commits.
TEST_F(OutputGroupTest, ASignalTheCallerBlockedDoesNotStopTheGroup) {
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &term, &before);
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  {
    OutputGroup group;
    group.add(at("a")).buffer() = "new a";
    raise(SIGHUP);
    group.commit();
  }
  EXPECT_EQ(read_file(at("a")), "new a");
  // Drop the pending signal before unblocking it.
  sigaction(SIGHUP, &ignore, &old_action);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGHUP, &old_action, nullptr);
}

TEST_F(OutputGroupTest, CheckCanWriteFailsAsCreatingTheFileWould) {
  write_plain(at("plain"), "");
  fs::create_directory(at("folder"));
  fs::create_directory(at("locked"));
  fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    std::string path;
    const char* message;  // nullptr: no failure
  } cases[] = {
      {at("out-log.csv"), nullptr},
      {at("no-such-dir/out-log.csv"), "No such file or directory"},
      {at("plain/out-log.csv"), "Not a directory"},
      {at("folder"), "Is a directory"},
      // The superuser writes anywhere, as creating the file would.
      {at("locked/out-log.csv"), ::geteuid() == 0 ? nullptr : "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      check_can_write(c.path);
      EXPECT_EQ(c.message, nullptr) << "no failure";
    } catch (const Failure& e) {
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), c.path + ": " + c.message);
    }
  }
  fs::permissions(at("locked"), fs::perms::owner_all);
}

TEST(OutputFile, FolderOf) {
  EXPECT_EQ(folder_of("out-log.csv"), ".");
  EXPECT_EQ(folder_of("d/out-log.csv"), "d");
  EXPECT_EQ(folder_of("d/e/out-log.csv"), "d/e");
  EXPECT_EQ(folder_of("/out-log.csv"), "/");
}

}  // namespace
}  // namespace rizuze
