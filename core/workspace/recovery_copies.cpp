/*
 * Names the copies kept of a worksheet's earlier content, makes their folder, thins them out and
 * clears temporary files left by killed saves. A key built from the worksheet's name and path ties
 * its copies together, and the stamps put into each file name are parsed back later to sort the
 * copies by age. A caller opens the folder first and hands its descriptor to the pruning, which
 * reports its errors, whereas clearing temporaries reports nothing. Nothing is remembered between
 * calls: the file names hold all the state.
 */
#include "core/workspace/recovery_copies.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "core/base/u128.hpp"
#include "core/base/utf8.hpp"
#include "core/workspace/sha256_hex.hpp"
#include "core/workspace/workspace_paths.hpp"

namespace orlix::workspace {
namespace {

// Digits with at most one leading "+", within the type's range.
template <class Number>
std::optional<Number> parse_decimal(std::string_view text) {
  // Only one sign is dropped: "+7" reads as 7, "++7" fails on its second sign in the loop, and a
  // lone "+" is empty by the next line.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Number value = 0;
  const Number max = ~Number(0);
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. For 64 bits the
    // maximum ends in ...1615: with value 1844674407370955161 a digit 5 still fits, but a digit 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Unlike parse_decimal, this accepts no sign and has no upper limit, because the number's value is
// not needed.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Copy {
  base::Uint128 nanos = 0;
  std::uint64_t seq = 0;
  std::string name;
};

// "<key>.<nanos>.<seq>.bak" with the two numbers read, or nothing.
std::optional<Copy> parse_copy_name(std::string_view name, std::string_view key) {
  if (!base::utf8::is_valid(name)) return std::nullopt;
  // Keeps the index and the subtraction below in range: the name must hold at least the key, one
  // dot and the suffix.
  if (name.size() < key.size() + 1 + kCopySuffix.size()) return std::nullopt;
  if (!name.starts_with(key) || name[key.size()] != '.' || !name.ends_with(kCopySuffix)) return std::nullopt;
  // With key "a-1f" and name "a-1f.17.2.bak" this is 13 - 4 - 1 - 4 = 4 characters, "17.2".
  const std::string_view middle = name.substr(key.size() + 1, name.size() - key.size() - 1 - kCopySuffix.size());
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto nanos = parse_decimal<base::Uint128>(middle.substr(0, dot));
  // A further dot would land in this part and fail as a non-digit, so exactly two numbers are
  // accepted.
  auto seq = parse_decimal<std::uint64_t>(middle.substr(dot + 1));
  if (!nanos || !seq) return std::nullopt;
  return Copy{*nanos, *seq, std::string(name)};
}

// Turns away folders, links and mount points only; other file types pass.
bool is_plain_file(const platform::FileStat& stat) {
  return stat.type != platform::FileType::directory && stat.type != platform::FileType::symlink &&
         !stat.mount_root;
}

std::unexpected<WorkspaceError> recovery_unsafe() {
  return workspace_failure(kUnsafePath, kRecoveryFolderUnsafeMessage);
}

}  // namespace

std::string recovery_key(std::string_view path_text, std::string_view name) {
  std::u32string characters = base::utf8::decode_lossy(name);
  // Cut as code points, not bytes, so a multi-byte character is never split. At four bytes each,
  // 24 characters take at most 96 bytes, and the whole key at most 96 + 1 + 64 = 161.
  if (characters.size() > kKeyNameCharacters) characters.resize(kKeyNameCharacters);
  std::string slashed(path_text);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return base::utf8::encode(characters) + "-" + sha256_hex(slashed);
}

// Adds dots only between stem, nanos and seq: a leading dot belongs to the stem and the last one
// to the suffix. Stem ".k", "17", "2" and ".tmp" give ".k.17.2.tmp".
std::string stamped_name(std::string_view stem, std::string_view nanos, std::string_view seq,
                         std::string_view suffix) {
  std::string out(stem);
  out += '.';
  out += nanos;
  out += '.';
  out += seq;
  out += suffix;
  return out;
}

WorkspaceResult<platform::UniqueFd> open_recovery_folder(platform::Files& files, int root_folder) {
  const std::string name(kRecoveryFolder);
  auto stat = files.stat_at(root_folder, name, platform::Follow::no_links);
  if (!stat) {
    // Only a missing name leads to creation; any other error means the state of the name is
    // unknown.
    if (stat.error().code != ENOENT) return workspace_io_error(kCannotInspectRecoveryFolder, stat.error());
    if (auto made = files.mkdir_at(root_folder, name, 0700); !made) {
      return workspace_io_error(kCannotCreateRecoveryFolder, made.error());
    }
  } else if (stat->type != platform::FileType::directory || stat->mount_root) {
    return recovery_unsafe();
  }
  // Opened by the name again, never through a link swapped in meanwhile.
  auto folder = files.open_no_links(root_folder, name, {.directory = true});
  if (!folder) {
    if (folder.error().code == ELOOP || folder.error().code == ENOTDIR) return recovery_unsafe();
    return workspace_io_error(kCannotInspectRecoveryFolder, folder.error());
  }
  // Asks the descriptor itself, because something may have been mounted on the name between the
  // first look and the open.
  auto opened = files.fstat(folder->get());
  if (!opened) return workspace_io_error(kCannotInspectRecoveryFolder, opened.error());
  if (opened->mount_root) return recovery_unsafe();
  return std::move(*folder);
}

WorkspaceResult<void> prune_worksheet_recovery_copies(platform::Files& files, const OpenedRoot& root,
                                                      int recovery_folder, std::string_view key,
                                                      std::string_view keep) {
  ORLIX_TRY(Components folder_parts, validate_relative_path(kRecoveryFolder, false));
  ORLIX_TRY_VOID(resolve_in_root(files, root, folder_parts, true));

  auto entries = files.read_dir_at(recovery_folder, ".");
  if (!entries) return workspace_io_error(kCannotInspectRecoveryCopies, entries.error());
  std::vector<Copy> copies;
  bool keep_found = false;
  for (const platform::DirEntry& entry : *entries) {
    auto copy = parse_copy_name(entry.name, key);
    if (!copy) continue;
    auto stat = files.stat_at(recovery_folder, entry.name, platform::Follow::no_links);
    if (!stat) return workspace_io_error(kCannotInspectRecoveryCopies, stat.error());
    if (!is_plain_file(*stat)) continue;
    // The copy this save made holds the only copy of what it replaced.
    if (copy->name == keep) {
      keep_found = true;
      continue;
    }
    copies.push_back(std::move(*copy));
  }
  // Newest first, so that everything past the kept count is the oldest. "17" and "+17" parse to
  // the same number; such ties stay in listing order.
  std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (a.nanos != b.nanos) return a.nanos > b.nanos;
    return a.seq > b.seq;
  });
  // The kept copy is not in the list but uses one of the ten places. With it found and 12 others,
  // indexes 9 to 11 are removed and 9 + 1 copies stay; without it, ten others stay.
  const std::size_t kept_others = kKeptRecoveryCopies - (keep_found ? 1 : 0);
  for (std::size_t i = kept_others; i < copies.size(); ++i) {
    const std::string relative = std::string(kRecoveryFolder) + "/" + copies[i].name;
    ORLIX_TRY(Components parts, validate_relative_path(relative, false));
    ORLIX_TRY_VOID(resolve_in_root(files, root, parts, true));
    // Looked at again just before removal, since the name may have come to mean something else
    // after the listing.
    auto stat = files.stat_at(recovery_folder, copies[i].name, platform::Follow::no_links);
    if (!stat) return workspace_io_error(kCannotInspectRecoveryCopies, stat.error());
    if (!is_plain_file(*stat)) continue;
    if (auto removed = files.unlink_at(recovery_folder, copies[i].name, platform::Unlink::file); !removed) {
      return workspace_io_error(kCannotRemoveRecoveryCopy, removed.error());
    }
  }
  return {};
}

