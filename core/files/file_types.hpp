#pragma once
// The file-type catalog: which kinds of local file the program accepts from
// the command line, the identifier the page gets as `fileType`, and each
// kind's size limit. The catalog is a JSON document built into the program,
// read afresh on every lookup (once per opened file), never cached.
//   - Rows are tried in catalog order; extensions compare ASCII
//     case-insensitively, leading dots of a row's extension ignored.
//   - A document that does not read as a whole is `unavailable` ("The
//     installed file-type catalog is invalid."); no row matching (the empty
//     extension never does) is `unsupported_type`.
// Pure functions; any thread.
//
// Usage:
//   FileResult<FileType> type = lookup_file_type("/home/me/Report.ORLIX");
//   if (type && type->id == "tool") ...
//   if (size > type->max_bytes) refuse(kTypeLimitMessage);

#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/file_error.hpp"

namespace orlix::files {

struct FileType {
  std::string id;
  std::string extension;  // with its leading dot
  std::uint64_t max_bytes = 0;
  friend bool operator==(const FileType&, const FileType&) = default;
};

// The document that ships with the program.
std::string_view builtin_file_type_catalog();

FileResult<FileType> lookup_file_type(std::string_view path);
// The same against another document.
FileResult<FileType> lookup_file_type_in(std::string_view catalog, std::string_view path);

}  // namespace orlix::files
