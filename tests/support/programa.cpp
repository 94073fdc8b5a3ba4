/*
 * Starts a program with posix_spawn, its output and error going to two pipes, and collects both
 * until they close. Espera() also reaps the process and clears processo_, which tells the
 * destructor that nothing is left to kill.
 */
#include "programa.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tavrino::testing {

Programa::Programa(const std::string& programa, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the child, except for the copies that dup2 makes as 1 and
  // 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv = {programa};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvp, envp;
  for (std::string& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);
  // The spawn call takes pointers to mutable text, hence the copy; the strings must not move once
  // envp points into them.
  std::vector<std::string> envCopy = env;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, programa.c_str(), &actions, nullptr, argvp.data(), envp.data()) != 0) {
    throw std::runtime_error("could not start " + programa);
  }
  processo_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // Without closing the write ends here, the reads in Espera() would never meet the end of the
  // output.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

Programa::~Programa() {
  if (processo_ > 0) {
    Mata();
    Espera();
  }
}

void Programa::Sinal(int numero) {
  kill(static_cast<pid_t>(processo_), numero);
}

void Programa::Mata() {
  kill(static_cast<pid_t>(processo_), SIGKILL);
}

Resultado Programa::Espera() {
  Resultado r;
  const int out = static_cast<int>(out_);
  const int err = static_cast<int>(err_);
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int abertos = 2;
  // Both pipes are read in turn, since a program blocked on a full one would never finish. poll()
  // skips an entry whose descriptor is -1.
  while (abertos > 0 && poll(fds, 2, 60'000) > 0) {
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fd.fd);
        fd.fd = -1;
        --abertos;
      } else {
        (fd.fd == out ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(static_cast<pid_t>(processo_), &status, 0);
  processo_ = 0;
  // A program ended by SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace tavrino::testing
