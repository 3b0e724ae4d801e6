#include "core/files/path_safety.hpp"

#include <array>
#include <cerrno>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/path_name.hpp"
#include "core/base/utf8.hpp"

namespace orlix::files {
namespace {

bool is_forbidden_code_point(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'<': case U'>': case U':': case U'"': case U'|': case U'?': case U'*':
    // A backslash separates folders on Windows: a name holding one could not
    // be carried over, and reading it as a separator here would open
    // another file than the one named.
    case U'\\':
      return true;
    default:
      return false;
  }
}

bool is_reserved_stem(std::string_view stem) {
  static constexpr std::array<std::string_view, 7> kReserved = {"CON",    "PRN",     "AUX",    "NUL",
                                                                "CONIN$", "CLOCK$", "CONOUT$"};
  for (std::string_view reserved : kReserved) {
    if (stem == reserved) return true;
  }
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') return true;
  const std::string_view rest = stem.substr(3);
  return rest == "\u00B9" || rest == "\u00B2" || rest == "\u00B3";
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool is_network_magic(std::uint64_t magic) {
  static constexpr std::array<std::uint64_t, 14> kNetwork = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE: sshfs, rclone, gvfs and the like reach remote hosts
      0x01021997,  // 9p
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
      0x73757245,  // Coda
      0x564C,      // NCP
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x47504653,  // GPFS
  };
  for (std::uint64_t m : kNetwork) {
    if (m == magic) return true;
  }
  return false;
}

bool is_pseudo_magic(std::uint64_t magic) {
  static constexpr std::array<std::uint64_t, 22> kPseudo = {
      0x9FA0,      // proc
      0x62656572,  // sysfs
      0x1CD1,      // devpts
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x27E0EB,    // cgroup
      0x63677270,  // cgroup2
      0xCAFE4A11,  // bpf
      0x62656570,  // configfs
      0xDE5E81E4,  // efivarfs
      0x6165676C,  // pstore
      0x958458F6,  // hugetlbfs
      0x19800202,  // mqueue
      0x42494E4D,  // binfmt_misc
      0x0187,      // autofs
      0x6E736673,  // nsfs
      0x50495045,  // pipefs
      0x534F434B,  // sockfs
      0x65735543,  // fusectl
      0xF97CFF8C,  // selinuxfs
      0x43415D53,  // smackfs
  };
  for (std::uint64_t m : kPseudo) {
    if (m == magic) return true;
  }
  return false;
}

}  // namespace

bool passes_name_rules(std::string_view name) {
  const std::string text = base::utf8::to_valid_lossy(name);
  const std::size_t dot = text.find('.');
  std::string stem = text.substr(0, dot);
  for (char& c : stem) c = base::ascii_upper(c);
  if (text.empty() || text.back() == ' ' || text.back() == '.') return false;
  for (char32_t c : base::utf8::decode_lossy(text)) {
    if (is_forbidden_code_point(c)) return false;
  }
  return !is_reserved_stem(stem);
}

FileResult<std::string> normalize_local_path(std::string_view argument, std::string_view working_folder) {
  if (argument.size() > kMaxPathArgumentBytes) return file_failure(kInvalidPath, kPathTooLongMessage);
  // Only ASCII patterns are tested on the text, and U+FFFD never forms one,
  // so testing the bytes gives the same answers as a lossy copy.
  if (argument.size() >= 2 &&
      ((argument[0] == '/' && argument[1] == '/') || (argument[0] == '\\' && argument[1] == '\\'))) {
    return unsafe_path_failure();
  }
  if (argument.find('\0') != std::string_view::npos) return unsafe_path_failure();
  if (const std::size_t colon = argument.find(':'); colon != std::string_view::npos) {
    const bool drive_form = argument.size() >= 3 && base::is_ascii_letter(argument[0]) && argument[1] == ':' &&
                            (argument[2] == '/' || argument[2] == '\\');
    if (!drive_form || argument.find(':', 2) != std::string_view::npos) return unsafe_path_failure();
  }

  std::string joined;
  if (argument.starts_with('/')) {
    joined = argument;
  } else {
    // A working folder that is not absolute cannot anchor anything.
    if (!working_folder.starts_with('/')) return unsafe_path_failure();
    joined = working_folder;
    joined += '/';
    joined += argument;
  }
  if (!joined.starts_with('/')) return unsafe_path_failure();

  std::vector<std::string_view> parts;
  for (std::string_view part : split_components(joined)) {
    if (part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return unsafe_path_failure();
      parts.pop_back();
      continue;
    }
    if (!passes_name_rules(part)) return unsafe_path_failure();
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) out = "/";
  return out;
}

FileResult<ReachedPath> reach_regular_file(platform::Files& files, const std::string& path) {
  auto handle = files.open_no_links(platform::kCurrentFolder, path, {.path_only = true});
  if (!handle) {
    if (handle.error().code == ELOOP) return unsafe_path_failure();
    return io_failure(kCannotInspectOnPath);
  }
  auto stat = files.fstat(handle->get());
  if (!stat) return io_failure(kCannotInspectOnPath);
  // Folders, FIFOs, sockets and devices: none of them holds a worksheet, and
  // opening a FIFO or a device for reading could block or have effects.
  if (stat->type != platform::FileType::regular) return file_failure(kInvalidType, kNotRegularFileMessage);
  return ReachedPath{std::move(*handle), std::move(*stat)};
}

FileResult<void> check_path_links(platform::Files& files, const std::string& path) {
  ORLIX_TRY_VOID(reach_regular_file(files, path));
  return {};
}

FileResult<platform::UniqueFd> open_folder_without_links(platform::Files& files, const std::string& path,
                                                         std::string_view message) {
  auto folder = files.open_no_links(platform::kCurrentFolder, path, {.directory = true});
  if (!folder) {
    if (folder.error().code == ELOOP) return unsafe_path_failure();
    return io_failure(message);
  }
  return std::move(*folder);
}

FileSystemKind classify_file_system(std::uint64_t statfs_magic) {
  if (is_network_magic(statfs_magic)) return FileSystemKind::network;
  if (is_pseudo_magic(statfs_magic)) return FileSystemKind::pseudo;
  return FileSystemKind::local;
}

FileResult<std::string> resolve_local_path(platform::Files& files, std::string_view argument,
                                           std::string_view working_folder) {
  ORLIX_TRY(std::string built, normalize_local_path(argument, working_folder));
  // With no link on the way and no "." or "..", the built path is its own
  // canonical form; asking the file reached for its file system leaves no
  // gap in which a swapped-in link could send the test elsewhere.
  ORLIX_TRY(ReachedPath reached, reach_regular_file(files, built));
  auto fs = files.fstatfs(reached.handle.get());
  if (!fs) return io_failure(kCannotResolve);
  if (classify_file_system(fs->type) != FileSystemKind::local) return unsafe_path_failure();
  return built;
}

std::string parent_folder(std::string_view resolved_path) {
  const std::size_t slash = resolved_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(resolved_path.substr(0, slash));
}

std::string final_component(std::string_view resolved_path) {
  return std::string(base::final_path_component(resolved_path));
}

}  // namespace orlix::files
