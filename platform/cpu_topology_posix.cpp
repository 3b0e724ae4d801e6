/*
 * Turns the two sysfs CPU files into lists of numbers. Each file is read whole, up to a size
 * limit, and then parsed item by item, with ranges written out in full. The first failure of a
 * read or a parse ends the work, so a caller gets both lists or an error.
 */
#include <cerrno>
#include <charconv>

#include "platform/cpu_topology.hpp"

namespace orlix::platform {
namespace {

// No machine has this many CPUs; a list that expands further is not one.
constexpr std::size_t kMaxListedCpus = 65'536;

// True only when the whole text is one number that fits. from_chars skips no blanks and takes no
// sign here, so "0 " and "-1" both fail.
bool parse_index(std::string_view text, unsigned& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

OsResult<std::string> read_whole(Files& files, const std::string& path) {
  ORLIX_TRY(UniqueFd fd, files.open(path, {.access = Access::read}));
  std::string text;
  std::byte buffer[4096];
  for (;;) {
    ORLIX_TRY(std::size_t n, files.read(fd.get(), buffer));
    if (n == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), n);
    // Bounds memory if the path leads to something endless; the text can pass the limit by at most
    // one buffer before this stops it.
    if (text.size() > 65'536) return fail_os(EFBIG, "cannot read " + path);
  }
}

}  // namespace

OsResult<std::vector<unsigned>> parse_cpu_list(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::vector<unsigned> cpus;
  if (text.empty()) return cpus;
  std::size_t at = 0;
  // "<=" lets a trailing comma count: for "1," the second round starts at 2, the size, finds an
  // empty item and refuses the list.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    unsigned first = 0;
    unsigned last = 0;
    const bool ok = dash == std::string_view::npos
                        ? parse_index(item, first) && (last = first, true)
                        : parse_index(item.substr(0, dash), first) && parse_index(item.substr(dash + 1), last);
    // Checked before anything is added, so "0-4294967295" costs no memory. "0-65535" on an empty
    // list still passes, as 65,535 is below the limit. The order test comes first because the
    // unsigned difference would wrap for "3-1".
    if (!ok || last < first || cpus.size() + (last - first) >= kMaxListedCpus) {
      return fail_os(EINVAL, "not a CPU list: \"" + std::string(text) + "\"");
    }
    // Leaves at equality, before the increment: with "cpu <= last" a last of 4294967295 would wrap
    // to 0 and never end.
    for (unsigned cpu = first;; ++cpu) {
      cpus.push_back(cpu);
      if (cpu == last) break;
    }
    at = comma + 1;
  }
  return cpus;
}

OsResult<CpuTopologyFacts> read_cpu_topology(Files& files, const std::string& cpu_folder) {
  CpuTopologyFacts facts;
  ORLIX_TRY(std::string online, read_whole(files, cpu_folder + "/online"));
  ORLIX_TRY(facts.online, parse_cpu_list(online));
  ORLIX_TRY(std::string isolated, read_whole(files, cpu_folder + "/isolated"));
  ORLIX_TRY(facts.isolated, parse_cpu_list(isolated));
  return facts;
}

}  // namespace orlix::platform
