/*
 * Turns path arguments into open, checked files, either registered in the state or read whole as a
 * tool's bytes. open_command_line_files passes file arguments to open_local_file, which holds the
 * state lock while open_checked works, then stores a record or a refusal. That route and
 * read_tool_file share the same order: resolve the path, look up its type, open through
 * open_and_inspect_file, read, then compare the signature and identity taken at opening once more.
 */
#include "core/files/local_file_opener.hpp"

#include <array>
#include <new>

#include "core/base/ascii.hpp"
#include "core/base/path_name.hpp"
#include "core/base/utf8.hpp"
#include "core/files/file_types.hpp"
#include "core/files/path_safety.hpp"
#include "core/shell/launch_arguments.hpp"

namespace orlix::files {
namespace {

bool extension_is(std::string_view path, std::string_view wanted) {
  return base::equals_ignoring_ascii_case(shell::path_extension(path), wanted);
}

// Keeps the newest kMaxRefusals entries by dropping the oldest first. The caller must hold the
// state lock.
void record_refusal(FileStateData& data, std::string_view argument, const FileError& error) {
  if (data.refusals.size() >= kMaxRefusals) data.refusals.pop_front();
  data.refusals.push_back(FileRefusal{local_file_display_name(argument), error.code, error.message});
}

struct Opened {
  std::string path;
  std::string file_type;
  InspectedFile file;
  std::string revision;
};

FileResult<Opened> open_checked(platform::Files& files, const FileStateData& data, std::string_view argument,
                                std::string_view working_folder) {
  // Tested before any file work, so a full queue costs no open and no hash.
  if (data.pending.size() >= kMaxPendingFiles || data.open.size() >= kMaxOpenFiles) {
    return file_failure(kQueueFull, kQueueFullMessage);
  }
  ORLIX_TRY(std::string path, resolve_local_path(files, argument, working_folder));
  ORLIX_TRY(FileType type, lookup_file_type(path));
  // The type lookup accepts tools, so they have to be turned away here; read_tool_file is their
  // way in.
  if (extension_is(path, "orlixtool")) return file_failure(kViewerRequired, kViewerRequiredMessage);
  ORLIX_TRY(InspectedFile file, open_and_inspect_file(files, path, type.max_bytes));
  std::string revision;
  // Hashing reads the whole content under the state lock, so larger files get a revision made from
  // their signature instead. A file of exactly kMaxHashedBytes is still hashed.
  if (file.signature.len > kMaxHashedBytes) {
    revision = metadata_revision(file.signature);
  } else {
    ORLIX_TRY(revision, hash_file_content(files, file.handle.get()));
  }
  // Has to follow the hash: a file changed during the read would otherwise be registered with a
  // revision that fits neither content.
  ORLIX_TRY_VOID(verify_file_unchanged(files, path, file.handle.get(), file.signature, file.identity));
  return Opened{std::move(path), std::move(type.id), std::move(file), std::move(revision)};
}

}  // namespace

std::size_t open_command_line_files(FileState& state, std::span<const std::string> arguments,
                                    std::string_view working_folder) {
  if (arguments.empty()) return 0;
  // Drops the program name; the span must not be empty here, as subspan(1) would then be
  // undefined.
  arguments = arguments.subspan(1);
  // The cut comes before the filter in the loop, so skipped options count towards the limit too.
  if (arguments.size() > kMaxCommandLineFiles) arguments = arguments.first(kMaxCommandLineFiles);
  std::size_t opened = 0;
  for (const std::string& argument : arguments) {
    if (!shell::is_local_file_argument(argument)) continue;
    if (open_local_file(state, argument, working_folder)) ++opened;
  }
  return opened;
}

FileResult<std::string> open_local_file(FileState& state, std::string_view argument,
                                        std::string_view working_folder) {
  auto guard = state.data().lock();
  if (!guard) return file_failure(kUnavailable, kStateUnavailableMessage);
  FileStateData& data = **guard;

  auto opened = open_checked(state.files(), data, argument, working_folder);
  if (!opened) {
    record_refusal(data, argument, opened.error());
    return std::unexpected(std::move(opened.error()));
  }
  auto token = next_session_token(state, data, "file");
  if (!token) {
    // Poisoning makes later opens fail at the lock. No refusal is recorded, and the file just
    // opened is dropped.
    guard->poison();
    return file_failure(kUnavailable, kStateUnavailableMessage);
  }
  OpenLocalFile record{
      .token = *token,
      .path = opened->path,
      .name = local_file_display_name(opened->path),
      .file_type = std::move(opened->file_type),
      .size = opened->file.signature.len,
      .revision = std::move(opened->revision),
      .signature = opened->file.signature,
      .identity = std::move(opened->file.identity),
      .handle = std::move(opened->file.handle),
  };
  // The record goes in before its pending token, both under one lock, so a pending token can be
  // looked up at once.
  data.open.insert_or_assign(*token, std::move(record));
  data.pending.push_back(*token);
  return *token;
}

FileResult<InspectedFile> open_and_inspect_file(platform::Files& files, const std::string& resolved_path,
                                                std::uint64_t size_limit) {
  auto handle = open_shared_read(files, resolved_path);
  if (!handle) {
    if (handle.error().not_regular) return file_failure(kInvalidType, kNotRegularFileMessage);
    if (handle.error().link_on_path) return unsafe_path_failure();
    return io_failure(kCannotOpenLocalFile);
  }
  // Measured through the handle rather than the path, so type and size belong to the file opened
  // even if the name now leads elsewhere.
  auto stat = files.fstat(handle->fd.get());
  if (!stat) return io_failure(kCannotInspectLocalFile);
  if (stat->type != platform::FileType::regular) return file_failure(kInvalidType, kNotRegularFileMessage);
  if (stat->size > size_limit) return file_failure(kTooLarge, kTypeLimitMessage);
  InspectedFile out{.handle = std::move(handle->fd), .signature = signature_of(*stat), .identity = {}};
  ORLIX_TRY(out.identity, read_file_identity(files, out.handle.get()));
  ORLIX_TRY_VOID(verify_file_unchanged(files, resolved_path, out.handle.get(), out.signature, out.identity));
  return out;
}

FileResult<std::string> read_tool_file(platform::Files& files, std::string_view argument,
                                       std::string_view working_folder) {
  ORLIX_TRY(std::string path, resolve_local_path(files, argument, working_folder));
  ORLIX_TRY(FileType type, lookup_file_type(path));
  if (type.id != "tool") return file_failure(kInvalidType, kNotToolFileMessage);
  ORLIX_TRY(InspectedFile file, open_and_inspect_file(files, path, type.max_bytes));

  std::string bytes;
  try {
    bytes.reserve(static_cast<std::size_t>(file.signature.len));
  } catch (const std::bad_alloc&) {
    return file_failure(kUnavailable, kToolMemoryMessage);
  } catch (const std::length_error&) {
    return file_failure(kUnavailable, kToolMemoryMessage);
  }
  std::array<std::byte, kHashBufferBytes> buffer;
  for (;;) {
    // The offset is the number of bytes kept so far, so a short read continues where it stopped.
    auto n = files.pread(file.handle.get(), buffer, bytes.size());
    if (!n) return io_failure(kCannotReadTool);
    if (*n == 0) break;
    // The size passed the limit at opening, but the file may have grown since; testing before the
    // append keeps the result within the limit.
    if (bytes.size() + *n > type.max_bytes) return file_failure(kTooLarge, kToolGrewMessage);
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  ORLIX_TRY_VOID(verify_file_unchanged(files, path, file.handle.get(), file.signature, file.identity));
  if (bytes.size() != file.signature.len) return conflict_failure();
  return bytes;
}

std::string local_file_display_name(std::string_view path) {
  const std::string_view last = base::final_path_component(path);
  if (last.empty() || last == "." || last == "..") return std::string(kDefaultDisplayName);
  std::string text = base::utf8::to_valid_lossy(last);
  // A backslash can still be inside the component: a\b\win.orlix is cut to win.orlix, and a name
  // ending in one becomes empty and gets the default.
  if (const std::size_t cut = text.find_last_of("/\\"); cut != std::string::npos) text.erase(0, cut + 1);
  if (text.empty()) return std::string(kDefaultDisplayName);
  std::size_t at = 0;
  // Counts characters but advances in bytes, so the cut never splits a sequence: 300 two-byte
  // characters stop at 255, keeping 510 bytes.
  for (std::size_t chars = 0; at < text.size() && chars < kMaxDisplayNameChars; ++chars) {
    at += base::utf8::decode_one(text, at).length;
  }
  text.resize(at);
  return text;
}

// The caller must hold the state lock while data is read. The keys keep the order of insertion,
// and the path stays out of the entry.
std::optional<nlohmann::ordered_json> pending_file_entry(const FileStateData& data, const std::string& token) {
  auto it = data.open.find(token);
  if (it == data.open.end()) return std::nullopt;
  const OpenLocalFile& file = it->second;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["token"] = file.token;
  out["name"] = file.name;
  out["fileType"] = file.file_type;
  out["size"] = file.size;
  out["revision"] = file.revision;
  return out;
}

}  // namespace orlix::files
