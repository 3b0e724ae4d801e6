#include "testing/keyring_session.hpp"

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

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "keyring session: %s\n", what.c_str());
  std::abort();
}

// Processes that were re-parented to us: the keyring daemon after its
// starter exits (we are a child subreaper while the session lives).
std::vector<int> adopted_children(int except) {
  std::vector<int> out;
  std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  int pid = 0;
  while (children >> pid) {
    if (pid != except) out.push_back(pid);
  }
  return out;
}

}  // namespace

struct KeyringSession::State {
  TempFolder folder;
  std::string home;
  std::string runtime_dir;
  std::string address;
  std::optional<platform::ChildProcess> bus;
  int keyring_pid = -1;

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home},
            {"XDG_RUNTIME_DIR", runtime_dir},
            {"DBUS_SESSION_BUS_ADDRESS", address},
            {"PATH", "/usr/bin:/bin"}};
  }

  void start_bus() {
    const std::string config = folder / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << runtime_dir
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    auto bus_process = platform::ChildProcess::spawn({.program = ORLIX_DBUS_DAEMON,
                                                      .arguments = {"--config-file=" + config, "--nofork",
                                                                    "--print-address=1"},
                                                      .environment = environment(),
                                                      .stdout_mode = platform::Stdio::pipe});
    if (!bus_process) give_up(bus_process.error().message);
    bus.emplace(std::move(*bus_process));
    // The address is printed once the bus listens.
    platform::UniqueFd out = bus->take_stdout();
    std::string line;
    char c = 0;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
    if (line.empty()) give_up("dbus-daemon printed no address");
    address = line;
  }

  void start_keyring() {
    auto starter = platform::ChildProcess::spawn(
        {.program = ORLIX_GNOME_KEYRING_DAEMON,
         .arguments = {"--daemonize", "--unlock", "--components=secrets"},
         .environment = environment(),
         .stdin_mode = platform::Stdio::pipe,
         .stdout_mode = platform::Stdio::pipe});
    if (!starter) give_up(starter.error().message);
    // An empty password would leave the keyring to a prompter.
    (void)starter->write_stdin(std::string_view("orlix-test-password"));
    starter->close_stdin();
    platform::UniqueFd out = starter->take_stdout();
    // The starter exits once the daemon has taken its name on the bus.
    (void)platform::read_to_end(out.get(), 1 << 16);
    auto status = starter->wait();
    if (!status || !status->success()) give_up("gnome-keyring-daemon did not start");
    // Intermediate processes of its daemonizing that ended are ours to reap.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<int> adopted = adopted_children(bus->id());
    if (adopted.size() != 1) give_up("cannot tell the keyring daemon");
    keyring_pid = adopted.front();
  }

  ~State() {
    if (bus) {
      (void)bus->kill();
      (void)bus->wait();
    }
    // The daemon leaves once its bus is gone; it is our child by adoption.
    if (keyring_pid > 0) {
      ::kill(keyring_pid, SIGTERM);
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
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) give_up("cannot adopt the keyring daemon");
  state_->start_bus();
  if (keyring == Keyring::unlocked) state_->start_keyring();
  ::setenv("HOME", state_->home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", state_->runtime_dir.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", state_->address.c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

KeyringSession::~KeyringSession() = default;

const std::string& KeyringSession::bus_address() const { return state_->address; }
const std::string& KeyringSession::home() const { return state_->home; }

SecretToolRun KeyringSession::secret_tool(const std::vector<std::string>& arguments, std::string_view input) const {
  auto child = platform::ChildProcess::spawn({.program = ORLIX_SECRET_TOOL,
                                              .arguments = arguments,
                                              .environment = state_->environment(),
                                              .stdin_mode = platform::Stdio::pipe,
                                              .stdout_mode = platform::Stdio::pipe});
  if (!child) give_up(child.error().message);
  if (!input.empty()) (void)child->write_stdin(input);
  child->close_stdin();
  platform::UniqueFd out = child->take_stdout();
  SecretToolRun run;
  run.output = platform::read_to_end(out.get(), 1 << 20).value_or("");
  auto status = child->wait();
  run.exit_code = status && status->kind == platform::ExitStatus::Kind::exited ? status->value : -1;
  return run;
}

void KeyringSession::lock_default_keyring() const {
  const SecretToolRun run = secret_tool({"lock", "--collection=/org/freedesktop/secrets/aliases/default"});
  if (run.exit_code != 0) give_up("secret-tool could not lock the keyring");
}

}  // namespace orlix::testing
