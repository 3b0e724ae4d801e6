#include "framework/single_instance_posix/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::fw::single_instance_posix {
namespace {

using namespace std::chrono_literals;

TEST(PeerCheck, OnlyTheSameUserWithKnownCredentialsPasses) {
  struct Case {
    PeerCredentials peer;
    uid_t own;
    bool allowed;
  };
  const Case cases[] = {
      {{.pid = 42, .uid = 1000, .gid = 1000}, 1000, true},
      {{.pid = 42, .uid = 1001, .gid = 1000}, 1000, false},
      {{.pid = 42, .uid = 0, .gid = 0}, 1000, false},         // root is another user too
      {{.pid = 42, .uid = 1000, .gid = 0}, 0, false},
      {{.pid = 42, .uid = 65534, .gid = 65534}, 1000, false},  // unmapped, from another namespace
      {{.pid = 0, .uid = 1000, .gid = 1000}, 1000, false},     // credentials not known
      {{.pid = 0, .uid = 0, .gid = 0}, 0, false},
      {{.pid = 7, .uid = 0, .gid = 0}, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_peer(c.peer, c.own).has_value(), c.allowed)
        << "pid " << c.peer.pid << " uid " << c.peer.uid << " own " << c.own;
  }
}

// What the first instance received, waited for across threads.
class Inbox {
 public:
  // Takes every start it is handed.
  InstanceChannel::OnHandOver sink() {
    return [this](std::vector<std::string> argv, std::string cwd, HandOverReply reply) {
      reply.answer([&] {
        std::lock_guard lock(mutex_);
        received_.push_back({.arguments = std::move(argv), .working_folder = std::move(cwd)});
        changed_.notify_all();
        return true;
      });
    };
  }
  std::optional<Handover> next(std::chrono::milliseconds patience = 10s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, patience, [&] { return !received_.empty(); })) return std::nullopt;
    Handover out = std::move(received_.front());
    received_.pop_front();
    return out;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Handover> received_;
};

class SingleInstance : public ::testing::Test {
 protected:
  SingleInstanceOptions options(std::string app_id = "org.example.test") {
    return {.app_id = std::move(app_id),
            .env = [path = runtime_.path()](std::string_view name) -> std::optional<std::string> {
              if (name == "XDG_RUNTIME_DIR") return path;
              return std::nullopt;
            },
            .connect_patience = 2s,
            .retry_delay = 10ms,
            .io_timeout = 2s};
  }
  // A real later start of a program, in its own process. Nothing (and the
  // test failed) when it could not be started or waited for.
  std::optional<platform::ExitStatus> run_probe(std::vector<std::string> arguments, const std::string& cwd,
                                                std::string app_id = "org.example.test") {
    arguments.insert(arguments.begin(), std::move(app_id));
    auto child = platform::ChildProcess::spawn({.program = ORLIX_SINGLE_INSTANCE_PROBE,
                                                .arguments = arguments,
                                                .environment = {{"XDG_RUNTIME_DIR", runtime_.path()}},
                                                .working_folder = cwd,
                                                .stderr_mode = platform::Stdio::inherit});
    if (!child) {
      ADD_FAILURE() << "the probe did not start: " << child.error().message;
      return std::nullopt;
    }
    auto status = child->wait();
    if (!status) {
      ADD_FAILURE() << "the probe could not be waited for: " << status.error().message;
      return std::nullopt;
    }
    return *status;
  }
  std::string socket_path() { return runtime_.path() + "/org.example.test/" + std::string(kSocketFileName); }

  testing::TempFolder runtime_;
  testing::TempFolder work_;
  Inbox inbox_;
};

