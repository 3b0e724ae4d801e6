#include "core/workspace/recent_folders.hpp"

#include <algorithm>
#include <cerrno>
#include <span>

#include <nlohmann/json.hpp>

#include "core/base/path_name.hpp"
#include "core/base/strict_json.hpp"
#include "core/base/utf8.hpp"
#include "core/workspace/sha256_hex.hpp"

namespace orlix::workspace {
namespace {

using Json = nlohmann::ordered_json;

// The recent-folders file is written under this name, then renamed.
constexpr std::string_view kRecentTemporarySuffix = ".tmp";

base::Result<RecentRecord> read_record(const Json& element) {
  const Json* id = nullptr;
  const Json* path = nullptr;
  if (element.is_object()) {
    auto found_id = element.find("id");
    auto found_path = element.find("path");
    if (found_id != element.end()) id = &*found_id;
    if (found_path != element.end()) path = &*found_path;
  } else if (element.is_array() && element.size() == 2) {
    id = &element[0];
    path = &element[1];
  }
  if (id == nullptr || path == nullptr) return base::fail("a recent folder needs an id and a path");
  if (!id->is_string() || !path->is_string()) return base::fail("a recent folder's id and path are strings");
  return RecentRecord{id->get<std::string>(), path->get<std::string>()};
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the folder and any missing parents, new ones private to the user.
platform::OsResult<void> make_folders(platform::Files& files, const std::string& folder) {
  auto stat = files.stat(folder);
  if (stat) {
    if (stat->type != platform::FileType::directory) return platform::fail_os(ENOTDIR, "cannot use " + folder);
    return {};
  }
  if (stat.error().code != ENOENT) return std::unexpected(std::move(stat.error()));
  if (folder != "/" && folder != ".") ORLIX_TRY_VOID(make_folders(files, folder_of(folder)));
  auto made = files.mkdir(folder, 0700);
  // Another program may have made it meanwhile: that is as good.
  if (!made && made.error().code != EEXIST) return made;
  return {};
}

// Deletes the temporary file unless the save got as far as renaming it.
class TemporaryFile {
 public:
  TemporaryFile(platform::Files& files, std::string path) : files_(files), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) (void)files_.unlink(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void keep() { path_.clear(); }

 private:
  platform::Files& files_;
  std::string path_;
};

}  // namespace

base::Result<std::vector<RecentRecord>> parse_recent_folders(std::string_view bytes) {
  auto doc = base::parse_strict_json(bytes);
  if (!doc) return base::fail(std::move(doc.error().message));
  if (!doc->is_array()) return base::fail("the recent folders are not a list");
  std::vector<RecentRecord> out;
  out.reserve(doc->size());
  for (const Json& element : *doc) {
    ORLIX_TRY(RecentRecord record, read_record(element));
    out.push_back(std::move(record));
  }
  return out;
}

std::string recent_folders_text(const std::vector<RecentRecord>& list) {
  Json doc = Json::array();
  for (const RecentRecord& record : list) {
    Json entry = Json::object();
    entry["id"] = record.id;
    entry["path"] = record.path;
    doc.push_back(std::move(entry));
  }
  // Records are valid UTF-8 (read by the strict reader or made by
  // remember_folder); replacing keeps the writer from ever throwing.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

platform::OsResult<void> write_recent_folders(platform::Files& files, int fd,
                                              const std::vector<RecentRecord>& list) {
  const std::string text = recent_folders_text(list);
  return files.write_all(fd, std::as_bytes(std::span(text)));
}

std::vector<RecentRecord> load_recent_folders(platform::Files& files, const std::string& path) {
  // Non-blocking: a FIFO under the name must not hold up the start.
  auto fd = files.open(path, {.non_blocking = true});
  if (!fd) return {};
  auto stat = files.fstat(fd->get());
  if (!stat || stat->type != platform::FileType::regular) return {};
  std::string bytes(kMaxRecentFileBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = files.read(fd->get(), std::as_writable_bytes(std::span(bytes).subspan(got)));
    if (!n) return {};
    if (*n == 0) break;
    got += *n;
  }
  if (got > kMaxRecentFileBytes) return {};
  bytes.resize(got);
  auto list = parse_recent_folders(bytes);
  if (!list) return {};
  if (list->size() > kMaxRecentFolders) list->resize(kMaxRecentFolders);
  return std::move(*list);
}

WorkspaceResult<void> save_recent_folders(platform::Files& files, const std::string& path,
                                          const std::vector<RecentRecord>& list) {
  auto fail = [](const platform::OsError& error) { return workspace_io_error(kCannotRememberRecent, error); };
  const std::string folder = folder_of(path);
  if (auto made = make_folders(files, folder); !made) return fail(made.error());

  const std::string temporary = path + std::string(kRecentTemporarySuffix);
  // Whatever holds the name (a temporary a crash left, or a FIFO, device or
  // link put there) goes first: removing follows no link and never waits.
  // The file is then made new, so no open can wait on what another program
  // puts under the name, nor write through it.
  (void)files.unlink(temporary);
  auto fd = files.open(temporary, {.access = platform::Access::write,
                                   .create = platform::Create::exclusive,
                                   .no_follow = true,
                                   .non_blocking = true,
                                   .mode = 0600});
  if (!fd) return fail(fd.error());
  TemporaryFile guard(files, temporary);
  if (auto written = write_recent_folders(files, fd->get(), list); !written) return fail(written.error());
  if (auto flushed = files.fsync(fd->get()); !flushed) return fail(flushed.error());
  if (auto renamed = files.rename(temporary, path, platform::Replace::allow); !renamed)
    return fail(renamed.error());
  guard.keep();
  // The rename is durable once the folder is flushed; some file systems
  // refuse to flush a folder, and the list is in place either way.
  if (auto dir = files.open(folder, {.directory = true})) (void)files.fsync(dir->get());
  return {};
}

bool remember_folder(std::vector<RecentRecord>& list, const std::string& canonical_path) {
  if (!base::utf8::is_valid(canonical_path)) return false;
  const std::string id = sha256_hex(canonical_path);
  std::erase_if(list, [&](const RecentRecord& record) { return record.id == id; });
  list.insert(list.begin(), RecentRecord{id, canonical_path});
  if (list.size() > kMaxRecentFolders) list.resize(kMaxRecentFolders);
  return true;
}

std::string folder_display_name(std::string_view canonical_path) {
  const std::string_view name = base::final_path_component(canonical_path);
  if (name.empty()) return std::string(kLocalDriveName);
  return base::utf8::to_valid_lossy(name);
}

std::vector<RecentFolder> recent_folder_entries(const std::vector<RecentRecord>& list) {
  std::vector<RecentFolder> out;
  out.reserve(list.size());
  for (const RecentRecord& record : list) {
    out.push_back(RecentFolder{record.id, folder_display_name(record.path)});
  }
  return out;
}

}  // namespace orlix::workspace
