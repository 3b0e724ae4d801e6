/*
 * Runs reader threads over real pipes and checks what their sinks receive: pieces and then the
 * end, nothing when stopped while idle, and nothing more after a refusal. The sinks run on the
 * reader's thread and capture locals by reference. Those locals are declared before the reader, so
 * its destructor joins the thread while they still exist.
 */
#include "platform/pipe_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>

namespace orlix::platform {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(PipeReaderTest, PiecesThenTheEnd) {
  Pipe pipe = make_pipe();
  std::mutex mutex;
  std::string seen;
  std::promise<void> ended;
  auto reader = PipeReader::start(std::move(pipe.read),
                                  {.name = "test-reader", .buffer_bytes = 3, .sink = [&](const PipeRead& read) {
                                     std::lock_guard lock(mutex);
                                     if (read.kind == PipeRead::Kind::bytes) {
                                       // The 11 bytes arrive in pieces of at most 3: "hel", "lo ",
                                       // "wor", "ld".
                                       EXPECT_LE(read.bytes.size(), 3u);
                                       seen += read.bytes;
                                     } else {
                                       EXPECT_EQ(read.kind, PipeRead::Kind::end);
                                       ended.set_value();
                                     }
                                     return true;
                                   }});
  ASSERT_TRUE(reader.has_value());
  ASSERT_EQ(::write(pipe.write.get(), "hello world", 11), 11);
  // The reader sees the end only once the last write end is closed; without this the wait below
  // would block for good.
  pipe.write.reset();
  ended.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, "hello world");
}

TEST(PipeReaderTest, StopWakesAReadThatWaits) {
  Pipe pipe = make_pipe();
  int calls = 0;
  auto reader = PipeReader::start(std::move(pipe.read), {.name = "test-reader", .sink = [&](const PipeRead&) {
                                                            ++calls;
                                                            return true;
                                                          }});
  ASSERT_TRUE(reader.has_value());
  (*reader)->stop();  // nothing was written: the thread waits in poll
  // A plain int is enough here: the join inside stop() orders the thread's writes before this
  // read.
  EXPECT_EQ(calls, 0);
  (*reader)->stop();  // twice is harmless
}

TEST(PipeReaderTest, ASinkThatSaysNoEndsTheThread) {
  Pipe pipe = make_pipe();
  std::promise<void> said_no;
  int calls = 0;
  auto reader = PipeReader::start(std::move(pipe.read), {.name = "test-reader", .sink = [&](const PipeRead&) {
                                                            // Setting a promise twice throws, so only the first
                                                            // call sets it and a wrong second call shows up in
                                                            // the count.
                                                            if (++calls == 1) said_no.set_value();
                                                            return false;
                                                          }});
  ASSERT_TRUE(reader.has_value());
  ASSERT_EQ(::write(pipe.write.get(), "a", 1), 1);
  said_no.get_future().wait();
  // The reader's thread may have returned already, but the read end stays open until stop(), so
  // this write succeeds and the byte stays unread.
  ASSERT_EQ(::write(pipe.write.get(), "b", 1), 1);
  (*reader)->stop();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orlix::platform
