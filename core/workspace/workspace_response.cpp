/*
 * Turns one workspace answer into the JSON object that is sent back for it. The answer arrives by
 * value, so the visitor may empty its strings into the result without touching the caller's
 * object. Each alternative of the variant has its own overload, which starts from the shared
 * tagged object and adds its fields in the order they are to appear, since ordered_json keeps
 * insertion order.
 */
#include "core/workspace/workspace_response.hpp"

namespace orlix::workspace {
namespace {

using Json = nlohmann::ordered_json;

Json tagged(std::string_view kind) {
  Json out = Json::object();
  out["kind"] = kind;
  return out;
}

// Moves the texts out: a file's Base64 runs to 35 MB.
struct Writer {
  Json operator()(FolderResponse& r) const {
    Json out = tagged("folder");
    out["rootId"] = r.root_id;
    out["name"] = std::move(r.name);
    return out;
  }
  Json operator()(const CancelledResponse&) const { return tagged("cancelled"); }
  Json operator()(RecentResponse& r) const {
    Json out = tagged("recent");
    // Starts as an array, so an empty list is written as [] and not null.
    Json folders = Json::array();
    for (RecentFolder& folder : r.folders) {
      Json entry = Json::object();
      entry["id"] = std::move(folder.id);
      entry["name"] = std::move(folder.name);
      folders.push_back(std::move(entry));
    }
    out["folders"] = std::move(folders);
    return out;
  }
  Json operator()(ListingResponse& r) const {
    Json out = tagged("listing");
    Json entries = Json::array();
    for (ListingEntry& e : r.entries) {
      Json entry = Json::object();
      entry["name"] = std::move(e.name);
      entry["path"] = std::move(e.path);
      entry["kind"] = std::move(e.kind);
      entries.push_back(std::move(entry));
    }
    out["entries"] = std::move(entries);
    out["truncated"] = r.truncated;
    return out;
  }
  Json operator()(FileResponse& r) const {
    Json out = tagged("file");
    out["base64"] = std::move(r.base64);
    out["revision"] = std::move(r.revision);
    return out;
  }
  Json operator()(SavedResponse& r) const {
    Json out = tagged("saved");
    out["revision"] = std::move(r.revision);
    return out;
  }
  Json operator()(const CreatedResponse&) const { return tagged("created"); }
};

}  // namespace

nlohmann::ordered_json write_workspace_response(WorkspaceResponse response) {
  // response is a named parameter, hence an lvalue, and so binds to the overloads' non-const
  // references.
  return std::visit(Writer{}, response);
}

}  // namespace orlix::workspace
