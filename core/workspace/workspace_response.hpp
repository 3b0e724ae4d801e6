#pragma once
// The answers of desktop_workspace, each a JSON object tagged by `kind`
// with its keys in this order:
//   folder    {kind, rootId, name}        pick_folder, open_recent
//   cancelled {kind}                      pick_folder closed without a choice
//   recent    {kind, folders: [{id, name}]}
//   listing   {kind, entries: [{name, path, kind}], truncated}
//   file      {kind, base64, revision}
//   saved     {kind, revision}
//   created   {kind}
// Texts in a response are valid UTF-8 (names are made so where they are
// read), so writing one never fails.
// Pure values; any thread.
//
// Usage:
//   WorkspaceResponse answer = SavedResponse{.revision = sha256_hex(bytes)};
//   reply(write_workspace_response(answer));

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlix::workspace {

struct FolderResponse {
  std::uint64_t root_id = 0;
  std::string name;
  friend bool operator==(const FolderResponse&, const FolderResponse&) = default;
};

struct CancelledResponse {
  friend bool operator==(const CancelledResponse&, const CancelledResponse&) = default;
};

struct RecentFolder {
  std::string id;
  std::string name;
  friend bool operator==(const RecentFolder&, const RecentFolder&) = default;
};

struct RecentResponse {
  std::vector<RecentFolder> folders;
  friend bool operator==(const RecentResponse&, const RecentResponse&) = default;
};

struct ListingEntry {
  std::string name;
  std::string path;
  std::string kind;  // "asset", "folder" or "worksheet"
  friend bool operator==(const ListingEntry&, const ListingEntry&) = default;
};

struct ListingResponse {
  std::vector<ListingEntry> entries;
  bool truncated = false;
  friend bool operator==(const ListingResponse&, const ListingResponse&) = default;
};

struct FileResponse {
  std::string base64;
  std::string revision;
  friend bool operator==(const FileResponse&, const FileResponse&) = default;
};

struct SavedResponse {
  std::string revision;
  friend bool operator==(const SavedResponse&, const SavedResponse&) = default;
};

struct CreatedResponse {
  friend bool operator==(const CreatedResponse&, const CreatedResponse&) = default;
};

using WorkspaceResponse = std::variant<FolderResponse, CancelledResponse, RecentResponse, ListingResponse,
                                       FileResponse, SavedResponse, CreatedResponse>;

nlohmann::ordered_json write_workspace_response(WorkspaceResponse response);

}  // namespace orlix::workspace
