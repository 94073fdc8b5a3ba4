// The store lock of a program killed as a process in the middle of its run.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "lock_fixture.h"
#include "recalc/trava_loja.h"

namespace tavrino::recalc::testing {
namespace {

using namespace std::chrono_literals;

// A program killed in the middle of a run leaves the store free: the server drops its lock with
// its connection, and the next program runs at once.
TEST(StoreLock, AKilledProgramLeavesTheStoreFree) {
  Loja loja(kDuasGrades);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    store::Connection connection(loja.db.Options());
    GaugeLog view;
    view.onEvents = [&](int) {
      [[maybe_unused]] const ssize_t written = write(pipeFds[1], "1", 1);
      pause();
    };
    Recalculo recalculo(connection, view);
    recalculo.Iniciar();
    _exit(0);
  }
  close(pipeFds[1]);
  char byte = 0;
  ASSERT_EQ(read(pipeFds[0], &byte, 1), 1) << "the other program did not reach its first item";
  EXPECT_EQ(LivreParaOutros(loja), "0");
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFds[0]);

  // The server notices the dropped connection at once; the lock is free when it has.
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while (LivreParaOutros(loja) != "1" && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(10ms);
  }
  loja.recalculo.Iniciar(SeOcupada::Pula);
  EXPECT_EQ(Itens(loja.Statements()), 1);
  EXPECT_EQ(loja.Estoques(), kRecalculadas);
}

}  // namespace
}  // namespace tavrino::recalc::testing
