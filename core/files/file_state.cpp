/*
 * Supplies the clock, the token generator and the staged-save lifetime behind FileState. A save
 * appends its chunks in order, hashing them as they are written, and its destructor closes the
 * staged file and normally removes it. Tokens draw on a counter and session text shared in
 * FileStateData, so their caller must hold the lock.
 */
#include "core/files/file_state.hpp"

#include <chrono>
#include <limits>

namespace orlix::files {

NanoClock system_nano_clock() {
  return [] {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A negative count cast to the unsigned type would become a huge time, so it is cut to 0.
    return ns < 0 ? base::Uint128{0} : static_cast<base::Uint128>(ns);
  };
}

StagedSave::StagedSave(platform::Files& files, std::string file_token, std::string expected_revision,
                       platform::UniqueFd folder, std::string staged_name, platform::UniqueFd handle,
                       std::uint64_t total_bytes)
    : files_(files),
      file_token_(std::move(file_token)),
      expected_revision_(std::move(expected_revision)),
      folder_(std::move(folder)),
      staged_name_(std::move(staged_name)),
      handle_(std::move(handle)),
      total_bytes_(total_bytes) {}

StagedSave::~StagedSave() {
  // Closed even when the name is kept. folder_ is still open for the unlink, since members are
  // destroyed after this body.
  handle_.reset();
  if (keep_staged_name_) return;
  // After a commit the name holds the replaced worksheet, whose content the
  // recovery copy holds, or is gone; nothing else can be done about a
  // staged file that will not go.
  (void)files_.unlink_at(folder_.get(), staged_name_, platform::Unlink::file);
}

platform::OsResult<void> StagedSave::append(std::string_view bytes) {
  // A failed write returns before the hash and offset move, so both cover only complete appends.
  // Appends of 5 and 3 bytes go to offsets 0 and 5 and leave next_offset_ at 8.
  ORLIX_TRY_VOID(files_.pwrite_all(
      handle_.get(), std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), next_offset_));
  running_.update(bytes);
  next_offset_ += bytes.size();
  return {};
}

FileState::FileState(FileStateOptions options)
    : files_(options.files != nullptr ? options.files : &platform::system_files()),
      now_ns_(options.now_ns ? std::move(options.now_ns) : system_nano_clock()),
      process_id_(options.process_id) {}

std::optional<std::string> next_session_token(const FileState& state, FileStateData& data,
                                              std::string_view prefix) {
  // Checked before the increment, so the counter cannot wrap to 0 and repeat tokens. The first
  // token carries 1.
  if (data.counter == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  ++data.counter;
  // The clock is read for the first token only; later ones share the session and differ by
  // counter.
  if (data.session.empty()) {
    data.session = base::to_hex(static_cast<base::Uint128>(state.process_id())) + "-" + base::to_hex(state.now_ns());
  }
  std::string token(prefix);
  token += '-';
  token += data.session;
  token += '-';
  token += base::to_hex(static_cast<base::Uint128>(data.counter));
  return token;
}

}  // namespace orlix::files
