/*
 * Exercises ChildProcess against real child processes: small fake programs that print their
 * environment, arguments, folder or descriptors, or that copy, sleep, exit or start children. The
 * simpler tests go through output_of, which spawns, drains stdout and then waits. Tests that
 * signal a sleeping child first read its "ready" line, so they act on a program that is already
 * running. Process-wide state matters here: SIGPIPE is ignored for the whole run, and one test
 * briefly blocks a signal in its own thread. Results are checked as exit statuses, errno codes,
 * /proc contents or the readability of process descriptors.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include "platform/pidfd_compat_posix.hpp"
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/files.hpp"
#include "testing/temp_folder.hpp"

extern char** environ;

namespace orlix::platform {
namespace {

// As the program does at start-up: a dead child's pipe must fail a write,
// not end the test run.
class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { ignore_sigpipe(); }
};
// The initializer runs before main, which registers the environment in time for its SetUp to
// precede the first test. GoogleTest takes ownership of the object, so it must not be deleted
// here.
[[maybe_unused]] const auto* const kSigpipe = ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

// 16 << 20 is 16777216 bytes. read_to_end fails with EFBIG above this, so a runaway child fails
// its test instead of filling memory.
constexpr std::size_t kMaxOutput = 16 << 20;

// Treats `end` as a terminator, not a separator: "a\nb\n" gives {"a", "b"}, while "a\nb" gives
// just {"a"} because the unterminated tail is dropped. Empty pieces are kept, which the
// empty-argument check relies on.
std::vector<std::string> split(const std::string& text, char end) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == end) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Runs a fake program to its end and returns what it printed.
std::string output_of(SpawnOptions options) {
  // Overrides whatever stdout mode the caller set, since take_stdout below needs a pipe.
  options.stdout_mode = Stdio::pipe;
  auto child = ChildProcess::spawn(options);
  EXPECT_TRUE(child) << child.error().message;
  // ASSERT_* returns void and cannot be used in a function with a result, so the failure is
  // recorded by EXPECT and the early return is written out.
  if (!child) return {};
  UniqueFd out = child->take_stdout();
  // Draining comes before waiting: a child with more output than the pipe holds would block in its
  // write and never exit if we waited first.
  auto text = read_to_end(out.get(), kMaxOutput);
  EXPECT_TRUE(text);
  auto status = child->wait();
  EXPECT_TRUE(status && status->success());
  return text ? *text : std::string();
}

// Reads one line from a pipe without reading past it.
std::string read_line(int fd) {
  // One byte per read leaves later lines in the pipe for the next call; start_tree reads two lines
  // this way. End of stream or a read error also ends the line, so the result can be partial or
  // empty.
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(ChildProcess, SeesExactlyTheEnvironmentItIsGiven) {
  const std::map<std::string, std::string> given = {
      {"A", "1"}, {"EMPTY", ""}, {"SPACES", "two words"}, {"LINES", "one\ntwo"}, {"EQ", "a=b"}};
  // Entries are split at NUL rather than newline because the value of LINES itself contains a
  // newline.
  const std::string out = output_of({.program = ORLIX_FAKE_ENV, .arguments = {"-0"}, .environment = given});
  std::map<std::string, std::string> seen;
  for (const std::string& entry : split(out, '\0')) {
    // The first '=' ends the name, so "EQ=a=b" gives the name EQ and the value "a=b".
    const auto eq = entry.find('=');
    seen[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  EXPECT_EQ(seen, given);  // no PATH, no HOME, nothing of ours

  EXPECT_EQ(output_of({.program = ORLIX_FAKE_ENV}), "");
}

TEST(ChildProcess, InheritsOurEnvironmentOnlyWhenAsked) {
  const std::string out = output_of({.program = ORLIX_FAKE_ENV,
                                     .arguments = {"-0"},
                                     .environment = {{"PATH", "/given"}, {"ORLIX_ONLY_HERE", "x"}},
                                     .inherit_environment = true});
  std::map<std::string, std::string> seen;
  for (const std::string& entry : split(out, '\0')) {
    const auto eq = entry.find('=');
    seen[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // PATH is the name set on both sides: the given value must win over ours, as emplace in
  // environment_entries does not replace an existing key.
  EXPECT_EQ(seen["PATH"], "/given");
  EXPECT_EQ(seen["ORLIX_ONLY_HERE"], "x");
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "PATH") {
      EXPECT_EQ(seen.count(name), 1u) << name;
    }
  }
}

TEST(ChildProcess, PassesArgumentsUnsplitAndRunsInItsWorkingFolder) {
  // Each entry would change if something re-read the command line: a shell would split the first,
  // drop the second, expand "$HOME" and glob "*".
  const std::vector<std::string> arguments = {"two words", "", "ü", "--x=y", "$HOME", "*"};
  EXPECT_EQ(split(output_of({.program = ORLIX_FAKE_ARGS, .arguments = arguments}), '\0'), arguments);

  testing::TempFolder dir;
  // The temporary folder may be reached through a symbolic link, so the expected text is the
  // resolved path.
  const std::string real = *system_files().realpath(dir.path());
  EXPECT_EQ(output_of({.program = ORLIX_FAKE_PWD, .working_folder = dir.path()}), real + "\n");
}

TEST(ChildProcess, CopiesInputToOutputThroughPipes) {
  auto child = ChildProcess::spawn(
      {.program = ORLIX_FAKE_CAT, .stdin_mode = Stdio::pipe, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  // Written by the reader thread and looked at only after join, so it needs no lock.
  OsResult<std::string> got;
  // More than a pipe holds: reading must go on while we write.
  std::thread reader([&] { got = read_to_end(out.get(), kMaxOutput); });
  std::string sent;
  // Stops at the first line that brings the text to at least 1048576 bytes.
  for (int i = 0; sent.size() < (1 << 20); ++i) sent += "line " + std::to_string(i) + "\n";
  EXPECT_TRUE(child->write_stdin(sent));
  // Must come before the join: the child copies until its input ends, and the reader returns only
  // once the child has exited and closed its output.
  child->close_stdin();
  reader.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, sent);
  EXPECT_EQ(*child->wait(), ExitStatus::exited(0));
}

TEST(ChildProcess, NullStreamsReadEmptyAndSwallowOutput) {
  // stdin from the null device ends at once; stderr to it goes nowhere.
  EXPECT_EQ(output_of({.program = ORLIX_FAKE_CAT, .stdin_mode = Stdio::null}), "");
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_EXIT, .arguments = {"3", "oops"},
                                    .stderr_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd err = child->take_stderr();
  EXPECT_EQ(*read_to_end(err.get(), kMaxOutput), "oops");
  EXPECT_EQ(*child->wait(), ExitStatus::exited(3));
}

TEST(ChildProcess, ReportsExitCodes) {
  // 255 is the largest code that can come back, since the parent receives only the low eight bits.
  for (const int code : {0, 1, 7, 124, 255}) {
    auto child = ChildProcess::spawn({.program = ORLIX_FAKE_EXIT, .arguments = {std::to_string(code)}});
    ASSERT_TRUE(child);
    const auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, ExitStatus::exited(code));
    EXPECT_EQ(status->success(), code == 0);
  }
}

TEST(ChildProcess, WritingToADeadChildIsAnError) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_EXIT, .stdin_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  // Once the child is reaped, its read end of the pipe is closed, so the write below fails for
  // certain instead of racing with the exit.
  ASSERT_TRUE(child->wait());
  const auto written = child->write_stdin("anyone there?");
  ASSERT_FALSE(written);
  // The errno of the failed write passes unchanged through write_all and write_stdin.
  EXPECT_EQ(written.error().code, EPIPE);
}

TEST(ChildProcess, PollsWaitsWithATimeoutAndKills) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  ASSERT_EQ(read_line(out.get()), "ready");

  // An empty optional inside a successful result means "still running"; a failed wait would be an
  // error instead.
  EXPECT_EQ(*child->try_wait(), std::nullopt);
  EXPECT_EQ(*child->wait_for(std::chrono::milliseconds(20)), std::nullopt);
  ASSERT_TRUE(child->kill());
  // The 30 seconds are a ceiling, not a delay: the poll in wait_for wakes as soon as the child
  // ends.
  const auto status = child->wait_for(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::signalled(SIGKILL));
  // Once reaped, the status stays and a late kill is harmless.
  EXPECT_EQ(*child->try_wait(), ExitStatus::signalled(SIGKILL));
  // The process is gone, so the signal gives ESRCH, which send_signal counts as success.
  EXPECT_TRUE(child->kill());
  EXPECT_TRUE(child->terminate());
}

TEST(ChildProcess, TerminateAsksPolitely) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  ASSERT_EQ(read_line(out.get()), "ready");
  ASSERT_TRUE(child->terminate());
  EXPECT_EQ(*child->wait(), ExitStatus::signalled(SIGTERM));
}

TEST(ChildProcess, SeveralThreadsMayWaitForOneChild) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe});
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  ASSERT_EQ(read_line(out.get()), "ready");
  // Sized before the threads start, so the elements they write to never move. Each thread has its
  // own element, and the joins come before the reads.
  std::vector<OsResult<ExitStatus>> results(3);
  std::vector<std::thread> waiters;
  for (auto& r : results) waiters.emplace_back([&] { r = child->wait(); });
  // The kill may land before, between or after the calls to wait. One caller reaps under the
  // state's mutex and stores the status; the others find it stored.
  ASSERT_TRUE(child->kill());
  for (auto& t : waiters) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, ExitStatus::signalled(SIGKILL));
  }
}

// Signals as /proc shows them for a process: the mask of one line of status.
std::uint64_t signal_mask(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The mask is hexadecimal, and stoull skips the blank space after the field name.
    if (line.starts_with(field)) return std::stoull(line.substr(field.size()), nullptr, 16);
  }
  // All ones when the line is not found, so a check that bits are clear fails instead of passing
  // by accident.
  return ~0ull;
}

TEST(ChildProcess, StartsWithDefaultSignalsWhateverWeIgnore) {
  // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, giving bit 12, or 0x1000.
  const std::uint64_t sigpipe_bit = 1ull << (SIGPIPE - 1);
  ASSERT_NE(signal_mask(::getpid(), "SigIgn:") & sigpipe_bit, 0u);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  // A new process starts with the signal mask of the thread that spawns it, so SIGUSR1 would be
  // blocked in the child if spawn did not set an empty mask.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);

  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe});
  // Undone before the next ASSERT, which could leave the test with the signal still blocked for
  // later ones.
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  ASSERT_EQ(read_line(out.get()), "ready");
  // Signals 1-31; the C library keeps the real-time ones above for itself.
  constexpr std::uint64_t kStandard = (1ull << 31) - 1;
  EXPECT_EQ(signal_mask(child->id(), "SigIgn:") & kStandard, 0u);
  EXPECT_EQ(signal_mask(child->id(), "SigBlk:") & kStandard, 0u);
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

TEST(ChildProcess, InheritsNoDescriptorWeOpened) {
  testing::TempFolder dir;
  auto file = system_files().open(dir / "held", {.access = Access::write, .create = Create::exclusive});
  ASSERT_TRUE(file);
  // Another child's pipes are open in this process while the next starts.
  auto other = ChildProcess::spawn({.program = ORLIX_FAKE_CAT, .stdin_mode = Stdio::pipe,
                                    .stdout_mode = Stdio::pipe, .stderr_mode = Stdio::pipe});
  ASSERT_TRUE(other);
  UniqueFd other_out = other->take_stdout();
  UniqueFd other_err = other->take_stderr();

  const std::vector<std::string> fds = split(output_of({.program = ORLIX_FAKE_FDS}), '\n');
  // The min keeps the range inside the vector when fewer than three lines came back, so a short
  // list fails the comparison instead of reading past the end.
  EXPECT_EQ(std::vector<std::string>(fds.begin(), fds.begin() + std::min<std::size_t>(3, fds.size())),
            (std::vector<std::string>{"0", "1", "2"}));
  for (const int ours : {file->get(), other_out.get(), other_err.get()}) {
    EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(ours)), 0) << "descriptor " << ours;
  }
  other->close_stdin();
  EXPECT_EQ(*other->wait(), ExitStatus::exited(0));
}

TEST(ChildProcess, PassesInheritedDescriptorsUnderTheirNumbers) {
  int pipe_a[2];
  int pipe_b[2];
  ASSERT_EQ(::pipe2(pipe_a, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(pipe_b, O_CLOEXEC), 0);
  UniqueFd a_read(pipe_a[0]), a_write(pipe_a[1]), b_read(pipe_b[0]), b_write(pipe_b[1]);
  // The targets are listed in descending order, 4 then 3. spawn first copies both sources to 5 or
  // higher, one above the largest target, so neither dup2 can overwrite the other's source.
  const std::vector<std::string> fds = split(
      output_of({.program = ORLIX_FAKE_FDS,
                 .inherited_descriptors = {{.source = a_write.get(), .target = 4}, {.source = b_write.get(), .target = 3}}}),
      '\n');
  EXPECT_EQ(std::vector<std::string>(fds.begin(), fds.begin() + std::min<std::size_t>(5, fds.size())),
            (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_TRUE(::fcntl(a_write.get(), F_GETFD) & FD_CLOEXEC) << "ours stays close-on-exec";

  // Targets 0 to 2 belong to the stdio modes, and check_options refuses them before anything is
  // started.
  auto refused = ChildProcess::spawn({.program = ORLIX_FAKE_FDS,
                                      .inherited_descriptors = {{.source = a_write.get(), .target = 1}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EINVAL);
  // Two sources for one number are refused too, as the second would silently replace the first.
  refused = ChildProcess::spawn({.program = ORLIX_FAKE_FDS,
                                 .inherited_descriptors = {{.source = a_write.get(), .target = 5},
                                                           {.source = b_write.get(), .target = 5}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EINVAL);
}

TEST(ChildProcess, RefusesWhatItCannotStart) {
  testing::TempFolder dir;
  const std::string plain = dir / "plain";
  { auto fd = system_files().open(plain, {.access = Access::write, .create = Create::exclusive, .mode = 0644}); }
  struct Case {
    std::string name;
    SpawnOptions options;
    int want;
  };
  // The EINVAL cases are turned down by check_options; the others come back as the result of
  // posix_spawn. Strings holding a NUL are built with an explicit length of 3, because the plain
  // constructor would stop at "x".
  const Case kCases[] = {
      {"missing program", {.program = dir / "missing"}, ENOENT},
      {"a folder", {.program = dir.path()}, EACCES},
      {"not executable", {.program = plain}, EACCES},
      // A bare name is never looked up in PATH, even the child's.
      {"bare name", {.program = "fake_env", .environment = {{"PATH", "/usr/bin:/bin"}}, .working_folder = "/"},
       ENOENT},
      {"missing working folder", {.program = ORLIX_FAKE_ENV, .working_folder = dir / "none"}, ENOENT},
      {"name with '='", {.program = ORLIX_FAKE_ENV, .environment = {{"A=B", "c"}}}, EINVAL},
      {"empty name", {.program = ORLIX_FAKE_ENV, .environment = {{"", "c"}}}, EINVAL},
      {"NUL in a value", {.program = ORLIX_FAKE_ENV, .environment = {{"A", std::string("x\0y", 3)}}}, EINVAL},
      {"NUL in an argument", {.program = ORLIX_FAKE_ENV, .arguments = {std::string("x\0y", 3)}}, EINVAL},
  };
  for (const Case& c : kCases) {
    auto child = ChildProcess::spawn(c.options);
    ASSERT_FALSE(child) << c.name;
    EXPECT_EQ(child.error().code, c.want) << c.name << ": " << child.error().message;
  }
}

// A fake tree leading its own group, with a process descriptor of each of
// its two children (readable once that child has ended).
struct Tree {
  ChildProcess leader;
  std::vector<UniqueFd> members;
};

std::optional<Tree> start_tree() {
  auto child = ChildProcess::spawn(
      {.program = ORLIX_FAKE_TREE, .arguments = {"2"}, .stdout_mode = Stdio::pipe, .own_process_group = true});
  EXPECT_TRUE(child);
  if (!child) return std::nullopt;
  UniqueFd out = child->take_stdout();
  Tree tree{std::move(*child), {}};
  for (int i = 0; i < 2; ++i) {
    const int pid = std::stoi(read_line(out.get()));
    // The leader was started with process group 0, which makes its own id the group id; its
    // children inherit that group.
    EXPECT_EQ(::getpgid(pid), tree.leader.id());
    // These are not our children, so they cannot be waited for; a process descriptor still lets us
    // poll for their end.
    tree.members.emplace_back(::pidfd_open(pid, 0));
    EXPECT_TRUE(tree.members.back().valid());
  }
  return tree;
}

// A timeout of 0 asks about this moment without blocking. A timeout or a poll error both give
// false.
bool ended_within(const UniqueFd& pidfd, int timeout_ms) {
  pollfd p{.fd = pidfd.get(), .events = POLLIN, .revents = 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

TEST(ChildProcess, KillingTheGroupReachesGrandchildren) {
  std::optional<Tree> tree = start_tree();
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->leader.kill_group());
  EXPECT_EQ(*tree->leader.wait(), ExitStatus::signalled(SIGKILL));
  for (const UniqueFd& member : tree->members) EXPECT_TRUE(ended_within(member, 30000));
}

// The leader's end is seen without reaping it, so its group id cannot be
// reused yet: killing the group then still reaches exactly its members.
TEST(ChildProcess, AnEndedLeaderStaysUnreapedUntilItsGroupIsKilled) {
  std::optional<Tree> tree = start_tree();
  ASSERT_TRUE(tree);
  ChildProcess& leader = tree->leader;
  EXPECT_EQ(*leader.has_ended(), false);

  ASSERT_EQ(::kill(leader.id(), SIGKILL), 0);  // the leader alone, as a crash would
  ASSERT_TRUE(leader.wait_until_ended());
  EXPECT_EQ(*leader.has_ended(), true);
  EXPECT_EQ(*leader.has_ended(), true);            // asking again still does not reap it
  // Would fail with -1 if has_ended had reaped the leader.
  EXPECT_EQ(::getpgid(leader.id()), leader.id());  // the unreaped leader still holds the group's id
  for (const UniqueFd& member : tree->members) EXPECT_FALSE(ended_within(member, 0));  // they outlive it

  ASSERT_TRUE(leader.kill_group());
  // Reaping comes after kill_group, because it frees the leader's id. The status is that of the
  // first SIGKILL, sent to the leader alone.
  EXPECT_EQ(*leader.try_wait(), ExitStatus::signalled(SIGKILL));
  for (const UniqueFd& member : tree->members) EXPECT_TRUE(ended_within(member, 30000));
}

TEST(ChildProcess, ANewSessionIsLedByTheChild) {
  auto child = ChildProcess::spawn({.program = ORLIX_FAKE_SLEEP, .stdout_mode = Stdio::pipe, .new_session = true});
  ASSERT_TRUE(child) << child.error().message;
  UniqueFd out = child->take_stdout();
  EXPECT_EQ(read_line(out.get()), "ready");  // it runs: its session is set
  EXPECT_EQ(::getsid(child->id()), child->id());
  EXPECT_EQ(::getpgid(child->id()), child->id());
  EXPECT_NE(::getsid(child->id()), ::getsid(0));
  // Allowed without own_process_group: spawn also marks a new session's child as leading its own
  // group, which kill_group asserts.
  ASSERT_TRUE(child->kill_group());
  EXPECT_EQ(*child->wait(), ExitStatus::signalled(SIGKILL));
}

TEST(ChildProcess, StaysUsableAfterAMove) {
  auto spawned = ChildProcess::spawn({.program = ORLIX_FAKE_EXIT, .arguments = {"9"}});
  ASSERT_TRUE(spawned);
  std::vector<ChildProcess> children;
  // The move hands over the pointer to the shared state, so the pid and descriptor travel along
  // and `spawned` must not be used afterwards.
  children.push_back(std::move(*spawned));
  EXPECT_EQ(*children.front().wait(), ExitStatus::exited(9));
}

}  // namespace
}  // namespace orlix::platform
