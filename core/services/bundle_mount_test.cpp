// Mount points inside a bundle lead out of it like links do: verification
// refuses them. Needs a mount namespace of its own (unshare as root); the
// test is skipped where there is none.

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/services/bundle_verification.hpp"
#include "core/services/runtime_target.hpp"
#include "platform/process.hpp"
#include "testing/services_bundle.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::services {
namespace {

// What the probe says after `mount_command` ran in a private mount namespace.
std::string verify_after_mounting(const std::string& root, const std::string& mount_command) {
  auto child = platform::ChildProcess::spawn(
      {.program = ORLIX_UNSHARE,
       .arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                     mount_command + " && exec \"$0\" \"$1\" \"$2\"", ORLIX_VERIFY_BUNDLE_PROBE, root,
                     std::string(desktop_runtime_target().value())},
       .environment = {{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}},
       .stdout_mode = platform::Stdio::pipe});
  if (!child) return "cannot start: " + child.error().message;
  platform::UniqueFd out = child->take_stdout();
  std::string text = platform::read_to_end(out.get(), 1 << 16).value_or("");
  (void)child->wait();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(BundleMountTest, AMountPointAnywhereIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  testing::TempFolder dir;
  const std::string root = dir / "desktop-services";
  testing::write_bundle(root, testing::default_bundle_layout());
  ASSERT_EQ(verify_after_mounting(root, "true"), "ok");
  ::mkdir((root + "/kernel/extra").c_str(), 0700);
  const std::string probe = verify_after_mounting(root, "mount -t tmpfs none '" + root + "/kernel/extra'");
  if (probe.rfind("unshare", 0) == 0 || probe.empty()) GTEST_SKIP() << "no mount namespace here: " << probe;
  EXPECT_EQ(probe, kLinkedResource) << "an empty tmpfs below the root";
  EXPECT_EQ(verify_after_mounting(root, "mount --bind '" + root + "/kernel/pyodide.asm.js' '" + root +
                                            "/kernel/pyodide.asm.js'"),
            kLinkedResource)
      << "a listed file that is a bind mount";
  EXPECT_EQ(verify_after_mounting(root, "mount --bind '" + root + "/fonts' '" + root + "/fonts'"), kLinkedResource)
      << "a folder above listed files";
}

}  // namespace
}  // namespace orlix::services
