/*
 * Checks the context thread from both ends: that a build on it equals a direct build, and that a
 * failure becomes the exact line and exit code start-up reports. The thread primitive is tested on
 * its own with small bodies that record what they saw in captured locals, which can be read after
 * the call because it joins.
 */
#include "app/context/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/context/app_context.hpp"

namespace orlix::app {
namespace {

fw::EmbeddedPages pages() {
  auto p = fw::EmbeddedPages::create({{.path = "index.html", .bytes = fw::ByteData::view("blank")}});
  EXPECT_TRUE(p);
  return *p;
}

TEST(ContextThread, DeliversTheSameContextAsADirectBuild) {
  auto on_thread = run_context_thread(pages());
  ASSERT_TRUE(on_thread) << on_thread.error().line;
  auto direct = build_app_context(pages());
  ASSERT_TRUE(direct);
  EXPECT_EQ(*on_thread, *direct);
}

TEST(ContextThread, BodyFillsAndReturnsTheSlot) {
  ContextSlot slot;
  const auto p = pages();
  ContextSlot& returned = context_thread_body(slot, p);
  EXPECT_EQ(&returned, &slot);
  // Two layers: the optional says the body delivered something, the result inside says the build
  // succeeded.
  ASSERT_TRUE(slot && *slot);
  EXPECT_EQ((*slot)->pages, p);
}

TEST(ContextThread, ThreadHasItsNameAndAnEightMebibyteStack) {
  // Linux thread names take up to 15 bytes plus the terminating zero.
  char name[16] = {};
  std::size_t stack = 0;
  bool ran = false;
  const int err = run_on_named_thread(kContextThreadName, kContextThreadStackSize, [&] {
    ran = true;
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(std::string_view(name), kContextThreadName);
  EXPECT_LE(kContextThreadName.size(), 15u);
  EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
}

TEST(ContextThread, AThreadThatCannotBeCreatedRunsNothingAndSaysWhy) {
  bool ran = false;
  // No address space holds a stack of this size. The test does not fix which error comes back, so
  // the message is checked below with a chosen one.
  const int err = run_on_named_thread("too-big", SIZE_MAX / 2, [&] { ran = true; });
  EXPECT_NE(err, 0);
  EXPECT_FALSE(ran);
  const StartFailure f = thread_creation_failure(EAGAIN);
  EXPECT_EQ(f.line, "unable to create thread with 8MiB stack: " + std::string(std::strerror(EAGAIN)) +
                        " (os error " + std::to_string(EAGAIN) + ")");
  EXPECT_EQ(f.exit_code, 101);
}

TEST(ContextThread, AFailedBuildIsOneLineAndExitCode101) {
  const StartFailure f = context_build_failure(base::Error{"\"0.2\" is not a semantic version."});
  EXPECT_EQ(f.line,
            "Orlix Desktop: the generated context failed during its creation — \"0.2\" is not a semantic version.");
  EXPECT_EQ(f.exit_code, 101);

  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(report_start_failure(f, sink), 101);
  std::rewind(sink);
  char buffer[256] = {};
  // One byte less than the buffer; the length read is what bounds the comparison.
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, sink);
  std::fclose(sink);
  EXPECT_EQ(std::string(buffer, n), f.line + "\n");
}

}  // namespace
}  // namespace orlix::app
