/*
 * Builds a failure record by copying both texts, and writes its JSON form with the code assigned
 * first to keep that order.
 */
#include "core/files/file_error.hpp"

#include <string>

namespace orlix::files {

FileError file_error(std::string_view code, std::string_view message) {
  return FileError{std::string(code), std::string(message)};
}

nlohmann::ordered_json to_json(const FileError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  return out;
}

}  // namespace orlix::files
