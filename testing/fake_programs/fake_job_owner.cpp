// Holds a job (platform::HostedWorker) whose worker is fake_detach, prints
// the detached grandchild's pid as one line, then waits until it is killed.
// Tests kill this process with SIGKILL to see the job end with its owner.
//   fake_job_owner <orlix_job_host> <fake_detach>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/job_host.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto worker = orlix::platform::HostedWorker::start({.host_program = argv[1], .program = argv[2]});
  if (!worker) return 1;
  orlix::platform::UniqueFd out = worker->take_stdout();
  std::string line;
  char c = 0;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
