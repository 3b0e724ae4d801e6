#pragma once
// One running instance per user: the first start holds a lock (flock on a
// file in the private instance folder) and listens on a Unix socket beside
// it; a later start finds the lock taken, sends its arguments and working
// folder over the socket, waits for the first one to confirm, and is done.
//
// Guarantees:
//   - Exactly one process holds the lock; it unlinks a socket left by a dead
//     predecessor before binding, so a crash never locks the user out.
//   - Both sides check the other's uid (SO_PEERCRED); a message from another
//     user is dropped unread. Messages are bounded (see handover.hpp) and a
//     stalled sender is cut off after a read timeout.
//   - A later start that races a first start still binding its socket
//     retries until connect_patience runs out.
//   - The holder confirms a start only once its callback's reply accepted
//     it. A reply that refused it, or that was not taken up within
//     answer_patience, is answered "quitting": the later start then tries
//     again (every quit poll) until the holder takes it or ends, and once
//     the lock is free (quit_patience at most) takes it and listens in its
//     place; while it waits, a start that got the lock first gets its
//     hand-over instead.
//   - Once refuse_hand_overs() has returned, the holder takes nothing up: a
//     reply on its way answers false, and every later start is answered
//     "quitting" without reaching the callback. Release answers a reply
//     still open the same way, so the listener never waits on a loop that
//     is gone.
//   - Every descriptor is close-on-exec; writes never raise SIGPIPE.
// Thread: claim, hand_over and release from one thread at a time (the
// plugin calls them at build and at its end). The callback runs on the
// channel's own listener thread ("instance-listen"), one message at a time,
// and must return at once; the plugin marshals the reply to the UI thread
// from there. release() (or the destructor) stops and joins that thread
// before it returns.
// Errors: a sentence (folder unusable, socket failure, the running instance
// did not confirm).
//
// Usage:
//   auto channel = std::make_shared<UnixInstanceChannel>(SingleInstanceOptions{.app_id = "org.example.app"});
//   builder.plugin(std::make_unique<SingleInstancePlugin>(channel, argv, cwd, on_second));
//   // or by hand:
//   ORLIX_TRY(bool first, channel->claim([](auto argv, auto cwd, HandOverReply reply) {
//     post_to_ui([reply = std::move(reply)]() mutable { reply.answer([] { return true; }); });
//   }));
//   if (!first) {
//     ORLIX_TRY(auto handed, channel->hand_over(argv, cwd));
//     if (handed == InstanceChannel::HandOver::delivered) return 0;
//   }

#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "framework/single_instance_posix/handover.hpp"
#include "framework/plugins/single_instance.hpp"
#include "platform/folders.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::fw::single_instance_posix {

inline constexpr std::string_view kLockFileName = "instance.lock";
inline constexpr std::string_view kSocketFileName = "instance.sock";

inline constexpr std::chrono::milliseconds kDefaultIoTimeout{5000};
inline constexpr std::chrono::milliseconds kDefaultAnswerPatience{3000};
// The later start must still be listening when the holder answers that it
// is to wait.
static_assert(kDefaultAnswerPatience < kDefaultIoTimeout);

struct SingleInstanceOptions {
  std::string app_id{};
  platform::EnvironmentLookup env = platform::process_environment();
  uid_t uid = ::getuid();
  // How long a later start keeps trying to reach a first start whose socket
  // is not there yet.
  std::chrono::milliseconds connect_patience{3000};
  std::chrono::milliseconds retry_delay{25};
  // How long a later start waits for a quitting instance to end. It must
  // outlast the longest way out of the program.
  std::chrono::milliseconds quit_patience{60'000};
  // How long either side waits for the other to send or confirm.
  std::chrono::milliseconds io_timeout = kDefaultIoTimeout;
  // How long the holder waits for its UI thread to take a start up before
  // it tells the later start to wait. Below io_timeout, so the later start
  // hears that answer before it gives up.
  std::chrono::milliseconds answer_patience = kDefaultAnswerPatience;
  // Tests only: runs on the listener thread once a start has been passed to
  // the callback, before its reply is waited for.
  std::function<void()> after_passing_on{};
};

// A peer's credentials as the kernel reported them.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Only a process of this very user may hand over; a peer whose credentials
// the kernel could not give (pid 0) is refused too.
base::Result<void> check_peer(const PeerCredentials& peer, uid_t own_uid);

// The Linux channel behind the single-instance plugin.
class UnixInstanceChannel final : public InstanceChannel {
 public:
  explicit UnixInstanceChannel(SingleInstanceOptions options);
  ~UnixInstanceChannel() override;

  // True (and listening, `on_hand_over` called on the listener thread) when
  // this process took the lock; false when another process holds it.
  base::Result<bool> claim(OnHandOver on_hand_over) override;
  // Sends to the holder and waits for its confirmation; or, when the holder
  // is quitting, waits for its lock and takes over. Only after claim()
  // returned false.
  base::Result<HandOver> hand_over(const std::vector<std::string>& argv, const std::string& cwd) override;
  // Any thread. A start waiting for the holder's answer and not taken up
  // yet is told to wait at once.
  void refuse_hand_overs() override;
  // Stops listening, removes the socket and releases the lock. Idempotent.
  void release() override;

  // The socket's path once claim() has resolved the folder.
  const std::string& socket_path() const { return socket_path_; }

 private:
  struct Door;
  struct Server;
  // With the lock taken: binds, listens and starts the listener thread.
  base::Result<void> listen(platform::UniqueFd lock, const sockaddr_un& address, OnHandOver on_hand_over);

  SingleInstanceOptions options_;
  std::string socket_path_;
  std::string lock_path_;
  OnHandOver pending_;  // claim()'s callback, kept for a take-over
  platform::UniqueFd lock_;
  std::shared_ptr<Door> door_;
  std::unique_ptr<Server> server_;
};

}  // namespace orlix::fw::single_instance_posix
