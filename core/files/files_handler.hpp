#pragma once
// handle_files_request: the one entry point of desktop_files. Takes the
// FileState lock, carries out one parsed request and answers the response
// document ({"kind": ..., fields}) or the FileError to reject with.
//   - A poisoned state answers `unavailable` and changes nothing.
//   - Every action but "ready" and "reset" needs "ready" first.
//   - Refusals leave the state as it was, except that a failed chunk write
//     and every commit end their save, and a failed staging has spent its
//     token.
//   - Chunks are at most 256 KiB both ways; a save's bytes go straight to
//     its staged file, never into memory.
// The trusted-caller check is the dispatcher's and comes first.
// Thread: any (the blocking pool); one request at a time per state.
//
// Usage:
//   auto request = parse_files_request(value);
//   FileResult<nlohmann::ordered_json> answer = handle_files_request(state, *request);
//   if (answer) resolve(*answer); else reject(to_json(answer.error()));

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/files/file_error.hpp"
#include "core/files/file_state.hpp"
#include "core/files/files_request.hpp"

namespace orlix::files {

inline constexpr std::uint64_t kMaxChunkBytes = 262'144;
inline constexpr std::size_t kMaxChunkBase64Chars = 349'528;
inline constexpr std::uint64_t kMaxSaveBytes = 26'214'400;

FileResult<nlohmann::ordered_json> handle_files_request(FileState& state, const FilesRequest& request);

}  // namespace orlix::files