TEST_F(SingleInstance, ALaterStartHandsItsArgumentsAndFolderToTheFirstAndEndsWithZero) {
  UnixInstanceChannel first(options());
  ASSERT_EQ(first.claim(inbox_.sink()).value(), true);

  const std::vector<std::string> args = {"notes.orlix", "orlix://auth/callback?code=1", "", "with space"};
  EXPECT_EQ(run_probe(args, work_.path()), platform::ExitStatus::exited(0));

  auto got = inbox_.next();
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->arguments.size(), args.size() + 1);
  EXPECT_EQ(got->arguments[0], ORLIX_SINGLE_INSTANCE_PROBE);  // program name first
  EXPECT_EQ(std::vector<std::string>(got->arguments.begin() + 1, got->arguments.end()), args);
  EXPECT_EQ(got->working_folder, work_.path());

  // And again: the first keeps listening.
  EXPECT_EQ(run_probe({}, runtime_.path()), platform::ExitStatus::exited(0));
  got = inbox_.next();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->working_folder, runtime_.path());
}

// What a holder's UI thread did with the starts it was handed.
struct Holder {
  std::mutex mutex;
  std::condition_variable asked;
  int asks = 0;
  int taken = 0;
  std::vector<HandOverReply> kept;  // never answered: a stuck UI thread

  // Answers `reply`, taking the start when `yes`.
  void answer(HandOverReply& reply, bool yes) {
    reply.answer([&] {
      if (yes) {
        std::lock_guard lock(mutex);
        ++taken;
      }
      return yes;
    });
  }
};

