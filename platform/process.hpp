#pragma once
// ChildProcess: a program started with exactly the environment, standard
// streams and working folder it is given.
//
// Guarantees:
//   - The child sees the environment map and nothing else, unless
//     inherit_environment asks for this process's variables under the map.
//   - The program is run by its path; PATH is never searched, so a bare
//     name is taken from the child's working folder.
//   - Each standard stream is a pipe to us, this process's own stream, or the
//     null device. Our ends of the pipes are close-on-exec, so a child never
//     holds another child's pipe open.
//   - The child starts with every signal at its default action and none
//     blocked, whatever this process ignores (SIGPIPE included).
//   - The process is watched through a process descriptor: waiting, polling
//     and killing cannot reach another process that reused the id.
//   - Destroying a ChildProcess closes our descriptors; it neither ends nor
//     reaps the process. Killing a process that has already ended succeeds.
//   - Writing to the input of a child that has gone returns EPIPE as an
//     error, provided ignore_sigpipe() ran at start-up.
//   - An inherited descriptor reaches the child under the number asked for
//     (3 and up); ours stays open and close-on-exec, and no other
//     descriptor of ours reaches the child.
// Errors: OsError with the errno (spawn: ENOENT for a missing program...).
// Thread: the wait, poll and kill calls may race each other from several
// threads; stream calls belong to one thread at a time.
//
// Usage:
//   ORLIX_TRY(ChildProcess child, ChildProcess::spawn({
//       .program = "/usr/bin/node", .arguments = {"worker.cjs"},
//       .environment = {{"LANG", "C.UTF-8"}}, .stdin_mode = Stdio::pipe}));
//   ORLIX_TRY_VOID(child.write_stdin(bytes));
//   ORLIX_TRY(std::optional<ExitStatus> done, child.wait_for(std::chrono::seconds(3)));

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

// Makes a write to a closed pipe or socket fail with EPIPE instead of ending
// the program. Call once at start-up, before any thread starts.
void ignore_sigpipe();

enum class Stdio { null, inherit, pipe };

// A descriptor of ours that the child gets as `target`.
struct InheritedFd {
  int source = -1;
  int target = -1;  // 3 and up, each at most once
};

struct SpawnOptions {
  std::string program = {};  // a path (relative: from the child's working folder), never looked up in PATH
  std::vector<std::string> arguments = {};  // after the program's own name
  std::map<std::string, std::string> environment = {};
  bool inherit_environment = false;  // when true, the map is laid over ours
  std::optional<std::string> working_folder = std::nullopt;
  Stdio stdin_mode = Stdio::null;
  Stdio stdout_mode = Stdio::null;
  Stdio stderr_mode = Stdio::null;
  bool own_process_group = false;  // lead a new group, so kill_group reaches its children
  // Lead a new session (and so a new group), detached from our terminal and
  // our group's signals: for a program that must outlive us.
  bool new_session = false;
  std::vector<InheritedFd> inherited_descriptors = {};
};

struct ExitStatus {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  int value = 0;  // the exit code, or the signal that ended it

  static ExitStatus exited(int code) { return {Kind::exited, code}; }
  static ExitStatus signalled(int signal) { return {Kind::signalled, signal}; }
  bool success() const { return kind == Kind::exited && value == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class ChildProcess {
 public:
  static OsResult<ChildProcess> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  int id() const;

  // Our ends of the pipes, for a reader or writer thread to own. Empty when
  // the stream is not a pipe or was taken already.
  UniqueFd take_stdin();
  UniqueFd take_stdout();
  UniqueFd take_stderr();

  // Writes every byte to the child's input pipe (which must still be held).
  OsResult<void> write_stdin(std::span<const std::byte> data);
  OsResult<void> write_stdin(std::string_view text) { return write_stdin(std::as_bytes(std::span(text))); }
  // Closes the input pipe: the child reads the end of its input.
  void close_stdin();

  // The exit status if the process has ended (it is then reaped), else nothing.
  OsResult<std::optional<ExitStatus>> try_wait();
  // Whether the process has ended, without reaping it: until it is reaped
  // its id, and so its group's id, cannot be handed to a new process, so
  // kill_group() still reaches only its own group.
  OsResult<bool> has_ended();
  // Blocks until the process has ended; it is left unreaped (see has_ended).
  OsResult<void> wait_until_ended();
  OsResult<ExitStatus> wait();
  // Nothing when the process is still running after the timeout.
  OsResult<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);

  OsResult<void> terminate();  // asks it to end (SIGTERM)
  OsResult<void> kill();       // ends it (SIGKILL)
  // Ends every process of its group; the child must own its group. Safe
  // while the leader is unreaped or any member lives; call it before wait().
  OsResult<void> kill_group();

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Reads until the end of the stream, failing with EFBIG past max_bytes.
OsResult<std::string> read_to_end(int fd, std::size_t max_bytes);

// Writes every byte to the stream (a pipe: blocks while it is full); the
// first failure ends the writing (EPIPE once the reader has gone).
OsResult<void> write_all(int fd, std::span<const std::byte> data);

}  // namespace orlix::platform
