#include "framework/gtk_plugins/gio_url_launcher.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

TEST(GioUrlLauncher, OnlyAbsoluteAddressesWithoutControlCharactersAreLaunchable) {
  struct Case {
    std::string_view uri;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/download", true},
      {"mailto:someone@example.com", true},
      {"orlix://auth/callback?code=1&state=2", true},
      {"", false},
      {"example.com/download", false},                // no scheme: a relative reference
      {"/etc/passwd", false},
      {"https://example.com/\n--new-window", false},
      {std::string_view("https://example.com/\0x", 21), false},
      {"https://exa%mple.com/", false},               // broken percent-encoding
  };
  for (const auto& c : cases) EXPECT_EQ(launchable_uri(c.uri), c.ok) << c.uri;
  EXPECT_FALSE(GioUrlLauncher().launch("not an address").has_value());
}

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

std::string wait_for_file(const std::string& path) {
  // The handler is a separate program that GIO starts and does not wait for.
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "(the handler never ran)";
}

// A handler program that records the arguments it was given, one a line.
std::string make_handler(const testing::TempFolder& home, const std::string& name) {
  const std::string script = home / name;
  const std::string out = home / (name + ".out");
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n",
             0755);
  return script;
}

// Runs `job` in a child process and gives its exit code (128 and the signal
// when a signal ended it).
int in_child_process(const std::function<int()>& job) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(job());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// GIO reads the application folders once per process, so both handlers are
// installed before the first launch. Once it has read them, GIO's own thread
// watches those folders and frees what it read when they change: the
// launches run in a child process, so the folders are removed only after the
// process that watches them has ended.
TEST(GioUrlLauncher, StartsTheRegisteredHandlerDirectlyWithTheAddressAsOneArgument) {
  testing::TempFolder home;
  const std::string data = home / "data";
  const std::string config = home / "config";
  for (const auto& dir : {data, data + "/applications", config, home / "empty"}) ::mkdir(dir.c_str(), 0700);
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home / "empty").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (home / "empty").c_str(), 1);

  // A handler of our own test scheme, registered by hand.
  const std::string handler = make_handler(home, "handler");
  write_file(data + "/applications/fw-test-handler.desktop",
             "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + handler +
                 " %u\nMimeType=x-scheme-handler/fw-test;\n");
  write_file(config + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/fw-test=fw-test-handler.desktop\n");

  // The program's own link scheme, registered by the user install script.
  const std::string program = make_handler(home, "program");
  auto install = platform::ChildProcess::spawn(
      {.program = "/bin/bash",
       .arguments = {ORLIX_INSTALL_USER_SCRIPT, "--program", program},
       .environment = {{"HOME", home.path()}, {"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}},
       .inherit_environment = true,
       .stderr_mode = platform::Stdio::inherit});
  ASSERT_TRUE(install.has_value());
  ASSERT_EQ(install->wait().value(), platform::ExitStatus::exited(0));

  // Shell syntax in an address must arrive as text, never run.
  const std::string tricky = "fw-test://cb?code=a;b&state=$(touch%20pwned)'q'`id`";
  const std::string callback = "orlix://auth/callback?code=1&state=xyz";
  enum : int { kTrickyRefused = 1, kCallbackRefused = 2, kUnhandledLaunched = 4 };
  const int failed = in_child_process([&] {
    int out = 0;
    if (!GioUrlLauncher().launch(tricky)) out |= kTrickyRefused;
    if (!GioUrlLauncher().launch(callback)) out |= kCallbackRefused;
    if (GioUrlLauncher().launch("fw-none://nobody-handles-this")) out |= kUnhandledLaunched;
    return out;
  });
  ASSERT_GE(failed, 0) << "the launching process could not be run";
  ASSERT_LT(failed, 8) << "the launching process ended with " << failed;
  ASSERT_EQ(failed & kTrickyRefused, 0) << "the test scheme's address was not launched";
  EXPECT_EQ(wait_for_file(home / "handler.out"), tricky + "\n");
  ASSERT_EQ(failed & kCallbackRefused, 0) << "the link scheme's address was not launched";
  EXPECT_EQ(wait_for_file(home / "program.out"), callback + "\n");

  struct stat info {};
  EXPECT_NE(::stat((home / "pwned").c_str(), &info), 0);
  EXPECT_EQ(failed & kUnhandledLaunched, 0) << "an address no handler takes was launched";
}

}  // namespace
}  // namespace orlix::fw::gtk_plugins