// The holder's answer decides the later start's fate. A start taken up
// ends the later start with 0, the holder having it; any other answer tells
// it to wait, and it asks again (a second ask shows it was told to wait,
// not confirmed) until the holder takes it or ends, and takes the holder's
// place once it has ended (exit 4).
TEST_F(SingleInstance, TheLaterStartEndsOnlyOnceTheHolderTookItsStartUp) {
  using Behaviour = std::function<void(Holder & holder, int ask, HandOverReply reply)>;
  struct Case {
    std::string_view name;
    Behaviour behaviour;
    int holder_ends_after_asks;  // 0: the holder stays
    platform::ExitStatus later;
    int taken;
  };
  const Case cases[] = {
      {"taken", [](Holder& h, int, HandOverReply reply) { h.answer(reply, true); }, 0,
       platform::ExitStatus::exited(0), 1},
      {"refused, then taken when asked again",
       [](Holder& h, int ask, HandOverReply reply) { h.answer(reply, ask > 1); }, 0,
       platform::ExitStatus::exited(0), 1},
      {"refused every time", [](Holder& h, int, HandOverReply reply) { h.answer(reply, false); }, 2,
       platform::ExitStatus::exited(4), 0},
      {"dropped unanswered (the loop ended)", [](Holder&, int, HandOverReply) {}, 2,
       platform::ExitStatus::exited(4), 0},
      {"never answered (the loop is stuck)",
       [](Holder& h, int, HandOverReply reply) {
         std::lock_guard lock(h.mutex);
         h.kept.push_back(std::move(reply));
       },
       2, platform::ExitStatus::exited(4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder runtime;
    auto opts = options();
    opts.env = [path = runtime.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return path;
      return std::nullopt;
    };
    opts.answer_patience = 200ms;
    Holder holder;
    UnixInstanceChannel first(opts);
    ASSERT_EQ(first
                  .claim([&](std::vector<std::string>, std::string, HandOverReply reply) {
                    int ask = 0;
                    {
                      std::lock_guard lock(holder.mutex);
                      ask = ++holder.asks;
                    }
                    c.behaviour(holder, ask, std::move(reply));
                    holder.asked.notify_all();
                  })
                  .value(),
              true);

    auto later = platform::ChildProcess::spawn({.program = ORLIX_SINGLE_INSTANCE_PROBE,
                                                .arguments = {"org.example.test", "late.orlix"},
                                                .environment = {{"XDG_RUNTIME_DIR", runtime.path()}},
                                                .working_folder = work_.path(),
                                                .stderr_mode = platform::Stdio::inherit});
    ASSERT_TRUE(later.has_value());
    if (c.holder_ends_after_asks > 0) {
      std::unique_lock lock(holder.mutex);
      EXPECT_TRUE(holder.asked.wait_for(lock, 10s, [&] { return holder.asks >= c.holder_ends_after_asks; }))
          << "the later start did not ask again";
      lock.unlock();
      first.release();
    }
    auto ended = later->wait_for(20s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, std::optional(c.later));
    first.release();
    std::lock_guard lock(holder.mutex);
    EXPECT_EQ(holder.taken, c.taken);
    // An answer given after the channel stopped waiting takes nothing.
    for (auto& reply : holder.kept) EXPECT_FALSE(reply.answer([] { return true; }));
  }
}

TEST_F(SingleInstance, AFirstStartThatDiedLeavesNothingInTheWay) {
  {
    UnixInstanceChannel gone(options());
    ASSERT_EQ(gone.claim(inbox_.sink()).value(), true);
  }
  // A crash leaves the socket file behind (only the lock goes with the
  // process): a socket file that nobody listens on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  EXPECT_EQ(run_probe({"a"}, work_.path()), platform::ExitStatus::exited(3));  // it became the first

  UnixInstanceChannel again(options());
  EXPECT_EQ(again.claim(inbox_.sink()).value(), true);
  again.release();
  UnixInstanceChannel after_release(options());
  EXPECT_EQ(after_release.claim(inbox_.sink()).value(), true);
}

TEST_F(SingleInstance, AHolderThatNeverListensMakesTheLaterStartFailInsteadOfWaitingForever) {
  UnixInstanceChannel probe_folder(options());
  ASSERT_EQ(probe_folder.claim(inbox_.sink()).value(), true);
  probe_folder.release();

  // Hold the lock the way a first start still starting up would.
  const int lock = ::open((runtime_.path() + "/org.example.test/" + std::string(kLockFileName)).c_str(),
                          O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  auto opts = options();
  opts.connect_patience = 100ms;
  UnixInstanceChannel later(opts);
  ASSERT_EQ(later.claim(inbox_.sink()).value(), false);
  auto sent = later.hand_over({"prog"}, "/");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message, "The running instance of the program does not answer.");
  ::close(lock);
}

// A holder on its way out takes no hand-over: the later start waits for it
// to end, takes its lock and listens with its own callback, so a start
// after that hands over to it. The holder's callback never runs.
TEST_F(SingleInstance, AQuittingHolderIsWaitedForAndTheLaterStartTakesItsPlace) {
  UnixInstanceChannel first(options());
  ASSERT_EQ(first.claim(inbox_.sink()).value(), true);
  first.refuse_hand_overs();

  Inbox later_inbox;
  auto opts = options();
  opts.quit_patience = 20s;
  UnixInstanceChannel later(opts);
  ASSERT_EQ(later.claim(later_inbox.sink()).value(), false);
  auto handed = std::async(std::launch::async, [&] { return later.hand_over({"prog", "late.orlix"}, "/"); });
  // Well past the start-up race's patience: still waiting, not failed.
  EXPECT_EQ(handed.wait_for(2500ms), std::future_status::timeout);

  first.release();
  ASSERT_EQ(handed.wait_for(10s), std::future_status::ready);
  auto outcome = handed.get();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(*outcome, InstanceChannel::HandOver::now_first);

  EXPECT_EQ(run_probe({"third"}, work_.path()), platform::ExitStatus::exited(0));
  auto got = later_inbox.next();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->arguments.back(), "third");
  EXPECT_EQ(inbox_.size(), 0u);
}

// A later start in a process of its own: told the holder is quitting, it
// ends only after the holder has let go, as the first start.
TEST_F(SingleInstance, ASeparateLaterStartWaitsForTheQuittingHolderToEnd) {
  UnixInstanceChannel first(options());
  ASSERT_EQ(first.claim(inbox_.sink()).value(), true);
  first.refuse_hand_overs();
  first.refuse_hand_overs();  // a second quit changes nothing

  auto child = platform::ChildProcess::spawn({.program = ORLIX_SINGLE_INSTANCE_PROBE,
                                              .arguments = {"org.example.test", "late.orlix"},
                                              .environment = {{"XDG_RUNTIME_DIR", runtime_.path()}},
                                              .working_folder = work_.path(),
                                              .stderr_mode = platform::Stdio::inherit});
  ASSERT_TRUE(child.has_value());
  auto early = child->wait_for(1500ms);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(*early, std::nullopt) << "the later start ended while the holder was still there";

  first.release();
  auto ended = child->wait_for(20s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, std::optional(platform::ExitStatus::exited(4)));
  EXPECT_EQ(inbox_.size(), 0u);
}

// The holder's last moments: it answered that it is quitting, then, ending,
// drops a connection unanswered before it lets go of its lock. The later
// start takes that for the end coming, not for a failure.
TEST_F(SingleInstance, AConnectionDroppedByAQuittingHolderAsItEndsIsNoFailure) {
  UnixInstanceChannel probe_folder(options());
  ASSERT_EQ(probe_folder.claim(inbox_.sink()).value(), true);
  probe_folder.release();
  const std::string folder = runtime_.path() + "/org.example.test/";
  const int lock = ::open((folder + std::string(kLockFileName)).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder + std::string(kSocketFileName)).c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // Bounded: a later start that gave up leaves no connection to wait for.
  timeval patience{.tv_sec = 10, .tv_usec = 0};
  ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
  std::thread holder([&] {
    const int quitting = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (quitting >= 0) {
      char bytes[256];
      (void)::recv(quitting, bytes, sizeof bytes, 0);
      (void)::send(quitting, "q", 1, MSG_NOSIGNAL);
      ::close(quitting);
    }
    const int dropped = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (dropped >= 0) ::close(dropped);
    ::close(listener);
    ::unlink(address.sun_path);
    ::close(lock);
  });

  Inbox later_inbox;
  UnixInstanceChannel later(options());
  ASSERT_EQ(later.claim(later_inbox.sink()).value(), false);
  auto handed = later.hand_over({"prog", "late.orlix"}, "/");
  holder.join();
  ASSERT_TRUE(handed.has_value()) << handed.error().message;
  EXPECT_EQ(*handed, InstanceChannel::HandOver::now_first);
}

TEST_F(SingleInstance, AQuittingHolderThatNeverEndsFailsTheLaterStartAtItsLimit) {
  UnixInstanceChannel first(options());
  ASSERT_EQ(first.claim(inbox_.sink()).value(), true);
  first.refuse_hand_overs();

  auto opts = options();
  opts.quit_patience = 400ms;
  UnixInstanceChannel later(opts);
  ASSERT_EQ(later.claim(inbox_.sink()).value(), false);
  const auto began = std::chrono::steady_clock::now();
  auto sent = later.hand_over({"prog"}, "/");
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message, "The running instance of the program did not end.");
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(inbox_.size(), 0u);
}

