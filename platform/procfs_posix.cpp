/*
 * Reads small /proc files whole, cuts them into fields and converts those strictly, so malformed
 * text becomes EINVAL rather than a half-filled result. The readers share helpers that read a file
 * up to a size limit, list the numeric names in a folder and split text into views. Errors of the
 * system calls pass through one mapping that turns ENOENT into ESRCH, and readers that take a pid
 * refuse zero and negative ones before touching /proc.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/procfs.hpp"

namespace orlix::platform {
namespace {

// A missing /proc/<pid> entry and a process the kernel is tearing down both
// mean the process is gone.
int gone_as_esrch(int error) { return error == ENOENT ? ESRCH : error; }

// /proc files report a size of 0, so they are read until the end.
OsResult<std::string> read_small_file(const std::string& path, std::size_t max_bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail_os(gone_as_esrch(errno), "cannot read " + path);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int saved = gone_as_esrch(errno);
      ::close(fd);
      return fail_os(saved, "cannot read " + path);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each append, so a file of exactly max_bytes passes and a longer one is refused
    // at most one buffer later.
    if (text.size() > max_bytes) {
      ::close(fd);
      return fail_os(EFBIG, "cannot read " + path);
    }
  }
  ::close(fd);
  return text;
}

// Succeeds when the whole text is one number that fits the type: "12x", " 12", "+12" and an empty
// text fail, and so does "-1" for an unsigned type.
template <class Number>
bool parse_number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Fields separated by spaces or tabs.
std::vector<std::string_view> split_fields(std::string_view text) {
  // The views point into text, which must outlive them. Runs of separators yield no empty fields.
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

OsResult<std::vector<int>> list_numeric_entries(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return fail_os(gone_as_esrch(errno), "cannot list " + path);
  std::vector<int> ids;
  for (;;) {
    // readdir returns null both at the end and on failure; an errno cleared beforehand tells the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail_os(gone_as_esrch(errno), "cannot list " + path);
      break;
    }
    int id = 0;
    // Names such as "..", "self" and "meminfo" do not parse as numbers and are skipped.
    if (parse_number(std::string_view(entry->d_name), id) && id > 0) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string proc_path(int pid, std::string_view file) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

}  // namespace

OsResult<ProcessStatus> parse_process_stat(std::string_view line) {
  // The command name may itself hold spaces and parentheses: in "42 (a) Z 1 (b) S 1 77" the last
  // ")" leaves " S 1 77", while the first would leave " Z 1 (b) S 1 77".
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return fail_os(EINVAL, "malformed process status");
  // Fields from 3 (state) on; index 0 here is field 3.
  const std::vector<std::string_view> fields = split_fields(line.substr(close + 1));
  // Field N is at index N - 3: nice (19) at 16, threads (20) at 17, start time (22) at 19, hence
  // at least 20 fields. Further ones are ignored.
  if (fields.size() < 20 || fields[0].size() != 1) return fail_os(EINVAL, "malformed process status");
  ProcessStatus status;
  status.state = fields[0][0];
  if (!parse_number(fields[1], status.parent) || !parse_number(fields[2], status.group) ||
      !parse_number(fields[3], status.session) || !parse_number(fields[16], status.nice) ||
      !parse_number(fields[17], status.threads) || !parse_number(fields[19], status.start_time)) {
    return fail_os(EINVAL, "malformed process status");
  }
  return status;
}

OsResult<ProcessStatus> read_process_status(int pid) {
  if (pid <= 0) return fail_os(ESRCH, "no process " + std::to_string(pid));
  ORLIX_TRY(std::string text, read_small_file(proc_path(pid, "stat"), 4096));
  auto status = parse_process_stat(text);
  if (!status) return fail_os(EINVAL, "malformed status of process " + std::to_string(pid));
  return status;
}

OsResult<std::vector<int>> list_process_ids() { return list_numeric_entries("/proc"); }

OsResult<std::vector<int>> list_thread_ids(int pid) {
  if (pid <= 0) return fail_os(ESRCH, "no process " + std::to_string(pid));
  ORLIX_TRY(std::vector<int> ids, list_numeric_entries(proc_path(pid, "task")));
  // A process that ended between the directory's open and its read lists no
  // thread at all.
  if (ids.empty()) return fail_os(ESRCH, "process " + std::to_string(pid) + " has no threads");
  return ids;
}

OsResult<std::string> read_executable_name(int pid) {
  if (pid <= 0) return fail_os(ESRCH, "no process " + std::to_string(pid));
  const std::string path = proc_path(pid, "exe");
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return fail_os(gone_as_esrch(errno), "cannot read " + path);
  // readlink cuts a long target without an error and adds no terminator, so a completely filled
  // buffer is taken as truncated.
  if (static_cast<std::size_t>(n) == target.size()) return fail_os(ENAMETOOLONG, "cannot read " + path);
  target.resize(static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // For example "/opt/tool (deleted)" becomes "/opt/tool" here and "tool" below.
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

OsResult<std::uint64_t> read_pss_bytes(int pid) {
  if (pid <= 0) return fail_os(ESRCH, "no process " + std::to_string(pid));
  const std::string path = proc_path(pid, "smaps_rollup");
  ORLIX_TRY(std::string text, read_small_file(path, 65536));
  // A process whose memory is already gone (a zombie) has an empty rollup.
  if (text.empty()) return std::uint64_t{0};
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    // The colon keeps lines such as "Pss_Anon:" from matching.
    if (line.starts_with("Pss:")) {
      const std::vector<std::string_view> fields = split_fields(line.substr(4));
      std::uint64_t kib = 0;
      // The largest kib accepted is 2^54 - 1; beyond it the shift by 10 would drop high bits. A
      // line "Pss: 48 kB" gives 48 << 10 = 49152 bytes, and a bad line breaks out to the EINVAL
      // below.
      if (fields.size() != 2 || fields[1] != "kB" || !parse_number(fields[0], kib) ||
          kib > (UINT64_MAX >> 10)) {
        break;
      }
      return kib << 10;
    }
    at = end + 1;
  }
  return fail_os(EINVAL, "no Pss line in " + path);
}

OsResult<std::uint64_t> read_run_delay_ns(int pid) {
  if (pid <= 0) return fail_os(ESRCH, "no process " + std::to_string(pid));
  const std::string path = proc_path(pid, "schedstat");
  ORLIX_TRY(std::string text, read_small_file(path, 4096));
  const std::vector<std::string_view> fields = split_fields(text);
  std::uint64_t delay = 0;
  if (fields.size() != 3 || !parse_number(fields[1], delay)) return fail_os(EINVAL, "malformed " + path);
  return delay;
}

OsResult<unsigned> read_umask() {
  ORLIX_TRY(std::string text, read_small_file("/proc/self/status", 65536));
  // The leading newline ties the match to the start of a line. With the label it makes the 7
  // characters skipped below, and the search for the line's end starts at at + 1 so that it does
  // not find this same newline.
  const std::size_t at = text.find("\nUmask:");
  if (at != std::string::npos) {
    std::size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string_view> fields =
        split_fields(std::string_view(text).substr(at + 7, end - at - 7));
    unsigned mask = 0;
    if (fields.size() == 1) {
      // The mask is written in octal, so parse_number, which reads decimal, does not serve: "0027"
      // must give 23, not 27.
      const auto [stop, error] =
          std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mask, 8);
      if (error == std::errc() && stop == fields[0].data() + fields[0].size() && mask <= 0777) return mask;
    }
  }
  return fail_os(EINVAL, "no Umask line in /proc/self/status");
}

}  // namespace orlix::platform