namespace {

// ".<stem>.<digits>.<digits>.tmp"
bool is_killed_temporary_of(std::string_view name, std::string_view stem) {
  // Room for the leading dot, the stem, the dot after it and the suffix; the index and substr
  // calls below rely on this.
  if (name.size() < 1 + stem.size() + 1 + kTemporarySuffix.size()) return false;
  if (!name.starts_with('.') || name.substr(1, stem.size()) != stem || name[1 + stem.size()] != '.') return false;
  if (!name.ends_with(kTemporarySuffix)) return false;
  const std::size_t start = stem.size() + 2;
  const std::string_view middle = name.substr(start, name.size() - start - kTemporarySuffix.size());
  const std::size_t dot = middle.find('.');
  // For stem "a.orlix", ".a.orlix.17.2.tmp" leaves "17.2" and matches. A temporary of a worksheet
  // named "a.orlix.5.orlix" leaves "5.orlix.17.2" and does not, so another worksheet's file stays.
  return dot != std::string_view::npos && is_digits(middle.substr(0, dot)) && is_digits(middle.substr(dot + 1));
}

}  // namespace

void remove_killed_temporaries(platform::Files& files, int folder,
                               std::initializer_list<std::string_view> stems) {
  auto entries = files.read_dir_at(folder, ".");
  if (!entries) return;
  for (const platform::DirEntry& entry : *entries) {
    const std::string_view name = entry.name;
    if (std::none_of(stems.begin(), stems.end(),
                     [&](std::string_view stem) { return is_killed_temporary_of(name, stem); })) {
      continue;
    }
    // Some file systems list entries without a type, so unknown goes on to the stat below, which
    // decides.
    if (entry.type != platform::FileType::regular && entry.type != platform::FileType::unknown) continue;
    // unlink never follows a link; a folder swapped in under the name is
    // refused by it; what fails stays for the next save.
    auto stat = files.stat_at(folder, entry.name, platform::Follow::no_links);
    if (!stat || stat->type != platform::FileType::regular) continue;
    (void)files.unlink_at(folder, entry.name, platform::Unlink::file);
  }
}

}  // namespace orlix::workspace
