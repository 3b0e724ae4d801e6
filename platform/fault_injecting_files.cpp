/*
 * Wraps a real Files so that tests can watch file calls, run code just before them and make chosen
 * ones fail. Each operation first goes through enter, which logs it, runs the matching hooks and
 * then looks for a fault; only without one does the call reach the real object. Rules match on
 * paths, so descriptors are mapped back to the path they were opened with, in a table kept by
 * open, duplicate and close. One mutex guards the log, the rules and that table, and is not held
 * while hooks or real calls run.
 */
#include "platform/fault_injecting_files.hpp"

#include <chrono>

namespace orlix::platform {

// Without a default case, a compiler that warns about switches can point out an operation added
// without a name.
std::string_view to_string(FileOp op) {
  switch (op) {
    case FileOp::open: return "open";
    case FileOp::stat: return "stat";
    case FileOp::fstat: return "fstat";
    case FileOp::realpath: return "realpath";
    case FileOp::statfs: return "statfs";
    case FileOp::read: return "read";
    case FileOp::write: return "write";
    case FileOp::pread: return "pread";
    case FileOp::pwrite: return "pwrite";
    case FileOp::fsync: return "fsync";
    case FileOp::set_mode: return "set_mode";
    case FileOp::duplicate: return "duplicate";
    case FileOp::close: return "close";
    case FileOp::rename: return "rename";
    case FileOp::exchange: return "exchange";
    case FileOp::link: return "link";
    case FileOp::unlink: return "unlink";
    case FileOp::mkdir: return "mkdir";
    case FileOp::read_dir: return "read_dir";
    case FileOp::read_dir_batch: return "read_dir_batch";
  }
  return "unknown";
}

PathMatch any_path() {
  return [](std::string_view) { return true; };
}

PathMatch path_is(std::string path) {
  return [path = std::move(path)](std::string_view p) { return p == path; };
}

PathMatch path_ends_with(std::string suffix) {
  return [suffix = std::move(suffix)](std::string_view p) { return p.ends_with(suffix); };
}

PathMatch path_contains(std::string part) {
  return [part = std::move(part)](std::string_view p) { return p.find(part) != std::string_view::npos; };
}

void FaultInjectingFiles::add_fault(Fault fault) {
  // An empty matcher would otherwise throw later, in the middle of some unrelated file call.
  ORLIX_ASSERT(fault.match != nullptr);
  std::lock_guard lock(mutex_);
  faults_.push_back(FaultState{.fault = std::move(fault)});
}

void FaultInjectingFiles::before(FileOp op, PathMatch match, std::function<void(const std::string&)> hook) {
  ORLIX_ASSERT(match != nullptr && hook != nullptr);
  std::lock_guard lock(mutex_);
  hooks_.push_back(Hook{op, std::move(match), std::move(hook)});
}

// The log and the descriptor paths stay, so call counts run on across a change of rules.
void FaultInjectingFiles::clear_rules() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  hooks_.clear();
}

void FaultInjectingFiles::set_stat_facilities(StatFacilities facilities) {
  std::lock_guard lock(mutex_);
  facilities_ = facilities;
}

// Makes a real stat look as if it came from a file system with fewer facilities. Errors pass
// through unchanged.
OsResult<FileStat> FaultInjectingFiles::as_facilities_report(OsResult<FileStat> stat) const {
  if (!stat) return stat;
  StatFacilities facilities;
  {
    // Copies the settings so that the lock is not held during the rewriting.
    std::lock_guard lock(mutex_);
    facilities = facilities_;
  }
  if (!facilities.birth_times) stat->created.reset();
  if (!facilities.fine_times) {
    for (std::optional<FileTime>* time : {&stat->modified, &stat->changed, &stat->created}) {
      // floor goes to the earlier second even before the epoch: -0.5 s becomes -1 s, where a plain
      // cast would give 0.
      if (*time) *time = std::chrono::floor<std::chrono::seconds>(**time);
    }
  }
  return stat;
}

int FaultInjectingFiles::calls(FileOp op) const {
  return calls(op, any_path());
}

// Counts the calls that were made to fail as well as those that went through. A call with two
// paths counts once, even when both match.
int FaultInjectingFiles::calls(FileOp op, const PathMatch& match) const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const FileCall& call : log_) {
    if (call.op == op && (match(call.path) || (!call.second_path.empty() && match(call.second_path)))) ++count;
  }
  return count;
}

std::vector<FileCall> FaultInjectingFiles::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::string FaultInjectingFiles::path_of(int fd) const {
  std::lock_guard lock(mutex_);
  return fd_path(fd);
}

// Takes no lock itself: the caller must hold mutex_. An empty result means the descriptor was not
// opened or duplicated through this object, or has been closed through it.
std::string FaultInjectingFiles::fd_path(int fd) const {
  const auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? std::string() : it->second;
}

