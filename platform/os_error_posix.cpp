#include "platform/os_error.hpp"

#include <string.h>

namespace orlix::platform {

std::string os_error_text(int error_number) {
  // The GNU strerror_r: it returns either our buffer or a static string, and
  // never shares a buffer with another thread.
  char buffer[256];
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  std::string out = text != nullptr ? text : "Unknown error";
  out += " (os error ";
  out += std::to_string(error_number);
  out += ')';
  return out;
}

OsError os_error(int saved_errno, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += os_error_text(saved_errno);
  return OsError{saved_errno, std::move(message)};
}

base::Error from_errno(int saved_errno, std::string_view what) {
  return base::Error{os_error(saved_errno, what).message};
}

}  // namespace orlix::platform
