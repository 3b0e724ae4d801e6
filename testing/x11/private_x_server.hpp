#pragma once
// A virtual X server of one test's own (Xvfb, 1600 x 1200 x 24, no TCP):
// windows, focus and keyboard input of programs shown on it never meet
// those of tests running beside it. The server is up when the constructor
// returns (Xvfb announces its display on a pipe once it accepts clients);
// it is killed with the object.
// Thread: one owner.
//
// Usage:
//   PrivateXServer server;
//   ASSERT_TRUE(server.display()) << "Xvfb did not start";
//   X11Session x(*server.display());

#include <optional>
#include <string>

#include "platform/process.hpp"

namespace orlix::testing {

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":<number>", or nothing when the server did not start.
  const std::optional<std::string>& display() const { return display_; }

 private:
  std::optional<platform::ChildProcess> server_;
  std::optional<std::string> display_;
};

}  // namespace orlix::testing
