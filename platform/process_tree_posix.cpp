/*
 * Walks down the process tree by reading the children file of each thread, and up it by following
 * parent ids from one stat file to the next. Going down, a process that cannot be read contributes
 * no children; going up, a vanished ancestor gives false and other read errors are returned.
 */
#include "platform/process_tree.hpp"

#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/procfs.hpp"

namespace orlix::platform {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, CloseDir> dir(::opendir(tasks.c_str()));
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream children(tasks + "/" + entry->d_name + "/children");
    int child = 0;
    while (children >> child) out.push_back(child);
  }
  return out;
}

std::vector<int> descendants_of(int pid) {
  std::vector<int> out = children_of(pid);
  // The list is also the work queue: size() is read on each turn, so children appended here get
  // their own turn later.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int child : children_of(out[i])) out.push_back(child);
  }
  return out;
}

OsResult<bool> is_below(int pid, int ancestor) {
  ORLIX_TRY(ProcessStatus status, read_process_status(pid));
  // A chain of parents ends at init (1) or at 0 for init itself.
  for (int parent = status.parent; parent > 0;) {
    if (parent == ancestor) return true;
    auto up = read_process_status(parent);
    if (!up) return up.error().code == ESRCH ? OsResult<bool>(false) : std::unexpected(std::move(up).error());
    if (parent == 1) return false;
    parent = up->parent;
  }
  return false;
}

}  // namespace orlix::platform