// Gives the path that rules and the log see; the real call still gets the folder and path as
// passed.
std::string FaultInjectingFiles::path_at(int dir, const std::string& path) const {
  // An absolute path ignores the folder, as in the system's own *at calls. A path relative to the
  // current folder stays as written, so a rule must name it in that form.
  if (dir == kCurrentFolder || path.starts_with('/')) return path;
  std::lock_guard lock(mutex_);
  std::string base = fd_path(dir);
  // With an unknown folder the relative path is all there is to match on.
  if (base.empty()) return path;
  if (path.empty() || path == ".") return base;
  // "/tmp/a" and "b" give "/tmp/a/b"; the root "/" and "b" give "/b", not "//b".
  if (!base.ends_with('/')) base += '/';
  return base + path;
}

void FaultInjectingFiles::remember(int fd, std::string path) {
  std::lock_guard lock(mutex_);
  // A descriptor number closed behind our back is simply taken over here.
  fd_paths_[fd] = std::move(path);
}

// Returns the error to hand out, or nothing when the real call may go ahead. The log entry comes
// first, so hooks already find this call in it. Faults are looked up last, so one added by a hook
// can hit the very call that ran the hook.
std::optional<OsError> FaultInjectingFiles::enter(FileOp op, const std::string& path,
                                                  const std::string& second) {
  // Copies of the hooks, so that one may add or clear rules without disturbing this loop.
  std::vector<std::function<void(const std::string&)>> to_run;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(FileCall{op, path, second});
    for (const Hook& hook : hooks_) {
      if (hook.op == op && (hook.match(path) || (!second.empty() && hook.match(second)))) {
        to_run.push_back(hook.run);
      }
    }
  }
  // Outside the lock: a hook may well use this object itself.
  for (const auto& run : to_run) run(path);

  std::lock_guard lock(mutex_);
  // The first rule that fires ends the search, so rules after it do not count this call as seen.
  for (FaultState& state : faults_) {
    const Fault& fault = state.fault;
    if (fault.op != op) continue;
    if (!fault.match(path) && (second.empty() || !fault.match(second))) continue;
    ++state.seen;
    // With skip 2 and times 1, calls one and two pass, the third fails and the fourth passes
    // again.
    if (state.seen <= fault.skip) continue;
    // A negative count means no limit. A used-up rule steps aside for later ones, so several can
    // be chained to give different errors in turn.
    if (fault.times >= 0 && state.failed >= fault.times) continue;
    ++state.failed;
    std::string what = "injected ";
    what += to_string(op);
    what += " failure on ";
    what += path.empty() ? std::string("an unknown descriptor") : path;
    return os_error(fault.error_number, what);
  }
  return std::nullopt;
}

// Shared by both ways of opening. The fault is decided before the open runs, so an injected
// failure creates or truncates no file.
template <class Open>
OsResult<UniqueFd> FaultInjectingFiles::open_described(int dir, const std::string& path, Open open) {
  std::string full = path_at(dir, path);
  if (auto e = enter(FileOp::open, full)) return std::unexpected(std::move(*e));
  auto fd = open();
  // Stores the joined path, so that a file later opened relative to this folder gets a full path
  // too.
  if (fd) remember(fd->get(), std::move(full));
  return fd;
}

OsResult<UniqueFd> FaultInjectingFiles::open_at(int dir, const std::string& path, const OpenOptions& options) {
  return open_described(dir, path, [&] { return real_.open_at(dir, path, options); });
}

OsResult<UniqueFd> FaultInjectingFiles::open_no_links(int dir, const std::string& path, const OpenOptions& options) {
  return open_described(dir, path, [&] { return real_.open_no_links(dir, path, options); });
}

OsResult<FileStat> FaultInjectingFiles::stat_at(int dir, const std::string& path, Follow follow) {
  if (auto e = enter(FileOp::stat, path_at(dir, path))) return std::unexpected(std::move(*e));
  return as_facilities_report(real_.stat_at(dir, path, follow));
}

OsResult<FileStat> FaultInjectingFiles::fstat(int fd) {
  if (auto e = enter(FileOp::fstat, path_of(fd))) return std::unexpected(std::move(*e));
  return as_facilities_report(real_.fstat(fd));
}

OsResult<std::string> FaultInjectingFiles::realpath(const std::string& path) {
  if (auto e = enter(FileOp::realpath, path)) return std::unexpected(std::move(*e));
  return real_.realpath(path);
}

OsResult<FileSystemStat> FaultInjectingFiles::statfs(const std::string& path) {
  if (auto e = enter(FileOp::statfs, path)) return std::unexpected(std::move(*e));
  return real_.statfs(path);
}

