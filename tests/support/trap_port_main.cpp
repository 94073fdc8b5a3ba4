// The trap port as a program of its own, for the shell tests: prints its port on the first line,
// then one line "connection" for every connection it receives, until it is stopped.

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "trap_port.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);

  tavrino::testing::TrapPort trap;
  std::printf("%d\n", trap.Port());
  std::fflush(stdout);
  int reported = 0;
  timespec tick{0, 50'000'000};
  for (;;) {
    while (reported < trap.Connections()) {
      std::printf("connection\n");
      std::fflush(stdout);
      ++reported;
    }
    if (sigtimedwait(&stop, nullptr, &tick) > 0) break;
  }
  while (reported < trap.Connections()) {
    std::printf("connection\n");
    ++reported;
  }
  return 0;
}
