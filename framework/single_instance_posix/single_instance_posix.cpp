#include "framework/single_instance_posix/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/instance_folder.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::fw::single_instance_posix {
namespace {

using platform::UniqueFd;

constexpr char kConfirm = 'k';
// The holder is on its way out: wait for it to end instead.
constexpr char kQuitting = 'q';
constexpr int kBacklog = 16;
// While a quitting holder is waited for, its lock is tried this often (the
// connect retries of a start-up race are quicker).
constexpr std::chrono::milliseconds kQuitPoll{100};

base::Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return base::fail("The single-instance socket path is too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

base::Result<PeerCredentials> peer_of(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    return std::unexpected(platform::from_errno(errno, "cannot read the peer's credentials"));
  }
  return PeerCredentials{.pid = cred.pid, .uid = cred.uid, .gid = cred.gid};
}

base::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::from_errno(errno, "cannot send the hand-over"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Exactly `count` bytes, or an error (end of stream, timeout).
base::Result<std::string> read_exact(int fd, std::size_t count) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::recv(fd, out.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::from_errno(errno, "cannot read the hand-over"));
    }
    if (n == 0) return base::fail("The hand-over ended early.");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

// The whole message, read before it is answered either way: a sender whose
// bytes were left unread could see its connection reset before the answer.
base::Result<Handover> receive(int fd, uid_t own_uid, std::chrono::milliseconds timeout) {
  ORLIX_TRY(PeerCredentials peer, peer_of(fd));
  ORLIX_TRY_VOID(check_peer(peer, own_uid));
  set_io_timeout(fd, timeout);
  ORLIX_TRY(std::string header, read_exact(fd, kHandoverHeaderBytes));
  ORLIX_TRY(std::size_t length, decode_handover_length(header));
  ORLIX_TRY(std::string body, read_exact(fd, length));
  return decode_handover(body);
}

// The lock when it was free; nothing when another process holds it.
base::Result<std::optional<UniqueFd>> try_lock(const std::string& lock_path) {
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return std::unexpected(platform::from_errno(errno, "cannot open " + lock_path));
  int locked = -1;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    return std::unexpected(platform::from_errno(errno, "cannot lock " + lock_path));
  }
  return std::optional<UniqueFd>(std::move(lock));
}

enum class SendOutcome { sent, no_listener, holder_quitting };

base::Result<SendOutcome> send_to_running(const std::string& socket_path, const std::string& wire,
                                          uid_t own_uid, std::chrono::milliseconds timeout) {
  ORLIX_TRY(sockaddr_un address, socket_address(socket_path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(platform::from_errno(errno, "cannot create a socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return SendOutcome::no_listener;
    return std::unexpected(platform::from_errno(errno, "cannot reach the running instance"));
  }
  ORLIX_TRY(PeerCredentials peer, peer_of(fd.get()));
  ORLIX_TRY_VOID(check_peer(peer, own_uid));
  set_io_timeout(fd.get(), timeout);
  ORLIX_TRY_VOID(write_all(fd.get(), wire));
  char reply = 0;
  ssize_t n = 0;
  do {
    n = ::recv(fd.get(), &reply, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && reply == kQuitting) return SendOutcome::holder_quitting;
  if (n != 1 || reply != kConfirm) {
    return base::fail("The running instance did not confirm the hand-over.");
  }
  return SendOutcome::sent;
}

}  // namespace

base::Result<void> check_peer(const PeerCredentials& peer, uid_t own_uid) {
  if (peer.pid <= 0) return base::fail("The peer's credentials are unknown.");
  if (peer.uid != own_uid) return base::fail("The peer belongs to another user.");
  return {};
}

// Whether the holder still takes hand-overs, and the start its UI thread
// is being asked about. Refusing and ending close that start under this
// lock, so once either is set nothing more is taken up.
struct UnixInstanceChannel::Door {
  std::mutex mutex;
  bool refusing = false;
  bool ending = false;
  std::shared_ptr<HandOverVerdict> asking;

  // Under the lock.
  void close_asking() {
    if (asking) asking->close();
  }
};

struct UnixInstanceChannel::Server {
  UniqueFd listener;
  UniqueFd wake;
  uid_t uid = 0;
  std::chrono::milliseconds io_timeout{};
  std::chrono::milliseconds answer_patience{};
  std::function<void()> after_passing_on;
  std::shared_ptr<Door> door;
  std::thread thread;

  // A bad message is the sender's problem: it is dropped, and the sender,
  // seeing no confirmation, reports the failure itself. A start is confirmed
  // only once the holder took it up; anything else tells the sender to wait.
  void answer(int peer, const OnHandOver& callback) {
    auto handover = receive(peer, uid, io_timeout);
    if (!handover) return;
    auto verdict = std::make_shared<HandOverVerdict>();
    {
      std::lock_guard lock(door->mutex);
      if (door->refusing || door->ending) {
        (void)write_all(peer, std::string_view(&kQuitting, 1));
        return;
      }
      door->asking = verdict;
    }
    callback(std::move(handover->arguments), std::move(handover->working_folder), HandOverReply(verdict));
    if (after_passing_on) after_passing_on();
    const bool taken = verdict->await(answer_patience);
    {
      std::lock_guard lock(door->mutex);
      door->asking.reset();
    }
    (void)write_all(peer, std::string_view(taken ? &kConfirm : &kQuitting, 1));
  }

  void serve(const OnHandOver& callback) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      answer(peer.get(), callback);
    }
  }

  void stop() {
    if (!thread.joinable()) return;
    {
      // A start still waiting for the UI thread is not waited for: the
      // loop that would take it up is ending.
      std::lock_guard lock(door->mutex);
      door->ending = true;
      door->close_asking();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake.get(), &one, sizeof one);
    thread.join();
  }
};

UnixInstanceChannel::UnixInstanceChannel(SingleInstanceOptions options)
    : options_(std::move(options)), door_(std::make_shared<Door>()) {}

UnixInstanceChannel::~UnixInstanceChannel() { release(); }

base::Result<bool> UnixInstanceChannel::claim(OnHandOver on_hand_over) {
  ORLIX_ASSERT(!lock_ && server_ == nullptr);
  ORLIX_TRY(std::string folder, platform::prepare_instance_folder(options_.env, options_.app_id, options_.uid));
  lock_path_ = folder + "/" + std::string(kLockFileName);
  socket_path_ = folder + "/" + std::string(kSocketFileName);
  ORLIX_TRY(sockaddr_un address, socket_address(socket_path_));
  ORLIX_TRY(std::optional<UniqueFd> lock, try_lock(lock_path_));
  if (!lock) {
    pending_ = std::move(on_hand_over);
    return false;
  }
  ORLIX_TRY_VOID(listen(std::move(*lock), address, std::move(on_hand_over)));
  return true;
}

base::Result<void> UnixInstanceChannel::listen(UniqueFd lock, const sockaddr_un& address,
                                               OnHandOver on_hand_over) {
  // We hold the lock, so a socket file still there was left by a process
  // that ended without cleaning up.
  if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(platform::from_errno(errno, "cannot remove the old socket " + socket_path_));
  }
  auto server = std::make_unique<Server>();
  server->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!server->listener) return std::unexpected(platform::from_errno(errno, "cannot create a socket"));
  if (::bind(server->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(platform::from_errno(errno, "cannot bind " + socket_path_));
  }
  if (::listen(server->listener.get(), kBacklog) != 0) {
    return std::unexpected(platform::from_errno(errno, "cannot listen on " + socket_path_));
  }
  server->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!server->wake) return std::unexpected(platform::from_errno(errno, "cannot create an event descriptor"));
  {
    std::lock_guard held(door_->mutex);
    door_->ending = false;
  }
  server->uid = options_.uid;
  server->io_timeout = options_.io_timeout;
  server->answer_patience = options_.answer_patience;
  server->after_passing_on = options_.after_passing_on;
  server->door = door_;
  server->thread = std::thread([raw = server.get(), callback = std::move(on_hand_over)] {
    ::pthread_setname_np(::pthread_self(), "instance-listen");
    raw->serve(callback);
  });
  lock_ = std::move(lock);
  server_ = std::move(server);
  return {};
}

