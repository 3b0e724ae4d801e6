/*
 * Maps a path's extension to a row of a JSON catalog. Each lookup takes the extension, parses and
 * checks the whole document into rows, and returns the first row that matches. The built-in
 * document and one passed by the caller go through the same steps, and nothing is kept from one
 * lookup to the next.
 */
#include "core/files/file_types.hpp"

#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/strict_json.hpp"
#include "core/base/utf8.hpp"
#include "core/shell/launch_arguments.hpp"

namespace orlix::files {
namespace {

using Json = nlohmann::ordered_json;

// The reader below uses only id, extension and maxBytes and skips the other keys, version
// included. A row missing one of those three, or holding it in another type, makes every lookup
// fail, whatever extension is asked for.
constexpr std::string_view kCatalog = R"({
  "version": 1,
  "types": [
    {"id": "worksheet", "extension": ".orlix", "description": "Orlix worksheet", "progId": "Orlix.Worksheet",
     "icon": "file-icons/worksheet.ico", "maxBytes": 26214400, "openAction": "open-local-worksheet"},
    {"id": "project", "extension": ".orlixproj", "description": "Orlix project", "progId": "Orlix.Project",
     "icon": "file-icons/project.ico", "maxBytes": 26214400, "openAction": "import-project"},
    {"id": "assembly", "extension": ".orlixasm", "description": "Orlix assembly", "progId": "Orlix.Assembly",
     "icon": "file-icons/assembly.ico", "maxBytes": 26214400, "openAction": "import-assembly"},
    {"id": "archive", "extension": ".orlixarchive", "description": "Orlix account archive",
     "progId": "Orlix.AccountArchive", "icon": "file-icons/archive.ico", "maxBytes": 3288334336,
     "openAction": "import-account-archive"},
    {"id": "tool", "extension": ".orlixtool", "description": "Orlix standalone tool", "progId": "Orlix.Tool",
     "icon": "file-icons/tool.ico", "maxBytes": 134479896, "openAction": "open-offline-tool"}
  ]
}
)";

// The pointer leads into the object and is good only while the document lives. A key present with
// a JSON null gives a non-null pointer, so callers check the type as well.
const Json* only_member(const Json& object, std::string_view name) {
  // The strict reader refuses repeated names, so find() is the only one.
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// On false, rows may already hold the rows before the bad one; the caller must not use them.
bool read_catalog(std::string_view text, std::vector<FileType>& rows) {
  auto doc = base::parse_strict_json(text, {.max_depth = 128});
  if (!doc || !doc->is_object()) return false;
  const Json* types = only_member(*doc, "types");
  if (types == nullptr || !types->is_array()) return false;
  for (const Json& row : *types) {
    if (!row.is_object()) return false;
    const Json* id = only_member(row, "id");
    const Json* extension = only_member(row, "extension");
    const Json* max_bytes = only_member(row, "maxBytes");
    // The unsigned check turns away -1 and 1.5 as well as strings, so the get below cannot change
    // the value.
    if (id == nullptr || !id->is_string() || extension == nullptr || !extension->is_string() ||
        max_bytes == nullptr || !max_bytes->is_number_unsigned()) {
      return false;
    }
    // Strings are copied out, because the parsed document ends with this function.
    rows.push_back(FileType{.id = id->get<std::string>(),
                            .extension = extension->get<std::string>(),
                            .max_bytes = max_bytes->get<std::uint64_t>()});
  }
  return true;
}

}  // namespace

std::string_view builtin_file_type_catalog() { return kCatalog; }

FileResult<FileType> lookup_file_type_in(std::string_view catalog, std::string_view path) {
  std::string_view extension = shell::path_extension(path);
  // An extension that is not valid UTF-8 counts as none and ends up as an unsupported type.
  if (!base::utf8::is_valid(extension)) extension = {};
  std::vector<FileType> rows;
  // Comes before the test for an empty extension, so a broken catalog is reported even for a path
  // such as "/a/README".
  if (!read_catalog(catalog, rows)) return file_failure(kUnavailable, kCatalogInvalidMessage);
  if (extension.empty()) return file_failure(kUnsupportedType, kUnsupportedTypeMessage);
  for (FileType& row : rows) {
    // The path's extension comes without its dot, so "..ORLIX" is cut to "ORLIX" and then equals
    // "orlix". A row left empty matches nothing, as the extension is not empty here.
    std::string_view wanted = row.extension;
    while (wanted.starts_with('.')) wanted.remove_prefix(1);
    if (base::equals_ignoring_ascii_case(wanted, extension)) return std::move(row);
  }
  return file_failure(kUnsupportedType, kUnsupportedTypeMessage);
}

FileResult<FileType> lookup_file_type(std::string_view path) { return lookup_file_type_in(kCatalog, path); }

}  // namespace orlix::files
