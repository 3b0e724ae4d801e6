/*
 * Gives a tool program a private folder tree to run in and observes from outside what it does to
 * files and processes. The constructor lays out the folders, and the start methods point the
 * child's environment at them, so a viewer's profiles can be found under the temporary folder. Two
 * file_tree snapshots, taken before and after a run, are compared by tree_changes. The process
 * helpers build on process_facts, which reads one /proc entry; listings, ancestry and group
 * queries are therefore momentary pictures, while wait_until_ended holds on to the processes
 * themselves.
 */
#include "tests/program/tool_program.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orlix::testing {
namespace {

// An existing folder is a failure too, so every path given here must be new and its parent already
// made.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) std::abort();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// The prefix has 11 characters, so a match is exactly 43 long; the last 32 are not examined.
bool is_profile_folder_name(std::string_view name) {
  constexpr std::string_view kPrefix = "orlix-tool-";
  return name.size() == kPrefix.size() + 32 && name.starts_with(kPrefix);
}

}  // namespace

ToolProgramHome::ToolProgramHome(std::string program, std::string message_text_module, std::string display)
    : program_(std::move(program)),
      display_(std::move(display)),
      home_(root_.path() + "/home"),
      temp_(root_.path() + "/tmp"),
      runtime_(root_.path() + "/run"),
      config_dirs_(root_.path() + "/xdg") {
  make_folder(home_);
  make_folder(temp_);
  make_folder(runtime_);
  make_folder(root_.path() + "/tools");
  // The system-wide configuration folder: a viewer's own is in its profile.
  make_folder(config_dirs_);
  // mkdir makes one level only, so config_dirs_ has to exist before this folder inside it.
  make_folder(config_dirs_ + "/gtk-3.0");
  write_file(config_dirs_ + "/gtk-3.0/settings.ini",
             "[Settings]\ngtk-modules=" + message_text_module + "\ngtk-enable-animations=false\n");
}

std::string ToolProgramHome::write_tool(std::string_view name, std::string_view bytes) {
  const std::string path = root_.path() + "/tools/" + std::string(name);
  write_file(path, bytes);
  return path;
}

platform::OsResult<platform::ChildProcess> ToolProgramHome::start(
    const std::vector<std::string>& arguments) const {
  return start_other(program_, arguments);
}

platform::OsResult<platform::ChildProcess> ToolProgramHome::start_other(
    const std::string& program, const std::vector<std::string>& arguments) const {
  // TMPDIR and profile_base both rest on temp_: change one alone and profile_folders would look
  // where no viewer writes.
  std::map<std::string, std::string> environment{
      {"HOME", home_},
      {"TMPDIR", temp_},
      {"XDG_RUNTIME_DIR", runtime_},
      {"XDG_CONFIG_DIRS", config_dirs_},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"LANG", "C.UTF-8"},
      {"DISPLAY", display_},
  };
  return platform::ChildProcess::spawn({.program = program,
                                        .arguments = arguments,
                                        .environment = std::move(environment),
                                        .working_folder = root_.path(),
                                        .stdin_mode = platform::Stdio::null,
                                        .stdout_mode = platform::Stdio::inherit,
                                        .stderr_mode = platform::Stdio::inherit});
}

std::string ToolProgramHome::profile_base() const { return temp_ + "/orlix-tools-" + std::to_string(::getuid()); }

// Returns bare names, not paths, in whatever order the directory yields them.
std::vector<std::string> ToolProgramHome::profile_folders() const {
  std::vector<std::string> found;
  std::error_code none;
  // No base yet: no viewer was ever launched, so no profile exists.
  for (const auto& entry : std::filesystem::directory_iterator(profile_base(), none)) {
    const std::string name = entry.path().filename();
    if (is_profile_folder_name(name)) found.push_back(name);
  }
  return found;
}

// Keys are paths relative to `root`. An error while walking ends the walk, and the entries
// gathered until then are returned.
FileTree file_tree(const std::string& root, const std::vector<std::string>& skipped) {
  namespace fs = std::filesystem;
  FileTree tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = fs::relative(it->path(), root).generic_string();
    // Only direct children of `root` can be skipped: with "cache" in `skipped`, "cache" and all
    // below it are left out, but "data/cache" stays. Without the disabled recursion the walk would
    // still enter the folder, and its entries at depth 1 would pass this test.
    if (it.depth() == 0 && std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    // lstat describes a symbolic link itself, not its target.
    if (::lstat(it->path().c_str(), &st) != 0) continue;  // gone meanwhile
    // A folder's size is recorded as 0. The time joins seconds and nanoseconds in one number: 2 s
    // and 5 ns give 2000000005.
    tree[path] = FileFacts{.folder = S_ISDIR(st.st_mode),
                           .size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uintmax_t>(st.st_size),
                           .modified_ns =
                               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return tree;
}

std::vector<std::string> tree_changes(const FileTree& before, const FileTree& after) {
  std::vector<std::string> changes;
  for (const auto& [path, facts] : after) {
    auto was = before.find(path);
    if (was == before.end()) {
      changes.push_back("new " + path);
    } else if (!(was->second == facts) && !facts.folder) {
      // A folder's time changes with its entries, which are listed themselves.
      changes.push_back("changed " + path);
    }
  }
  for (const auto& [path, facts] : before)
    if (!after.contains(path)) changes.push_back("gone " + path);
  // Sorts by the path after the first space, so the kind of change does not group the lines: "new
  // b" and "gone a" come out as "gone a", "new b". Later spaces belong to the path.
  std::sort(changes.begin(), changes.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find(' ') + 1) < b.substr(b.find(' ') + 1);
  });
  return changes;
}