base::Result<InstanceChannel::HandOver> UnixInstanceChannel::hand_over(const std::vector<std::string>& argv,
                                                                       const std::string& cwd) {
  ORLIX_ASSERT(!lock_ && !socket_path_.empty());
  ORLIX_TRY(std::string wire, encode_handover({.arguments = argv, .working_folder = cwd}));
  ORLIX_TRY(sockaddr_un address, socket_address(socket_path_));
  const auto connect_deadline = std::chrono::steady_clock::now() + options_.connect_patience;
  std::optional<std::chrono::steady_clock::time_point> quit_deadline;
  for (;;) {
    auto outcome = send_to_running(socket_path_, wire, options_.uid, options_.io_timeout);
    if (outcome && *outcome == SendOutcome::sent) return HandOver::delivered;
    if (outcome && *outcome == SendOutcome::holder_quitting && !quit_deadline) {
      quit_deadline = std::chrono::steady_clock::now() + options_.quit_patience;
    }
    // The holder may have ended meanwhile, quitting or not: its place is free.
    ORLIX_TRY(std::optional<UniqueFd> lock, try_lock(lock_path_));
    if (lock) {
      ORLIX_TRY_VOID(listen(std::move(*lock), address, std::move(pending_)));
      return HandOver::now_first;
    }
    // A holder on its way out closes its socket as it ends, maybe with this
    // start's connection still unanswered: that is no failure, only the end
    // coming.
    if (!outcome && !quit_deadline) return std::unexpected(outcome.error());
    const auto now = std::chrono::steady_clock::now();
    if (quit_deadline) {
      if (now >= *quit_deadline) return base::fail("The running instance of the program did not end.");
      std::this_thread::sleep_for(std::max(options_.retry_delay, kQuitPoll));
      continue;
    }
    // The holder is still binding its socket: try again shortly.
    if (now >= connect_deadline) return base::fail("The running instance of the program does not answer.");
    std::this_thread::sleep_for(options_.retry_delay);
  }
}

void UnixInstanceChannel::refuse_hand_overs() {
  std::lock_guard lock(door_->mutex);
  door_->refusing = true;
  door_->close_asking();
}

void UnixInstanceChannel::release() {
  if (server_ == nullptr) return;
  server_->stop();
  server_.reset();
  // Still ours: nobody else binds while we hold the lock.
  ::unlink(socket_path_.c_str());
  lock_.reset();
}

}  // namespace orlix::fw::single_instance_posix
