/*
 * Pins the exact sentences made from an errno value and checks that the number and the text
 * survive the way up. The expected texts are those of glibc on Linux in its default locale, so
 * another C library may word them differently.
 */
#include "platform/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace orlix::platform {
namespace {

TEST(OsErrorText, NamesTheSystemTextAndTheNumber) {
  struct Case {
    int code;
    std::string_view want;
  };
  // The last number belongs to no error, so the system's fallback text repeats it before the
  // suffix adds it again.
  constexpr Case kCases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EPIPE, "Broken pipe (os error 32)"},
      {EEXIST, "File exists (os error 17)"},
      {987654, "Unknown error 987654 (os error 987654)"},
  };
  for (const Case& c : kCases) EXPECT_EQ(os_error_text(c.code), c.want) << c.code;
}

TEST(FromErrno, PutsWhatFailedFirst) {
  EXPECT_EQ(from_errno(ENOENT, "cannot open /x").message,
            "cannot open /x: No such file or directory (os error 2)");
  const OsError e = os_error(EACCES, "cannot list /root");
  EXPECT_EQ(e.code, EACCES);
  EXPECT_EQ(e.message, "cannot list /root: Permission denied (os error 13)");
}

// On success the macro unwraps 4 and the function returns 5. On failure it returns early, and the
// OsError becomes a base::Error that keeps only the message.
base::Result<int> passes_up(bool fail) {
  OsResult<int> inner = fail ? OsResult<int>(fail_os(EIO, "cannot read")) : OsResult<int>(4);
  ORLIX_TRY(const int value, inner);
  return value + 1;
}

TEST(OsError, PassesUpThroughBaseResults) {
  EXPECT_EQ(passes_up(false), 5);
  const auto failed = passes_up(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot read: Input/output error (os error 5)");
}

}  // namespace
}  // namespace orlix::platform
