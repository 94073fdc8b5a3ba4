// The store lock: two programs never recalculate one store at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "lock_fixture.h"
#include "loja.h"
#include "recalc/trava_loja.h"
#include "store/store_error.h"

namespace tavrino::recalc::testing {
namespace {

using namespace std::chrono_literals;

// Another program's session on the same store, holding its lock.
class OutroPrograma {
 public:
  // The admin session takes the lock, so the lock lasts until Solta runs on that same session. The
  // zero timeout makes GET_LOCK return at once, and DO discards its result.
  explicit OutroPrograma(Loja& loja) : loja_(loja) {
    loja_.db.admin().Exec("DO GET_LOCK('tavrino." + loja_.db.Name() + "', 0)");
  }
  // Releasing again after a test has called Solta does no harm, since RELEASE_LOCK on a lock that
  // is not held raises no error. Each test declares this object after its Loja, so it is destroyed
  // first, while the admin session it uses still exists.
  ~OutroPrograma() { Solta(); }
  void Solta() { loja_.db.admin().Exec("DO RELEASE_LOCK('tavrino." + loja_.db.Name() + "')"); }

 private:
  Loja& loja_;
};

TEST(StoreLock, IsHeldFromBeforeTheItemListUntilAfterTheLastItem) {
  Loja loja(kDuasGrades);
  std::vector<std::string> livre;
  // The view calls this once per item, so two items give two samples taken in the middle of the
  // run. IS_FREE_LOCK answers "0" while any session holds the lock.
  loja.view.onEvents = [&](int) { livre.push_back(LivreParaOutros(loja)); };
  loja.recalculo.Iniciar();
  EXPECT_EQ(livre, (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(LivreParaOutros(loja), "1");
  EXPECT_EQ(loja.Estoques(), kRecalculadas);
}

// The hourly trigger leaves the store to the other program's run: nothing is sent but the try.
TEST(StoreLock, TheHourlyTriggerSkipsWhileAnotherProgramRuns) {
  Loja loja(kDuasGrades);
  OutroPrograma outro(loja);
  loja.recalculo.Iniciar(SeOcupada::Pula);
  EXPECT_EQ(loja.Statements(), tavrino::testing::DepoisDoInicio(
                                   {"SELECT GET_LOCK('tavrino." + loja.db.Name() + "', 0)"}));
  EXPECT_TRUE(loja.view.events.empty());
  EXPECT_FALSE(loja.recalculo.Running());
  // Both items keep the fixture's stale 50, where a run would have written 5 and 7.
  EXPECT_EQ(loja.Estoques(),
            (std::vector<std::vector<std::string>>{{"1", "50.000"}, {"2", "50.000"}}));
}

// The button waits, saying so, and runs once the other program is done; a second request while
// it waits adds nothing.
TEST(StoreLock, TheButtonWaitsForTheOtherProgramThenRuns) {
  Loja loja(kDuasGrades);
  loja.recalculo.intervaloEspera = 10ms;
  OutroPrograma outro(loja);
  // This runs inside the outer Iniciar, on the same thread, before the view sleeps. Waits 1 and 2
  // leave the lock held and wait 3 releases it, so the next try gets it.
  loja.view.onWait = [&](int wait) {
    EXPECT_TRUE(loja.recalculo.WaitingForStore());
    loja.recalculo.Iniciar();
    loja.recalculo.Iniciar(SeOcupada::Pula);
    if (wait == 3) outro.Solta();
  };
  loja.recalculo.Iniciar();

  // The three waits come from the release at wait 3. The waiting notice goes off before the gauge
  // is touched.
  const std::vector<std::string> expected = {"aguardando 1", "espera",  "espera",     "espera",
                                             "aguardando 0", "min 0",   "visible 1",  "max 2",
                                             "progress 1",   "eventos", "progress 2", "eventos"};
  EXPECT_EQ(loja.view.events, expected);
  // Six requests arrived during the three waits, yet the item list was read only once.
  EXPECT_EQ(Itens(loja.Statements()), 1);
  EXPECT_EQ(loja.Estoques(), kRecalculadas);
}

// The other program keeps the lock for the whole test, so only the limit can end the request. The
// 1000 ms limit appears in the message as 1 s.
TEST(StoreLock, AWaitLimitEndsTheRequestWithAClearError) {
  Loja loja(kDuasGrades);
  loja.recalculo.intervaloEspera = 10ms;
  loja.recalculo.limiteEspera = 1000ms;
  OutroPrograma outro(loja);
  const auto start = std::chrono::steady_clock::now();
  try {
    loja.recalculo.Iniciar();
    ADD_FAILURE() << "ran while another program held the store";
  } catch (const LojaOcupada& error) {
    EXPECT_STREQ(error.what(), "Outro programa está recalculando esta loja há mais de 1 s");
  }
  // Only the lower bound is checked, because a busy machine may take longer than the limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_FALSE(loja.recalculo.Running());
  EXPECT_EQ(Itens(loja.Statements()), 0);
}

// The program's end while waiting ends the request at once, and leaves nothing behind.
TEST(StoreLock, EndingWhileWaitingEndsTheRequest) {
  Loja loja(kDuasGrades);
  loja.recalculo.intervaloEspera = 10ms;
  {
    // The inner scope ends this object's hold on the lock, so the later request finds the store
    // free.
    OutroPrograma outro(loja);
    // The exception leaves the view's Wait before its sleep and passes out through Iniciar, which
    // must clear both its running and its waiting state on the way.
    loja.view.onWait = [](int) { throw std::runtime_error("encerrando"); };
    EXPECT_THROW(loja.recalculo.Iniciar(), std::runtime_error);
    EXPECT_FALSE(loja.recalculo.Running());
    EXPECT_FALSE(loja.recalculo.WaitingForStore());
  }
  loja.view.onWait = nullptr;
  loja.recalculo.Iniciar();
  EXPECT_EQ(loja.Estoques(), kRecalculadas);
}

TEST(StoreLock, AFailingRunFreesTheLock) {
  Loja loja(kDuasGrades);
  // The first servicing throws, so the run fails with one item done and one still to do.
  loja.view.onEvents = [](int) { throw std::runtime_error("falhou"); };
  EXPECT_THROW(loja.recalculo.Iniciar(), std::runtime_error);
  // The lock is checked from the admin session before the next run. That run uses the same
  // connection, and a session may take again a lock it already holds, so its success alone would
  // not show that the lock was freed.
  EXPECT_EQ(LivreParaOutros(loja), "1");
  loja.view.onEvents = nullptr;
  loja.recalculo.Iniciar(SeOcupada::Pula);
  EXPECT_EQ(loja.Estoques(), kRecalculadas);
}

// A store on the same server with another database is not held up.
TEST(StoreLock, AnotherStoreOnTheSameServerDoesNotBlock) {
  Loja loja(kDuasGrades);
  loja.db.admin().Exec("DO GET_LOCK('tavrino." + loja.db.Name() + "_outra', 0)");
  // With Pula a blocked run would be skipped without an error, so the recalculated stocks are what
  // show that it ran.
  loja.recalculo.Iniciar(SeOcupada::Pula);
  loja.db.admin().Exec("DO RELEASE_LOCK('tavrino." + loja.db.Name() + "_outra')");
  EXPECT_EQ(loja.Estoques(), kRecalculadas);
}

// The prefix "tavrino." takes 8 of the 64 characters, so a database name of 56 still fits
// unchanged. The names of 61 would need 69, and since they differ only in their last character,
// cutting them at 64 would give both stores one lock.
TEST(StoreLock, LongDatabaseNamesGetDistinctNamesWithinTheServersLimit) {
  const std::string comum(60, 'l');
  EXPECT_EQ(TravaLoja::Nome("lumiera"), "tavrino.lumiera");
  EXPECT_EQ(TravaLoja::Nome(std::string(56, 'l')), "tavrino." + std::string(56, 'l'));
  const std::string a = TravaLoja::Nome(comum + "a");
  const std::string b = TravaLoja::Nome(comum + "b");
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(b.size(), 64u);
  EXPECT_NE(a, b);
  // The same database must give the same name each time, or two programs on one store would take
  // different locks.
  EXPECT_EQ(a, TravaLoja::Nome(comum + "a"));
}

// Two programs at the same full hour over the same store: one run's updates, every stock right.
TEST(StoreLock, TwoProgramsAtTheSameHourRunOnce) {
  Loja loja({}, ',');
  ASSERT_TRUE(loja.Gera(400));
  store::Connection segundaConexao(loja.db.Options());
  segundaConexao.SetRegionalSettings(loja.connection.Regional());
  GaugeLog segundaJanela;
  Recalculo segundo(segundaConexao, segundaJanela);

  // Each run, once it has an item done, waits for the other program's try to have come back.
  std::atomic<int> devolvidos{0};
  // The winner holds the lock after its first item until the other program's Iniciar has returned.
  // Without this a quick run could end before the other's try, and both would run, one after the
  // other. The 20 s deadline keeps the test from hanging if both got in and waited for each other.
  const auto aguardaOOutro = [&](int servicing) {
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (servicing == 1 && devolvidos == 0 && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(5ms);
    }
  };
  loja.view.onEvents = aguardaOOutro;
  segundaJanela.onEvents = aguardaOOutro;
  // Neither thread goes on until both have arrived, so the two tries start close together.
  std::latch largada(2);
  const auto programa = [&](Recalculo& recalculo) {
    largada.arrive_and_wait();
    recalculo.Iniciar(SeOcupada::Pula);
    // This counts a return from Iniciar, whether it ran or skipped. The skipping program's return
    // is what lets the winner go on.
    ++devolvidos;
  };
  std::thread um([&] { programa(loja.recalculo); });
  std::thread dois([&] { programa(segundo); });
  um.join();
  dois.join();

  // Either program may win, so the item lists read on both connections are added up.
  const std::ptrdiff_t corridas =
      Itens(loja.Statements()) + Itens(loja.db.Statements(segundaConexao.ThreadId()));
  EXPECT_EQ(corridas, 1);
  EXPECT_EQ(loja.EstoquesEsperados(), loja.Estoques());
}

// The connection and the Recalculo are built outside the try block, so the bad option must pass
// unnoticed until Iniciar.
TEST(Engine, AnUnknownEngineIsAClearErrorWhenTheRunStarts) {
  Loja loja(kDuasGrades);
  store::Connection connection(
      store::ConnectionOptions{"tavrino", loja.db.WriteOptionFile("engine=fast\n")});
  GaugeLog view;
  Recalculo recalculo(connection, view);
  try {
    recalculo.Iniciar();
    ADD_FAILURE() << "ran with engine=fast";
  } catch (const store::StoreError& error) {
    EXPECT_STREQ(error.what(), "Motor de recálculo desconhecido \"fast\": use statements ou set");
  }
  // The failed start leaves the connection closed.
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(recalculo.Running());
}

}  // namespace
}  // namespace tavrino::recalc::testing
