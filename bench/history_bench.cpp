// The history with a year of hourly runs (sql/big-history.sql: 8,760 runs, 1,000,000 changed
// items): the history window's time to open, offscreen, and the times of its reads and of a
// run's write.
//
//   tavrino_history_bench FOLDER     makes the history in FOLDER/historico.sqlite (anew) and
//                                    prints one line of "key=value" figures
//
// open_seconds: from the window's creation to its history shown (runs, the items that change
// most, the chart); shown_seconds: to the window on the screen, before the history arrives;
// choose_seconds: a run chosen and its items shown; most_seconds: the items that change most
// over 30 days, read alone; item_seconds: one item's changes over the whole year (--history
// --item); write_seconds: a run of 100,000 changed items written into it.

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/frm_historico.h"
#include "historico/banco.h"
#include "historico/consultas.h"
#include "historico/historico.h"

namespace {

double Seconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrino_history_bench FOLDER\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  using namespace tavrino;
  const std::string file = (std::filesystem::path(argv[1]) / "historico.sqlite").string();
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(file + end);

  QElapsedTimer timer;
  timer.start();
  { historico::Historico made(historico::Lugar{file, historico::kDiasPadrao}); }
  historico::Banco(file, false)
      .Executa(ReadFile(std::string(TAVRINO_SOURCE_DIR) + "/sql/big-history.sql").c_str());
  const double make = Seconds(timer);

  timer.restart();
  app::TfrmHistorico window(file, [] { return QDateTime::currentMSecsSinceEpoch(); });
  window.show();
  QCoreApplication::processEvents();
  const double shown = Seconds(timer);
  bool loaded = false;
  QObject::connect(&window, &app::TfrmHistorico::carregado, [&] { loaded = true; });
  while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  const double open = Seconds(timer);

  timer.restart();
  window.tblCorridas->selectRow(100);
  QCoreApplication::processEvents();
  const double choose = Seconds(timer);

  historico::Leitura reading(file);
  timer.restart();
  const auto most =
      reading.MaisMudam(QDate::currentDate().addDays(-29).startOfDay().toMSecsSinceEpoch(), 100);
  const double mostSeconds = Seconds(timer);
  timer.restart();
  const auto item = reading.DoItem("5");
  const double itemSeconds = Seconds(timer);

  timer.restart();
  {
    historico::Historico history(historico::Lugar{file, historico::kDiasPadrao});
    recalc::Diario::Corrida run;
    run.inicio = std::chrono::system_clock::now();
    history.Comeca(run);
    for (int i = 1; i <= 100'000; ++i) history.Alterado(std::to_string(i), "999.000", "12.500");
    run.fim = std::chrono::system_clock::now();
    history.Termina(run);
  }
  const double write = Seconds(timer);

  std::printf(
      "runs=%d make_seconds=%.3f shown_seconds=%.3f open_seconds=%.3f choose_seconds=%.3f "
      "most_seconds=%.3f item_seconds=%.3f item_changes=%zu write_seconds=%.3f most_first=%s\n",
      window.corridas->rowCount(), make, shown, open, choose, mostSeconds, itemSeconds, item.size(),
      write, most.empty() ? "-" : most.front().item.c_str());
  return 0;
}
