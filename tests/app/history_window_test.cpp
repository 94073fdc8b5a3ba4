// The history window offscreen with a year of hourly runs: it opens at once and fills in the
// background; the runs newest first, failed runs marked; a run's items, searched and sorted; the
// items that change most; the chart per day; the export; from the tray menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <numeric>

#include "app/frm_historico.h"
#include "form_fixture.h"
#include "historico/banco.h"
#include "historico/historico.h"
#include "temp_folder.h"
#include "test_server.h"

namespace tavrino::app::testing {
namespace {

// A year of hourly runs (sql/big-history.sql) up to now, and a failed run after them.
class BigHistory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new tavrino::testing::TempFolder("big-history");
    file_ = (folder_->Path() / "historico.sqlite").string();
    { historico::Historico made(historico::Lugar{file_, historico::kDiasPadrao}); }
    historico::Banco banco(file_, false);
    banco.Executa(
        tavrino::testing::ReadFile(std::string(TAVRINO_SOURCE_DIR) + "/sql/big-history.sql")
            .c_str());
    historico::Historico historico(historico::Lugar{file_, historico::kDiasPadrao});
    recalc::Diario::Corrida run;
    run.inicio = std::chrono::system_clock::now();
    run.fim = run.inicio + std::chrono::seconds(1);
    historico.Comeca(run);
    historico.Alterado("7", "1.000", "2.000");
    run.desfecho = recalc::Desfecho::Erro;
    run.mensagem = "Grade 9: o servidor parou";
    run.alterados = 1;
    historico.Termina(run);
  }
  static void TearDownTestSuite() { delete folder_; }

