/*
 * Runs a private D-Bus daemon in a temporary folder, with a keyring daemon on it when asked, and
 * points this process's environment at them. Order matters in the constructor: the folders come
 * before the bus that puts its socket there, the bus address before the calls that use it, and the
 * keyring's process id is learned from the bus once the daemon is up. Later calls either run a
 * helper program with the stored environment or signal that process id. When a daemon or helper
 * cannot be started, the program aborts instead of returning an error.
 */
#include "testing/keyring_session.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::testing {
namespace {

// Never returns, so callers may use a result straight after the check that guards it.
[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "keyring session: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// The destructor's body ends both daemons before the members are destroyed, so the folder object
// outlives the processes that use its files.
struct KeyringSession::State {
  TempFolder folder;
  std::string home;
  std::string runtime_dir;
  std::string address;
  // Empty until start_bus has spawned the daemon; the destructor checks for that.
  std::optional<platform::ChildProcess> bus;
  // Stays at -1 when no keyring was started. Each use must check for a positive value first,
  // because kill with -1 signals every process this user may signal.
  int keyring_pid = -1;

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home},
            {"XDG_RUNTIME_DIR", runtime_dir},
            {"DBUS_SESSION_BUS_ADDRESS", address},
            {"PATH", "/usr/bin:/bin"}};
  }

  // The keyring is started by the bus on demand (D-Bus activation): the
  // activation request returns once the daemon owns its name, a condition
  // to wait on. Without a keyring the bus can activate nothing.
  void start_bus(bool with_keyring) {
    const std::string services = folder / "services";
    ::mkdir(services.c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // bus starts. It is written even without a keyring; the servicedir line below decides whether
    // the bus looks at it.
    std::ofstream(services + "/org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\n"
        // An empty password would leave the keyring to a prompter.
        << "Exec=/bin/sh -c \"printf orlix-test-password | exec " ORLIX_GNOME_KEYRING_DAEMON
           " --foreground --unlock --components=secrets\"\n";
    const std::string config = folder / "bus.conf";
    // With unix:dir the daemon picks the socket's name inside runtime_dir itself, so the address
    // can only be learned from what it prints.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << runtime_dir << "</listen>\n  <auth>EXTERNAL</auth>\n"
                          << (with_keyring ? "  <servicedir>" + services + "</servicedir>\n" : std::string())
                          << "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    // The daemon hands its environment to what it activates.
    std::map<std::string, std::string> env = environment();
    // The address is not known yet at this point, so the entry would carry no usable value.
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    // With --nofork the daemon stays our direct child, so kill and wait in the destructor reach
    // the bus itself. --print-address=1 sends the address to descriptor 1, which is the pipe.
    auto bus_process = platform::ChildProcess::spawn({.program = ORLIX_DBUS_DAEMON,
                                                      .arguments = {"--config-file=" + config, "--nofork",
                                                                    "--print-address=1"},
                                                      .environment = env,
                                                      .stdout_mode = platform::Stdio::pipe});
    if (!bus_process) give_up(bus_process.error().message);
    bus.emplace(std::move(*bus_process));
    // The address is printed once the bus listens.
    platform::UniqueFd out = bus->take_stdout();
    // Read one byte at a time up to the newline. If the daemon exits early, for example over its
    // configuration, the pipe ends, the line stays empty and the check below gives up.
    std::string line;
    char c = 0;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
    if (line.empty()) give_up("dbus-daemon printed no address");
    address = line;
  }

  // Makes one method call with dbus-send and returns the printed reply. The arguments must not be
  // empty: the first is the method, which the failure message also names. --print-reply makes
  // dbus-send wait for the answer, so an error reply shows in its exit status.
  std::string bus_call(const std::vector<std::string>& arguments, std::string destination = "org.freedesktop.DBus",
                       std::string object = "/org/freedesktop/DBus") {
    std::vector<std::string> all = {"--session", "--print-reply", "--dest=" + destination, object};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto child = platform::ChildProcess::spawn(
        {.program = ORLIX_DBUS_SEND, .arguments = all, .environment = environment(), .stdout_mode = platform::Stdio::pipe});
    if (!child) give_up(child.error().message);
    platform::UniqueFd out = child->take_stdout();
    // Drained before the wait, so the child cannot block on a full pipe while we wait for it to
    // exit.
    std::string text = platform::read_to_end(out.get(), 1 << 16).value_or("");
    auto status = child->wait();
    if (!status || !status->success()) give_up("dbus-send " + arguments.front() + " failed");
    return text;
  }

  void start_keyring() {
    bus_call({"org.freedesktop.DBus.StartServiceByName", "string:org.freedesktop.secrets", "uint32:0"});
    const std::string reply = bus_call({"org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
    // The id is printed after its type: for "uint32 4242", at + 7 skips the seven characters of
    // "uint32 " and atoi gives 4242, stopping at the line's end.
    const std::size_t at = reply.find("uint32 ");
    if (at == std::string::npos) give_up("cannot tell the keyring daemon");
    keyring_pid = std::atoi(reply.c_str() + at + 7);
  }

  ~State() {
    if (bus) {
      (void)bus->kill();
      (void)bus->wait();
    }
    // The keyring leaves once its bus is gone; with its parent gone it is
    // ours (we are a child subreaper), so we reap it.
    if (keyring_pid > 0) {
      ::kill(keyring_pid, SIGTERM);
      ::kill(keyring_pid, SIGCONT);  // a frozen daemon acts on SIGTERM only once it runs
      // Only an interrupted wait is retried; another error, such as the process not being our
      // child, ends the loop.
      while (::waitpid(keyring_pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

KeyringSession::KeyringSession(Keyring keyring) : state_(std::make_unique<State>()) {
  state_->home = state_->folder / "home";
  state_->runtime_dir = state_->folder / "run";
  ::mkdir(state_->home.c_str(), 0700);
  ::mkdir(state_->runtime_dir.c_str(), 0700);
  // Done before any daemon exists, so an orphaned descendant is handed to this process rather than
  // to init and can be waited for. It applies to the whole process.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) give_up("cannot adopt the keyring daemon");
  state_->start_bus(keyring == Keyring::unlocked);
  // Without a keyring the process id stays unset, so freeze_keyring and thaw_keyring abort.
  if (keyring == Keyring::unlocked) state_->start_keyring();
  ::setenv("HOME", state_->home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", state_->runtime_dir.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", state_->address.c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

// Defined here because State is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
KeyringSession::~KeyringSession() = default;

// Both references stay valid only as long as the session.
const std::string& KeyringSession::bus_address() const { return state_->address; }
const std::string& KeyringSession::home() const { return state_->home; }

SecretToolRun KeyringSession::secret_tool(const std::vector<std::string>& arguments, std::string_view input) const {
  auto child = platform::ChildProcess::spawn({.program = ORLIX_SECRET_TOOL,
                                              .arguments = arguments,
                                              .environment = state_->environment(),
                                              .stdin_mode = platform::Stdio::pipe,
                                              .stdout_mode = platform::Stdio::pipe,
                                              .stderr_mode = platform::Stdio::pipe});
  if (!child) give_up(child.error().message);
  // Closing standard input after the write gives the tool its end of file; a tool that reads its
  // secret to the end would otherwise wait forever.
  if (!input.empty()) (void)child->write_stdin(input);
  child->close_stdin();
  platform::UniqueFd out = child->take_stdout();
  platform::UniqueFd err = child->take_stderr();
  SecretToolRun run;
  // A few lines each: neither pipe can fill while the other is read.
  run.output = platform::read_to_end(out.get(), 1 << 20).value_or("");
  run.output += platform::read_to_end(err.get(), 1 << 20).value_or("");
  auto status = child->wait();
  // A tool that exits with 1 gives 1; one killed by a signal, or a failed wait, gives -1, so a
  // signal number is never taken for an exit code.
  run.exit_code = status && status->kind == platform::ExitStatus::Kind::exited ? status->value : -1;
  return run;
}

// Addressed to the keyring's own name and object instead of the bus's defaults. It needs the
// daemon's reply, so call it while the daemon is not frozen; without a keyring it aborts.
void KeyringSession::lock_default_keyring() const {
  // Locking asks for no password, so no prompt can come up.
  state_->bus_call({"org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"},
                   "org.freedesktop.secrets", "/org/freedesktop/secrets");
}

void KeyringSession::freeze_keyring() const {
  // The process id is tested first, so kill is not reached with -1.
  if (state_->keyring_pid <= 0 || ::kill(state_->keyring_pid, SIGSTOP) != 0)
    give_up("cannot stop the keyring daemon");
}

// On a daemon that is not stopped this changes nothing, so an extra call does not matter.
void KeyringSession::thaw_keyring() const {
  if (state_->keyring_pid <= 0 || ::kill(state_->keyring_pid, SIGCONT) != 0)
    give_up("cannot wake the keyring daemon");
}

}  // namespace orlix::testing