TEST_F(SingleInstance, GarbageOnTheSocketIsDroppedAndTheFirstKeepsServing) {
  UnixInstanceChannel first(options());
  ASSERT_EQ(first.claim(inbox_.sink()).value(), true);

  const std::string bad[] = {
      std::string("\xff\xff\xff\x7f", 4),              // announces far too much
      std::string("\x04\x00\x00\x00zzzz", 8),          // body that does not parse
      std::string("\x02\x00", 2),                      // cut off inside the header
  };
  for (const auto& bytes : bad) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, first.socket_path().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    char reply = 0;
    EXPECT_EQ(::recv(fd, &reply, 1, 0), 0);  // closed without a confirmation
    ::close(fd);
  }
  EXPECT_EQ(run_probe({"after"}, work_.path()), platform::ExitStatus::exited(0));
  auto got = inbox_.next();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->arguments.back(), "after");
  EXPECT_EQ(inbox_.size(), 0u);
}

TEST_F(SingleInstance, TheSocketAndLockLiveInAPrivateFolder) {
  UnixInstanceChannel first(options());
  ASSERT_EQ(first.claim(inbox_.sink()).value(), true);
  struct stat info {};
  ASSERT_EQ(::stat((runtime_.path() + "/org.example.test").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(first.socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  first.release();
  EXPECT_NE(::lstat(first.socket_path().c_str(), &info), 0);  // removed on release
}

}  // namespace
}  // namespace orlix::fw::single_instance_posix
