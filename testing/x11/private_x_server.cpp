#include "testing/x11/private_x_server.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace orlix::testing {

PrivateXServer::PrivateXServer() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  platform::UniqueFd read_end(ends[0]);
  platform::UniqueFd write_end(ends[1]);
  auto started =
      platform::ChildProcess::spawn({.program = ORLIX_XVFB_PROGRAM,
                                     .arguments = {"-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten",
                                                   "tcp"},
                                     .inherited_descriptors = {{.source = write_end.get(), .target = 3}}});
  write_end.reset();
  if (!started) return;
  server_ = std::move(*started);
  // Xvfb writes its display number and a line end once it accepts
  // clients; the pipe's end without one means it failed.
  std::string number;
  char c = 0;
  while (::read(read_end.get(), &c, 1) == 1 && c != '\n') number.push_back(c);
  if (c == '\n' && !number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
  if (!server_) return;
  (void)server_->kill();
  (void)server_->wait();
}

}  // namespace orlix::testing
