#pragma once
// KeyringSession: a private Secret Service for one test process, so keyring
// tests never touch the user's keyring and never wait on a prompt.
//   - A dbus-daemon of our own that can start nothing but, unless asked
//     otherwise, a gnome-keyring-daemon whose login keyring is created and
//     unlocked with a password; the session starts it (by D-Bus activation,
//     which answers once the daemon owns its name) before it returns.
//   - This process's HOME and XDG_RUNTIME_DIR point into a temporary folder,
//     DBUS_SESSION_BUS_ADDRESS at the private bus, and DISPLAY and
//     WAYLAND_DISPLAY are cleared, so a prompt fails at once instead of
//     waiting for a user. Create the session before the first libsecret
//     call: libsecret connects once per process.
//   - secret_tool() runs secret-tool against the same keyring (items made by
//     another program); lock_default_keyring() locks the login keyring
//     (through the Secret Service's own Lock call, which never prompts).
//   - freeze_keyring() stops the keyring daemon (SIGSTOP): the bus still
//     takes calls for it and they wait for an answer that does not come, as
//     with a hung keyring; thaw_keyring() lets it go on.
//   - The destructor ends the bus and the keyring daemon (frozen or not) and
//     waits for both.
// Aborts when the session cannot be set up: a keyring test cannot run
// without it. One session per process.
//
// Usage:
//   static KeyringSession* session = new KeyringSession();   // before libsecret
//   session->secret_tool({"store", "--label=x", "target", "a.b"}, "secret");
//   session->lock_default_keyring();

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orlix::testing {

struct SecretToolRun {
  int exit_code = -1;
  std::string output;  // standard output, then standard error
};

class KeyringSession {
 public:
  enum class Keyring { unlocked, none };

  explicit KeyringSession(Keyring keyring = Keyring::unlocked);
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  const std::string& bus_address() const;
  const std::string& home() const;

  SecretToolRun secret_tool(const std::vector<std::string>& arguments, std::string_view input = {}) const;
  // Locks the default collection; nothing here can unlock it again.
  void lock_default_keyring() const;
  void freeze_keyring() const;
  void thaw_keyring() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlix::testing