  // Opens the window and services events until its history has arrived: false after 60 s.
  bool Open() {
    window =
        std::make_unique<TfrmHistorico>(file_, [] { return QDateTime::currentMSecsSinceEpoch(); });
    bool loaded = false;
    QObject::connect(window.get(), &TfrmHistorico::carregado, [&] { loaded = true; });
    window->show();
    QElapsedTimer waited;
    waited.start();
    while (!loaded && waited.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return loaded;
  }

  static tavrino::testing::TempFolder* folder_;
  static std::string file_;
  std::unique_ptr<TfrmHistorico> window;
};

tavrino::testing::TempFolder* BigHistory::folder_ = nullptr;
std::string BigHistory::file_;

TEST_F(BigHistory, OpensAtOnceAndShowsTheRunsNewestFirst) {
  QElapsedTimer shown;
  shown.start();
  window =
      std::make_unique<TfrmHistorico>(file_, [] { return QDateTime::currentMSecsSinceEpoch(); });
  window->show();
  // It shows before the history is read.
  EXPECT_TRUE(window->Carregando());
  EXPECT_TRUE(window->isVisible());
  window.reset();

  ASSERT_TRUE(Open());
  ModeloCorridas& runs = *window->corridas;
  ASSERT_EQ(runs.rowCount(), 8761);
  // The failed run is the newest; then the hourly ones, newest first.
  EXPECT_EQ(runs.data(runs.index(0, 6), Qt::DisplayRole).toString(),
            "erro: Grade 9: o servidor parou");
  EXPECT_TRUE(runs.data(runs.index(0, 6), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(runs.data(runs.index(0, 0), Qt::DecorationRole).isNull());
  EXPECT_EQ(runs.Corrida(1).id, 8760);
  EXPECT_EQ(runs.Corrida(8760).id, 1);
  EXPECT_FALSE(runs.data(runs.index(1, 6), Qt::ForegroundRole).isValid());
  const QStringList row = [&] {
    QStringList cells;
    for (int column = 1; column < 7; ++column) {
      cells << runs.data(runs.index(1, column), Qt::DisplayRole).toString();
    }
    return cells;
  }();
  EXPECT_EQ(row, (QStringList{"hora cheia", "set", "4.210", "114", "2,5 s", "concluída"}));
  EXPECT_EQ(runs.data(runs.index(1, 0), Qt::DisplayRole).toString(),
            QDateTime::fromMSecsSinceEpoch(runs.Corrida(1).inicio)
                .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
  EXPECT_EQ(window->lblEstado->text(),
            "8.761 corridas no histórico " + QString::fromStdString(file_));
}

TEST_F(BigHistory, TheChosenRunsItemsAreSearchedAndSorted) {
  ASSERT_TRUE(Open());
  // The newest run is chosen: the failed one, with its one item.
  EXPECT_EQ(window->CorridaEscolhida(), window->corridas->Corrida(0).id);
  EXPECT_EQ(window->itensFiltrados->rowCount(), 1);
  window->tblCorridas->selectRow(1);
  EXPECT_EQ(window->CorridaEscolhida(), 8760);
  EXPECT_EQ(window->lblItens->text(), "Itens alterados pela corrida 8760: 114");
  QSortFilterProxyModel& items = *window->itensFiltrados;
  ASSERT_EQ(items.rowCount(), 114);
  // By id, as numbers.
  EXPECT_EQ(items.data(items.index(0, 0)).toString(), "1");
  for (int row = 1; row < items.rowCount(); ++row) {
    EXPECT_LE(items.data(items.index(row - 1, 0), Qt::UserRole).toLongLong(),
              items.data(items.index(row, 0), Qt::UserRole).toLongLong());
  }
  // Item 1 of run 8760 (sql/big-history.sql): 11.000 to 9.250.
  EXPECT_EQ(items.data(items.index(0, 1)).toString(), "11,000");
  EXPECT_EQ(items.data(items.index(0, 2)).toString(), "9,250");
  EXPECT_EQ(items.data(items.index(0, 3)).toString(), "-1,750");
  // By difference.
  window->tblItens->sortByColumn(3, Qt::AscendingOrder);
  for (int row = 1; row < items.rowCount(); ++row) {
    EXPECT_LE(items.data(items.index(row - 1, 3), Qt::UserRole).toDouble(),
              items.data(items.index(row, 3), Qt::UserRole).toDouble());
  }
  // The search by id.
  window->edtBusca->setText(QStringLiteral("1"));
  EXPECT_GT(items.rowCount(), 0);
  EXPECT_LT(items.rowCount(), 114);
  for (int row = 0; row < items.rowCount(); ++row) {
    EXPECT_TRUE(items.data(items.index(row, 0)).toString().startsWith(u'1'));
  }
  window->edtBusca->setText(QStringLiteral("99999"));
  EXPECT_EQ(items.rowCount(), 0);
}

// The items corrected in the most runs of the last 30 days, with the sum of their differences,
// and the items corrected per day.
TEST_F(BigHistory, TheItemsThatChangeMostAndTheChartPerDay) {
  ASSERT_TRUE(Open());
  const qint64 since =
      QDate::currentDate().addDays(1 - TfrmHistorico::kDias).startOfDay().toMSecsSinceEpoch();
  std::int64_t runs = 0, changed = 0;
  for (int row = 0; row < window->corridas->rowCount(); ++row) {
    const historico::CorridaLida& run = window->corridas->Corrida(row);
    if (run.inicio < since) break;
    ++runs;
    changed += run.alterados;
  }
  ModeloTabela& most = *window->maisMudam;
  ASSERT_GT(most.rowCount(), 11);
  // Item 1 changes in every run (the failed one has item 7 only); items 2 to 11 in every tenth.
  EXPECT_EQ(most.data(most.index(0, 0), Qt::DisplayRole).toString(), "1");
  EXPECT_EQ(most.data(most.index(0, 1), Qt::UserRole).toLongLong(), runs - 1);
  const historico::ItemQueMuda& first = [&] {
    static historico::ItemQueMuda item;
    for (const historico::ItemQueMuda& i : historico::Leitura(file_).MaisMudam(since, 1)) {
      item = i;
    }
    return item;
  }();
  EXPECT_EQ(most.data(most.index(0, 2), Qt::DisplayRole).toString(),
            QString::fromStdString(first.soma).replace(u'.', u','));
  for (int row = 1; row <= 10; ++row) {
    const int item = most.data(most.index(row, 0), Qt::DisplayRole).toInt();
    EXPECT_TRUE(item >= 2 && item <= 11) << item;
  }
  const std::vector<std::int64_t>& perDay = window->grafico->PorDia();
  ASSERT_EQ(perDay.size(), static_cast<std::size_t>(TfrmHistorico::kDias));
  EXPECT_EQ(std::accumulate(perDay.begin(), perDay.end(), std::int64_t{0}), changed);
  EXPECT_EQ(window->grafico->Primeiro(), QDate::currentDate().addDays(1 - TfrmHistorico::kDias));
  EXPECT_GT(perDay.front(), 0);
  EXPECT_GT(perDay.back(), 0);
}

// The chosen run, or a period, as a CSV file for a spreadsheet.
TEST_F(BigHistory, ExportsARunOrAPeriod) {
  ASSERT_TRUE(Open());
  tavrino::testing::TempFolder out("export");
  const QString run = QString::fromStdString((out.Path() / "corrida.csv").string());
  EXPECT_EQ(window->Exporta(run, 8760, {}, {}), "");
  QFile file(run);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(
      text.startsWith("\xEF\xBB\xBF"
                      "Corrida;Data;Hora;Item;Estoque antes;Estoque depois;Diferença\r\n"));
  EXPECT_EQ(text.count("\r\n"), 115);
  EXPECT_EQ(text.count("\r\n8760;"), 114);

  const QString period = QString::fromStdString((out.Path() / "periodo.csv").string());
  const QDate today = QDate::currentDate();
  EXPECT_EQ(window->Exporta(period, std::nullopt, today.addDays(-1), today), "");
  QFile days(period);
  ASSERT_TRUE(days.open(QIODevice::ReadOnly));
  EXPECT_GT(days.readAll().count("\r\n"), 24 * 114);
}

// "Histórico…" in the tray icon's menu (the window's menu too) opens the window, once.
class HistoryMenu : public FormTest {};

TEST_F(HistoryMenu, OpensTheHistoryWindowOnce) {
  tavrino::testing::TempFolder folder("menu-history");
  history = historico::Lugar{(folder.Path() / "h.sqlite").string(), historico::kDiasPadrao};
  Create();
  const QList<QAction*> items = form->PopupMenu1->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[3]->text(), "Histórico…");
  EXPECT_EQ(form->frmHistorico, nullptr);
  items[3]->trigger();
  ASSERT_NE(form->frmHistorico, nullptr);
  EXPECT_TRUE(form->frmHistorico->isVisible());
  EXPECT_EQ(form->frmHistorico->windowTitle(), "Histórico do Tavrino");
  TfrmHistorico* opened = form->frmHistorico;
  items[3]->trigger();
  EXPECT_EQ(form->frmHistorico, opened);
}

}  // namespace
}  // namespace tavrino::app::testing
