/*
 * Carries out one parsed request against the open files and running saves, and builds the JSON
 * answer. handle_files_request holds the state's lock for the whole request, so the helpers can
 * keep references into the data while they work. A save passes through begin_write, write_chunk
 * calls in offset order and commit_write, and lives in data.saves under its write token in
 * between. Reads use the handle kept from opening and check the file on disk before and after.
 * Tokens are the link between requests: file tokens key data.open, write tokens key data.saves.
 */
#include "core/files/files_handler.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/base64.hpp"
#include "core/files/local_file_opener.hpp"
#include "core/files/staged_save.hpp"
#include "core/shell/launch_arguments.hpp"

namespace orlix::files {
namespace {

using Json = nlohmann::ordered_json;

Json kind(std::string_view name) {
  Json out = Json::object();
  // Room for every field up front: the ordered object is a vector of pairs
  // with const keys, which copies (not moves) its members when it grows,
  // and one of them may be a chunk's text.
  out.get_ref<Json::object_t&>().reserve(8);
  // Set first because the ordered object keeps insertion order, so each answer's text starts with
  // its kind.
  out["kind"] = name;
  return out;
}

Json accepted() { return kind("accepted"); }

Json pending_answer(const FileStateData& data) {
  // Building this answer changes nothing, so a repeated poll lists the same files until they are
  // acknowledged or dismissed.
  Json out = kind("pending");
  Json files = Json::array();
  for (const std::string& token : data.pending) {
    // A token that yields no entry is left out of the list and does not fail the answer.
    if (auto entry = pending_file_entry(data, token)) files.push_back(std::move(*entry));
  }
  Json refusals = Json::array();
  for (const FileRefusal& refusal : data.refusals) {
    Json one = Json::object();
    one["name"] = refusal.name;
    one["code"] = refusal.code;
    one["message"] = refusal.message;
    refusals.push_back(std::move(one));
  }
  out["files"] = std::move(files);
  out["refusals"] = std::move(refusals);
  return out;
}

bool is_worksheet_path(std::string_view path) {
  // The whole extension is compared, so "Sheet.ORLIX" matches and "proj.orlixproj" does not.
  return base::equals_ignoring_ascii_case(shell::path_extension(path), "orlix");
}

void drop_saves_of(FileStateData& data, const std::string& file_token) {
  // Saves are keyed by write token, so those of a file have to be found by looking at each save's
  // own file token.
  std::erase_if(data.saves, [&](const auto& entry) { return entry.second->file_token() == file_token; });
}

FileResult<Json> read_chunk(FileState& state, FileStateData& data, const FilesRequest& request) {
  // Checked before the token is looked up, and it bounds the allocation below.
  if (request.length == 0 || request.length > kMaxChunkBytes) {
    return file_failure(kInvalidChunk, kReadChunkSizeMessage);
  }
  auto it = data.open.find(request.token);
  if (it == data.open.end()) return file_failure(kFileClosed, kFileClosedMessage);
  OpenLocalFile& file = it->second;
  platform::Files& files = state.files();
  ORLIX_TRY_VOID(verify_file_unchanged(files, file.path, file.handle.get(), file.signature, file.identity));
  // An offset equal to the size is allowed and gives an empty chunk with eof set. Anything larger
  // would make the subtraction below wrap around.
  if (request.offset > file.size) return file_failure(kInvalidChunk, kReadOffsetMessage);

  // With a 600000 byte file, offset 524288 and length 262144, n is the remaining 75712.
  const std::size_t n = static_cast<std::size_t>(std::min(request.length, file.size - request.offset));
  // One allocation, the answer's own text: the bytes are read into its tail
  // and encoded where they lie. A separate buffer for them would be fresh
  // memory on every chunk, and first touches of fresh pages cost more than
  // the reading and the coding together.
  std::string encoded;
  bool read_whole = true;
  const std::size_t size = base::base64_encoded_size(n);
  // The callback's own size argument can be the grown capacity on libstdc++ 12.
  encoded.resize_and_overwrite(size, [&](char* text, std::size_t) {
    // The raw bytes take the last n of the size characters. For n = 3, size is 4 and the bytes
    // start at text + 1.
    std::span<std::byte> bytes(reinterpret_cast<std::byte*>(text + (size - n)), n);
    // One pread may return fewer bytes than asked for, so the loop goes on from where the last one
    // stopped.
    for (std::size_t got = 0; got < n;) {
      auto read = files.pread(file.handle.get(), bytes.subspan(got), request.offset + got);
      // Ending early means the file shrank under us; the check below would
      // say so, but the bytes are already short.
      if (!read || *read == 0) {
        // The callback can hand back no more than a length, and a length of 0 is also the good
        // result at the end of the file. The flag tells the two apart.
        read_whole = false;
        return std::size_t{0};
      }
      got += *read;
    }
    base::base64_encode_tail(std::span(text, size), n);
    return size;
  });
  if (!read_whole) return io_failure(kCannotReadLocalFile);
  // A change made during the read shows here, and the bytes already encoded are then discarded.
  ORLIX_TRY_VOID(verify_file_unchanged(files, file.path, file.handle.get(), file.signature, file.identity));

  Json out = kind("chunk");
  out["base64"] = std::move(encoded);
  out["offset"] = request.offset;
  out["totalBytes"] = file.size;
  out["revision"] = file.revision;
  out["eof"] = request.offset + n == file.size;
  return FileResult<Json>(std::move(out));
}

FileResult<Json> begin_write(FileState& state, FileStateData& data, const FilesRequest& request,
                             base::Poisonable<FileStateData>::Guard& guard) {
  if (request.total_bytes > kMaxSaveBytes) return file_failure(kTooLarge, kSaveTooLargeMessage);
  // The size and busy checks come before the file lookup, so an unknown token can still be
  // answered with either of them.
  if (data.saves.size() >= kMaxSaves) return file_failure(kWriteBusy, kWriteBusyMessage);
  for (const auto& [token, save] : data.saves) {
    if (save->file_token() == request.token) return file_failure(kWriteBusy, kWriteBusyMessage);
  }
  auto it = data.open.find(request.token);
  if (it == data.open.end()) return file_failure(kFileClosed, kFileClosedMessage);
  OpenLocalFile& file = it->second;
  if (!is_worksheet_path(file.path)) return file_failure(kReadOnly, kReadOnlyMessage);
  platform::Files& files = state.files();
  ORLIX_TRY_VOID(check_expected_revision(files, file, request.expected_revision));

  // Taken before staging because the staged file is made with this token. A failed staging
  // therefore uses the token up.
  auto write_token = next_session_token(state, data, "write");
  if (!write_token) {
    // Without a new token the session cannot go on, so the state is poisoned and later requests
    // fail at the lock.
    guard.poison();
    return file_failure(kUnavailable, kStateUnavailableMessage);
  }
  // Staging comes before the entry in data.saves, so a failure here leaves no save behind.
  ORLIX_TRY(StagedFile staged, stage_save(files, file, *write_token));
  // The save remembers the file by its token and not by reference, so commit_write has to look the
  // file up again.
  data.saves.emplace(*write_token, std::make_unique<StagedSave>(files, request.token, request.expected_revision,
                                                                std::move(staged.folder), std::move(staged.name),
                                                                std::move(staged.handle), request.total_bytes));
  Json out = kind("write_started");
  out["writeToken"] = *write_token;
  return out;
}

FileResult<Json> write_chunk(FileStateData& data, const FilesRequest& request) {
  // Bounds the decoding work before any of it is done.
  if (request.base64.size() > kMaxChunkBase64Chars) return file_failure(kInvalidChunk, kWriteChunkTextMessage);
  // Decoded into the state's one chunk buffer, which keeps its memory from
  // chunk to chunk instead of touching fresh pages every time.
  std::string& bytes = data.chunk_buffer;
  if (!base::base64_decode_into(request.base64, bytes)) return file_failure(kInvalidChunk, kWriteChunkBase64Message);
  // The text limit alone is not enough: 349528 characters without padding decode to 262146 bytes,
  // two over the limit.
  if (bytes.empty() || bytes.size() > kMaxChunkBytes) return file_failure(kInvalidChunk, kWriteChunkSizeMessage);
  auto it = data.saves.find(request.token);
  if (it == data.saves.end()) return file_failure(kFileClosed, kFileClosedMessage);
  StagedSave& save = *it->second;
  const std::uint64_t n = bytes.size();
  // Clamped so that a huge offset cannot wrap to a small end: the largest offset with n = 1 would
  // otherwise give 0.
  const std::uint64_t end =
      request.offset > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                      : request.offset + n;
  // The offset must be exactly where the last chunk ended, so gaps and repeats are refused while
  // the save stays usable.
  if (request.offset != save.next_offset() || end > save.total_bytes()) {
    return file_failure(kInvalidChunk, kWriteChunkOrderMessage);
  }
  if (!save.append(bytes)) {
    // This destroys the object that save refers to, so nothing after it may use save.
    data.saves.erase(it);
    return io_failure(kCannotWriteSave);
  }
  Json out = kind("write_progress");
  out["nextOffset"] = save.next_offset();
  return out;
}

FileResult<Json> commit_write(FileState& state, FileStateData& data, const FilesRequest& request) {
  auto it = data.saves.find(request.token);
  if (it == data.saves.end()) return file_failure(kFileClosed, kFileClosedMessage);
  // From here the save ends with this request, whatever the outcome.
  std::unique_ptr<StagedSave> save = std::move(it->second);
  data.saves.erase(it);
  // Returning early destroys the local save, and its staged file goes with it.
  if (save->next_offset() != save->total_bytes()) return file_failure(kIncompleteWrite, kIncompleteWriteMessage);
  // Synced before commit_staged_save runs, so a failed sync leaves the user's file untouched.
  if (!state.files().fsync(save->handle())) return io_failure(kCannotFinishSave);
  auto file = data.open.find(save->file_token());
  if (file == data.open.end()) return file_failure(kFileClosed, kFileClosedMessage);
  ORLIX_TRY_VOID(commit_staged_save(state.files(), [&state] { return state.now_ns(); }, file->second, *save));
  Json out = kind("saved");
  // Read after the commit, which has updated the record to the new content's revision.
  out["revision"] = file->second.revision;
  return out;
}

FileResult<Json> reset(FileState& state, FileStateData& data, base::Poisonable<FileStateData>::Guard& guard) {
  data.ready = false;
  data.saves.clear();
  std::deque<std::string> old_pending = std::move(data.pending);
  std::map<std::string, OpenLocalFile> old_open = std::move(data.open);
  // A moved-from container has no guaranteed content, so both are cleared before they are filled
  // again.
  data.pending.clear();
  data.open.clear();
  for (const std::string& token : old_pending) {
    // Taking the node out keeps the record and its handle while the key changes. Files that were
    // not pending stay in old_open and are dropped with it on return.
    auto node = old_open.extract(token);
    if (node.empty()) continue;
    auto fresh = next_session_token(state, data, "file");
    if (!fresh) {
      // Some files may already have moved to new tokens while others have not, so the half-built
      // state is made unusable.
      guard.poison();
      return file_failure(kUnavailable, kStateUnavailableMessage);
    }
    // The token is held in the record and as the map key, and the two must agree.
    node.mapped().token = *fresh;
    node.key() = *fresh;
    data.pending.push_back(*fresh);
    data.open.insert(std::move(node));
  }
  return accepted();
}

}  // namespace

FileResult<Json> handle_files_request(FileState& state, const FilesRequest& request) {
  auto guard = state.data().lock();
  if (!guard) return file_failure(kUnavailable, kStateUnavailableMessage);
  FileStateData& data = **guard;

  if (request.action == FilesAction::ready) {
    data.ready = true;
    return pending_answer(data);
  }
  if (request.action == FilesAction::reset) return reset(state, data, *guard);
  if (!data.ready) return file_failure(kNotReady, kNotReadyMessage);

  switch (request.action) {
    case FilesAction::poll:
      return pending_answer(data);
    case FilesAction::read_chunk:
      return read_chunk(state, data, request);
    case FilesAction::acknowledge:
      // The file must be open but need not be pending, so acknowledging it twice is accepted.
      if (!data.open.contains(request.token)) return file_failure(kFileClosed, kFileClosedMessage);
      std::erase(data.pending, request.token);
      return accepted();
    case FilesAction::dismiss:
      // Each of these steps accepts a token it does not find, so dismissing an unknown file
      // succeeds.
      std::erase(data.pending, request.token);
      drop_saves_of(data, request.token);
      data.open.erase(request.token);
      return accepted();
    case FilesAction::dismiss_refusals:
      data.refusals.clear();
      return accepted();
    case FilesAction::begin_write:
      return begin_write(state, data, request, *guard);
    case FilesAction::write_chunk:
      return write_chunk(data, request);
    case FilesAction::commit_write:
      return commit_write(state, data, request);
    case FilesAction::abort_write:
      data.saves.erase(request.token);
      return accepted();
    // Both have returned above. Naming them without a default lets the compiler warn about a new
    // action that is not handled here.
    case FilesAction::ready:
    case FilesAction::reset:
      break;
  }
  return accepted();
}

}  // namespace orlix::files
