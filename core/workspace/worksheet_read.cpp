#include "core/workspace/worksheet_read.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "core/base/base64.hpp"
#include "core/base/fresh_memory.hpp"
#include "core/files/file_identity.hpp"
#include "core/workspace/folder_reach.hpp"
#include "core/workspace/sha256_hex.hpp"
#include "core/workspace/workspace_paths.hpp"

namespace orlix::workspace {

WorkspaceResult<std::string> read_worksheet(platform::Files& files, int folder, const std::string& name) {
  auto opened = files::open_shared_read_at(files, folder, name);
  if (!opened) {
    if (opened.error().link_on_path) return workspace_failure(kUnsafePath, kLinkOnPathMessage);
    if (opened.error().not_regular) return workspace_failure(kInvalidType, kNotWorksheetFileMessage);
    return workspace_io_error(kCannotOpenWorksheet, opened.error().os);
  }
  // One byte more than the limit tells a file over it from one at it.
  constexpr std::uint64_t kWant = kMaxWorksheetBytes + 1;
  const std::uint64_t expected = std::min<std::uint64_t>(opened->stat.size + 1, kWant);
  std::string bytes;
  std::size_t got = 0;
  std::optional<platform::OsError> failure;
  bool filled = false;
  // Fresh memory written once by the reads, never zero-filled first, and
  // readied in advance where it is large: faulting it in 4 KiB at a time
  // would cost more than the reading.
  const auto first = static_cast<std::size_t>(expected);
  bytes.resize_and_overwrite(first, [&](char* text, std::size_t) {
    base::prepare_fresh_memory(text, first);
    while (got < first) {
      auto n = files.read(opened->fd.get(), std::as_writable_bytes(std::span(text + got, first - got)));
      if (!n) {
        failure = std::move(n.error());
        return got;
      }
      if (*n == 0) return got;
      got += *n;
    }
    filled = true;
    return got;
  });
  if (failure) return workspace_io_error(kCannotReadWorksheet, *failure);
  // Filled: grown since fstat, so read on, in steps, up to the limit.
  while (filled) {
    if (got == bytes.size()) {
      if (bytes.size() >= kWant) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2, kWant)));
    }
    auto n = files.read(opened->fd.get(), std::as_writable_bytes(std::span(bytes).subspan(got)));
    if (!n) return workspace_io_error(kCannotReadWorksheet, n.error());
    if (*n == 0) break;
    got += *n;
  }
  if (got > kMaxWorksheetBytes) return workspace_failure(kTooLarge, kTooLargeMessage);
  bytes.resize(got);
  return bytes;
}

WorkspaceResult<FileResponse> read_worksheet_file(platform::Files& files, const OpenedRoot& root,
                                                  std::string_view path_text) {
  ORLIX_TRY(WorksheetPath target, resolve_worksheet_path(files, root, path_text, true));
  auto stat = files.stat(target.full);
  if (!stat) return workspace_io_error(kCannotOpenWorksheet, stat.error());
  if (stat->type != platform::FileType::regular) return workspace_failure(kInvalidType, kNotWorksheetFileMessage);
  const Components& parts = target.components;
  ORLIX_TRY(ReachedFolder at, reach_folder(files, root, parts, parts.size() - 1, kCannotOpenWorksheet));
  ORLIX_TRY(std::string bytes, read_worksheet(files, at.folder(), parts.back()));
  FileResponse out;
  out.revision = sha256_hex(bytes);
  base::base64_encode_into(bytes, out.base64);
  return out;
}

}  // namespace orlix::workspace