// Logged under the same operation as statfs, so one rule covers both.
OsResult<FileSystemStat> FaultInjectingFiles::fstatfs(int fd) {
  if (auto e = enter(FileOp::statfs, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.fstatfs(fd);
}

// An injected failure leaves the file position where it was, since the real read does not run.
OsResult<std::size_t> FaultInjectingFiles::read(int fd, std::span<std::byte> buffer) {
  if (auto e = enter(FileOp::read, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.read(fd, buffer);
}

// An injected failure writes nothing at all; it does not imitate a partly done write.
OsResult<std::size_t> FaultInjectingFiles::write(int fd, std::span<const std::byte> data) {
  if (auto e = enter(FileOp::write, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.write(fd, data);
}

OsResult<std::size_t> FaultInjectingFiles::pread(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  if (auto e = enter(FileOp::pread, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.pread(fd, buffer, offset);
}

OsResult<std::size_t> FaultInjectingFiles::pwrite(int fd, std::span<const std::byte> data, std::uint64_t offset) {
  if (auto e = enter(FileOp::pwrite, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.pwrite(fd, data, offset);
}

OsResult<void> FaultInjectingFiles::fsync(int fd) {
  if (auto e = enter(FileOp::fsync, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.fsync(fd);
}

OsResult<void> FaultInjectingFiles::set_mode(int fd, unsigned mode) {
  if (auto e = enter(FileOp::set_mode, path_of(fd))) return std::unexpected(std::move(*e));
  return real_.set_mode(fd, mode);
}

// The copy takes over the path of the original, so path rules also hold for calls made through it.
OsResult<UniqueFd> FaultInjectingFiles::duplicate(int fd) {
  std::string path = path_of(fd);
  if (auto e = enter(FileOp::duplicate, path)) return std::unexpected(std::move(*e));
  auto copy = real_.duplicate(fd);
  if (copy) remember(copy->get(), std::move(path));
  return copy;
}

OsResult<void> FaultInjectingFiles::close(UniqueFd fd) {
  // Must be read before the entry is erased, or rules and log would see an empty path.
  const std::string path = path_of(fd.get());
  {
    // Erased before the real close: once the number is free, another thread's open may get it, and
    // a later erase would remove that new entry.
    std::lock_guard lock(mutex_);
    fd_paths_.erase(fd.get());
  }
  // An injected failure still releases the descriptor, as a real failed
  // close does on Linux: `fd` closes it on the way out.
  if (auto e = enter(FileOp::close, path)) return std::unexpected(std::move(*e));
  return real_.close(std::move(fd));
}

OsResult<void> FaultInjectingFiles::rename_at(int old_dir, const std::string& old_path, int new_dir,
                                              const std::string& new_path, Replace replace) {
  // Logged as one call with both paths, so a rule on either the source or the target can stop it,
  // and the real rename is then not tried.
  if (auto e = enter(FileOp::rename, path_at(old_dir, old_path), path_at(new_dir, new_path))) {
    return std::unexpected(std::move(*e));
  }
  return real_.rename_at(old_dir, old_path, new_dir, new_path, replace);
}

OsResult<void> FaultInjectingFiles::exchange_at(int old_dir, const std::string& old_path, int new_dir,
                                                const std::string& new_path) {
  if (auto e = enter(FileOp::exchange, path_at(old_dir, old_path), path_at(new_dir, new_path))) {
    return std::unexpected(std::move(*e));
  }
  return real_.exchange_at(old_dir, old_path, new_dir, new_path);
}

OsResult<void> FaultInjectingFiles::link_at(int old_dir, const std::string& old_path, int new_dir,
                                            const std::string& new_path) {
  if (auto e = enter(FileOp::link, path_at(old_dir, old_path), path_at(new_dir, new_path))) {
    return std::unexpected(std::move(*e));
  }
  return real_.link_at(old_dir, old_path, new_dir, new_path);
}

// The kind of removal is not logged, so rules and counts can tell files from folders by path only.
OsResult<void> FaultInjectingFiles::unlink_at(int dir, const std::string& path, Unlink kind) {
  if (auto e = enter(FileOp::unlink, path_at(dir, path))) return std::unexpected(std::move(*e));
  return real_.unlink_at(dir, path, kind);
}

OsResult<void> FaultInjectingFiles::mkdir_at(int dir, const std::string& path, unsigned mode) {
  if (auto e = enter(FileOp::mkdir, path_at(dir, path))) return std::unexpected(std::move(*e));
  return real_.mkdir_at(dir, path, mode);
}

OsResult<std::vector<DirEntry>> FaultInjectingFiles::read_dir_at(int dir, const std::string& path,
                                                                 std::size_t max_entries) {
  if (auto e = enter(FileOp::read_dir, path_at(dir, path))) return std::unexpected(std::move(*e));
  return real_.read_dir_at(dir, path, max_entries);
}

// Every batch is a call of its own, so a fault with skip 1 lets the first batch through and breaks
// the listing at the second.
OsResult<void> FaultInjectingFiles::read_dir_batch(int dir_fd, std::vector<DirEntry>& batch) {
  if (auto e = enter(FileOp::read_dir_batch, path_of(dir_fd))) return std::unexpected(std::move(*e));
  return real_.read_dir_batch(dir_fd, batch);
}

}  // namespace orlix::platform
