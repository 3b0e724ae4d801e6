// A start of a program that uses the single-instance channel, for the
// two-process tests: it forwards its own arguments and working folder.
//   single_instance_probe <app id> [arguments...]
// Exit 0: handed over; 3: it was the first start (and let go at once);
// 4: the first one was quitting, and this start took its place once it had
// ended (and let go at once); 1: the channel failed (the error on stderr).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/single_instance_posix/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> arguments(argv, argv + argc);
  arguments.erase(arguments.begin() + 1);  // the app id is the probe's, not the program's
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 2;
  cwd.resize(cwd.find('\0'));

  orlix::fw::single_instance_posix::UnixInstanceChannel channel({.app_id = argv[1]});
  // It lets go at once: a start handed to it meanwhile is refused.
  auto first =
      channel.claim([](const std::vector<std::string>&, const std::string&, const orlix::fw::HandOverReply&) {});
  if (!first) {
    std::fprintf(stderr, "%s\n", first.error().message.c_str());
    return 1;
  }
  if (*first) return 3;
  auto sent = channel.hand_over(arguments, cwd);
  if (!sent) {
    std::fprintf(stderr, "%s\n", sent.error().message.c_str());
    return 1;
  }
  return *sent == orlix::fw::InstanceChannel::HandOver::delivered ? 0 : 4;
}
