#include "tests/program/tool_program.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orlix::testing {
namespace {

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) std::abort();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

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
      runtime_(root_.path() + "/run") {
  make_folder(home_);
  make_folder(temp_);
  make_folder(runtime_);
  make_folder(root_.path() + "/tools");
  make_folder(home_ + "/.config");
  make_folder(home_ + "/.config/gtk-3.0");
  write_file(home_ + "/.config/gtk-3.0/settings.ini",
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
  std::map<std::string, std::string> environment{
      {"HOME", home_},
      {"TMPDIR", temp_},
      {"XDG_RUNTIME_DIR", runtime_},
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

std::vector<std::string> ToolProgramHome::profile_folders() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
    const std::string name = entry.path().filename();
    if (is_profile_folder_name(name)) found.push_back(name);
  }
  return found;
}

std::optional<ProcessFacts> process_facts(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
  const auto open = line.find('(');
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
    for (int up = p.parent; up > 1; up = parent_of.contains(up) ? parent_of[up] : 0) {
      if (up == ancestor) {
        found.push_back(p);
        break;
      }
    }
  }
  return found;
}

std::vector<ProcessFacts> live_group_members(int group) {
  std::vector<ProcessFacts> found;
  for (ProcessFacts& p : all_processes()) {
    if (p.group == group && p.state != 'Z' && p.state != 'X') found.push_back(std::move(p));
  }
  return found;
}

std::optional<int> descendant_named(int ancestor, std::string_view name) {
  for (const ProcessFacts& p : descendants_of(ancestor)) {
    // The kernel keeps the first 15 bytes of a program's name.
    if (p.name == name.substr(0, 15) && p.state != 'Z') return p.pid;
  }
  return std::nullopt;
}

}  // namespace orlix::testing