// The entries in environ are separated by NUL bytes, hence the delimiter. A process that is gone
// or may not be read gives no entries and so nullopt, just like one without the variable.
std::optional<std::string> viewer_instance(int pid) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  constexpr std::string_view kName = "ORLIX_TOOL_INSTANCE=";
  for (std::string entry; std::getline(environ, entry, '\0');)
    if (entry.starts_with(kName)) return entry.substr(kName.size());
  return std::nullopt;
}

std::optional<ProcessFacts> process_facts(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
  const auto open = line.find('(');
  // Searching from the end keeps a parenthesis in the name: "42 (a) b) S 1 42" gives the name "a)
  // b", state S, parent 1 and group 42.
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessFacts facts;
  facts.pid = pid;
  facts.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  rest >> facts.state >> facts.parent >> facts.group;
  if (!rest) return std::nullopt;
  return facts;
}

std::vector<ProcessFacts> all_processes() {
  std::vector<ProcessFacts> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit names are processes, which also keeps stoi from throwing on entries such as
    // "self". A process that ends between listing and reading is left out.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto facts = process_facts(std::stoi(name))) found.push_back(std::move(*facts));
  }
  return found;
}

std::vector<ProcessFacts> descendants_of(int ancestor) {
  const std::vector<ProcessFacts> all = all_processes();
  std::map<int, int> parent_of;
  for (const ProcessFacts& p : all) parent_of[p.pid] = p.parent;
  std::vector<ProcessFacts> found;
  for (const ProcessFacts& p : all) {
    // Climbs from parent to parent within one snapshot. With 30 a child of 20 and 20 a child of
    // 10, descendants_of(10) finds 30 by way of 20. The climb stops at pid 1 or at a parent not in
    // the snapshot; the ancestor itself is not in the result.
    for (int up = p.parent; up > 1; up = parent_of.contains(up) ? parent_of[up] : 0) {
      if (up == ancestor) {
        found.push_back(p);
        break;
      }
    }
  }
  return found;
}

// Group membership outlasts the death of a parent, so this also finds orphans that descendants_of
// can no longer reach. Zombies do not count as live.
std::vector<ProcessFacts> live_group_members(int group) {
  std::vector<ProcessFacts> found;
  for (ProcessFacts& p : all_processes()) {
    if (p.group == group && p.state != 'Z' && p.state != 'X') found.push_back(std::move(p));
  }
  return found;
}

// A pidfd becomes readable when its process ends, and it works for processes that are not children
// of the caller. An empty list yields true at once.
bool wait_until_ended(const std::vector<ProcessFacts>& processes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pollfd> waits;
  for (const ProcessFacts& p : processes) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p.pid, 0));
    if (fd < 0) continue;  // gone already
    // Opened after the check would watch another program that took the pid.
    auto now = process_facts(p.pid);
    if (!now || now->name != p.name || now->state == 'Z' || now->state == 'X') {
      ::close(fd);
      continue;
    }
    waits.push_back({fd, POLLIN, 0});
  }
  while (!waits.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is computed anew each round, so all processes share one limit. A timeout or a
    // failed poll leaves the loop with descriptors still in `waits`, which makes the result false.
    if (left.count() <= 0 || ::poll(waits.data(), waits.size(), static_cast<int>(left.count())) <= 0) break;
    std::erase_if(waits, [](const pollfd& w) {
      if (w.revents == 0) return false;
      ::close(w.fd);
      return true;
    });
  }
  for (const pollfd& w : waits) ::close(w.fd);
  return waits.empty();
}

// Give the full program name: "orlix-tool-viewer" is compared as "orlix-tool-view". With several
// matches, the first one listed wins.
std::optional<int> descendant_named(int ancestor, std::string_view name) {
  for (const ProcessFacts& p : descendants_of(ancestor)) {
    // The kernel keeps the first 15 bytes of a program's name.
    if (p.name == name.substr(0, 15) && p.state != 'Z') return p.pid;
  }
  return std::nullopt;
}

}  // namespace orlix::testing
