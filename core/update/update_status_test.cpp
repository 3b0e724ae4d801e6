/*
 * Checks the status texts by building one value per kind through the factory functions and
 * comparing whole strings.
 */
#include "core/update/update_status.hpp"

#include <gtest/gtest.h>

namespace orlix::update {
namespace {

TEST(UpdateStatusLine, EachStatusHasItsExactText) {
  struct Case {
    UpdateStatus status;
    std::string_view line;
  };
  // The ellipsis and the em dash are spelled as UTF-8 bytes, so a build that encodes narrow
  // literals differently fails here.
  const Case cases[] = {
      {UpdateStatus::not_configured(),
       "Automatic updates are not configured for this build. Check the download page for a newer installer."},
      {UpdateStatus::up_to_date(), "Orlix Desktop 0.2.3 is up to date."},
      {UpdateStatus::checking(), "Checking\xE2\x80\xA6"},
      {UpdateStatus::available("9.9.9"), "Orlix Desktop 9.9.9 is ready"},
      {UpdateStatus::failed("the release feed answered HTTP 500"),
       "The update check failed \xE2\x80\x94 the release feed answered HTTP 500. Try again, or check the download "
       "page for a newer installer."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_status_line(c.status, "0.2.3"), c.line);
  }
  EXPECT_EQ(update_ready_title("9.9.9"), "Orlix Desktop 9.9.9 is ready");
  // A default status equals checking() because kind starts as checking and text starts empty.
  EXPECT_EQ(UpdateStatus{}, UpdateStatus::checking());
}

}  // namespace
}  // namespace orlix::update
