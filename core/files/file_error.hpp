/*
 * Gives local-file failures a fixed vocabulary of codes and sentences, plus shortcuts that turn a
 * pair into a failed std::expected. A failing step returns a shortcut's result, which goes through
 * file_failure and file_error, and the record then travels as the error of a FileResult until
 * to_json writes it out. Codes and messages are both plain string views, so the compiler accepts a
 * wrong pairing or swapped arguments. The shortcuts for conflict and unsafe paths fix both halves,
 * and the one for io fixes the code.
 */
#pragma once
// FileError: the one failure record of local files opened from the command
// line and of the desktop_files requests. A short snake_case `code` that the
// page branches on and one fixed English `message`.
//   - Every message is one of the constants below; none is made up at run
//     time and no operating-system text ever reaches a record, so a caller
//     that meets a system error drops it and picks the step's sentence.
//   - The JSON form is {"code", "message"} in that order, nothing else.
// Pure values; any thread.
//
// Usage:
//   if (!read) return io_failure(kCannotReadLocalFile);
//   if (changed) return conflict_failure();
//   FileResult<std::string> token = open_local_file(state, argument, cwd);
//   reject(to_json(token.error()));

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::files {

using FileError = base::ErrorRecord;

// With the default void, FileResult<> serves steps that only succeed or fail; a success then
// carries no value.
template <class T = void>
using FileResult = std::expected<T, FileError>;

// Codes.
inline constexpr std::string_view kForbidden = "forbidden";
// The page compares these values as text, so changing one alters its branching although the C++
// still compiles.
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kNotReady = "not_ready";
inline constexpr std::string_view kQueueFull = "queue_full";
inline constexpr std::string_view kFileClosed = "file_closed";
inline constexpr std::string_view kViewerRequired = "viewer_required";
inline constexpr std::string_view kUnsupportedType = "unsupported_type";
inline constexpr std::string_view kInvalidPath = "invalid_path";
inline constexpr std::string_view kUnsafePath = "unsafe_path";
inline constexpr std::string_view kInvalidType = "invalid_type";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kInvalidChunk = "invalid_chunk";
inline constexpr std::string_view kReadOnly = "read_only";
inline constexpr std::string_view kWriteBusy = "write_busy";
inline constexpr std::string_view kIncompleteWrite = "incomplete_write";
inline constexpr std::string_view kConflict = "conflict";
// One code covers all the io sentences below, so only the message tells which step failed.
inline constexpr std::string_view kIo = "io";

// Messages of every code but io.
inline constexpr std::string_view kForbiddenMessage = "Local files require the trusted main workspace.";
inline constexpr std::string_view kStateUnavailableMessage = "Local files are unavailable. Restart Orlix Desktop.";
inline constexpr std::string_view kCatalogInvalidMessage = "The installed file-type catalog is invalid.";
inline constexpr std::string_view kToolMemoryMessage = "Not enough memory to open this standalone tool.";
inline constexpr std::string_view kNotReadyMessage = "The signed-in workspace is not ready to open local files.";
inline constexpr std::string_view kQueueFullMessage =
    "Too many local files are open. Close a file before opening another.";
inline constexpr std::string_view kFileClosedMessage = "This local file is closed. Open it again.";
inline constexpr std::string_view kViewerRequiredMessage = "Open this standalone tool with the offline Orlix viewer.";
inline constexpr std::string_view kUnsupportedTypeMessage = "This file type cannot be opened by Orlix.";
inline constexpr std::string_view kPathTooLongMessage = "That file path is too long.";
inline constexpr std::string_view kUnsafePathMessage =
    "Select a local file without links, junctions, or network paths.";
inline constexpr std::string_view kNotRegularFileMessage = "Select a regular file.";
inline constexpr std::string_view kNotToolFileMessage = "Select a Orlix standalone tool file.";
// Distinct from the two "grew beyond" sentences that follow: this one speaks of a file over its
// limit, those of a file that became larger.
inline constexpr std::string_view kTypeLimitMessage = "This file exceeds the limit for its file type.";
inline constexpr std::string_view kGrewWhileHashingMessage = "The selected file grew beyond its size limit.";
inline constexpr std::string_view kToolGrewMessage = "This standalone tool grew beyond its size limit.";
// The limit is plain text here, 25 MiB being 26,214,400 bytes. Nothing ties it to a number in
// code, so a changed limit needs a changed sentence.
inline constexpr std::string_view kSaveTooLargeMessage = "This worksheet exceeds the 25 MiB local file limit.";
// 256 KiB is 262,144 bytes. The figure is repeated in two of the write sentences below, and each
// copy has to be edited by hand.
inline constexpr std::string_view kReadChunkSizeMessage = "Read at most 256 KiB per chunk.";
inline constexpr std::string_view kReadOffsetMessage = "The read offset is outside the selected file.";
// Text and byte lengths differ for base64: 262,144 bytes take 349,528 characters with padding.
inline constexpr std::string_view kWriteChunkTextMessage = "Write at most 256 KiB per chunk.";
inline constexpr std::string_view kWriteChunkBase64Message = "The save chunk is not valid base64.";
// The lower bound is part of the rule, so an empty chunk falls outside it just as one of 262,145
// bytes does.
inline constexpr std::string_view kWriteChunkSizeMessage = "Write between 1 byte and 256 KiB per chunk.";
inline constexpr std::string_view kWriteChunkOrderMessage = "Save chunks must arrive in order within the declared size.";
inline constexpr std::string_view kReadOnlyMessage = "Only selected worksheets support saving in place.";
inline constexpr std::string_view kWriteBusyMessage = "A local save is already in progress.";
inline constexpr std::string_view kIncompleteWriteMessage = "The local save has not received every byte.";
inline constexpr std::string_view kConflictMessage =
    "This local file changed on disk. Open it again before continuing.";

// The io sentences, one per failing step.
inline constexpr std::string_view kCannotResolve = "Cannot resolve the selected local file.";
// Several inspect sentences differ by a word or two, such as "this selected local file", "the
// selected file" and "this local file". The wording is what tells the steps apart, so merging them
// would lose that.
inline constexpr std::string_view kCannotInspectOnPath = "Cannot inspect this selected local file.";
inline constexpr std::string_view kCannotRetainIdentity = "Cannot retain the selected file identity.";
inline constexpr std::string_view kCannotInspectIdentity = "Cannot inspect the selected file identity.";
inline constexpr std::string_view kCannotInspectSelected = "Cannot inspect the selected file.";
inline constexpr std::string_view kCannotOpenLocalFile = "Cannot open this local file.";
inline constexpr std::string_view kCannotInspectLocalFile = "Cannot inspect this local file.";
inline constexpr std::string_view kCannotReadTool = "Cannot read this standalone tool.";
inline constexpr std::string_view kCannotReadSelected = "Cannot read the selected file.";
inline constexpr std::string_view kCannotReadLocalFile = "Cannot read this local file.";
inline constexpr std::string_view kCannotPrepareSave = "Cannot prepare a local save.";
inline constexpr std::string_view kCannotWriteSave = "Cannot write this local save.";
inline constexpr std::string_view kCannotFinishSave = "Cannot finish this local save.";
inline constexpr std::string_view kCannotInspectStaged = "Cannot inspect the staged save.";
inline constexpr std::string_view kCannotInspectRecoveryFolder = "Cannot inspect the local recovery folder.";
inline constexpr std::string_view kCannotCreateRecoveryFolder = "Cannot create the local recovery folder.";
inline constexpr std::string_view kCannotCreateRecoveryCopy = "Cannot create the local recovery copy.";
inline constexpr std::string_view kCannotReadOldWorksheet = "Cannot read the old worksheet.";
inline constexpr std::string_view kCannotWriteRecoveryCopy = "Cannot write the local recovery copy.";
inline constexpr std::string_view kCannotFinishRecoveryCopy = "Cannot finish the local recovery copy.";
// Promises that both the previous file and a recovery copy still exist, so it fits only a failure
// after the copy was made and with the old worksheet kept.
inline constexpr std::string_view kCannotReplaceWorksheet =
    "Cannot replace the worksheet; the previous file and recovery copy remain.";
// This and the next sentence report a failure after the new content is already in place. An error
// with such a message therefore does not mean that nothing was written.
inline constexpr std::string_view kSavedButNotReopened = "The worksheet was saved but could not be reopened.";
inline constexpr std::string_view kSavedButNotInspected = "The worksheet was saved but could not be inspected.";

// Code comes first, message second. Both are copied into the record, so the views need not outlive
// the call.
FileError file_error(std::string_view code, std::string_view message);

// Returning std::unexpected lets one helper serve a FileResult of any value type; a bare FileError
// would not convert to the failed state by itself.
inline std::unexpected<FileError> file_failure(std::string_view code, std::string_view message) {
  return std::unexpected(file_error(code, message));
}
// The caller picks only the sentence: io_failure(kCannotOpenLocalFile) gives code "io" with
// "Cannot open this local file."
inline std::unexpected<FileError> io_failure(std::string_view message) { return file_failure(kIo, message); }
// Takes no argument, so every conflict raised through it reads the same, whichever step noticed
// the change.
inline std::unexpected<FileError> conflict_failure() { return file_failure(kConflict, kConflictMessage); }
inline std::unexpected<FileError> unsafe_path_failure() { return file_failure(kUnsafePath, kUnsafePathMessage); }

// {"code": ..., "message": ...}
nlohmann::ordered_json to_json(const FileError& error);

}  // namespace orlix::files
