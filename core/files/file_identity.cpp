/*
 * Decides whether an open file, and the path it came from, are still what was recorded earlier. A
 * stat is reduced to a signature of size and two times, which is either compared directly or
 * turned into text and hashed as a revision. Callers open first, take signature and identity from
 * that descriptor, and later hand both back with the path; the check then looks at the descriptor
 * before the path. No state is kept between calls.
 */
#include "core/files/file_identity.hpp"

#include <array>
#include <cerrno>
#include <chrono>

#include "core/base/sha256.hpp"
#include "core/files/path_safety.hpp"

namespace orlix::files {
namespace {

// 1601-01-01 to 1970-01-01 in 100-ns intervals.
constexpr std::int64_t kIntervalsTo1970 = 116'444'736'000'000'000;

// metadata_revision hashes this wording, so changing one character here changes every revision
// made from a signature.
std::string optional_time_text(const std::optional<std::int64_t>& time) {
  if (!time) return "None";
  return "Some(SystemTime { intervals: " + std::to_string(*time) + " })";
}

// Both sides go through signature_of, so times compare in whole 100-ns steps, and a stat lacking a
// time matches nothing, itself included.
bool same_times(const platform::FileStat& a, const platform::FileStat& b) {
  return a.size == b.size && signatures_match(signature_of(a), signature_of(b));
}

}  // namespace

std::int64_t to_interval_time(platform::FileTime time) {
  const std::int64_t ns = time.time_since_epoch().count();
  // Floor division, so times before 1970 stay ordered.
  std::int64_t intervals = ns / 100;
  // Division rounds toward zero: -1 ns gives 0 with remainder -1, so one is taken off, while -100
  // ns divides evenly and stays at -1.
  if (ns % 100 < 0) --intervals;
  return intervals + kIntervalsTo1970;
}

Signature signature_of(const platform::FileStat& stat) {
  Signature out;
  out.len = stat.size;
  if (stat.modified) out.modified = to_interval_time(*stat.modified);
  // With neither a birth nor a change time, created stays empty and signatures_match refuses the
  // result.
  if (stat.created) {
    out.created = to_interval_time(*stat.created);
  } else if (stat.changed) {
    out.created = to_interval_time(*stat.changed);
  }
  return out;
}

bool signatures_match(const Signature& a, const Signature& b) {
  return a.len == b.len && a.modified && b.modified && *a.modified == *b.modified && a.created && b.created &&
         *a.created == *b.created;
}

bool matches_across_rename(const Signature& recorded, const platform::FileStat& now) {
  const Signature seen = signature_of(now);
  if (recorded.len != seen.len || !recorded.modified || recorded.modified != seen.modified) return false;
  // A recorded signature without a created time fails here once the file reports a birth time.
  return !now.created || recorded.created == seen.created;
}

std::string signature_text(const Signature& signature) {
  return "Signature { len: " + std::to_string(signature.len) + ", modified: " +
         optional_time_text(signature.modified) + ", created: " + optional_time_text(signature.created) + " }";
}

std::string metadata_revision(const Signature& signature) {
  return "metadata-" + base::to_hex(base::sha256(signature_text(signature)));
}

FileResult<FileIdentity> read_file_identity(platform::Files& files, int fd) {
  // The stat is taken from the copy, so device and inode describe the very descriptor the identity
  // keeps; the caller's fd stays its own.
  auto copy = files.duplicate(fd);
  if (!copy) return io_failure(kCannotRetainIdentity);
  auto stat = files.fstat(copy->get());
  if (!stat) return io_failure(kCannotInspectIdentity);
  return FileIdentity(stat->device, stat->inode, std::move(*copy));
}

FileResult<FileIdentity> read_path_identity(platform::Files& files, const std::string& path) {
  // O_PATH never blocks, whatever now sits at the path.
  auto fd = files.open_no_links(platform::kCurrentFolder, path, {.path_only = true});
  if (!fd) return conflict_failure();
  auto stat = files.fstat(fd->get());
  if (!stat) return conflict_failure();
  return FileIdentity(stat->device, stat->inode, std::move(*fd));
}

FileResult<void> verify_file_unchanged(platform::Files& files, const std::string& path, int fd,
                                       const Signature& recorded, const FileIdentity& identity) {
  auto through_handle = files.fstat(fd);
  if (!through_handle) return io_failure(kCannotInspectSelected);
  // A write through any name of the file shows up here, before the path is looked at. A different
  // file put at the path leaves this check content and is caught by the identity below.
  if (!signatures_match(signature_of(*through_handle), recorded)) return conflict_failure();
  // One look along the path, with no link on the way, answers the link
  // check, the path's identity and its times together: three lookups could
  // each see another file.
  ORLIX_TRY(ReachedPath at_path, reach_regular_file(files, path));
  if (!identity.is(at_path.stat)) return conflict_failure();
  if (!same_times(*through_handle, at_path.stat)) return conflict_failure();
  return {};
}

FileResult<std::string> hash_file_content(platform::Files& files, int fd) {
  std::array<std::byte, kHashBufferBytes> buffer;
  base::Sha256 running;
  std::uint64_t total = 0;
  for (;;) {
    // Reading goes on until a read returns nothing, so bytes added meanwhile count too. Short
    // reads are fine, since the offset advances by what arrived.
    auto n = files.pread(fd, buffer, total);
    if (!n) return io_failure(kCannotReadSelected);
    if (*n == 0) break;
    total += *n;
    // Exactly 26,214,400 bytes pass, as 400 full buffers; one byte more fails before the excess is
    // hashed.
    if (total > kMaxHashedBytes) return file_failure(kTooLarge, kGrewWhileHashingMessage);
    running.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
  }
  return base::to_hex(running.finish());
}

std::expected<SharedRead, OpenReadFailure> open_shared_read(platform::Files& files, const std::string& path) {
  return open_shared_read_at(files, platform::kCurrentFolder, path);
}

std::expected<SharedRead, OpenReadFailure> open_shared_read_at(platform::Files& files, int dir,
                                                               const std::string& path) {
  // Non-blocking, so a FIFO or device swapped in after the path check opens
  // at once instead of waiting for a writer; the fstat below then turns it
  // away before anything reads from it.
  auto fd = files.open_no_links(dir, path, {.access = platform::Access::read, .non_blocking = true});
  if (!fd) {
    // The code has to be read before the error is moved into the failure below.
    const bool link = fd.error().code == ELOOP;
    return std::unexpected(OpenReadFailure{.link_on_path = link, .os = std::move(fd.error())});
  }
  auto stat = files.fstat(fd->get());
  if (!stat) return std::unexpected(OpenReadFailure{.os = std::move(stat.error())});
  if (stat->type != platform::FileType::regular) return std::unexpected(OpenReadFailure{.not_regular = true, .os = {}});
  return SharedRead{.fd = std::move(*fd), .stat = *stat};
}

}  // namespace orlix::files
