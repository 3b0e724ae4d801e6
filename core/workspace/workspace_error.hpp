/*
 * Gives workspace code one vocabulary for failing: fixed codes and texts, a result type that holds
 * either a value or an error, and helpers that turn the texts into errors. A function returns
 * WorkspaceResult<T>. On failure it returns the outcome of workspace_failure for a fixed message,
 * or of workspace_io_error when a system call gave an error number. The error then travels up
 * unchanged until workspace_error_to_json turns it into the reply. The constants are views of
 * string literals, so they stay valid for the whole run.
 */
#pragma once
// WorkspaceError: the one failure record of desktop_workspace, a short
// snake_case `code` the page branches on and the user's `message`.
//   - Every message but the `io` ones is a constant below, spelled as the
//     product states it.
//   - An `io` message is a fixed context, ": " and the system's text for the
//     error number ("<text> (os error N)"): workspace_io_error builds it.
//   - The JSON form is {"code", "message"} in that order, nothing else.
// Pure values; any thread.
//
// Usage:
//   if (!stat) return workspace_io_error(kCannotInspectWorksheet, stat.error());
//   if (changed) return workspace_failure(kConflict, kConflictMessage);
//   reject(workspace_error_to_json(answer.error()));

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "platform/os_error.hpp"

namespace orlix::workspace {

using WorkspaceError = base::ErrorRecord;

// With the default T of void, success carries no value and only the failure has content. A result
// tests true on success, and error() may be read only after it has tested false.
template <class T = void>
using WorkspaceResult = std::expected<T, WorkspaceError>;

// Codes.
inline constexpr std::string_view kUnavailable = "unavailable";
// Codes are a contract with the page: respelling one means changing the branches that test for it,
// whereas a message is text for the user.
inline constexpr std::string_view kInvalidRequest = "invalid_request";
inline constexpr std::string_view kRecentMissing = "recent_missing";
// Also the answer for a rootId that was never given out, such as 0 before any folder is opened,
// because the lookup cannot tell a closed root from an unknown one.
inline constexpr std::string_view kFolderClosed = "folder_closed";
inline constexpr std::string_view kInvalidFolder = "invalid_folder";
inline constexpr std::string_view kInvalidPath = "invalid_path";
inline constexpr std::string_view kInvalidType = "invalid_type";
inline constexpr std::string_view kUnsafePath = "unsafe_path";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kInvalidArchive = "invalid_archive";
// Of several writes that expect the same revision, the first to land changes it and the others get
// this code.
inline constexpr std::string_view kConflict = "conflict";
// The message beside this code varies with the error number and the system's wording, so recognise
// such a failure by its code and not by comparing text.
inline constexpr std::string_view kIo = "io";

// Messages.
inline constexpr std::string_view kStateUnavailableMessage =
    "The local folder is unavailable. Restart Orlix Desktop.";
inline constexpr std::string_view kUsePickerMessage = "Use the native folder picker.";
inline constexpr std::string_view kRecentUnknownMessage = "That recent folder is no longer available.";
inline constexpr std::string_view kRecentMovedMessage =
    "That recent folder moved or changed. Open it again with the folder picker.";
inline constexpr std::string_view kFolderClosedMessage = "Open a local folder again.";
inline constexpr std::string_view kNotLocalFolderMessage =
    "The selected folder is not a local filesystem location.";
inline constexpr std::string_view kNotAFolderToOpenMessage = "The selected location is not a folder.";
inline constexpr std::string_view kNotAFolderToListMessage = "That location is not a folder.";
inline constexpr std::string_view kBadRelativePathMessage = "Choose a name inside the opened folder.";
inline constexpr std::string_view kMissingWorksheetFolderMessage =
    "Create the folder before saving a worksheet in it.";
inline constexpr std::string_view kMissingParentMessage = "Create the parent folder first.";
inline constexpr std::string_view kNotWorksheetNameMessage = "Local worksheet files must end in .orlix.";
inline constexpr std::string_view kNotWorksheetFileMessage = "That is not a worksheet file.";
inline constexpr std::string_view kFolderOrLinkNameMessage = "That name belongs to a folder or link.";
inline constexpr std::string_view kRootChangedMessage =
    "The opened folder moved or became a link. Open it again.";
inline constexpr std::string_view kLinkOnPathMessage = "Links and junctions cannot be used in a local folder.";
inline constexpr std::string_view kLeavesRootMessage = "That path leaves the opened folder.";
inline constexpr std::string_view kRecoveryFolderUnsafeMessage = "The recovery folder is a link or file.";
// The figure is plain text tied to no constant, so a change of the size limit has to be made here
// as well.
inline constexpr std::string_view kTooLargeMessage = "This worksheet exceeds the 25 MiB local file limit.";
inline constexpr std::string_view kNotBase64Message = "The worksheet archive is not valid base64.";
inline constexpr std::string_view kConflictMessage = "This worksheet changed on disk. Reopen it before saving.";

// Contexts of `io` messages.
inline constexpr std::string_view kCannotOpenFolder = "Cannot open that folder";
// Like the other contexts it ends without punctuation, because workspace_io_error puts ": "
// straight after it. With error number 13, kCannotListFolder becomes "Cannot list this folder:
// <system text> (os error 13)".
inline constexpr std::string_view kCannotRememberRecent = "Cannot remember recent folders";
inline constexpr std::string_view kCannotInspectRoot = "Cannot inspect the opened folder";
inline constexpr std::string_view kCannotInspectPath = "Cannot inspect this path";
inline constexpr std::string_view kCannotListFolder = "Cannot list this folder";
inline constexpr std::string_view kCannotInspectFolder = "Cannot inspect this folder";
inline constexpr std::string_view kCannotOpenWorksheet = "Cannot open this worksheet";
inline constexpr std::string_view kCannotReadWorksheet = "Cannot read this worksheet";
inline constexpr std::string_view kCannotInspectWorksheet = "Cannot inspect this worksheet";
inline constexpr std::string_view kCannotPrepareWorksheet = "Cannot prepare this worksheet";
inline constexpr std::string_view kCannotCreateWorksheet =
    "Cannot create this worksheet; another file may now use that name";
// Unlike its neighbours, this context tells of a save that went through. The result is still an
// error, so the wording is what tells the user that the content was stored.
inline constexpr std::string_view kSavedButStagedLeft =
    "Worksheet saved, but its temporary file could not be removed";
inline constexpr std::string_view kCannotInspectRecoveryFolder = "Cannot inspect the recovery folder";
inline constexpr std::string_view kCannotCreateRecoveryFolder = "Cannot create a recovery folder";
inline constexpr std::string_view kCannotPrepareRecoveryCopy = "Cannot prepare a recovery copy";
inline constexpr std::string_view kCannotFinishRecoveryCopy = "Cannot finish the recovery copy";
// Promises that both files survive, so it fits only a failure that comes after the recovery copy
// exists and before the worksheet itself has been altered.
inline constexpr std::string_view kCannotReplaceWorksheet =
    "Cannot replace this worksheet; the previous file and recovery copy remain";
inline constexpr std::string_view kCannotInspectRecoveryCopies = "Cannot inspect recovery copies";
inline constexpr std::string_view kCannotRemoveRecoveryCopy = "Cannot remove an old recovery copy";
inline constexpr std::string_view kCannotCreateFolder = "Cannot create this folder";

// Copies both views into the record, so they need not outlive the call. Nothing checks that the
// code and message belong together, and swapping the two still compiles; the caller pairs them, as
// in kFolderClosed with kFolderClosedMessage.
std::unexpected<WorkspaceError> workspace_failure(std::string_view code, std::string_view message);

// `unavailable` with kStateUnavailableMessage: the shared state is poisoned.
std::unexpected<WorkspaceError> state_unavailable();

// `io` with "<context>: <system text> (os error N)".
std::unexpected<WorkspaceError> workspace_io_error(std::string_view context, int error_number);
// For passing on the error of a failed platform call as it is; only its code reaches the message.
std::unexpected<WorkspaceError> workspace_io_error(std::string_view context, const platform::OsError& error);

// Takes the error record, not the result, so call it only once the result is known to have failed.
nlohmann::ordered_json workspace_error_to_json(const WorkspaceError& error);

}  // namespace orlix::workspace
